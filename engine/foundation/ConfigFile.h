#ifndef QEV_FOUNDATION_CONFIGFILE_H
#define QEV_FOUNDATION_CONFIGFILE_H

#include <cstddef>
#include <map>
#include <string>

// One level of the configuration: the keys of one "pelmo.properties" file
// and a pointer to the level above (installation, instance, database). A key
// the level lacks is looked up in its parents. Values may refer to other keys
// in braces ("{DATA_DIR}{/}cache"), expanded when read: "{/}" is "/", "{:}"
// is ":", "{}" is empty, a missing key is empty; references are followed six
// levels deep and resolved in the level the lookup was made on. Expansion is
// bounded: no text it builds may pass MAX_EXPANDED_LENGTH characters and one
// value may look up at most MAX_EXPAND_LOOKUPS names; a value past the bound
// is refused with "QEV0196E", so a small file of nested references cannot
// ask for gigabytes or hours.
class ConfigFile {
 public:
  static const char* const FILE_NAME;  // "pelmo.properties"
  enum { MAX_EXPAND_DEPTH = 5 };
  static constexpr size_t MAX_EXPANDED_LENGTH = 4096;
  static constexpr size_t MAX_EXPAND_LOOKUPS = 4096;

  ConfigFile();
  explicit ConfigFile(const char* fileName);
  virtual ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // Reads the file (a non-null name replaces the stored one) into this level;
  // throws ExceptionFileSystem when it cannot be opened.
  void ReadConfig(const char* fileName);
  // Writes this level's keys, in key order, as key, separator, raw value;
  // the file is replaced whole through a temporary file. Throws "QEV0194E".
  void WriteConfig(const char* fileName, char separator);

  // A child level for name = value ("DB2INSTANCE" and the instance, "DBNAME"
  // and the database), with its data and configuration directories extended
  // by the value and its own file read when there is one. Owned by the
  // caller. Throws "QEV0003E" for an empty name or value, and for a value
  // that is not a single plain path component.
  ConfigFile* GetConfiguration(const char* name, const char* value);

  // The root level of an installation: INSTALL_DIR, DATA_DIR and CONF_DIR
  // preset, then CONF_DIR/pelmo.properties read when there is one. Owned by
  // the caller (the application object keeps it).
  static ConfigFile* CreateRoot(const std::string& installationPath);

  // Value of key from this level or its parents; the default (or "") and
  // false when missing. With expand, the result is expanded in this level.
  bool GetProperty(std::string& value, const char* key, const char* defaultValue, bool expand) const;
  // The same for the key "name.number".
  bool GetProperty(std::string& value, const char* name, int number, const char* defaultValue,
                   bool expand) const;
  // A null value removes the key from this level only.
  void SetProperty(const char* key, const char* value);
  void SetProperty(const char* name, const char* subName, const char* value);
  void SetProperty(const char* name, int number, const char* value);

  // Expands the references in text in place; depth 0 for a top-level call.
  // Throws "QEV0196E" with the text when the expansion passes the bound
  // (GetProperty: with the key).
  void ExpandProperty(std::string& text, int depth) const;

  const std::string& GetFileName() const { return m_strFileName; }
  const ConfigFile* GetParent() const { return m_pParent; }
  const std::map<std::string, std::string>& GetProperties() const { return m_properties; }

 private:
  void ParseLine(const char* line);
  // Expands text, counting the names looked up in lookups; false past the
  // bound.
  bool Expand(std::string& text, int depth, size_t& lookups) const;
  // Expands text as the value of what; throws "QEV0196E" with what past the
  // bound.
  void ExpandAs(std::string& text, const std::string& what) const;

  std::map<std::string, std::string> m_properties;
  std::string m_strFileName;
  ConfigFile* m_pParent = nullptr;
};

#endif
