// Configuration levels: the line syntax, references in braces, the chained
// installation, instance and database levels, and writing a level back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "TestUtil.h"
#include "foundation/ConfigFile.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/QEVApplication.h"

namespace {

using qevtest::ReadFile;
using qevtest::TempDir;
using qevtest::WriteFile;
using Map = std::map<std::string, std::string>;

std::string Get(const ConfigFile& c, const char* key, const char* def = nullptr, bool expand = true) {
  std::string value;
  c.GetProperty(value, key, def, expand);
  return value;
}

std::string Expand(const ConfigFile& c, std::string text) {
  c.ExpandProperty(text, 0);
  return text;
}

TEST(ConfigFile, LineSyntax) {
  TempDir dir;
  std::string path = dir / "pelmo.properties";
  WriteFile(path,
            "# a comment = 1\n"
            "; another: 2\n"
            "  #notcomment = 3\n"       // comments only in the first column
            "key = two words  \n"       // blanks after the value stay
            "two words = x\n"           // blanks inside the key are dropped
            "url: http://host:80/a=b\n" // the first separator counts
            "flag\n"                    // no separator: empty value
            "[section]\n"               // no sections: just a key
            "= ignored\n"               // empty key
            "   \n"
            "\n"
            "tab\tkey=\tvalue\r\n"      // tabs stay, CR is dropped
            "dup=first\n"
            "dup=second\n"
            "empty=\n");
  ConfigFile c(path.c_str());
  c.ReadConfig(nullptr);
  Map expected = {{"#notcomment", "3"},     {"key", "two words  "}, {"twowords", "x"},
                  {"url", "http://host:80/a=b"}, {"flag", ""},       {"[section]", ""},
                  {"tab\tkey", "\tvalue"},  {"dup", "second"},      {"empty", ""}};
  EXPECT_EQ(c.GetProperties(), expected);
  EXPECT_EQ(c.GetFileName(), path);
}

TEST(ConfigFile, LongLinesAreReadInPieces) {
  TempDir dir;
  std::string path = dir / "p";
  WriteFile(path, "k=" + std::string(1100, 'v') + "\nnext=1\n");
  ConfigFile c;
  c.ReadConfig(path.c_str());
  EXPECT_EQ(Get(c, "k"), std::string(1021, 'v'));
  EXPECT_EQ(Get(c, std::string(79, 'v').c_str(), "missing"), "");
  EXPECT_EQ(Get(c, "next"), "1");
}

TEST(ConfigFile, ReferencesInBraces) {
  ConfigFile c;
  c.SetProperty("A", "alpha");
  c.SetProperty("B", "{A}-b");
  c.SetProperty("PATH", "{A}{/}x{:}y");
  c.SetProperty("SELF", "x{SELF}");
  c.SetProperty("LOOP1", "{LOOP2}");
  c.SetProperty("LOOP2", "{LOOP1}");
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"{A}", "alpha"},
      {"{B}", "alpha-b"},
      {"{PATH}", "alpha/x:y"},
      {"{}", ""},
      {"{/}", "/"},
      {"{:}", ":"},
      {"<{missing}>", "<>"},
      {"{A", "{A"},
      {"A}", "A}"},
      {"}{A}{", "}alpha{"},
      {"{x{A}y}", "{xalphay}"},  // only the inner braced name is a reference
      {"{A}{A}", "alphaalpha"},
      // a reference loop stops after six levels with its reference left as text
      {"{SELF}", "xxxxxx{SELF}"},
      {"{LOOP1}", "{LOOP1}"},
  };
  for (const Case& cs : cases) EXPECT_EQ(Expand(c, cs.text), cs.expanded) << cs.text;
}

TEST(ConfigFile, ReferencesAreFollowedSixLevelsDeep) {
  ConfigFile c;
  for (int i = 1; i <= 7; ++i) c.SetProperty("K", i, ("{K." + std::to_string(i + 1) + "}").c_str());
  c.SetProperty("K.8", "end");
  // The value of K.2 leads through six references, K.3 to K.8: all followed.
  EXPECT_EQ(Get(c, "K.2"), "end");
  // From K.1 the value reached by the sixth reference goes in unexpanded.
  EXPECT_EQ(Get(c, "K.1"), "{K.8}");
  std::string raw;
  EXPECT_TRUE(c.GetProperty(raw, "K", 1, nullptr, false));
  EXPECT_EQ(raw, "{K.2}");
}

