// The tools' command-line parser: the argv table of accepted and refused
// command lines, lookups, the masked password in the trace, program lookup
// through PATH, and values asked for on a terminal with echo off.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ExceptionKey.h"
#include "TerminalRun.h"
#include "TestUtil.h"
#include "foundation/BLConfig.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "tabxlat/CommandLine.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using qevtest::KeyOf;
using qevtest::RunOnTerminal;
using qevtest::TerminalRun;

// An argument vector "prog" followed by the arguments, owning their texts.
class Argv {
 public:
  // The pointers lead into the strings of m_args, so m_args is complete before the first is taken
  // and must not change afterwards. There is no closing null pointer: a reader has to go by
  // size(), which is one more than the number of arguments.
  explicit Argv(std::vector<std::string> args) : m_args(std::move(args)) {
    m_ptrs.push_back("prog");
    for (const auto& a : m_args) m_ptrs.push_back(a.c_str());
  }
  int size() const { return static_cast<int>(m_ptrs.size()); }
  const char* const* data() const { return m_ptrs.data(); }

 private:
  std::vector<std::string> m_args;
  std::vector<const char*> m_ptrs;
};

// Indexes stay below GetSize(), where key and value are real texts; a std::string could not be
// built from the null that an index out of range gives.
Entries EntriesOf(const CommandLine& cl) {
  Entries out;
  for (int i = 0; i < cl.GetSize(); ++i) out.emplace_back(cl.GetKey(i), cl.GetParam(i));
  return out;
}

// One row of the table. A refused command line leaves entries empty and fills key and param; an
// accepted one does the reverse.
struct ArgvCase {
  std::vector<std::string> args;
  Entries entries;      // when accepted
  const char* key;      // "" when accepted
  const char* param;    // the text the refusal names
};

// Options: d needs a value, p takes one or asks, g takes an optional one,
// v and Q are flags.
const char* const kOptions = "d:p?g+vQ";

// The constructor parses, so a refusal arrives in the catch block, while a line that should have
// been refused but parses fails on the comparison of c.key with "". The refusal names different
// texts: "-d" at the end names the option "d", but "-d -v" names the word found in place of the
// value, "-v" with its prefix.
TEST(CommandLine, ArgvTable) {
  const ArgvCase cases[] = {
      {{}, {}, "", ""},
      {{"-d", "SAMPLE", "-v"}, {{"d", "SAMPLE"}, {"v", ""}}, "", ""},
      {{"-v", "-d", "S", "-Q"}, {{"v", ""}, {"d", "S"}, {"Q", ""}}, "", ""},
      {{"-d", "A", "-d", "B"}, {{"d", "A"}, {"d", "B"}}, "", ""},
      {{"-g", "-v"}, {{"g", ""}, {"v", ""}}, "", ""},
      {{"-g", "12"}, {{"g", "12"}}, "", ""},
      {{"-g"}, {{"g", ""}}, "", ""},
      {{"-p", "s3cret", "-v"}, {{"p", "s3cret"}, {"v", ""}}, "", ""},
      {{"-d", ""}, {{"d", ""}}, "", ""},
      {{"-d"}, {}, "QEV0192E", "d"},
      {{"-d", "-v"}, {}, "QEV0192E", "-v"},
      {{"-v", "word"}, {}, "QEV0192E", "word"},
      {{"word"}, {}, "QEV0192E", "word"},
      {{"-dv"}, {}, "QEV0192E", "dv"},
      {{"--d"}, {}, "QEV0192E", "-d"},
      {{"-"}, {}, "QEV0192E", "-"},
      {{""}, {}, "QEV0192E", ""},
      {{"-x"}, {}, "QEV0192E", "x"},
      {{"-:"}, {}, "QEV0192E", ":"},  // markers are not option letters
      {{"-?"}, {}, "QEV0192E", "?"},
      {{"-+"}, {}, "QEV0192E", "+"},
      {{"-v", "-h"}, {}, "QEV0192E", "h"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make an empty argument visible: {""} shows as " []", no arguments as nothing.
    for (const auto& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("args" + shown);
    Argv argv(c.args);
    try {
      CommandLine cl(argv.size(), argv.data(), kOptions, "-");
      EXPECT_STREQ(c.key, "");
      EXPECT_EQ(EntriesOf(cl), c.entries);
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), c.key);
      // Checked with ASSERT because GetParam(0) below needs a parameter to be there; a failure
      // here ends the whole table.
      ASSERT_EQ(e.GetParamCount(), 1);
      icu::UnicodeString named;
      std::string text;
      EXPECT_EQ(e.GetParam(0).getString(named).toUTF8String(text), c.param);
    }
  }
}

