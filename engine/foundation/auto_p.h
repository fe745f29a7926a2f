// An owning pointer to an array made with new[]: released with delete[] when
// the holder goes, or earlier by release().
#ifndef QEV_FOUNDATION_AUTO_P_H
#define QEV_FOUNDATION_AUTO_P_H

template <class T>
class auto_p {
 public:
  explicit auto_p(T* p = nullptr) : m_bOwned(p != nullptr), m_p(p) {}
  ~auto_p() { release(); }
  auto_p(const auto_p&) = delete;
  auto_p& operator=(const auto_p&) = delete;

  // Takes a new pointer; the previous one is not freed (release it first).
  auto_p& set(T* p) {
    m_p = p;
    m_bOwned = p != nullptr;
    return *this;
  }
  void release() {
    if (m_bOwned && m_p) delete[] m_p;
    m_bOwned = false;
    m_p = nullptr;
  }

  T* get() const { return m_p; }
  T& operator[](long i) const { return m_p[i]; }
  operator T*() const { return m_p; }
  bool owned() const { return m_bOwned; }

 private:
  bool m_bOwned;
  T* m_p;
};

#endif
