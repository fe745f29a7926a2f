// Bisection searches and inserts over vectors kept in ascending order: the
// log catalog, its transaction catalog, its list of open transactions and the
// URID and table-id lists inside their entries. Elements provide <, > and ==;
// positions and bounds are signed 32-bit, and callers pass the whole vector
// (from 0 to its size).
#ifndef QEV_HISTORY_CATALOGSORT_H
#define QEV_HISTORY_CATALOGSORT_H

#include <cstdint>
#include <vector>

// The index of an element equal to x in [from, to), or -1.
template <class T>
int32_t find_sort(const std::vector<T>& v, int32_t from, int32_t to, const T& x) {
  for (;;) {
    if (from >= to) return -1;
    if (x == v[static_cast<size_t>(from)]) return from;
    const int32_t mid = from + (to - from - 1) / 2;
    const T& m = v[static_cast<size_t>(mid)];
    if (x == m) return mid;
    if (x > m)
      from = mid + 1;
    else
      to = mid;
  }
}

// The position at which x is to be inserted into [from, to) to keep the
// vector ascending: behind every element not greater than x when the range
// holds no duplicates.
template <class T>
int32_t find_greater_sort(const std::vector<T>& v, int32_t from, int32_t to, const T& x) {
  for (;;) {
    if (from >= to) return to;
    if (to - 1 == from) return x < v[static_cast<size_t>(from)] ? from : to;
    // At least two elements: from + 1 and mid + 1 lie inside the range.
    if (!(x < v[static_cast<size_t>(from)]) && x < v[static_cast<size_t>(from) + 1]) return from + 1;
    const int32_t mid = from + (to - from - 1) / 2;
    const T& m = v[static_cast<size_t>(mid)];
    if (!(x < m) && x < v[static_cast<size_t>(mid) + 1]) return mid + 1;
    if (x > m)
      from = mid + 1;
    else
      to = mid;
  }
}

// Inserts x, also beside an equal element, and returns its position.
template <class T>
int32_t insert_sort(std::vector<T>& v, const T& x) {
  const int32_t size = static_cast<int32_t>(v.size());
  const int32_t p = find_greater_sort(v, 0, size, x);
  if (static_cast<uint32_t>(p) < static_cast<uint32_t>(size))
    v.insert(v.begin() + p, x);
  else
    v.push_back(x);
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
