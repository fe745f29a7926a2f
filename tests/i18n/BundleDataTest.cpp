// The message library registers as ICU application data and answers by key,
// without any data file being looked up at run time.
#include <gtest/gtest.h>
#include <unicode/udata.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <string>

#include "qevi18n.h"

namespace {

class BundleData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UErrorCode status = U_ZERO_ERROR;
    udata_setAppData("qevi18n", qevi18n_dat, &status);
    ASSERT_FALSE(U_FAILURE(status)) << u_errorName(status);
  }

  // The string stored under key, as UTF-8; status tells whether it was found.
  static std::string Lookup(const char* key, UErrorCode& status) {
    status = U_ZERO_ERROR;
    UResourceBundle* bundle = ures_open("qevi18n", "", &status);
    if (U_FAILURE(status)) return {};
    int32_t len = 0;
    const UChar* text = ures_getStringByKey(bundle, key, &len, &status);
    std::string out;
    if (!U_FAILURE(status)) {
      char buf[1024];
      int32_t outLen = 0;
      UErrorCode conv = U_ZERO_ERROR;
      u_strToUTF8(buf, sizeof buf, &outLen, text, len, &conv);
      out.assign(buf, outLen);
    }
    ures_close(bundle);
    return out;
  }
};

TEST_F(BundleData, ReadsTextOfAKnownKey) {
  UErrorCode status;
  EXPECT_EQ(Lookup("QEV0004E", status), "Error accessing Resource Bundle: {0}");
  EXPECT_FALSE(U_FAILURE(status));
}

TEST_F(BundleData, MissingKeyIsReportedAsMissing) {
  UErrorCode status;
  EXPECT_EQ(Lookup("QEV0000X", status), "");
  EXPECT_EQ(status, U_MISSING_RESOURCE_ERROR);
}

}  // namespace
