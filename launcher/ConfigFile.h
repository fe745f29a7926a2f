#ifndef QEV_LAUNCHER_CONFIGFILE_H
#define QEV_LAUNCHER_CONFIGFILE_H

#include <cstdio>
#include <map>
#include <string>

// The launcher's own reader of "pelmo.properties" files: the keys of one
// file and a pointer to the level above, lookups falling back to the
// parents, and names in braces expanded ("{/}" is "/", "{:}" is ":", "{}" is
// empty, a missing name is empty; six levels deep at most). It reports
// nothing: a file that cannot be opened leaves the level as it was, and the
// launcher decides what is an error.
//
// Expansion is bounded: no text it builds may pass MAX_EXPANDED_LENGTH
// characters and one value may look up at most MAX_EXPAND_LOOKUPS names, so
// a small file of nested references cannot ask for gigabytes or hours. A
// value past the bound is refused: it reads as empty and the level
// remembers its key (GetRefusedExpansion) for the launcher to report.
//
// Files are opened through an opener function that a child inherits from its
// parent; the launcher's opener checks, on the descriptor it opened, that a
// file read as root may be trusted.
class ConfigFile {
 public:
  // Opens a file for reading; null when it cannot or may not be read.
  using Opener = FILE* (*)(const char* fileName);

  static const char* const FILE_NAME;  // "pelmo.properties"
  enum { MAX_EXPAND_DEPTH = 5 };
  // The launcher's path limit.
  static constexpr size_t MAX_EXPANDED_LENGTH = 4096;
  static constexpr size_t MAX_EXPAND_LOOKUPS = 4096;

  ConfigFile();
  explicit ConfigFile(const char* fileName);
  virtual ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // A non-null name replaces the remembered one; the remembered file's
  // entries are merged into this level.
  void ReadConfig(const char* fileName);
  // Writes this level's entries in key order as key, separator, value; 0
  // when the file cannot be opened, else the result of closing it.
  int WriteConfig(const char* fileName, char separator);

  // A null value removes the key.
  void SetProperty(const char* key, const char* value);
  void SetProperty(const char* key, int index, const char* value);
  void SetProperty(const char* key, const char* subKey, const char* value);
  // Value of key from this level or its parents; the default (or "") and
  // false when missing. With expand, the result is expanded in this level;
  // an expansion past the bound leaves the value empty and is remembered.
  bool GetProperty(std::string& value, const char* key, const char* defaultValue, bool expand) const;
  bool GetProperty(std::string& value, const char* key, int index, const char* defaultValue,
                   bool expand) const;
  // Expands the names in braces in place; depth 0 for a top-level call.
  // False, with the text emptied and remembered as refused, when the
  // expansion passes the bound.
  bool ExpandProperty(std::string& text, int depth) const;

  // A child level for name = value, its DATA_DIR and CONF_DIR extended by
  // the value and its own file read when there is one; owned by the caller.
  // Null for a null or empty name or value.
  ConfigFile* GetConfiguration(const char* name, const char* value);

  void SetOpener(Opener opener) { m_pOpener = opener; }
  const std::string& GetFileName() const { return m_strFileName; }
  // The key (or text) whose expansion on this level passed the bound first;
  // empty when none did.
  const std::string& GetRefusedExpansion() const { return m_strRefusedExpansion; }

 private:
  void ParseLine(const char* line);
  // Expands text, counting the names looked up in lookups; false past the
  // bound.
  bool Expand(std::string& text, int depth, size_t& lookups) const;
  // Expands text as the value of what; a refusal is remembered under it.
  bool ExpandAs(std::string& text, const std::string& what) const;

  std::map<std::string, std::string> m_properties;
  std::string m_strFileName;
  ConfigFile* m_pParent = nullptr;
  Opener m_pOpener = nullptr;
  mutable std::string m_strRefusedExpansion;
};

#endif
