// Code-page converters: the logical names, their redirection, the cache, and
// the texts that stand in for a failed conversion.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "MessageTestSupport.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/UnicodeConverter.h"

namespace {

using qevtest::Utf8;

const std::string kEAcuteUtf8 = "\xC3\xA9";

icu::UnicodeString U(const std::string& utf8) { return icu::UnicodeString::fromUTF8(utf8); }

// Every test starts and ends with a fresh manager, so redirected aliases do
// not leak into other tests.
class Converters : public ::testing::Test {
 protected:
  void SetUp() override { delete ConverterManager::m_pInstance; }
  void TearDown() override { delete ConverterManager::m_pInstance; }
  ConverterManager* cm() { return ConverterManager::getInstance(); }
};

TEST_F(Converters, LogicalNamesStartAtTheDefaultCodePageAndUtf8) {
  UnicodeConverter* system = cm()->getConverter(ucnv_getDefaultName());
  struct {
    const char* alias;
    UnicodeConverter* expected;
  } cases[] = {
      {"generic:system", system},
      {"generic:console", system},
      {"generic:sysconsole", system},
      {"generic:database", cm()->getConverter("UTF-8")},
      {"UTF-8", cm()->getConverter("utf8")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    UnicodeConverter* got = cm()->getConverter(c.alias);
    EXPECT_EQ(got, c.expected);
    EXPECT_NE(got->getConverter(), nullptr);
  }
  EXPECT_EQ(cm()->getConverter("generic:database")->getCodeset(), "UTF-8");
  EXPECT_EQ(cm()->getConverter("GENERIC:DATABASE")->getConverter(), nullptr)
      << "aliases match exactly";
}

TEST_F(Converters, RedirectedDatabaseAliasSharesTheCodeSetsConverter) {
  UnicodeConverter* before = cm()->getConverter("generic:database");
  cm()->setAlias("generic:database", "ISO-8859-1");
  UnicodeConverter* after = cm()->getConverter("generic:database");
  EXPECT_NE(after, before);
  EXPECT_EQ(after, cm()->getConverter("ISO-8859-1"));
  EXPECT_EQ(after, cm()->getConverter("latin1"));
  EXPECT_EQ(after->getCodeset(), "ISO-8859-1");
  EXPECT_EQ(ConverterManager::fromUnicodeString("generic:database", U(kEAcuteUtf8)), "\xE9");
  EXPECT_EQ(Utf8(ConverterManager::toUnicodeString("generic:database", "\xE9")), kEAcuteUtf8);
  // A converter taken before the change keeps its code page.
  EXPECT_EQ(before->fromUnicodeString(U(kEAcuteUtf8)), kEAcuteUtf8);
}

// A thread with converters of its own gets, for every name and alias,
// converters of the code set the manager gives, none of them the manager's;
// names and aliases asked for twice give the same converter; without its
// scope the thread gets the manager's again.
TEST_F(Converters, AThreadsOwnConvertersFollowTheAliases) {
  cm()->setAlias("generic:database", "ISO-8859-1");
  cm()->setAlias("generic:console", "UTF-8");
  const char* names[] = {"generic:database", "generic:console", "generic:system", "latin1", "IBM-1047"};
  std::vector<UnicodeConverter*> shared;
  for (const char* name : names) shared.push_back(cm()->getConverter(name));
  std::vector<UnicodeConverter*> own;
  UnicodeConverter *database = nullptr, *console = nullptr, *system = nullptr;
  std::string bytes;
  ConverterManager::ThreadConverters scope;  // outlives the thread: its converters are looked at after
  std::thread([&] {
    ConverterManager::setThreadConverters(&scope);
    for (const char* name : names) own.push_back(cm()->getConverter(name));
    database = cm()->getDatabaseConverter();
    console = cm()->getConsoleConverter();
    system = cm()->getSystemConverter();
    bytes = ConverterManager::fromUnicodeString("generic:database", U(kEAcuteUtf8));
    EXPECT_EQ(cm()->getConverter("ISO-8859-1"), own[0]) << "one converter per code set";
    ConverterManager::setThreadConverters(nullptr);
    EXPECT_EQ(cm()->getConverter("generic:database"), shared[0]);
  }).join();
  for (size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_NE(own[i], shared[i]);
    EXPECT_EQ(own[i]->getCodeset(), shared[i]->getCodeset());
  }
  EXPECT_EQ(database, own[0]);
  EXPECT_EQ(console, own[1]);
  EXPECT_EQ(system, own[2]);
  EXPECT_EQ(bytes, "\xE9");
}

TEST_F(Converters, BareCodePageNumberFindsTheCpName) {
  const std::string viaNumber = cm()->getNormalizedCodeset("1252");
  EXPECT_FALSE(viaNumber.empty());
  EXPECT_EQ(viaNumber, cm()->getNormalizedCodeset("cp1252"));
  EXPECT_EQ(cm()->getConverter("1252"), cm()->getConverter("cp1252"));
  EXPECT_EQ(cm()->getConverter("1252")->fromUnicodeString(U("\xE2\x82\xAC")), "\x80");  // euro sign
  EXPECT_EQ(cm()->getNormalizedCodeset("no-such-codepage"), "");
}

TEST_F(Converters, FailureTextsStandInForConversions) {
  UnicodeConverter* bad = cm()->getConverter("no-such-codepage");
  EXPECT_EQ(bad->getCodeset().rfind("BAD_CONVERTER_{", 0), 0u) << bad->getCodeset();
  EXPECT_EQ(bad->getConverter(), nullptr);
  EXPECT_EQ(Utf8(bad->toUnicodeString("abc")), "<<UNDEFINED CONVERTER>>");
  EXPECT_EQ(bad->fromUnicodeString(U("abc")), "<<UNDEFINED CONVERTOR>>");
  EXPECT_EQ(cm()->getConverter("another-unknown-name"), bad) << "unknown names share one entry";

  UnicodeConverter direct("nonsense-name");
  EXPECT_EQ(direct.getCodeset(), "BAD_CONVERTER_{nonsense-name}");

  // A converter told to stop at unmappable input makes ICU fail.
  UnicodeConverter strict("US-ASCII");
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(strict.getConverter(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setToUCallBack(strict.getConverter(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(strict.fromUnicodeString(U("a" + kEAcuteUtf8)), "<<CONVERSION FALIED>>");
  EXPECT_EQ(Utf8(strict.toUnicodeString("a\xFF")), "<<CONVERSION FALIED>>");
  EXPECT_EQ(strict.fromUnicodeString(U("plain")), "plain");
}

TEST_F(Converters, ConversionsKeepEveryByteAndSubstituteUnmappable) {
  UnicodeConverter* ascii = cm()->getConverter("US-ASCII");
  EXPECT_EQ(ascii->fromUnicodeString(U("a" + kEAcuteUtf8 + "b")), "a\x1A" "b");
  EXPECT_EQ(ascii->fromUnicodeString(icu::UnicodeString()), "");
  EXPECT_EQ(Utf8(ascii->toUnicodeString("")), "");

  const std::string withZero("a\0b", 3);
  icu::UnicodeString text = cm()->getConverter("UTF-8")->toUnicodeString(withZero);
  EXPECT_EQ(text.length(), 3);
  std::string back;
  EXPECT_EQ((*cm()->getConverter("UTF-8"))(text, back), withZero);

  std::string out;
  const std::string valid = "x" + kEAcuteUtf8 + "\xE2\x82\xAC" + std::string(1, '\0') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(ConverterManager::convertString("UTF-8", "UTF-8", valid, out), valid);
  EXPECT_EQ(ConverterManager::convertString("UTF-8", "ISO-8859-1", kEAcuteUtf8, out), "\xE9");
  EXPECT_EQ(ConverterManager::convertString("ISO-8859-1", "generic:database", "\xE9", out),
            kEAcuteUtf8);
}

// Bytes below 0x80 read as the code page's converter reads them, whether
// they take the short way for code pages that keep ASCII or go through the
// converter: stateful and multi-unit code pages, escape and shift bytes,
// zero bytes, and a byte of 0x80 or more in the middle.
TEST_F(Converters, BytesReadAsTheCodePageReadsThem) {
  const std::string inputs[] = {"",
                                "ORDERS",
                                std::string("a\0b ", 4),
                                "\x1B$B$\"\x1B(B",  // an ISO-2022-JP shift
                                "~{<:~}",              // an HZ shift
                                "+AGEAYgBj-",          // UTF-7 base64
                                "x\x0E\x41\x0Fy",   // EBCDIC shift out and in
                                "caf\xC3\xA9",
                                "\x7F\x01\x1F~"};
  for (const char* codepage : {"UTF-8", "ISO-8859-1", "windows-1252", "US-ASCII", "Shift_JIS", "EUC-JP", "GBK",
                               "ISO-2022-JP", "HZ", "UTF-7", "UTF-16LE", "IBM-037", "IBM-930", "ibm-1047"}) {
    UnicodeConverter* converter = cm()->getConverter(codepage);
    ASSERT_NE(converter->getConverter(), nullptr) << codepage;
    for (const std::string& bytes : inputs) {
      SCOPED_TRACE(std::string(codepage) + ": " + bytes);
      // What a converter of its own reads, the way the converter class did
      // for every text.
      UErrorCode status = U_ZERO_ERROR;
      UConverter* own = ucnv_open(codepage, &status);
      ASSERT_TRUE(U_SUCCESS(status));
      const icu::UnicodeString expected(bytes.data(), static_cast<int32_t>(bytes.size()), own, status);
      ucnv_close(own);
      icu::UnicodeString out(u"left over");
      converter->toUnicodeString(bytes, out);
      if (U_FAILURE(status))
        EXPECT_EQ(out, icu::UnicodeString("<<CONVERSION FALIED>>", -1, US_INV));
      else
        EXPECT_EQ(out, expected);
    }
  }
}

TEST_F(Converters, StatefulCodePageGetsRoomForItsShiftSequences) {
  // Shift sequences of a stateful code page can outgrow the largest
  // character size per unit; the result must still be whole.
  UnicodeConverter* jis = cm()->getConverter("ISO-2022-JP");
  ASSERT_NE(jis->getConverter(), nullptr);
  for (const char* utf8 : {"\xE3\x81\x82", "a\xE3\x81\x82" "b\xE3\x81\x84" "c"}) {
    SCOPED_TRACE(utf8);
    const icu::UnicodeString text = U(utf8);
    const std::string bytes = jis->fromUnicodeString(text);
    EXPECT_NE(bytes, "<<CONVERSION FALIED>>");
    EXPECT_EQ(jis->toUnicodeString(bytes), text);
  }
}

TEST_F(Converters, UnicodeExceptionParameterUsesTheConsoleCodePage) {
  cm()->setAlias("generic:console", "US-ASCII");
  Exception e("QEV9999I");
  e.AddParm(U("caf" + kEAcuteUtf8));
  ASSERT_EQ(e.GetParamCount(), 1);
  icu::UnicodeString param;
  e.GetParam(0).getString(param);
  EXPECT_EQ(param, icu::UnicodeString("caf", -1, US_INV) + static_cast<UChar>(0x1A));
}

// Natives may run on several threads at once: conversions by name and by
// alias, of code pages with and without state, stay right on every thread
// while another thread keeps pointing an alias anew (at the same code set
// under another name, so every answer stays the same).
TEST_F(Converters, SeveralThreadsConvertAtOnceWhileAnAliasChanges) {
  const struct {
    const char* name;
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"generic:console", "caf" + kEAcuteUtf8, "caf\xE9"},
      {"ISO-2022-JP", "a\xE3\x81\x82" "b\xE3\x81\x84", "a\x1B$B$\"\x1B(Bb\x1B$B$$\x1B(B"},
      {"IBM-1047", "AZ" + kEAcuteUtf8, "\xC1\xE9\x51"},
      {"UTF-16BE", kEAcuteUtf8, std::string("\x00\xE9", 2)},
  };
  cm()->setAlias("generic:console", "ISO-8859-1");
  std::atomic<bool> done{false};
  std::thread aliasing([&] {
    for (int i = 0; !done; ++i) cm()->setAlias("generic:console", i % 2 ? "latin1" : "ISO-8859-1");
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 1500; ++round)
        for (const auto& c : cases) {
          if (ConverterManager::fromUnicodeString(c.name, U(c.utf8)) != c.bytes) ++wrong;
          if (Utf8(ConverterManager::toUnicodeString(c.name, c.bytes)) != c.utf8) ++wrong;
        }
    });
  }
  for (std::thread& t : threads) t.join();
  done = true;
  aliasing.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