// A value whose expansion would pass 4096 characters or 4096 names looked
// up is refused with "QEV0196E" naming it, whatever the file asks for.
TEST(ConfigFile, ExpansionIsBounded) {
  TempDir dir;
  WriteFile(dir / "pelmo.properties", qevtest::BoundedExpansionFile() + "DATA_DIR={a0}\n");
  ConfigFile c;
  c.ReadConfig((dir / "pelmo.properties").c_str());
  for (const qevtest::ExpansionCase& cs : qevtest::BoundedExpansionCases(5000)) {
    std::string text = cs.text;
    try {
      c.ExpandProperty(text, 0);
      EXPECT_EQ(cs.expandedLength, text.size()) << cs.text.substr(0, 20);
    } catch (Exception& e) {
      EXPECT_EQ(0u, cs.expandedLength) << cs.text.substr(0, 20);
      EXPECT_EQ("QEV0196E", e.GetKey());
      ASSERT_EQ(1, e.GetParamCount());
      EXPECT_EQ(icu::UnicodeString::fromUTF8(cs.text), e.GetParam(0).getString());
    }
  }
  // Through a lookup the key is named.
  try {
    Get(c, "DATA_DIR");
    ADD_FAILURE() << "DATA_DIR expanded";
  } catch (Exception& e) {
    EXPECT_EQ("QEV0196E", e.GetKey());
    EXPECT_EQ(icu::UnicodeString("DATA_DIR"), e.GetParam(0).getString());
  }
}

TEST(ConfigFile, MissingKeysDefaultsAndRemoval) {
  ConfigFile parent;
  parent.SetProperty("X", "parent");
  parent.SetProperty("DATA_DIR", "/data");
  std::unique_ptr<ConfigFile> child(parent.GetConfiguration("DB2INSTANCE", "inst"));
  std::string value = "old";
  EXPECT_FALSE(child->GetProperty(value, "nokey", nullptr, true));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(child->GetProperty(value, "nokey", "{DATA_DIR}{/}cache", true));  // defaults expand too
  EXPECT_EQ(value, "/data/inst/cache");
  EXPECT_FALSE(child->GetProperty(value, "nokey", "{DATA_DIR}", false));
  EXPECT_EQ(value, "{DATA_DIR}");
  EXPECT_FALSE(child->GetProperty(value, nullptr, "d", false));
  EXPECT_EQ(value, "d");

  child->SetProperty("X", nullptr);  // not in the child: nothing changes
  EXPECT_EQ(Get(*child, "X"), "parent");
  child->SetProperty("X", "child");
  EXPECT_EQ(Get(*child, "X"), "child");
  child->SetProperty("X", nullptr);  // the parent's value shows through again
  EXPECT_EQ(Get(*child, "X"), "parent");

  child->SetProperty("startlog", "SAMPLE", "7");
  child->SetProperty("node", 3, "n3");
  EXPECT_EQ(Get(*child, "startlog.SAMPLE"), "7");
  EXPECT_EQ(Get(*child, "node.3"), "n3");
}

// An installation tree with files at the installation, instance and database
// levels.
class ConfigLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install = m_dir.path();
    mkdir((m_install + "/conf").c_str(), 0700);
    mkdir((m_install + "/conf/inst1").c_str(), 0700);
    mkdir((m_install + "/conf/inst1/SAMPLE").c_str(), 0700);
  }
  std::string Conf(const std::string& rel) { return m_install + "/conf/" + rel + "pelmo.properties"; }

  TempDir m_dir;
  std::string m_install;
};

