// Loading a shared library by path and finding symbols in it, with the
// loader's error texts for a missing library and a missing symbol.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/DB2Utils.h"
#include "foundation/SharedLib.h"

namespace {

const char* const c_lib = QEV_TEST_SHARED_LIB;

// Whether the library is mapped in the process, without loading it.
bool Loaded(const char* path) {
  void* h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

TEST(SharedLib, LoadsTheLibraryAndFindsASymbol) {
  ASSERT_FALSE(Loaded(c_lib));
  {
    SharedLib lib;
    EXPECT_EQ(lib.GetSymbol("qev_test_answer"), nullptr);  // nothing open yet
    EXPECT_EQ(lib.GetError(), "");
    ASSERT_TRUE(lib.Open(c_lib)) << lib.GetError();
    EXPECT_TRUE(Loaded(c_lib));
    auto answer = reinterpret_cast<int (*)()>(lib.GetSymbol("qev_test_answer"));
    ASSERT_NE(answer, nullptr) << lib.GetError();
    EXPECT_EQ(answer(), 42);

    // The same path again loads nothing more: one Close unloads it.
    EXPECT_TRUE(lib.Open(c_lib));
    EXPECT_TRUE(lib.Close());
    EXPECT_FALSE(Loaded(c_lib));
    EXPECT_TRUE(lib.Close());  // nothing open

    ASSERT_TRUE(lib.Open(c_lib));
  }
  EXPECT_FALSE(Loaded(c_lib));  // destruction unloads
}

TEST(SharedLib, OpeningAnotherPathUnloadsTheFirst) {
  SharedLib lib;
  ASSERT_TRUE(lib.Open(c_lib));
  ASSERT_TRUE(lib.Open("libm.so.6")) << lib.GetError();
  EXPECT_FALSE(Loaded(c_lib));
  EXPECT_EQ(lib.GetPath(), "libm.so.6");
  EXPECT_NE(lib.GetSymbol("cos"), nullptr);
}

TEST(SharedLib, MissingLibraryAndMissingSymbolKeepTheLoaderText) {
  SharedLib lib;
  std::string missing = std::string(c_lib) + ".missing";
  EXPECT_FALSE(lib.Open(missing));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_NE(lib.GetError().find(missing), std::string::npos) << lib.GetError();
  EXPECT_NE(lib.GetError().find("No such file"), std::string::npos) << lib.GetError();
  EXPECT_EQ(lib.GetSymbol("qev_test_answer"), nullptr);

  ASSERT_TRUE(lib.Open(c_lib));
  EXPECT_EQ(lib.GetSymbol("qev_no_such_symbol"), nullptr);
  EXPECT_NE(lib.GetError().find("qev_no_such_symbol"), std::string::npos) << lib.GetError();
  // A later success leaves the kept text alone; a later failure replaces it.
  EXPECT_NE(lib.GetSymbol("qev_test_answer"), nullptr);
  EXPECT_NE(lib.GetError().find("qev_no_such_symbol"), std::string::npos);
  EXPECT_EQ(lib.GetSymbol("qev_other_missing"), nullptr);
  EXPECT_NE(lib.GetError().find("qev_other_missing"), std::string::npos);
}

TEST(DB2Utils, ObjectTypesAndFormatting) {
  struct Case {
    unsigned char type;
    bool known;
  } cases[] = {{0x00, true}, {0x05, true}, {0x0E, true}, {0x3E, true}, {0xF1, true},
               {0x06, false}, {0x0D, false}, {0x0F, false}, {0x36, false}};
  for (const Case& c : cases) EXPECT_EQ(CompareObjectType(c.type), c.known) << int(c.type);
  EXPECT_TRUE(ConsistBits());
  EXPECT_EQ(format_str("%d-%s", 5, "x"), "5-x");
  EXPECT_EQ(format_str("%s", std::string(9000, 'z').c_str()), std::string(4095, 'z'));
}

}  // namespace
