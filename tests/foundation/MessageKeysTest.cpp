// The message keys of the code and of the bundle agree: every key the code
// under engine/, tools/, jnibridge/ and launcher/ names is in the bundle, and
// every message of the bundle has a well-formed key and a pattern that loads.
// Keys of the bundle that no code uses yet are listed, not failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <unicode/msgfmt.h>
#include <unicode/ures.h>

#include "foundation/QEVApplication.h"

namespace {

namespace fs = std::filesystem;

// True when text holds a message key at pos: "QEV", four digits and a
// severity letter.
bool IsKeyAt(const std::string& text, size_t pos) {
  if (text.size() < pos + 8 || text.compare(pos, 3, "QEV") != 0) return false;
  for (size_t i = pos + 3; i < pos + 7; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const char severity = text[pos + 7];
  return severity == 'E' || severity == 'W' || severity == 'I';
}

bool IsWellFormedKey(const std::string& key) { return key.size() == 8 && IsKeyAt(key, 0); }

bool IsSourceFile(const fs::path& p) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".java"};
  return kExtensions.count(p.extension().string()) != 0;
}

// Key -> the first source file that names it.
std::map<std::string, std::string> KeysUsedByCode() {
  std::map<std::string, std::string> used;
  for (const char* dir : {"engine", "tools", "jnibridge", "launcher"}) {
    const fs::path root = fs::path(QEV_SOURCE_DIR) / dir;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t pos = text.find("QEV"); pos != std::string::npos; pos = text.find("QEV", pos + 1))
        if (IsKeyAt(text, pos))
          used.emplace(text.substr(pos, 8), fs::relative(entry.path(), QEV_SOURCE_DIR).string());
    }
  }
  return used;
}

struct BundleEntry {
  bool isString;
  std::string pattern;  // UTF-8
};

// Every top-level entry of the application's bundle whose key begins "QEV".
std::map<std::string, BundleEntry> BundleMessages() {
  std::map<std::string, BundleEntry> entries;
  QEVApplication::GetInstance();
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open("qevi18n", "", &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  if (U_FAILURE(status)) return entries;
  while (ures_hasNext(bundle)) {
    status = U_ZERO_ERROR;
    UResourceBundle* item = ures_getNextResource(bundle, nullptr, &status);
    if (U_FAILURE(status)) break;
    const std::string key = ures_getKey(item);
    if (key.rfind("QEV", 0) == 0) {
      BundleEntry e{ures_getType(item) == URES_STRING, {}};
      if (e.isString) {
        int32_t len = 0;
        const UChar* s = ures_getString(item, &len, &status);
        icu::UnicodeString(s, len).toUTF8String(e.pattern);
      }
      entries[key] = e;
    }
    ures_close(item);
  }
  ures_close(bundle);
  return entries;
}

TEST(MessageKeys, EveryKeyUsedByCodeIsInTheBundle) {
  const auto bundle = BundleMessages();
  const auto used = KeysUsedByCode();
  for (const auto& [key, file] : used)
    EXPECT_EQ(bundle.count(key), 1u) << key << " is used in " << file << " but not in the bundle";

  std::string unused;
  int count = 0;
  for (const auto& [key, entry] : bundle)
    if (used.count(key) == 0) {
      unused += (count++ % 12 == 0 ? "\n  " : " ") + key;
    }
  std::cout << "[   INFO   ] " << used.size() << " message keys used by code, " << count
            << " bundle keys not used by code yet:" << unused << std::endl;
}

TEST(MessageKeys, EveryBundleMessageIsWellFormedAndLoads) {
  const auto bundle = BundleMessages();
  ASSERT_GT(bundle.size(), 100u);
  for (const auto& [key, entry] : bundle) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(IsWellFormedKey(key));
    ASSERT_TRUE(entry.isString);
    EXPECT_FALSE(entry.pattern.empty());
    // A single apostrophe quotes the text after it; a literal one is doubled.
    for (size_t q = entry.pattern.find('\''); q != std::string::npos;
         q = entry.pattern.find('\'', q + 2)) {
      EXPECT_TRUE(q + 1 < entry.pattern.size() && entry.pattern[q + 1] == '\'')
          << "single apostrophe: " << entry.pattern;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString::fromUTF8(entry.pattern), icu::Locale::getUS(),
                              status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << ": " << entry.pattern;
    for (size_t b = entry.pattern.find('{'); b != std::string::npos; b = entry.pattern.find('{', b + 1)) {
      size_t digits = b + 1;
      int index = 0;
      while (digits < entry.pattern.size() && entry.pattern[digits] >= '0' && entry.pattern[digits] <= '9')
        index = index * 10 + (entry.pattern[digits++] - '0');
      if (digits > b + 1) {
        EXPECT_LT(index, 16) << "messages take at most 16 parameters";
      }
    }
  }
}

}  // namespace