TEST(CommandLine, LookupsByLetterAndOrdinal) {
  Argv argv({"-d", "A", "-v", "-d", "B"});
  CommandLine cl(argv.size(), argv.data(), kOptions, "-");
  EXPECT_EQ(cl.GetSize(), 3);
  // The entries are d=A, v, d=B at 0, 1 and 2. Lookup by letter gives the first match, so the
  // repeated d is reached by its ordinal.
  EXPECT_STREQ(cl.GetParam("d"), "A");
  EXPECT_STREQ(cl.GetParam(2), "B");
  // A flag that was given yields an empty text and one that was not yields null; this is how a
  // caller tells them apart.
  EXPECT_STREQ(cl.GetParam("v"), "");
  EXPECT_EQ(cl.GetParam("Q"), nullptr);
  EXPECT_EQ(cl.GetKey(cl.GetSize()), nullptr);
  EXPECT_EQ(cl.GetParam(cl.GetSize()), nullptr);
  EXPECT_EQ(cl.GetKey(-1), nullptr);
  EXPECT_STREQ(cl.GetFileName(), "prog");
  EXPECT_STREQ(cl.GetPrefixKey(), "-");
  EXPECT_STREQ(cl.GetCmdLine(), "prog -d A -v -d B");

  CommandLine empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_STREQ(empty.GetCmdLine(), "");
}

TEST(CommandLine, KeysWithoutOrdinalCannotBeCompared) {
  // The ordinal decides the order, not the name: "z" at 0 comes before "a" at 1. A default key has
  // no ordinal and is refused on either side of the comparison.
  EXPECT_TRUE(Skey("z", 0) < Skey("a", 1));
  EXPECT_TRUE(Skey("a", 2) > Skey("z", 1));
  EXPECT_EQ(Skey().m_strName, "Nothing");
  EXPECT_EQ(KeyOf([] { (void)(Skey() < Skey("a", 1)); }), "QEV0183E");
  EXPECT_EQ(KeyOf([] { (void)(Skey("a", 1) > Skey()); }), "QEV0183E");
}

// The global trace in a fresh file with every method traced.
class TracedCommandLine : public ::testing::Test {
 protected:
  // Reg and BLConf are shared by the whole process, so TearDown undoes both, in reverse order, to
  // keep tracing out of later tests.
  void SetUp() override {
    Reg.WriteTo(m_path.c_str(), nullptr);
    BLConf.SetAll(true);
  }
  void TearDown() override {
    BLConf.reset();
    Reg.WriteTo(nullptr, nullptr);
  }
  qevtest::TempDir m_dir;
  // Built from m_dir, which therefore has to be declared first.
  std::string m_path = m_dir / "trace.txt";
};

TEST_F(TracedCommandLine, PasswordValueNeverReachesTheTrace) {
  Argv argv({"-d", "S", "-p", "s3cret", "-v"});
  CommandLine cl(argv.size(), argv.data(), kOptions, "-");
  cl.Dump(Reg);
  // Masking concerns the displayed line, not the stored value. The mask is eight characters for a
  // password of six, so it does not give the length away.
  EXPECT_STREQ(cl.GetParam("p"), "s3cret");
  EXPECT_STREQ(cl.GetCmdLine(), "prog -d S -p ******** -v");

  // Also when the parse fails after the password.
  CommandLine failed;
  // Set up step by step instead of through the parsing constructor: the object has to outlive the
  // exception so that its command line and dump can be examined.
  failed.SetPrefixKey("-");
  failed.SetOptions(kOptions);
  Argv bad({"-p", "s3cret", "junk"});
  EXPECT_EQ(KeyOf([&] { failed.SetCmdLine(bad.size(), bad.data()); }), "QEV0192E");
  EXPECT_STREQ(failed.GetCmdLine(), "prog -p ******** junk");
  failed.Dump(Reg);

  const std::string trace = qevtest::ReadFile(m_path);
  // These three checks prove that the trace was written; without them the search for the password
  // would also succeed on an empty file.
  EXPECT_NE(trace.find("CommandLine::Dump\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("CommandLine: \"prog -d S -p ******** -v\"\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("CommandLine::ParseParam"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
}

// A directory with an executable "tool", a symbolic link "link" to it and a
// plain file "data".
class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    qevtest::WriteFile(m_dir / "tool", "#!/bin/sh\n");
    chmod((m_dir / "tool").c_str(), 0755);
    // The link's target is relative, so it resolves inside the link's own directory.
    ASSERT_EQ(symlink("tool", (m_dir / "link").c_str()), 0);
    qevtest::WriteFile(m_dir / "data", "x");
    chmod((m_dir / "data").c_str(), 0644);
    char real[PATH_MAX];
    // The expected path is resolved as well, since the temporary directory may itself be reached
    // through a link.
    ASSERT_NE(realpath((m_dir / "tool").c_str(), real), nullptr);
    m_real = real;
  }
  qevtest::TempDir m_dir;
  std::string m_real;
};

