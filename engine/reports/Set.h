#ifndef QEV_REPORTS_SET_H
#define QEV_REPORTS_SET_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"

// A set of keys written as a comma list of single values and ranges, such as
// "10..20, 30, 5000..": the filter behind the LSN and URID options of the
// reports. The set keeps its regions in the order given and holds a key when
// any region does, so overlapping regions hold their union.
//
// Grammar of one item (blanks around an item and around a bound are skipped):
//   key          the one key
//   key..        the key and every larger one
//   ..key        the key and every smaller one
//   low..high    low to high, both included; low must not lie above high
//   ..           every key
// Empty items (",,", a trailing comma, an empty text) add nothing. Any other
// item, and a range whose low bound lies above its high bound, throws with a
// message key naming the item; the set is then left as it was.
//
// Key needs a default constructor, operator<, ToString() and a
// static bool Parse(const std::string&, Key&) that refuses malformed texts.
template <class Key>
class Set {
 public:
  class Region {
   public:
    virtual ~Region() = default;
    virtual bool operator()(const Key& key) const = 0;
    virtual std::string ToString() const = 0;
  };

  class TotalRegion : public Region {
   public:
    bool operator()(const Key&) const override { return true; }
    std::string ToString() const override { return ".."; }
  };

  // From the key upwards (m_bFromKey) or from the key downwards.
  class OpenedRegion : public Region {
   public:
    OpenedRegion(const Key& key, bool fromKey) : m_key(key), m_bFromKey(fromKey) {}
    bool operator()(const Key& x) const override { return m_bFromKey ? !(x < m_key) : !(m_key < x); }
    std::string ToString() const override {
      return m_bFromKey ? m_key.ToString() + ".." : ".." + m_key.ToString();
    }

   private:
    Key m_key;
    bool m_bFromKey;
  };

  class ClosedRegion : public Region {
   public:
    ClosedRegion(const Key& low, const Key& high) : m_low(low), m_high(high) {}
    bool operator()(const Key& x) const override { return !(x < m_low) && !(m_high < x); }
    std::string ToString() const override { return m_low.ToString() + ".." + m_high.ToString(); }

   private:
    Key m_low;
    Key m_high;
  };

  class PointRegion : public Region {
   public:
    explicit PointRegion(const Key& key) : m_key(key) {}
    bool operator()(const Key& x) const override { return !(x < m_key) && !(m_key < x); }
    std::string ToString() const override { return m_key.ToString(); }

   private:
    Key m_key;
  };

  struct Node {
    Node* m_pNext;
    Region* m_pRegion;  // owned by the set
  };

  Set() { ListInit(); }
  ~Set() { Clear(); }
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  // Replaces the regions by those of the text; a refused text keeps the old ones.
  void Assign(const char* text) {
    Regions parsed = ParseList(text);
    Clear();
    Link(parsed);
  }

  // Adds the regions of the text behind the present ones, all or none.
  void Append(const char* text) {
    Regions parsed = ParseList(text);
    Link(parsed);
  }

  // Adds the region of one item; a null end means the end of the text.
  void AppendValue(const char* begin, const char* end) {
    if (begin == nullptr) return;
    if (end == nullptr) end = begin + std::strlen(begin);
    std::unique_ptr<Region> region = ParseItem(begin, end);
    if (region) Add(region.release());
  }

  // Links the region behind the last one and takes ownership of it.
  Node* Add(Region* region) {
    std::unique_ptr<Region> owned(region);
    Node* node = new Node{nullptr, owned.release()};
    *m_ppTail = node;
    m_ppTail = &node->m_pNext;
    return node;
  }

  void Clear() { ListClear(); }
  bool empty() const { return m_pHead == nullptr; }

  // Whether any region holds the key; an empty set holds nothing.
  bool operator()(const Key& key) const {
    for (const Node* n = m_pHead; n; n = n->m_pNext)
      if ((*n->m_pRegion)(key)) return true;
    return false;
  }

  // The regions' texts in the order given, joined by ",".
  std::string ToString() const {
    std::string text;
    for (const Node* n = m_pHead; n; n = n->m_pNext) {
      if (n != m_pHead) text += ",";
      text += n->m_pRegion->ToString();
    }
    return text;
  }

 private:
  using Regions = std::vector<std::unique_ptr<Region>>;

  void ListInit() {
    m_pHead = nullptr;
    m_ppTail = &m_pHead;
  }

  void ListClear() {
    while (m_pHead) {
      Node* next = m_pHead->m_pNext;
      delete m_pHead->m_pRegion;
      delete m_pHead;
      m_pHead = next;
    }
    ListInit();
  }

  void Link(Regions& regions) {
    for (auto& region : regions) Add(region.release());
  }

  static Regions ParseList(const char* text) {
    Regions regions;
    if (text == nullptr) return regions;
    const char* end = text + std::strlen(text);
    for (const char* item = text; item <= end;) {
      const char* comma = static_cast<const char*>(std::memchr(item, ',', static_cast<size_t>(end - item)));
      const char* itemEnd = comma ? comma : end;
      if (std::unique_ptr<Region> region = ParseItem(item, itemEnd)) regions.push_back(std::move(region));
      item = itemEnd + 1;
    }
    return regions;
  }

  static void SkipBlanks(const char*& begin, const char*& end) {
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
  }

  // The key of a bound; a bound the key refuses throws naming the item.
  static Key ParseBound(const char* begin, const char* end, const std::string& item) {
    SkipBlanks(begin, end);
    Key key;
    if (!Key::Parse(std::string(begin, end), key)) throw Exception("QEV0710E", item.c_str());
    return key;
  }

  // The region of one item, or null for an empty item.
  static std::unique_ptr<Region> ParseItem(const char* begin, const char* end) {
    SkipBlanks(begin, end);
    if (begin == end) return nullptr;
    const std::string item(begin, end);
    const size_t dots = item.find("..");
    if (dots == std::string::npos) return std::make_unique<PointRegion>(ParseBound(begin, end, item));
    const char* low = begin;
    const char* lowEnd = begin + dots;
    const char* high = lowEnd + 2;
    SkipBlanks(low, lowEnd);
    SkipBlanks(high, end);
    if (low == lowEnd && high == end) return std::make_unique<TotalRegion>();
    if (low == lowEnd) return std::make_unique<OpenedRegion>(ParseBound(high, end, item), false);
    if (high == end) return std::make_unique<OpenedRegion>(ParseBound(low, lowEnd, item), true);
    const Key lowKey = ParseBound(low, lowEnd, item);
    const Key highKey = ParseBound(high, end, item);
    if (highKey < lowKey) throw Exception("QEV0711E", item.c_str());
    return std::make_unique<ClosedRegion>(lowKey, highKey);
  }

  Node* m_pHead;
  Node** m_ppTail;  // where the next node is linked: the head or the last node's link
};

#endif
