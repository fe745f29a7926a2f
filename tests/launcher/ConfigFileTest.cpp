// The launcher's configuration reader: the file syntax, lookups through the
// parents, expansion of names in braces to depth 5 and within its bound, and
// the per-instance child with its DATA_DIR, CONF_DIR and INSTALL_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "ConfigFile.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

namespace {

// The file names handed to RecordingOpener, which as a plain function has no object to keep them
// in. The list outlives a test, so a test clears it before it counts entries.
std::vector<std::string> g_opened;
// Notes the name and returns null, so the reader sees a file that cannot be opened, even when it
// exists on disk.
FILE* RecordingOpener(const char* fileName) {
  g_opened.push_back(fileName);
  return nullptr;
}

// Drops the found flag: a missing key and an empty value both come back as "". Tests that must
// tell them apart call GetProperty themselves.
std::string Get(const ConfigFile& config, const char* key, bool expand = true, const char* def = nullptr) {
  std::string value;
  config.GetProperty(value, key, def, expand);
  return value;
}

// The first "=" or ":" splits a line, so "colon: a=b:c" gives the value "a=b:c". Spaces vanish
// from keys and from the front of values, but stay inside and at the end of values; tabs are kept
// everywhere. "#" begins a comment only in the first column. A line without a separator is a key
// with an empty value, a line without a key is dropped, and the last of two equal keys wins.
TEST(LauncherConfigFileTest, ReadsKeysAndValuesAsTheSyntaxSays) {
  qevtest::TempDir dir;
  const std::string file = dir / "pelmo.properties";
  qevtest::WriteFile(file,
                     "# a comment\n"
                     "; another\n"
                     " #key = not a comment\n"
                     "  spaced key   =   value with blanks  \n"
                     "colon: a=b:c\n"
                     "equals=x:y\n"
                     "bare\n"
                     "= no key\n"
                     "tab\tkey=\tvalue\t\n"
                     "crlf=v\r\n"
                     "twice=first\n"
                     "twice=second\n"
                     "empty=\n");
  ConfigFile config;
  config.ReadConfig(file.c_str());
  EXPECT_EQ(file, config.GetFileName());
  const struct {
    const char* key;
    const char* value;
    bool found;
  } cases[] = {
      {"#key", "not a comment", true},  {"spacedkey", "value with blanks  ", true},
      {"colon", "a=b:c", true},         {"equals", "x:y", true},
      {"bare", "", true},               {"tab\tkey", "\tvalue\t", true},
      {"crlf", "v", true},              {"twice", "second", true},
      {"empty", "", true},              {"", "", false},
      {"a comment", "", false},         {"spaced key", "", false},
  };
  for (const auto& c : cases) {
    std::string value;
    EXPECT_EQ(c.found, config.GetProperty(value, c.key, nullptr, false)) << c.key;
    EXPECT_EQ(c.value, value) << c.key;
  }
}

TEST(LauncherConfigFileTest, LongLinesAreReadInPieces) {
  qevtest::TempDir dir;
  const std::string file = dir / "pelmo.properties";
  const std::string value(1100, 'v');
  qevtest::WriteFile(file, "long=" + value + "\n");
  ConfigFile config(file.c_str());
  // A null name reads the file named in the constructor.
  config.ReadConfig(nullptr);
  // The first 1023 characters are one line; the rest is a key of its own.
  EXPECT_EQ(value.substr(0, 1018), Get(config, "long", false));
  // "long=" takes 5 of the 1023 characters and leaves 1018 for the value. The other 82 of the 1100
  // have no separator and so become a key without a value.
  EXPECT_EQ("", Get(config, value.substr(1018).c_str(), false));
  std::string ignored;
  // The empty text above would also be the answer for a missing key, so the found flag is asked
  // for too.
  EXPECT_TRUE(config.GetProperty(ignored, value.substr(1018).c_str(), nullptr, false));
}

// A failed open keeps the entries already set, yet the file name is recorded all the same. A
// lookup that returns false still stores the default in the value.
TEST(LauncherConfigFileTest, AFileThatCannotBeOpenedChangesNothing) {
  ConfigFile config;
  config.SetProperty("kept", "yes");
  config.ReadConfig("/nonexistent/pelmo.properties");
  EXPECT_EQ("yes", Get(config, "kept"));
  EXPECT_EQ("/nonexistent/pelmo.properties", config.GetFileName());
  std::string value;
  EXPECT_FALSE(config.GetProperty(value, "other", "fallback", false));
  EXPECT_EQ("fallback", value);
}

// A number or a word as second part is joined to the key by a dot, so ("media", 2) is stored as
// "media.2". Setting null removes the key, which differs from an empty value: the lookup then
// returns false.
TEST(LauncherConfigFileTest, SetsRemovesAndComposesKeys) {
  ConfigFile config;
  config.SetProperty("media", 2, "tape");
  config.SetProperty("media", "tsm", "lib");
  config.SetProperty("gone", "x");
  config.SetProperty("gone", nullptr);
  EXPECT_EQ("tape", Get(config, "media.2"));
  std::string value;
  EXPECT_TRUE(config.GetProperty(value, "media", 2, nullptr, false));
  EXPECT_EQ("lib", Get(config, "media.tsm"));
  EXPECT_FALSE(config.GetProperty(value, "gone", nullptr, false));
}

// An unknown name becomes empty text, while a brace without a partner stays as it is. "{self}" is
// replaced at levels 0 to 5, each adding one "a" and one "b", which makes six of both around the
// name left over.
TEST(LauncherConfigFileTest, ExpandsNamesInBraces) {
  ConfigFile config;
  config.SetProperty("INSTALL_DIR", "/opt/qev");
  config.SetProperty("DATA_DIR", "{INSTALL_DIR}{/}data");
  config.SetProperty("self", "a{self}b");
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"{DATA_DIR}{/}x", "/opt/qev/data/x"},
      {"{}", ""},
      {"{/}", "/"},
      {"{:}", ":"},
      {"{unknown}", ""},
      {"open { brace", "open { brace"},
      {"{{DATA_DIR}", "{/opt/qev/data"},  // the innermost pair is the name
      {"}{/}{", "}/{"},
      {"{self}", "aaaaaa{self}bbbbbb"},  // a name that refers to itself stops
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    config.ExpandProperty(text, 0);
    EXPECT_EQ(c.expanded, text) << c.text;
  }
  // Expansion happens on reading: the stored text keeps its names in braces, as the unexpanded
  // lookup shows.
  EXPECT_EQ("/opt/qev/data", Get(config, "DATA_DIR"));
  EXPECT_EQ("{INSTALL_DIR}{/}data", Get(config, "DATA_DIR", false));
  EXPECT_EQ("/opt/qev/x", Get(config, "missing", true, "{INSTALL_DIR}/x"));  // a default is expanded too
}