TEST_F(ProgramLookup, FindsTheRealPathThroughPathOrAsGiven) {
  // The first directory does not exist, so the search has to go on to the second.
  qevtest::ScopedEnv path("PATH", ("/nonexistent:" + m_dir.path()).c_str());
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {{"link", true},       {"tool", true},          {m_dir / "link", true}, {"data", false},
                        {m_dir / "data", false}, {"missing", false}, {m_dir / "missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This overload replaces the name with the real path when it finds the program and leaves it
    // as it was otherwise, hence a copy for each case.
    std::string name = c.name;
    EXPECT_EQ(CommandLine::FindProgram(name), c.found);
    EXPECT_EQ(name, c.found ? m_real : c.name);
    // The pointer overload returns an array the caller frees with delete[], or null when nothing
    // is found.
    char* copy = CommandLine::FindProgram(c.name.c_str());
    EXPECT_EQ(copy ? std::string(copy) : std::string(), c.found ? m_real : "");
    delete[] copy;
  }
  qevtest::ScopedEnv unset("PATH", nullptr);
  std::string bare = "tool";
  EXPECT_FALSE(CommandLine::FindProgram(bare));
}

// Both directories hold a "tool", so the path found shows which entry matched: the empty one must
// win over m_dir, both at the start (":dir") and between two colons ("/nonexistent::dir").
TEST_F(ProgramLookup, EmptyPathEntryIsTheCurrentDirectory) {
  qevtest::TempDir other;
  qevtest::WriteFile(other / "tool", "#!/bin/sh\n");
  chmod((other / "tool").c_str(), 0755);
  char real[PATH_MAX];
  ASSERT_NE(realpath((other / "tool").c_str(), real), nullptr);

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(other.path().c_str()), 0);
  std::string first = "tool", last = "tool";
  {
    qevtest::ScopedEnv leading("PATH", (":" + m_dir.path()).c_str());
    CommandLine::FindProgram(first);
  }
  {
    qevtest::ScopedEnv inner("PATH", ("/nonexistent::" + m_dir.path()).c_str());
    CommandLine::FindProgram(last);
  }
  // The working directory belongs to the whole process, so it is put back before the results are
  // compared and before the temporary directory goes out of scope.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(first, real);
  EXPECT_EQ(last, real);
}

// The same overlong name makes the string overload throw and the pointer overload return null.
TEST_F(ProgramLookup, OverlongNamesAreRefused) {
  const std::string longName(5000, 'x');
  std::string name = longName;
  EXPECT_EQ(KeyOf([&] { CommandLine::FindProgram(name); }), "QEV0193E");
  EXPECT_EQ(CommandLine::FindProgram(longName.c_str()), nullptr);

  // Here the name is short but the joined path is not: a directory of 4096 characters, a slash and
  // "tool" make 4101.
  qevtest::ScopedEnv path("PATH", ("/" + std::string(4095, 'd')).c_str());
  std::string bare = "tool";
  EXPECT_EQ(KeyOf([&] { CommandLine::FindProgram(bare); }), "QEV0193E");
}

