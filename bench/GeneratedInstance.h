#ifndef QEV_BENCH_GENERATEDINSTANCE_H
#define QEV_BENCH_GENERATEDINSTANCE_H

// A generated instance for the benchmarks over a long log: its database's
// log is about as many MB as the environment variable named asks for
// (otherwise defaultBytes, or the generator's default when that is 0), and
// the database is recoverable (LOGRETAIN), as a DBA's is.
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

}  // namespace bench

#endif
