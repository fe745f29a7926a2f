// logalyze on bad input: each case ends with its message key and exit code
// 1, writes no half SQL file, and leaves the system storages as usable as
// before (the next run reports what a clean run reports). An interrupt ends
// a long run at its next record with its message, and the next run is
// whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogFileWriter.h"
#include "LogalyzeFixture.h"
#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"

namespace fs = std::filesystem;

namespace {

using qevtest::LogalyzeSample;
using qevtest::ProgramRun;

struct BadCase {
  std::string name;
  std::vector<std::string> args;
  std::string key;
  // Prepares the case (damages a file, removes a directory); undoes it.
  std::function<void()> prepare = nullptr;
  std::function<void()> undo = nullptr;
  // Text the error output names (a path, an SQL message number).
  std::string named = "";
};

// Whether text holds the key followed by a blank; "QEV" stands for any
// error key "QEVnnnnE".
bool HasErrorKey(const std::string& text, const std::string& key) {
  if (key != "QEV") return text.find(key + " ") != std::string::npos;
  for (size_t at = text.find("QEV"); at != std::string::npos; at = text.find("QEV", at + 1)) {
    if (text.size() < at + 9) return false;
    bool digits = true;
    for (size_t i = at + 3; i < at + 7; ++i) digits = digits && isdigit(static_cast<unsigned char>(text[i]));
    if (digits && text[at + 7] == 'E' && text[at + 8] == ' ') return true;
  }
  return false;
}

// Exit code 1, a message with its key and text (warnings of the detailed
// pass may come before it), and no footer.
void ExpectRefused(const ProgramRun& run, const std::string& key) {
  EXPECT_EQ(run.exitCode, 1) << run.out.substr(0, 2000) << run.err;
  EXPECT_TRUE(HasErrorKey(run.err, key)) << run.err;
  EXPECT_EQ(run.err.find("Message text not available"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("End of report"), std::string::npos) << "a failed run reported an end";
}

TEST_F(LogalyzeSample, BadInputEndsWithItsKeyAndLosesNothing) {
  const ProgramRun clean = Run({"-d", "SAMPLE", "-V", "3"});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;

  const std::string aFile = Dir() + "/plain-file";
  qevtest::WriteFile(aFile, "not a directory");

  const std::vector<BadCase> cases = {
      {"unknown alias", {"-d", "NOSUCHDB"}, "QEV"},
      {"time in the wrong form", {"-d", "SAMPLE", "-b", "10.03.2004"}, "QEV0119E"},
      {"end in the wrong form", {"-d", "SAMPLE", "-e", "2004-03-10"}, "QEV0123E"},
      {"begin after end", {"-d", "SAMPLE", "-b", "20040311000000", "-e", "20040310000000"}, "QEV0116E"},
      {"work directory under a file", {"-d", "SAMPLE", "-V", "3", "-w", aFile + "/work"}, "QEV0261E"},
      {"SQL file in a missing directory",
       {"-d", "SAMPLE", "-Q", "-V", "4", "-q", "r", "-f", Dir() + "/no-such-dir/redo.sql"}, "QEV"},
      {"full disk for the SQL file", {"-d", "SAMPLE", "-Q", "-V", "4", "-q", "u", "-f", "/dev/full"}, "QEV"},
      // Options that cannot mean what was typed.
      {"unknown code page", {"-d", "SAMPLE", "-W", "NO-SUCH-CODEPAGE"}, "QEV0846E"},
      {"unknown SQL generation mode", {"-d", "SAMPLE", "-Q", "-q", "x"}, "QEV0847E"},
      {"replay and two passes together", {"-d", "SAMPLE", "-D", "-Q"}, "QEV0848E"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    // -w given by the case wins: options apply in order, the fixture's come last.
    std::vector<std::string> args = c.args;
    ProgramRun run;
    if (std::find(args.begin(), args.end(), "-w") != args.end()) {
      args.insert(args.end(), {"-s", Sys()});
      run = qevtest::RunProgram(qevtest::kLogalyze, args);
    } else {
      run = Run(args);
    }
    if (c.undo) c.undo();
    ExpectRefused(run, c.key);
  }
  const ProgramRun after = Run({"-d", "SAMPLE", "-V", "3"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(Normalized(after.out), Normalized(clean.out)) << "the run after the failures differs";
}

// A detailed run replays only the work storages of a summary that ended
// whole, says which summary that was, and refuses (naming the work
// directory, creating nothing) where there is none: before any summary, or
// after a summary that failed once it had emptied the storages.
TEST_F(LogalyzeSample, DetailedRunReplaysOnlyAWholeSummaryAndSaysWhichOne) {
  const ProgramRun none = Run({"-d", "SAMPLE", "-D"});
  ExpectRefused(none, "QEV0842E");
  EXPECT_NE(none.err.find(Work()), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find("0x"), std::string::npos) << "an object address in the message: " << none.err;
  EXPECT_FALSE(fs::exists(Work()));
  EXPECT_FALSE(fs::exists(Sys()));

  const ProgramRun summary = Run({"-d", "SAMPLE", "-o", "APP", "-V", "3"});
  ASSERT_EQ(summary.exitCode, 0) << summary.err;
  const ProgramRun replay = Run({"-d", "SAMPLE", "-D", "-V", "3"});
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_NE(replay.out.find("Replays the summary of "), std::string::npos) << replay.out.substr(0, 1000);
  // The summary's filter lines, the owner among them, are in the header.
  const size_t filters = summary.out.find("Filters:\n"), options = summary.out.find("Options:", filters);
  ASSERT_NE(options, std::string::npos) << summary.out.substr(0, 1000);
  std::istringstream lines(summary.out.substr(filters + 9, options - filters - 9));
  int shown = 0;
  for (std::string line; std::getline(lines, line); ++shown)
    EXPECT_NE(replay.out.find(line + "\n"), std::string::npos) << line;
  EXPECT_GE(shown, 3);
  EXPECT_NE(replay.out.find("APP"), std::string::npos);

  // A summary that fails after it emptied the storages (its log cannot be
  // opened) leaves nothing to replay.
  ExpectRefused(Run({"-d", "SAMPLE", "-A", "-L", Dir() + "/no-such-dir"}), "QEV0108E");
  ExpectRefused(Run({"-d", "SAMPLE", "-D"}), "QEV0842E");
}

// The output file is checked before any pass: one that cannot be written
// is refused before the report begins. Without -f the run names the file
// it wrote, at every report level.
TEST_F(LogalyzeSample, OutputFileIsCheckedFirstAndNamedWhenNotGiven) {
  const ProgramRun refused = Run({"-d", "SAMPLE", "-Q", "-V", "1", "-q", "r", "-f", Dir() + "/no-such-dir/redo.sql"});
  ExpectRefused(refused, "QEV0844E");
  EXPECT_EQ(refused.out, "") << "the report ran before the file was checked";
  EXPECT_NE(refused.err.find(Dir() + "/no-such-dir/redo.sql"), std::string::npos) << refused.err;

  for (const char* level : {"0", "4"}) {
    SCOPED_TRACE(std::string("-V ") + level);
    const ProgramRun run = Run({"-d", "SAMPLE", "-Q", "-S", "-V", level, "-q", "u"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("written to " + Work() + "/undo.sql\n"), std::string::npos) << run.out.substr(0, 500);
    EXPECT_TRUE(fs::exists(Work() + "/undo.sql"));
  }
}

// A log that is not all there is refused before or while it is read: the
// log directory gone or a -L directory that does not exist (the log reader
// cannot open), and an archived file in the middle of the window damaged in
// a log page, with a page that does not continue the stream, or cut short.
// The message names the directory or the file. Junk in the part of a header
// block that is never read changes nothing.
TEST_F(LogalyzeSample, MissingOrDamagedLogIsRefused) {
  const ProgramRun clean = Run({"-d", "SAMPLE", "-V", "3"});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const auto& truth = Truth();
  const std::string logPath = truth.logPath;
  const std::string middle = truth.archiveDir + "/S0000002.LOG";
  ASSERT_TRUE(fs::exists(middle)) << middle;
  const std::string saved = Dir() + "/saved.LOG";
  const std::string noDir = Dir() + "/no-such-dir";
  const auto junkAt = [&](uint64_t offset) {
    return [&, offset] {
      fs::copy_file(middle, saved, fs::copy_options::overwrite_existing);
      testkit::PatchFile(middle, offset, std::string(512, '\x5a'));
    };
  };
  const auto restore = [&] { fs::copy_file(saved, middle, fs::copy_options::overwrite_existing); };
  const std::vector<BadCase> cases = {
      {"missing log directory", {"-d", "SAMPLE", "-V", "3"}, "QEV",
       [&] { fs::rename(logPath, logPath + ".gone"); }, [&] { fs::rename(logPath + ".gone", logPath); }, logPath},
      {"missing user log directory", {"-d", "SAMPLE", "-V", "3", "-L", noDir}, "QEV0108E", nullptr, nullptr, noDir},
      {"junk in a log page of a file in the middle", {"-d", "SAMPLE", "-V", "3"}, "QEV",
       junkAt(testkit::LogPageOffset(1) + 100), restore, middle},
      {"a page that does not continue the stream", {"-d", "SAMPLE", "-V", "3"}, "QEV0740E",
       [&] {
         fs::copy_file(middle, saved, fs::copy_options::overwrite_existing);
         testkit::LogPageFields page = testkit::ReadLogPage(middle, 1);
         page.pagelsn += 0x1000;
         testkit::WriteLogPageHeader(middle, 1, page);
       },
       restore, middle},
      {"a file cut short", {"-d", "SAMPLE", "-V", "3"}, "QEV0740E",
       [&] {
         fs::copy_file(middle, saved, fs::copy_options::overwrite_existing);
         fs::resize_file(middle, testkit::LogPageOffset(1));
       },
       restore, middle},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    const ProgramRun run = Run(c.args);
    if (c.undo) c.undo();
    ExpectRefused(run, c.key);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
  }

  // The rest of the second header block is never read.
  junkAt(testkit::kLogBlockSize + 100)();
  const ProgramRun padded = Run({"-d", "SAMPLE", "-V", "3"});
  restore();
  EXPECT_EQ(padded.exitCode, 0) << padded.err;
  EXPECT_EQ(Normalized(padded.out), Normalized(clean.out));

  const ProgramRun after = Run({"-d", "SAMPLE", "-V", "3"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(Normalized(after.out), Normalized(clean.out)) << "the run after the failures differs";
}

// An instance whose generated log is long enough that a report is still
// being written when its first lines arrive.
struct LongLogInstance {
  LongLogInstance() {
    testkit::GeneratorOptions o;
    o.targetBytes = 4u << 20;
    o.tables = 5;
    g = testkit::BuildGeneratedInstance(dir.path(), o, QEV_BINARY_DIR "/bin/db2set");
    testkit::SampleInstance(g.home, g.instance).SetDbConfig(g.database.name, 23, "u16", "1");
    home = std::make_unique<qevtest::ScopedEnv>("HOME", g.home.c_str());
    instance = std::make_unique<qevtest::ScopedEnv>("DB2INSTANCE", g.instance.c_str());
    tz = std::make_unique<qevtest::ScopedEnv>("TZ", "UTC");
  }
  // A summary at level 0 with the system storages and work files in the
  // named directories of the test.
  std::vector<std::string> Args(const std::string& sys, const std::string& work) const {
    return {"-d", g.database.alias, "-V", "0", "-s", dir / sys, "-w", dir / work};
  }

  qevtest::TempDir dir;
  testkit::GeneratedInstance g;
  std::unique_ptr<qevtest::ScopedEnv> home, instance, tz;
};

// A work directory that runs out of room while the stores are written (a
// file-size limit stands in for a full file system; the system storages and
// the instance stay below it): the run ends with the file-system error, not
// an abort, and the next run is whole.
TEST(LogalyzeFullDisk, FullWorkDirectoryEndsWithItsErrorAndLosesNothing) {
  const LongLogInstance in;
  const std::vector<std::string> summary = in.Args("sys", "work");
  const ProgramRun clean = qevtest::RunProgram(qevtest::kLogalyze, summary);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  std::vector<std::string> detailed = summary;
  const std::string redo = in.dir / "redo.sql";
  detailed.insert(detailed.end(), {"-Q", "-q", "r", "-f", redo});
  for (const auto& args : {summary, detailed}) {
    SCOPED_TRACE(args.size());
    // The child inherits both: a write past the limit fails with EFBIG
    // instead of raising SIGXFSZ.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 512 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ProgramRun run = qevtest::RunProgram(qevtest::kLogalyze, args);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(run.signal, 0) << run.err;
    ExpectRefused(run, "QEV");
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(redo));
    for (const auto& entry : fs::directory_iterator(in.dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind("redo.sql", 0), 0u) << entry.path() << " left behind";
  }
  const ProgramRun after = qevtest::RunProgram(qevtest::kLogalyze, summary);
  EXPECT_EQ(after.exitCode, 0) << after.err;
  // Past the title line, which holds the time of the run.
  const auto body = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
  EXPECT_EQ(body(after.out), body(clean.out)) << "the run after the failures differs";
}

// The child's first lines arrive, SIGINT follows.
TEST(LogalyzeInterrupt, SigintEndsTheRunCleanlyAndTheNextRunIsWhole) {
  const LongLogInstance in;
  const std::vector<std::string> args = in.Args("sys", "work");

  bool sent = false;
  const ProgramRun stopped = qevtest::RunProgram(qevtest::kLogalyze, args, [&](const ProgramRun& run, pid_t pid) {
    if (!sent && !run.out.empty()) {
      kill(pid, SIGINT);
      sent = true;
    }
  });
  ASSERT_TRUE(sent);
  EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
  EXPECT_NE(stopped.err.find("QEV0995E"), std::string::npos) << stopped.err;
  EXPECT_EQ(stopped.out.find("End of report"), std::string::npos) << "an interrupted run printed its footer";

  const ProgramRun whole = qevtest::RunProgram(qevtest::kLogalyze, args);
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("End of report"), std::string::npos);
  EXPECT_GT(whole.out.size(), stopped.out.size());
}

// A second run on the system storages or the work directory of a run in
// progress is refused with its message and touches nothing of the first,
// which ends whole; the locks go with the process that held them.
TEST(LogalyzeConcurrentRuns, SecondRunOnTheSameStorageOrWorkDirectoryIsRefused) {
  const LongLogInstance in;
  struct Second {
    std::string name, sys, work, named;
  };
  const std::vector<Second> seconds = {{"same system storages", "sys", "work2", in.dir / "sys"},
                                       {"same work directory", "sys2", "work", in.dir / "work"}};
  std::vector<ProgramRun> refused;
  bool stopped = false;
  const ProgramRun first = qevtest::RunProgram(qevtest::kLogalyze, in.Args("sys", "work"), [&](const ProgramRun& run,
                                                                                              pid_t pid) {
    if (stopped || run.out.empty()) return;
    // The first run holds its locks from before its first report line to
    // its end; stopped, it cannot end while the others try.
    stopped = true;
    kill(pid, SIGSTOP);
    for (const Second& s : seconds) refused.push_back(qevtest::RunProgram(qevtest::kLogalyze, in.Args(s.sys, s.work)));
    kill(pid, SIGCONT);
  });
  ASSERT_TRUE(stopped);
  ASSERT_EQ(refused.size(), seconds.size());
  for (size_t i = 0; i < seconds.size(); ++i) {
    SCOPED_TRACE(seconds[i].name);
    ExpectRefused(refused[i], "QEV0840E");
    EXPECT_NE(refused[i].err.find(seconds[i].named), std::string::npos) << refused[i].err;
  }
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("End of report"), std::string::npos);

  const ProgramRun after = qevtest::RunProgram(qevtest::kLogalyze, in.Args("sys", "work"));
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_NE(after.out.find("End of report"), std::string::npos);
}

}  // namespace