// Reading k0 starts from "{k1}" at level 0 and replaces k1 to k6 at levels 0 to 5, which leaves
// "{k7}". From k2 the same six steps replace k3 to k8 and reach "end".
TEST(LauncherConfigFileTest, ExpandsReferencesFiveLevelsDeep) {
  ConfigFile config;
  // k0 -> k1 -> ... : the value of k6 is the last one taken in.
  for (int i = 0; i < 8; ++i)
    config.SetProperty(("k" + std::to_string(i)).c_str(), ("{k" + std::to_string(i + 1) + "}").c_str());
  config.SetProperty("k8", "end");
  EXPECT_EQ("{k7}", Get(config, "k0"));
  EXPECT_EQ("end", Get(config, "k2"));
  std::string deep = "{k0}";
  // Level 5 is the last that replaces a name, and the value it brings in is not expanded further.
  // Level 6 leaves the text alone.
  config.ExpandProperty(deep, 5);
  EXPECT_EQ("{k1}", deep);
  config.ExpandProperty(deep, 6);
  EXPECT_EQ("{k1}", deep);
}

// A value whose expansion would pass 4096 characters or 4096 names looked
// up is refused: it reads as empty and the level names it, whatever the
// file asks for.
TEST(LauncherConfigFileTest, ExpansionIsBounded) {
  qevtest::TempDir dir;
  qevtest::WriteFile(dir / "pelmo.properties", qevtest::BoundedExpansionFile());
  for (const qevtest::ExpansionCase& c : qevtest::BoundedExpansionCases(4096)) {
    // Each case gets its own object, so a refusal noted for one case cannot show up in the next.
    ConfigFile config;
    config.ReadConfig((dir / "pelmo.properties").c_str());
    std::string text = c.text;
    // An expected length of 0 marks a refused case: the call returns false, the text is emptied,
    // and GetRefusedExpansion gives the text as it was passed in. Otherwise that name stays empty.
    EXPECT_EQ(c.expandedLength != 0, config.ExpandProperty(text, 0)) << c.text.substr(0, 20);
    EXPECT_EQ(c.expandedLength, text.size()) << c.text.substr(0, 20);
    EXPECT_EQ(c.expandedLength != 0 ? "" : c.text, config.GetRefusedExpansion()) << c.text.substr(0, 20);
  }

  // Through a lookup the key is named; a value within the bound still reads.
  ConfigFile config;
  config.ReadConfig((dir / "pelmo.properties").c_str());
  config.SetProperty("DATA_DIR", "{a0}");
  // Starts with old content to show that a refused lookup clears it. The lookup still returns true
  // because the key exists, so only GetRefusedExpansion tells the refusal from an empty value.
  std::string value = "old";
  EXPECT_TRUE(config.GetProperty(value, "DATA_DIR", nullptr, true));
  EXPECT_EQ("", value);
  EXPECT_EQ("DATA_DIR", config.GetRefusedExpansion());
  EXPECT_EQ(std::string(2000, 'x'), Get(config, "a4"));

  // A child whose directories would expand past the bound reads no file.
  config.SetProperty("CONF_DIR", "{b0}");
  g_opened.clear();
  config.SetOpener(RecordingOpener);
  // The child is returned even though its directories were refused, so a caller has to ask it for
  // the refused name; a null check is not enough.
  std::unique_ptr<ConfigFile> child(config.GetConfiguration("DB2INSTANCE", "db2inst1"));
  ASSERT_NE(nullptr, child);
  EXPECT_EQ("DATA_DIR", child->GetRefusedExpansion());
  EXPECT_TRUE(g_opened.empty());
}

