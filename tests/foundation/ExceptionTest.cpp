// Exceptions carry a key and up to 16 parameters and format their text from
// the application's bundle when asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/ExceptionFileSystem.h"

namespace {

// Checks how Exception builds its text, how copies and assignment carry its state, and what
// ExceptionFileSystem and ExceptionArgs add. Parameters enter through a constructor or AddParm, up
// to 16 of them. The first GetErrorMessage call formats the text and later calls return that same
// text, so parameters have to be added before it. The expected texts depend on the patterns in the
// loaded bundle, such as the one for QEV9999I.
TEST(Exception, DisplayTextIsKeyBlankAndFormattedPattern) {
  Exception e("QEV9999I", "alpha");
  e.AddParm(std::string("beta"));
  EXPECT_STREQ(e.GetErrorMessage(), "QEV9999I Test message with alpha and beta.");
  std::ostringstream os;
  os << e;
  EXPECT_EQ(os.str(), "QEV9999I Test message with alpha and beta.");
}

TEST(Exception, KeyMissingFromBundleFormatsTheNotFoundMessage) {
  Exception e("QEV0000X");
  EXPECT_STREQ(e.GetErrorMessage(), "QEV0000X Message key QEV0000X not found in the resource bundle.");
}

TEST(Exception, TextIsFormattedOnceAndTravelsWithCopies) {
  Exception e("QEV9999I", "one");
  e.AddParm("two");
  std::string first = e.GetErrorMessage();
  // Comes after the text was formatted, so it raises the count to 3 but no longer changes the
  // message.
  e.AddParm("three");
  EXPECT_EQ(first, e.GetErrorMessage());
  Exception copy(e);
  EXPECT_EQ(first, copy.GetErrorMessage());
  EXPECT_EQ(copy.GetParamCount(), 3);
}

TEST(Exception, CopyTakesExactlyTheParametersInUse) {
  Exception e("QEV9999I", 1, 2);
  e.AddParm("x");
  Exception other("QEV0002E");
  // Fills every slot with its own index, so one that the assignment failed to reset would show:
  // slot 3 would still hold 3 instead of 0.
  for (int i = 0; i < 16; ++i) other.AddParm(i);
  other = e;
  EXPECT_EQ(other.GetParamCount(), 3);
  EXPECT_EQ(other.GetParam(0).getLong(), 1);
  for (int i = 3; i < Exception::MAX_PARAMS; ++i)
    EXPECT_EQ(other.GetParam(i).getType(), icu::Formattable::kLong) << i;  // default Formattable
  EXPECT_EQ(other.GetParam(3).getLong(), 0);
}

TEST(Exception, SeventeenthParameterIsDropped) {
  Exception e("QEV9999I");
  // The last four of these twenty calls are ignored without an error.
  for (int i = 0; i < 20; ++i) e.AddParm(i);
  EXPECT_EQ(e.GetParamCount(), 16);
}

TEST(Exception, FileSystemErrorCarriesPathNumberAndSystemText) {
  ExceptionFileSystem byNumber("/no/such", ENOENT);
  EXPECT_EQ(byNumber.GetKey(), "QEV0355E");
  ASSERT_EQ(byNumber.GetParamCount(), 3);
  EXPECT_EQ(byNumber.GetParam(1).getLong(), ENOENT);
  std::string text;
  icu::UnicodeString param;
  byNumber.GetParam(2).getString(param).toUTF8String(text);
  EXPECT_EQ(text, strerror(ENOENT));

  // The constructor that takes only a path reads errno, so it is set right before.
  errno = EACCES;
  ExceptionFileSystem fromErrno(std::string("/x"));
  EXPECT_EQ(fromErrno.GetParam(1).getLong(), EACCES);

  ExceptionFileSystem keyed("QEV0356E", ".", ERANGE);
  EXPECT_EQ(keyed.GetKey(), "QEV0356E");
  EXPECT_STREQ(keyed.GetErrorMessage(),
               (std::string("QEV0356E Cannot determine the current working directory (\".\"): error ") +
                std::to_string(ERANGE) + ": " + strerror(ERANGE))
                   .c_str());
}

TEST(Exception, ArgsErrorIsAnExceptionWithoutParameters) {
  try {
    throw ExceptionArgs("QEV9999I");
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV9999I");
    EXPECT_EQ(e.GetParamCount(), 0);
  }
}

}  // namespace