TEST_F(ConfigLevels, ChainedInstallationInstanceAndDatabaseLevels) {
  WriteFile(Conf(""),
            "INSTALL_DIR=/elsewhere\n"
            "logcache.path={DATA_DIR}{/}cache\n"
            "work.path=/root-work\n"
            "who=root\n");
  WriteFile(Conf("inst1/"), "who=instance {DB2INSTANCE}\nwork.path={DATA_DIR}{/}work\n");
  WriteFile(Conf("inst1/SAMPLE/"), "who=database {DBNAME} of {DB2INSTANCE}\n");

  std::unique_ptr<ConfigFile> root(ConfigFile::CreateRoot(m_install));
  std::unique_ptr<ConfigFile> inst(root->GetConfiguration("DB2INSTANCE", "inst1"));
  std::unique_ptr<ConfigFile> db(inst->GetConfiguration("DBNAME", "SAMPLE"));
  ASSERT_EQ(inst->GetParent(), root.get());
  ASSERT_EQ(db->GetParent(), inst.get());

  // The installation directory is the program's, whatever the file says.
  EXPECT_EQ(Get(*root, "INSTALL_DIR"), m_install);
  EXPECT_EQ(Get(*db, "INSTALL_DIR"), m_install);
  EXPECT_EQ(Get(*root, "DATA_DIR", nullptr, false), "{INSTALL_DIR}{/}data");  // stored unexpanded
  EXPECT_EQ(Get(*root, "DATA_DIR"), m_install + "/data");
  EXPECT_EQ(Get(*inst, "DATA_DIR", nullptr, false), m_install + "/data/inst1");  // stored expanded
  EXPECT_EQ(Get(*db, "DATA_DIR"), m_install + "/data/inst1/SAMPLE");
  EXPECT_EQ(Get(*db, "CONF_DIR"), m_install + "/conf/inst1/SAMPLE");
  EXPECT_EQ(inst->GetFileName(), Conf("inst1/"));
  EXPECT_EQ(db->GetFileName(), Conf("inst1/SAMPLE/"));

  EXPECT_EQ(Get(*root, "who"), "root");
  EXPECT_EQ(Get(*inst, "who"), "instance inst1");
  EXPECT_EQ(Get(*db, "who"), "database SAMPLE of inst1");
  // A root value is expanded in the level that asks.
  EXPECT_EQ(Get(*root, "logcache.path"), m_install + "/data/cache");
  EXPECT_EQ(Get(*inst, "logcache.path"), m_install + "/data/inst1/cache");
  EXPECT_EQ(Get(*db, "logcache.path"), m_install + "/data/inst1/SAMPLE/cache");
  EXPECT_EQ(Get(*db, "work.path"), m_install + "/data/inst1/SAMPLE/work");
  EXPECT_EQ(Get(*root, "work.path"), "/root-work");
  EXPECT_EQ(Get(*root, "DB2INSTANCE", "none"), "none");
}

TEST_F(ConfigLevels, LevelsWithoutFilesAnswerFromAbove) {
  std::unique_ptr<ConfigFile> root(ConfigFile::CreateRoot(m_install + "/nowhere"));
  EXPECT_EQ(root->GetProperties().size(), 3u);  // only the preset keys
  std::unique_ptr<ConfigFile> inst(root->GetConfiguration("DB2INSTANCE", "i"));
  std::unique_ptr<ConfigFile> db(inst->GetConfiguration("DBNAME", "d"));
  EXPECT_EQ(Get(*db, "DATA_DIR"), m_install + "/nowhere/data/i/d");
  EXPECT_EQ(Get(*db, "sysstorage.path", "{DATA_DIR}{/}sysstorage"), m_install + "/nowhere/data/i/d/sysstorage");
}

TEST_F(ConfigLevels, FilesMayMoveTheirDirectoriesAfterTheyAreRead) {
  WriteFile(Conf(""), "DATA_DIR=/var/data\n");
  WriteFile(Conf("inst1/"), "DATA_DIR=/inst/data\n");
  {
    std::unique_ptr<ConfigFile> root(ConfigFile::CreateRoot(m_install));
    std::unique_ptr<ConfigFile> inst(root->GetConfiguration("DB2INSTANCE", "inst1"));
    std::unique_ptr<ConfigFile> other(root->GetConfiguration("DB2INSTANCE", "inst2"));
    EXPECT_EQ(Get(*inst, "DATA_DIR"), "/inst/data");
    EXPECT_EQ(Get(*other, "DATA_DIR"), "/var/data/inst2");
    std::unique_ptr<ConfigFile> db(inst->GetConfiguration("DBNAME", "SAMPLE"));
    EXPECT_EQ(Get(*db, "DATA_DIR"), "/inst/data/SAMPLE");
  }
  // A moved configuration directory applies to the levels below, not to the
  // root file, which was read from the preset place.
  WriteFile(Conf(""), "CONF_DIR=/moved/conf\n");
  std::unique_ptr<ConfigFile> root(ConfigFile::CreateRoot(m_install));
  EXPECT_EQ(Get(*root, "CONF_DIR"), "/moved/conf");
  EXPECT_EQ(root->GetFileName(), Conf(""));
  std::unique_ptr<ConfigFile> inst(root->GetConfiguration("DB2INSTANCE", "inst1"));
  EXPECT_EQ(inst->GetFileName(), "/moved/conf/inst1/pelmo.properties");
  EXPECT_EQ(Get(*inst, "DATA_DIR"), m_install + "/data/inst1");
}

