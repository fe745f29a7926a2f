#ifndef QEV_DB2ACCESS_PENDINGFOUNDATION_H
#define QEV_DB2ACCESS_PENDINGFOUNDATION_H

// TEMPORARY stand-ins for foundation helpers that are being written in
// another branch (owning array pointer, vector cleaner). Replaced by the
// foundation's own header once it is on main; nothing outside
// engine/db2access includes this file.

#include <vector>

template <class T>
class auto_p {
 public:
  explicit auto_p(T* p = nullptr) : m_bOwn(p != nullptr), m_p(p) {}
  ~auto_p() { release(); }
  auto_p(const auto_p&) = delete;
  auto_p& operator=(const auto_p&) = delete;
  auto_p& set(T* p) {
    m_p = p;
    m_bOwn = p != nullptr;
    return *this;
  }
  void release() {
    if (m_bOwn && m_p) delete[] m_p;
    m_p = nullptr;
    m_bOwn = false;
  }
  T* get() const { return m_p; }

 private:
  bool m_bOwn;
  T* m_p;
};

struct auto_clean_vector_p {
  template <class T>
  void operator()(T* p) const {
    delete p;
  }
};

template <class T>
void CleanVectorP(std::vector<T*>& v) {
  for (T* p : v) auto_clean_vector_p()(p);
  v.clear();
}

#endif
