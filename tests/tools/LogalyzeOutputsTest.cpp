// Every output of logalyze on the sample instance, byte for byte, against
// golden files: the detailed report, the redo and undo SQL
// and CSV files, and the work stores the detailed run writes (csession,
// csnames, csmpr, csdetail, as sizes and digests). The summary's golden
// reports are checked by LogalyzeSampleTest. Changes to how the outputs are
// made must leave them exactly as they were.
//
// QEV_UPDATE_GOLDEN=1 writes the golden files; QEV_GOLDEN_LOGALYZE names
// another logalyze to run instead of the build's (to take the golden files
// from an earlier build).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LogalyzeFixture.h"

namespace {

using qevtest::LogalyzeSample;
using qevtest::ProgramRun;

class LogalyzeOutputs : public LogalyzeSample {
 protected:
  ProgramRun RunOutputs(std::vector<std::string> args) {
    const char* other = std::getenv("QEV_GOLDEN_LOGALYZE");
    args.insert(args.end(), {"-s", Sys(), "-w", Work()});
    return qevtest::RunProgram(other != nullptr && *other != '\0' ? other : qevtest::kLogalyze, args);
  }

  // The time of the run in the detailed report's title line.
  static std::string WithoutRunTime(std::string text) {
    const std::string title = "Detailed log analysis, ";
    for (size_t at = text.find(title); at != std::string::npos; at = text.find(title, at + 1)) {
      const size_t stamp = at + title.size();
      if (text.size() >= stamp + 19 && IsTimestamp(text.substr(stamp, 19))) text.replace(stamp, 19, "<now>");
    }
    return text;
  }

  // Sizes and FNV-1a digests of the files of the work stores.
  std::string StoreDigests() const {
    std::string out;
    for (const char* store : {"csession", "csnames", "csmpr", "csdetail"}) {
      for (const char* ext : {".mlg", ".mlx"}) {
        const std::string name = std::string(store) + ext;
        const std::string bytes = qevtest::ReadFile(Work() + "/" + name);
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
        char line[128];
        std::snprintf(line, sizeof line, "%s %zu %016llx\n", name.c_str(), bytes.size(),
                      static_cast<unsigned long long>(hash));
        out += line;
      }
    }
    return out;
  }
};

TEST_F(LogalyzeOutputs, DetailedReportsScriptsAndStoresMatchTheirGoldenFiles) {
  struct Case {
    const char* name;  // golden files <name>.txt (report) and <name>-<file>
    std::vector<std::string> args;
    const char* file;  // the script or CSV file written, or null
  };
  const std::string dir = Dir();
  // The report once (it is the same at every level but for what -V
  // leaves out); the other runs print nothing and write their file.
  const std::vector<Case> cases = {
      {"detailed-V1-redo", {"-Q", "-V", "1", "-q", "r", "-f", dir + "/redo.sql"}, "redo.sql"},
      {"detailed-undo", {"-Q", "-V", "4", "-q", "u", "-f", dir + "/undo.sql"}, "undo.sql"},
      {"detailed-redo-csv", {"-Q", "-V", "4", "-q", "rd", "-f", dir + "/redo.csv"}, "redo.csv"},
      {"detailed-undo-csv", {"-Q", "-V", "4", "-q", "ud", "-f", dir + "/undo.csv"}, "undo.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "SAMPLE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunOutputs(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectGolden(std::string(c.name) + ".txt", WithoutRunTime(run.out + "-- standard error --\n" + run.err));
    if (c.file != nullptr) ExpectGolden(std::string(c.name) + "-" + c.file, qevtest::ReadFile(dir + "/" + c.file));
    if (std::string(c.name) == "detailed-V1-redo") ExpectGolden("detailed-stores.txt", StoreDigests());
  }
}

}  // namespace