TEST_F(ProgramLookup, ParserRecordsTheProgramsPathAndDirectory) {
  const std::string link = m_dir / "link";
  const char* argv[] = {link.c_str(), "-v"};
  CommandLine cl(2, argv, kOptions, "-");
  EXPECT_EQ(cl.GetProgPath(), m_real);
  // The directory keeps its closing slash: "/a/b/tool" gives "/a/b/".
  EXPECT_EQ(cl.GetBaseDir(), m_real.substr(0, m_real.rfind('/') + 1));

  const char* missing[] = {"no-such-program-anywhere"};
  // A program that cannot be found does not stop the parse; both texts are just empty.
  CommandLine none(1, missing, kOptions, "-");
  EXPECT_STREQ(none.GetProgPath(), "");
  EXPECT_STREQ(none.GetBaseDir(), "");
}

// Also false when standard input is not a terminal, because tcgetattr then fails.
bool EchoIsOn() {
  struct termios t;
  return tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO);
}

TEST(CommandLineTerminal, PasswordIsAskedWithEchoOffAndNotShownOrTraced) {
  // The value is asked for both when -p comes last and when another option follows it.
  const std::vector<std::vector<std::string>> forms = {{"-d", "S", "-p"}, {"-p", "-d", "S"}};
  for (const auto& args : forms) {
    TerminalRun run = RunOnTerminal(
        [&] {
          Argv argv(args);
          CommandLine cl(argv.size(), argv.data(), kOptions, "-");
          // Echo is read after the constructor has returned, so "echo" in the report shows that
          // the terminal setting was restored after the prompt.
          return std::string(cl.GetParam("p")) + "|" + cl.GetCmdLine() + "|" + (EchoIsOn() ? "echo" : "quiet") +
                 "|" + cl.GetParam("d");
        },
        "password: ", "s3cret\n");
    SCOPED_TRACE(run.shown);
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_NE(run.shown.find("password: "), std::string::npos);
    EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << "the typed password was echoed";
    std::string line = "prog";
    for (const auto& a : args) line += " " + a;
    // The typed password does not become part of the command line, which therefore holds a bare -p
    // and no mask.
    EXPECT_EQ(run.reported, "s3cret|" + line + "|echo|S");
  }
}

// The prompt depends on the option letter: w asks "What: " where p asks "password: ". Echo is off
// here too.
TEST(CommandLineTerminal, OtherOptionsAskWhat) {
  TerminalRun run = RunOnTerminal(
      [] {
        const char* argv[] = {"prog", "-w"};
        CommandLine cl(2, argv, "w?", "-");
        return std::string(cl.GetParam("w"));
      },
      "What: ", "answer\n");
  EXPECT_NE(run.shown.find("What: "), std::string::npos) << run.shown;
  EXPECT_EQ(run.shown.find("answer"), std::string::npos) << run.shown;
  EXPECT_EQ(run.reported, "answer");
}

TEST(CommandLineTerminal, WithoutTerminalStandardInputAnswersAndInputMayEndEarly) {
  int in[2], err[2], report[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(err), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // Ends the child if a prompt blocks, so that the parent's waitpid returns.
    alarm(30);
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    // While the child held this write end itself, its standard input would not reach its end and
    // the second answer would wait for more.
    close(in[1]);
    close(err[0]);
    close(report[0]);
    dup2(in[0], STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    const std::string first = get_password("first: ");
    // Both answers may already be in the pipe during the first call, so that call must not lose
    // what follows its newline.
    const std::string second = get_password("second: ");
    const std::string text = first + "|" + second;
    (void)!write(report[1], text.data(), text.size());
    // Leaves without the exit handlers and stream flushing the child inherited from the test
    // program.
    _exit(0);
  }
  // The parent gives up its copies of the child's ends; with a write end still open here, drain
  // would wait for an end of file that does not come.
  close(in[0]);
  close(err[1]);
  close(report[1]);
  (void)!write(in[1], "one\ntw", 6);  // the second answer ends without a newline
  close(in[1]);
  int status = 0;
  // Waiting before reading works because the few bytes written fit into the pipes.
  waitpid(pid, &status, 0);
  auto drain = [](int fd) {
    std::string s;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  };
  // The prompts go to standard error, each followed by a line end, even where the answer had none.
  EXPECT_EQ(drain(err[0]), "first: \nsecond: \n");
  EXPECT_EQ(drain(report[0]), "one|tw");
}

}  // namespace
