/*
 * Decides which method names the logger traces. The selection is a flag for all methods plus a set
 * of names that load_config fills from a file, and IsActive answers from both, so a null name is
 * active only under the flag.
 */
#include "foundation/BLConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/Registrator.h"

// BLConf itself is defined next to Reg, so that it is built right after it.

BLConfig::BLConfig(bool fromEnvironment, const char* name) {
  reset();
  if (!fromEnvironment) {
    load_config(name);
    return;
  }
  const char* value = name ? getenv(name) : nullptr;
  if (value == nullptr) return;
  if (strcmp(value, "Y") == 0 || strcmp(value, "y") == 0) {
    m_bAll = true;
    return;
  }
  load_config(value);
}

BLConfig::~BLConfig() { clear(); }

void BLConfig::reset() {
  m_bAll = false;
  m_names.clear();
}

void BLConfig::clear() { reset(); }

bool BLConfig::load_config(const char* path) {
  if (path == nullptr) return false;
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    size_t e = line.find_last_not_of(" \t");
    std::string name = line.substr(b, e - b + 1);
    // A # counts only as the first character after leading blanks; otherwise the whole trimmed
    // line is one name.
    if (name.empty() || name[0] == '#') continue;
    // Names join those already held; only reset empties the set.
    m_names.insert(name);
  }
  return true;
}

bool BLConfig::IsActive(const char* name) const {
  if (name != nullptr && !m_names.empty() && m_names.count(name) != 0) return true;
  return m_bAll;
}

void BLConfig::Dump(Registrator& reg) {
  reg.Write("%d item(s)\n", static_cast<int>(m_names.size()));
  reg.NextLevel();
  for (const std::string& n : m_names) reg.Write("%s\n", n.c_str());
  reg.PrevLevel();
}
