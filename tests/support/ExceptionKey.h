#ifndef QEV_TESTS_EXCEPTIONKEY_H
#define QEV_TESTS_EXCEPTIONKEY_H

// The message key of the engine exception a call throws: the one thing most
// failure tests compare.
#include <functional>
#include <string>

#include "foundation/Exception.h"

namespace qevtest {

// The key of the Exception the call throws; "" when it returns normally.
inline std::string KeyOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.GetKey();
  }
  return "";
}

// The display text (key and message) of the Exception the call throws; ""
// when it returns normally.
inline std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (Exception& e) {
    return e.GetErrorMessage();
  }
  return "";
}

}  // namespace qevtest

#endif
