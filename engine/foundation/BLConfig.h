#ifndef QEV_FOUNDATION_BLCONFIG_H
#define QEV_FOUNDATION_BLCONFIG_H

#include <set>
#include <string>

class Registrator;

// The method selection of the bound logger, read once at load from the
// environment variable BLCONF: "Y"/"y" selects every method, any other value
// names a file that lists method names one per line ("#" starts a comment).
class BLConfig {
 public:
  BLConfig(bool fromEnvironment, const char* name);
  ~BLConfig();

  BLConfig(const BLConfig&) = delete;
  BLConfig& operator=(const BLConfig&) = delete;

  void reset();
  void clear();
  bool load_config(const char* path);
  bool IsActive(const char* name) const;
  void Dump(Registrator& reg);

  // Selects every method (or none); for tests and front ends that trace all.
  void SetAll(bool all) { m_bAll = all; }
  // Whether any method is selected.
  bool IsAnyActive() const { return m_bAll || !m_names.empty(); }

 private:
  bool m_bAll = false;
  std::set<std::string> m_names;
};

extern BLConfig BLConf;

#endif
