// Bisection searches and inserts over vectors kept in ascending order: the
// log catalog, its transaction catalog, its list of open transactions and the
// URID and table-id lists inside their entries. Positions and bounds are
// signed 32-bit, and callers pass the whole vector (from 0 to its size).
//
// Elements are compared through their sort key (CatalogKey, found by
// argument-dependent lookup): one integer per element whose order is the
// order of the element's <, > and ==. The searches run for every record of a
// walk, so they compare integers instead of calling the comparison
// operators; the *_key forms search for a key without building an element.
#ifndef QEV_HISTORY_CATALOGSORT_H
#define QEV_HISTORY_CATALOGSORT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "logs/TIDFID.h"

// An LSN as its 48-bit number (big-endian bytes).
inline uint64_t CatalogKey(const SQLU_LSN& lsn) {
  uint64_t v = 0;
  for (unsigned char b : lsn.lsnChar) v = (v << 8) | b;
  return v;
}

// Table-space id first, then table id, both signed.
inline int64_t CatalogKey(const TIDFID& id) {
  return static_cast<int64_t>(id.TID) * 0x100000000LL + (static_cast<int64_t>(id.FID) + 0x80000000LL);
}

// The index of an element whose key equals key in [from, to), or -1.
template <class T, class K>
int32_t find_sort_key(const std::vector<T>& v, int32_t from, int32_t to, K key) {
  for (;;) {
    if (from >= to) return -1;
    if (key == CatalogKey(v[static_cast<size_t>(from)])) return from;
    const int32_t mid = from + (to - from - 1) / 2;
    const K m = CatalogKey(v[static_cast<size_t>(mid)]);
    if (key == m) return mid;
    if (key > m)
      from = mid + 1;
    else
      to = mid;
  }
}

// The position at which an element of the key is to be inserted into
// [from, to) to keep the vector ascending: behind every element not greater
// when the range holds no duplicates.
template <class T, class K>
int32_t find_greater_sort_key(const std::vector<T>& v, int32_t from, int32_t to, K key) {
  for (;;) {
    if (from >= to) return to;
    if (to - 1 == from) return key < CatalogKey(v[static_cast<size_t>(from)]) ? from : to;
    // At least two elements: from + 1 and mid + 1 lie inside the range.
    if (!(key < CatalogKey(v[static_cast<size_t>(from)])) && key < CatalogKey(v[static_cast<size_t>(from) + 1]))
      return from + 1;
    const int32_t mid = from + (to - from - 1) / 2;
    const K m = CatalogKey(v[static_cast<size_t>(mid)]);
    if (!(key < m) && key < CatalogKey(v[static_cast<size_t>(mid) + 1])) return mid + 1;
    if (key > m)
      from = mid + 1;
    else
      to = mid;
  }
}

template <class T>
int32_t find_sort(const std::vector<T>& v, int32_t from, int32_t to, const T& x) {
  return find_sort_key(v, from, to, CatalogKey(x));
}

template <class T>
int32_t find_greater_sort(const std::vector<T>& v, int32_t from, int32_t to, const T& x) {
  return find_greater_sort_key(v, from, to, CatalogKey(x));
}

// Inserts x, also beside an equal element, and returns its position; an
// element passed as an rvalue is moved in.
template <class T, class X>
int32_t insert_sort(std::vector<T>& v, X&& x) {
  const int32_t size = static_cast<int32_t>(v.size());
  const int32_t p = find_greater_sort_key(v, 0, size, CatalogKey(x));
  if (static_cast<uint32_t>(p) < static_cast<uint32_t>(size))
    v.insert(v.begin() + p, std::forward<X>(x));
  else
    v.push_back(std::forward<X>(x));
  return p;
}

// -1 and no change when an element equal to x is present; otherwise inserts
// x as insert_sort does and returns its position.
template <class T>
int32_t insert_unique_sort(std::vector<T>& v, const T& x) {
  if (find_sort(v, 0, static_cast<int32_t>(v.size()), x) != -1) return -1;
  return insert_sort(v, x);
}

#endif