TEST_F(ConfigLevels, BadLevelNamesAreRefused) {
  std::unique_ptr<ConfigFile> root(ConfigFile::CreateRoot(m_install));
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"", "x"}, {nullptr, "x"}, {"DBNAME", ""}, {"DBNAME", nullptr},
               // names that would leave the data and configuration directories
               {"DBNAME", ".."}, {"DBNAME", "."}, {"DBNAME", "../../etc"}, {"DBNAME", "a/b"},
               {"DBNAME", "{CONF_DIR}"}};
  for (const Case& c : cases) {
    try {
      delete root->GetConfiguration(c.name, c.value);
      ADD_FAILURE() << (c.value ? c.value : "(null)");
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0003E");
      EXPECT_EQ(e.GetParamCount(), 0);
    }
  }
}

TEST_F(ConfigLevels, MissingFileThrowsWithItsName) {
  ConfigFile c;
  std::string missing = m_install + "/none.properties";
  try {
    c.ReadConfig(missing.c_str());
    ADD_FAILURE();
  } catch (ExceptionFileSystem& e) {
    EXPECT_EQ(e.GetKey(), "QEV0355E");
    icu::UnicodeString param;
    EXPECT_EQ(e.GetParam(0).getString(param), icu::UnicodeString::fromUTF8(missing));
    EXPECT_EQ(e.GetParam(1).getLong(), ENOENT);
  }
}

TEST_F(ConfigLevels, WriteReplacesTheFileWithThisLevelOnly) {
  ConfigFile parent;
  parent.SetProperty("inherited", "no");
  std::unique_ptr<ConfigFile> c(parent.GetConfiguration("DB2INSTANCE", "i"));
  c->SetProperty("b", "{DATA_DIR}");
  c->SetProperty("a", "1");
  std::string path = m_install + "/out.properties";
  WriteFile(path, "old=content\nmore=lines\nand=more\n");
  chmod(path.c_str(), 0640);
  c->WriteConfig(path.c_str(), '=');
  // This level's keys only, in key order, raw values, the separator given.
  std::string text = ReadFile(path);
  EXPECT_EQ(text, "CONF_DIR=/i\nDATA_DIR=/i\nDB2INSTANCE=i\nINSTALL_DIR=\na=1\nb={DATA_DIR}\n");
  EXPECT_EQ(text.find("inherited"), std::string::npos);
  EXPECT_EQ(text.find("old"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its mode

  c->WriteConfig(nullptr, ':');  // the stored name
  ConfigFile back;
  back.ReadConfig(path.c_str());
  EXPECT_EQ(back.GetProperties(), c->GetProperties());

  try {
    c->WriteConfig((m_install + "/no/such/dir/p").c_str(), '=');
    ADD_FAILURE();
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0194E");
  }
}

TEST(ConfigRoot, TheApplicationBuildsItsRootLevelOnce) {
  QEVApplication* app = QEVApplication::GetInstance();
  ConfigFile* root = app->GetConfiguration();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(app->GetConfiguration(), root);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(Get(*root, "INSTALL_DIR"), app->GetInstallationPath());
  EXPECT_EQ(Get(*root, "DATA_DIR"), app->GetInstallationPath() + "/data");
  EXPECT_EQ(Get(*root, "CONF_DIR"), app->GetInstallationPath() + "/conf");
}

}  // namespace