// The parent configuration for the child tests. Only the directories under CONF_DIR exist on disk,
// since a child reads its file there; the other paths are just text. Lookups in a child fall back
// to m_root, and each test owns its child in a local pointer, so the child is gone before the
// parent.
class LauncherConfigChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((m_dir / "conf").c_str(), 0755);
    mkdir((m_dir / "conf/db2inst1").c_str(), 0755);
    m_root.SetProperty("INSTALL_DIR", "/opt/qev");
    m_root.SetProperty("DATA_DIR", "{INSTALL_DIR}{/}data");
    m_root.SetProperty("CONF_DIR", (m_dir / "conf").c_str());
    m_root.SetProperty("work.path", "{DATA_DIR}{/}work");
  }
  qevtest::TempDir m_dir;
  ConfigFile m_root;
};

// No file exists for the child here, so its values are purely derived: the parent's DATA_DIR
// expands to "/opt/qev/data" and gets "/db2inst1" appended. An inherited "{DATA_DIR}{/}work" finds
// the child's DATA_DIR first, so one stored text gives different paths in child and parent.
TEST_F(LauncherConfigChildTest, ExtendsTheDirectoriesByTheValue) {
  std::unique_ptr<ConfigFile> child(m_root.GetConfiguration("DB2INSTANCE", "db2inst1"));
  ASSERT_NE(nullptr, child);
  EXPECT_EQ("/opt/qev/data/db2inst1", Get(*child, "DATA_DIR", false));  // stored expanded
  EXPECT_EQ(m_dir / "conf/db2inst1", Get(*child, "CONF_DIR", false));
  EXPECT_EQ("/opt/qev", Get(*child, "INSTALL_DIR", false));
  EXPECT_EQ("db2inst1", Get(*child, "DB2INSTANCE"));
  EXPECT_EQ(m_dir / "conf/db2inst1/pelmo.properties", child->GetFileName());
  // The parent's values expand in the child first.
  EXPECT_EQ("/opt/qev/data/db2inst1/work", Get(*child, "work.path"));
  EXPECT_EQ("/opt/qev/data/work", Get(m_root, "work.path"));
}

