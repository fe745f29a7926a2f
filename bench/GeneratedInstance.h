#ifndef QEV_BENCH_GENERATEDINSTANCE_H
#define QEV_BENCH_GENERATEDINSTANCE_H

// A generated instance for the benchmarks over a long log: its database's
// log is about as many MB as the environment variable named asks for
// (otherwise defaultBytes, or the generator's default when that is 0), and
// the database is recoverable (LOGRETAIN), as a DBA's is.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"

namespace bench {

inline testkit::GeneratedInstance BuildRecoverableInstance(const std::string& dir, const char* sizeVariable,
                                                           uint64_t defaultBytes = 0) {
  testkit::GeneratorOptions o;
  if (defaultBytes != 0) o.targetBytes = defaultBytes;
  if (const char* mb = std::getenv(sizeVariable)) o.targetBytes = std::strtoull(mb, nullptr, 10) << 20;
  testkit::GeneratedInstance instance = testkit::BuildGeneratedInstance(dir, o);
  testkit::SampleInstance(instance.home, instance.instance)
      .SetDbConfig(instance.database.name, 23, "u16", "1");  // LOGRETAIN: recoverable
  return instance;
}

// Appends the log files (".LOG") of a directory.
inline void AddLogFiles(const std::string& dir, std::vector<std::string>& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".LOG") files.push_back(e.path().string());
}

// The log files of the instance's database (archived, then in the log
// path), made a minute older, as a DBA's log is written before it is
// analysed: the read-log stand-in trusts its cache of files that have
// settled, and reads files written moments before again at every call.
inline std::vector<std::string> SettledLogFiles(const testkit::GeneratedInstance& instance) {
  testkit::SampleInstance client(instance.home, instance.instance);
  std::vector<std::string> files;
  for (const std::string& d :
       {testkit::ArchiveDirectory(client, instance.database), testkit::LogPathOf(instance.database)})
    AddLogFiles(d, files);
  for (const std::string& f : files)
    std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::minutes(1));
  return files;
}

}  // namespace bench

#endif
