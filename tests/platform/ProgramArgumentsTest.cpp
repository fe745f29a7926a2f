// The programs the project builds (mksample, db2set, db2uext2, the
// benchmarks) answer wrong arguments with their usage and a non-zero status,
// and name the step that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SampleEnv.h"

// Starts the built programs with wrong or failing arguments and checks exit status, both output
// streams and the working directory. A table of cases drives one loop, in which RunProgram spawns
// the program and collects an Outcome. The sample environment provides the working directory and
// an archived log that the db2uext2 cases depend on, so it is prepared before the table is run.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the program could not be started or was ended by a signal. No case
// expects -1, so both show up as failures.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program of the build in dir with the arguments; extra entries
// ("NAME=value") are added to the environment.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::string>& extraEnv = {}) {
  Outcome run;
  // Files instead of pipes: the child can fill both streams without a reader, so neither can block
  // it.
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once words is complete, because growth could move short strings along
  // with their characters. The same goes for env below.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The extra entries come before the inherited ones, so a lookup that stops at the first match,
  // as getenv usually does, finds the case's TMPDIR and not the caller's.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so the later paths are resolved after this
  // change of directory. A relative dir would therefore be applied twice; pass an absolute one.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // A program that reads its input gets the end of file at once and cannot wait on a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child;
  int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  // The files are read only after the child has ended, when its output is complete.
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = qevtest::ReadFile(out);
  run.err = qevtest::ReadFile(err);
  // Both files lie in dir, whose entries the test counts before and after the run, so they must be
  // gone by then.
  fs::remove(out);
  fs::remove(err);
  return run;
}

// One run and what it must give. The expected texts are searched for within the output, so a case
// can name just the part that matters.
struct Case {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int status;
  std::string out;  // expected in standard output ("": nothing asked)
  std::string err;  // expected in standard error
};

TEST(ProgramArguments, WrongArgumentsGiveTheUsageAndNamedFailuresTheirStep) {
  qevtest::SampleEnv env;
  const std::string bin = QEV_BINARY_DIR "/bin/";
  const std::string work = env.Dir() + "/work";
  fs::create_directories(work);

  // A log file in the user exit's archive, to retrieve into a directory that
  // does not exist.
  const std::string log = work + "/S0000001.LOG";
  // Archiving this log makes the retrieve into work/missing fail at its target and not at its
  // source. S0000009.LOG is never archived, so that retrieve fails at the source.
  qevtest::WriteFile(log, std::string(100, 'x'));
  env.Client()->ArchiveThroughUserExit("SAMPLE", log);
  // Builds a full db2uext2 argument list in which only request, path and file name vary. The path
  // goes in as it stands, so callers give it with its closing slash.
  auto uext = [](const std::string& request, const std::string& dir, const std::string& name = "S0000001.LOG") {
    return std::vector<std::string>{"-OSLinux", "-RLSQL07022", "-RQ" + request, "-NNNODE0000",
                                    "-DBSAMPLE", "-LP" + dir,   "-LN" + name};
  };
  const std::vector<Case> cases = {
      {"mksample --help", bin + "mksample", {"--help"}, {}, 0, "usage: mksample [--workload | --workload-bytes N] [--] <dir>", ""},
      {"mksample with an option", bin + "mksample", {"-x"}, {}, 2, "", "unknown option -x\nusage: mksample"},
      {"mksample without a directory", bin + "mksample", {}, {}, 2, "", "usage: mksample"},
      {"mksample with two directories", bin + "mksample", {"a", "b"}, {}, 2, "", "one directory only\nusage:"},
      {"db2set --help", bin + "db2set", {"--help"}, {}, 0, "usage: db2set NAME", ""},
      {"db2set without a name", bin + "db2set", {}, {}, 2, "", "DBI1302E  Invalid parameter detected.\nusage: db2set"},
      {"db2uext2 --help", bin + "db2uext2", {"--help"}, {}, 0, "usage: db2uext2 -OS", ""},
      {"db2uext2 with an unknown request", bin + "db2uext2", uext("COPY", work + "/"), {}, 20, "",
       "wrong arguments: -RQ must be ARCHIVE or RETRIEVE\nusage: db2uext2"},
      {"db2uext2 into a target directory that cannot be written", bin + "db2uext2",
       uext("RETRIEVE", work + "/missing/"), {}, 28, "",
       "the target directory " + (work + "/missing/ cannot take S0000001.LOG: No such file or directory")},
      {"db2uext2 of a file the archive does not hold", bin + "db2uext2", uext("RETRIEVE", work + "/", "S0000009.LOG"),
       {}, 28, "", "the source file "},
      {"a benchmark with an unknown argument", bin + "bench_LikeMatch", {"--bogus"}, {}, 2, "",
       "unknown argument --bogus\nusage:"},
      {"a benchmark without a usable TMPDIR", bin + "bench_LongDataStore",
       {"--benchmark_filter=BM_MillionNewKeysOf100Bytes"}, {"TMPDIR=" + work + "/missing"}, 1, "",
       "no scratch directory can be made in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program.find("/bench_") != std::string::npos && !fs::exists(c.program)) continue;  // benchmarks not built
    // Taken anew for each case, so that what one run leaves behind is not held against the next.
    const std::vector<std::string> before = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename());
      return names;
    }();
    // Runs inside work, so a relative argument such as a or -x, if taken for a directory to
    // create, would appear there as a new entry.
    Outcome run = RunProgram(c.program, c.args, work, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // No option becomes a directory.
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(work)) after.push_back(e.path().filename());
    EXPECT_EQ(after.size(), before.size());
  }
}

}  // namespace