// The child's file overrides the derived DATA_DIR and may refer to the key the child was made for.
// INSTALL_DIR keeps the parent's value whatever the file says, and nothing read there reaches the
// parent.
TEST_F(LauncherConfigChildTest, ItsFileMaySetTheDirectoriesButNotTheInstallation) {
  qevtest::WriteFile(m_dir / "conf/db2inst1/pelmo.properties",
                     "DATA_DIR=/srv/qev/{DB2INSTANCE}\nINSTALL_DIR=/elsewhere\nlogcache.size=64\n");
  std::unique_ptr<ConfigFile> child(m_root.GetConfiguration("DB2INSTANCE", "db2inst1"));
  ASSERT_NE(nullptr, child);
  EXPECT_EQ("/srv/qev/db2inst1", Get(*child, "DATA_DIR"));
  EXPECT_EQ("/opt/qev", Get(*child, "INSTALL_DIR"));
  EXPECT_EQ("64", Get(*child, "logcache.size"));
  EXPECT_EQ("", Get(m_root, "logcache.size"));
}

TEST_F(LauncherConfigChildTest, NeedsANameAndAValue) {
  EXPECT_EQ(nullptr, m_root.GetConfiguration("DB2INSTANCE", ""));
  EXPECT_EQ(nullptr, m_root.GetConfiguration("DB2INSTANCE", nullptr));
  EXPECT_EQ(nullptr, m_root.GetConfiguration("", "db2inst1"));
  EXPECT_EQ(nullptr, m_root.GetConfiguration(nullptr, "db2inst1"));
}

TEST_F(LauncherConfigChildTest, TheChildOpensItsFileThroughTheParentsOpener) {
  qevtest::WriteFile(m_dir / "conf/db2inst1/pelmo.properties", "DATA_DIR=/srv\n");
  g_opened.clear();
  // The opener has to be set before the child is made, because the child reads its file during
  // GetConfiguration.
  m_root.SetOpener(RecordingOpener);
  std::unique_ptr<ConfigFile> child(m_root.GetConfiguration("DB2INSTANCE", "db2inst1"));
  ASSERT_EQ(1u, g_opened.size());
  EXPECT_EQ(m_dir / "conf/db2inst1/pelmo.properties", g_opened[0]);
  // Refused by the opener: the file's value is not taken.
  EXPECT_EQ("/opt/qev/data/db2inst1", Get(*child, "DATA_DIR"));
}

// Entries come out sorted by key, not in the order they were set, and values are written
// unexpanded, so "{x}" survives.
TEST(LauncherConfigFileTest, WritesEntriesInKeyOrder) {
  qevtest::TempDir dir;
  ConfigFile config;
  config.SetProperty("b", "2");
  config.SetProperty("a", "1 {x}");
  EXPECT_EQ(0, config.WriteConfig((dir / "out").c_str(), '='));
  EXPECT_EQ("a=1 {x}\nb=2\n", qevtest::ReadFile(dir / "out"));
  EXPECT_EQ(0, config.WriteConfig("/nonexistent/out", ':'));
}

}  // namespace
