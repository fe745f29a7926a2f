// Vectors of owned pointers (elements made with new): CleanVectorP deletes
// every element in order, then empties the vector. Called as
// CleanVectorP(v) or CleanVectorP<T*>(v).
#ifndef QEV_FOUNDATION_CLEANVECTORP_H
#define QEV_FOUNDATION_CLEANVECTORP_H

#include <type_traits>
#include <vector>

struct auto_clean_vector_p {
  template <class T>
  void operator()(T* p) const {
    delete p;
  }
};

template <class P>
void CleanVectorP(std::vector<P>& v) {
  static_assert(std::is_pointer_v<P>, "CleanVectorP holds owned pointers");
  auto_clean_vector_p del;
  for (P p : v) del(p);
  v.clear();
}

#endif
