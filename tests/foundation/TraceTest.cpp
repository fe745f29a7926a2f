// The trace registry and the bound logger: golden trace-file lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "foundation/BLConfig.h"
#include "foundation/BoundLogger.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

namespace {

using qevtest::ReadFile;
using qevtest::TempDir;

// Points the global trace at a fresh file for one test and selects methods.
class Trace : public ::testing::Test {
 protected:
  // Reg and BLConf are global, so every test starts from a fresh file and no selected methods.
  // Without the reset, scopes selected by an earlier test would add lines to the exact texts
  // compared here.
  void SetUp() override {
    m_path = m_dir / "trace.txt";
    Reg.WriteTo(m_path.c_str(), nullptr);
    BLConf.reset();
  }
  void TearDown() override {
    Reg.Clear(false);  // also closes a line a test left open
    Reg.WriteTo(nullptr, nullptr);
    BLConf.reset();
  }
  std::string Text() const { return ReadFile(m_path); }

  TempDir m_dir;
  std::string m_path;
};

// The variable is read when a Registrator is constructed, so each object sees the setting made
// just before it. An unset variable and the word NULL both mean no file; only a real path switches
// writing on.
TEST_F(Trace, NoFileNamedWritesNothingAnywhere) {
  qevtest::ScopedEnv unset("REGISTRATOR_FILE", nullptr);
  Registrator r("", nullptr);
  EXPECT_FALSE(r.IsWriting());
  qevtest::ScopedEnv null("REGISTRATOR_FILE", "NULL");
  Registrator n("", nullptr);
  EXPECT_FALSE(n.IsWriting());
  qevtest::ScopedEnv named("REGISTRATOR_FILE", m_path.c_str());
  Registrator e("", nullptr);
  EXPECT_TRUE(e.IsWriting());
}

// A level is four blanks, written once at the start of a line. Hence "abc" and "def" share one
// indentation, while the text with a newline in its middle is indented twice. After PrevLevel has
// ended the open line, the lone newline yields a line of four blanks.
TEST_F(Trace, LinesAreIndentedPerLevelAndPiecesJoinOneLine) {
  Reg.Write("top\n");
  Reg.NextLevel();
  Reg.Write("abc");
  Reg.Write("def\n");
  Reg.Write("two\nlines\n");
  Reg.NextLevel();
  Reg.Write("open");
  Reg.PrevLevel();  // ends the open line first
  Reg.Write("\n");
  Reg.PrevLevel();
  Reg.PrevLevel();  // stays at 0
  Reg.Write("end\n");
  EXPECT_EQ(Text(), "top\n    abcdef\n    two\n    lines\n        open\n    \nend\n");
  EXPECT_EQ(Reg.GetLevel(), 0);
}

// Twenty levels would need 80 blanks; the line gets 64.
TEST_F(Trace, IndentationStopsAtSixtyFourBlanksButLevelsKeepCounting) {
  for (int i = 0; i < 20; ++i) Reg.NextLevel();
  Reg.Write("deep\n");
  for (int i = 0; i < 20; ++i) Reg.PrevLevel();
  Reg.Write("flat\n");
  EXPECT_EQ(Text(), std::string(64, ' ') + "deep\nflat\n");
}

TEST_F(Trace, FileIsCreatedOwnerOnly) {
  Reg.Write("x\n");
  struct stat st;
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Trace, HexDumpLinesAreSeventySixWide) {
  // Twenty bytes fill one row of sixteen and four places of the next, whose address is 00000010 in
  // hexadecimal. The short row is padded so the text column stays in place.
  Reg.WriteDump("ABCDEFGHIJKLMNOPQRST", 20, 0);
  Reg.NextLevel();
  const unsigned char odd[] = {0x00, 0x7F, 0xFF};
  // The last argument is the column of the first byte. Five empty places of three characters come
  // first, and the text side is shifted by five as well; bytes that are not printable appear as
  // dots.
  Reg.WriteDump(odd, 3, 5);
  // No bytes means no line at all, not an empty row.
  Reg.WriteDump(odd, 0, 16);
  Reg.PrevLevel();
  std::string expected =
      "00000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP\n"
      "00000010: 51 52 53 54                                     | QRST            \n"
      "    00000000:                00 7F FF                         |      ...        \n";
  EXPECT_EQ(Text(), expected);
}

TEST_F(Trace, ClearLeavesTheRevisionListAndLongTextsAreCut) {
  Reg.Write("old\n");
  Reg.Clear(true);
  std::string text = Text();
  EXPECT_EQ(text.rfind("Revision list:\n", 0), 0u);
  EXPECT_NE(text.find("$Id: Registrator.cpp,v "), std::string::npos);
  EXPECT_NE(text.find(std::string(61, '-') + "\n"), std::string::npos);
  EXPECT_EQ(text.find("old"), std::string::npos);

  // Clear(false) leaves the file empty, without the revision list. The size check below relies on
  // that, as any leftover text would be counted too.
  Reg.Clear(false);
  // The formatted text of 40001 characters does not fit, so it is cut to the buffer size less one.
  Reg.Write("%s\n", std::string(40000, 'x').c_str());
  EXPECT_EQ(Text().size(), size_t(Registrator::BUFFER_SIZE - 1));
}

// The recursive call comes before the first checkpoint, so the inner scope is written completely
// inside the outer one. Each logger numbers its own checkpoints from 0, whatever the nested call
// did. SetValue_int only stores the result; it appears on the closing line when the logger goes
// out of scope.
int Traced(int depth) {
  BoundLogger bl("Demo::Traced", "%p(int depth=%d)", nullptr, depth);
  if (depth > 0) Traced(depth - 1);
  bl(nullptr);
  bl("note %s", "here");
  bl(nullptr);
  bl.SetValue_int(depth);
  return depth;
}

TEST_F(Trace, BoundLoggerWritesScopesOfSelectedMethodsOnly) {
  // With nothing selected the same calls leave no trace, so the text compared further down comes
  // from the second run alone.
  Traced(1);
  EXPECT_EQ(Text(), "");

  BLConf.SetAll(true);
  Traced(1);
  EXPECT_EQ(Text(),
            "Demo::Traced((nil)(int depth=1))\n{\n"
            "    Demo::Traced((nil)(int depth=0))\n    {\n"
            "        checkpoint#0.\n        note here\n        checkpoint#1.\n"
            "    } Demo::Traced((nil)(int depth=0)) returned int(0)\n"
            "    checkpoint#0.\n    note here\n    checkpoint#1.\n"
            "} Demo::Traced((nil)(int depth=1)) returned int(1)\n");
}

TEST_F(Trace, ResultSettersNameTheirType) {
  BLConf.SetAll(true);
  static const KeyDef table[] = {{1, "one"}, {2, "two"}, {0, nullptr}};
  // The setters are lambdas without captures, which convert to plain function pointers and so fit
  // in a table.
  struct Case {
    void (*set)(BoundLogger&);
    const char* expected;
  } cases[] = {
      {[](BoundLogger& b) { b.SetValue_bool(true); }, "bool(true)"},
      {[](BoundLogger& b) { b.SetValue_pchar("t"); }, "char*(\"t\")"},
      {[](BoundLogger& b) { b.SetValue_string("s"); }, "string(\"s\")"},
      {[](BoundLogger& b) { b.SetValue_size_t(7); }, "size_t(7)"},
      {[](BoundLogger& b) { b.SetValue_by_key("E", 2, table); }, "E(2:two)"},
      {[](BoundLogger& b) { b.SetValue_by_key("E", 9, table); }, "E(9:?" "?" "?)"},
      {[](BoundLogger& b) { b.SetValue_void(); }, "nothings"},
      {[](BoundLogger& b) { b.SetValue_void(); b.ResetValue(); }, ""},
  };
  // A new logger per row keeps results apart. SetValue_by_key prints the name found in the table,
  // or three question marks for a key it lacks, such as 9; that expected literal is written in
  // pieces because two question marks before a parenthesis form a trigraph.
  for (const Case& c : cases) {
    BoundLogger bl("M", nullptr);
    c.set(bl);
    EXPECT_EQ(bl.getValue(), c.expected);
  }
  BLConf.reset();
  // This logger is created after the reset, so it is inactive: neither the formatted arguments nor
  // the result is kept.
  BoundLogger off("M", "%s", "unused");
  off.SetValue_int(3);
  EXPECT_EQ(off.getText(), "");
  EXPECT_EQ(off.getValue(), "");
}

TEST_F(Trace, SelectionFileListsExactNames) {
  std::string sel = m_dir / "methods";
  // The file mixes a comment, an empty line, a name with blanks around it and a repeated name.
  // Only two entries remain, as the count in the dump below shows.
  qevtest::WriteFile(sel, "# comment\n\n  FileInfo::Stat \t\nGlob::MakeList\nFileInfo::Stat\n");
  ASSERT_TRUE(BLConf.load_config(sel.c_str()));
  EXPECT_TRUE(BLConf.IsActive("FileInfo::Stat"));
  EXPECT_TRUE(BLConf.IsActive("Glob::MakeList"));
  EXPECT_FALSE(BLConf.IsActive("fileinfo::stat"));
  EXPECT_FALSE(BLConf.IsActive("Other"));
  BLConf.Dump(Reg);
  EXPECT_EQ(Text(), "2 item(s)\n    FileInfo::Stat\n    Glob::MakeList\n");
  EXPECT_FALSE(BLConf.load_config((m_dir / "missing").c_str()));

  // The variable may hold a path to a selection file or "y" for all methods; unset, it selects
  // none. Each ScopedEnv must precede its BLConfig, which reads the value while being constructed.
  qevtest::ScopedEnv env("BLCONF", sel.c_str());
  BLConfig fromEnv(true, "BLCONF");
  EXPECT_TRUE(fromEnv.IsActive("Glob::MakeList"));
  qevtest::ScopedEnv all("BLCONF", "y");
  BLConfig everything(true, "BLCONF");
  EXPECT_TRUE(everything.IsActive("Anything"));
  qevtest::ScopedEnv none("BLCONF", nullptr);
  BLConfig nothing(true, "BLCONF");
  EXPECT_FALSE(nothing.IsActive("Anything"));
}

// Natives may trace on several threads at once: every line, also one
// written in pieces, reaches the file whole, and none is lost.
TEST_F(Trace, SeveralThreadsWriteWholeLines) {
  constexpr int kThreads = 4, kRounds = 300;
  const std::string dump =
      "00000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP";
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < kRounds; ++round) {
        Reg.NextLevel();
        Reg.Write("thread %d ", t);
        Reg.Write("round %d", round);
        Reg.Write(" end\n");
        Reg.WriteDump("ABCDEFGHIJKLMNOP", 16, 0);
        Reg.PrevLevel();
      }
    });
  }
  // All writers must have finished before the file is read, otherwise the counts would depend on
  // timing.
  for (std::thread& t : threads) t.join();
  std::istringstream lines(Text());
  std::vector<int> rounds(kThreads, 0);
  int dumps = 0;
  for (std::string line; std::getline(lines, line);) {
    // For a line without any other character than blanks find_first_not_of returns npos, and
    // substr would throw; the minimum turns that into an empty text, which is then reported as
    // broken.
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    int t = -1, round = -1, end = 0;
    if (text == dump) {
      // %n does not count in sscanf's result, so 2 means both numbers were read. It stores the
      // length matched so far, and comparing that with the line's size rejects anything after
      // "end"; if "end" is missing, the variable stays 0.
      ++dumps;
    } else if (sscanf(text.c_str(), "thread %d round %d end%n", &t, &round, &end) == 2 &&
               static_cast<size_t>(end) == text.size() && t >= 0 && t < kThreads) {
      // The next round expected from a thread is the number of its lines seen so far, so a lost,
      // repeated or swapped line shows up here. Lines of different threads may interleave freely.
      EXPECT_EQ(round, rounds[t]++) << "thread " << t << "'s lines in order";
    } else {
      ADD_FAILURE() << "broken line: \"" << line << "\"";
    }
  }
  // Four threads with 300 rounds each must leave 1200 dump lines. The per-thread counts below
  // catch lines missing from the end, which the order check cannot notice.
  EXPECT_EQ(dumps, kThreads * kRounds);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(rounds[t], kRounds) << "thread " << t;
}

}  // namespace
