/*
 * Reads, holds and writes settings in levels and expands braced names in their values. ReadConfig
 * feeds its lines to ParseLine, which stores them in m_properties; GetProperty looks there first,
 * then up through m_pParent, and expansion calls back into GetProperty for the names it meets.
 * GetConfiguration builds a child on top of this level. The child keeps a plain pointer to its
 * parent, so the parent must outlive it. The first refused expansion stays recorded, even by const
 * calls.
 */
#include "ConfigFile.h"

#include <memory>

const char* const ConfigFile::FILE_NAME = "pelmo.properties";

namespace {

// A null part counts as empty but the dot stays; key "jar" with index 2 becomes "jar.2".
std::string Compose(const char* key, const char* subKey) {
  return std::string(key != nullptr ? key : "") + "." + (subKey != nullptr ? subKey : "");
}

std::string Compose(const char* key, int index) { return Compose(key, std::to_string(index).c_str()); }

FILE* OpenPlain(const char* fileName) { return std::fopen(fileName, "r"); }

}  // namespace

ConfigFile::ConfigFile() = default;

ConfigFile::ConfigFile(const char* fileName) {
  if (fileName != nullptr) m_strFileName = fileName;
}

ConfigFile::~ConfigFile() = default;

// Splits at the first ":" or "="; later ones belong to the value. The line "a b = c:d " stores key
// "ab" with value "c:d ", its trailing blank kept. A line without a separator becomes a key with
// an empty value, and a repeated key takes the last value.
void ConfigFile::ParseLine(const char* line) {
  if (line[0] == ';' || line[0] == '#') return;  // comments only in the first column
  std::string collected;
  std::string key;
  bool separated = false;
  bool skippingBlanks = false;
  for (const char* c = line; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r') continue;
    if (!separated) {
      if (*c == ' ') continue;  // blanks before the separator, also inside the key
      if (*c == ':' || *c == '=') {
        key.swap(collected);
        collected.clear();
        separated = true;
        skippingBlanks = true;
        continue;
      }
      collected += *c;
    } else {
      if (skippingBlanks && *c == ' ') continue;
      skippingBlanks = false;
      collected += *c;
    }
  }
  if (!separated) key.swap(collected);
  if (key.empty()) return;
  m_properties[key] = separated ? collected : std::string();
}

void ConfigFile::ReadConfig(const char* fileName) {
  if (fileName != nullptr) m_strFileName = fileName;
  if (m_strFileName.empty()) return;
  FILE* file = (m_pOpener != nullptr ? m_pOpener : OpenPlain)(m_strFileName.c_str());
  if (file == nullptr) return;
  // A line longer than the buffer is read, and parsed, as several lines.
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) ParseLine(line);
  std::fclose(file);
}

int ConfigFile::WriteConfig(const char* fileName, char separator) {
  if (fileName != nullptr) m_strFileName = fileName;
  if (m_strFileName.empty()) return 0;
  FILE* file = std::fopen(m_strFileName.c_str(), "w");
  if (file == nullptr) return 0;
  for (const auto& [key, value] : m_properties) std::fprintf(file, "%s%c%s\n", key.c_str(), separator, value.c_str());
  return std::fclose(file);
}

void ConfigFile::SetProperty(const char* key, const char* value) {
  if (key == nullptr) return;
  if (value == nullptr)
    m_properties.erase(key);
  else
    m_properties[key] = value;
}

void ConfigFile::SetProperty(const char* key, int index, const char* value) {
  SetProperty(Compose(key, index).c_str(), value);
}

void ConfigFile::SetProperty(const char* key, const char* subKey, const char* value) {
  SetProperty(Compose(key, subKey).c_str(), value);
}

bool ConfigFile::GetProperty(std::string& value, const char* key, const char* defaultValue, bool expand) const {
  bool found = false;
  if (key != nullptr) {
    auto it = m_properties.find(key);
    if (it != m_properties.end()) {
      value = it->second;
      found = true;
    } else if (m_pParent != nullptr) {
      // The parent hands back its raw text, so braced names in it are resolved from the level
      // first asked and a child can override them.
      found = m_pParent->GetProperty(value, key, nullptr, false);
    }
  }
  // A key stored with an empty value counts as found and does not get the default.
  if (!found) value = defaultValue != nullptr ? defaultValue : "";
  if (expand) ExpandAs(value, key != nullptr ? key : "");
  return found;
}

bool ConfigFile::GetProperty(std::string& value, const char* key, int index, const char* defaultValue,
                             bool expand) const {
  return GetProperty(value, Compose(key, index).c_str(), defaultValue, expand);
}

bool ConfigFile::ExpandProperty(std::string& text, int depth) const {
  const std::string given = text;
  size_t lookups = 0;
  if (Expand(text, depth, lookups)) return true;
  text.clear();
  if (m_strRefusedExpansion.empty()) m_strRefusedExpansion = given;
  return false;
}

bool ConfigFile::ExpandAs(std::string& text, const std::string& what) const {
  size_t lookups = 0;
  if (Expand(text, 0, lookups)) return true;
  text.clear();
  if (m_strRefusedExpansion.empty()) m_strRefusedExpansion = what;
  return false;
}

bool ConfigFile::Expand(std::string& text, int depth, size_t& lookups) const {
  // Past the depth bound the text stays as it is, which ends a self-reference: with X set to
  // "{X}", expanding "{X}" makes six lookups and yields "{X}".
  if (text.empty() || depth > MAX_EXPAND_DEPTH) return true;
  size_t open = text.find('{');
  while (open != std::string::npos) {
    size_t next = text.find_first_of("{}", open + 1);
    if (next == std::string::npos) break;
    if (text[next] == '{') {
      // Only the innermost braced name is a reference.
      open = next;
      continue;
    }
    std::string name = text.substr(open + 1, next - open - 1);
    std::string replacement;
    if (name == "/" || name == ":") {
      replacement = name;
    } else if (!name.empty()) {
      // The counter is shared by the whole recursion, so it bounds the work for one value, not for
      // one nesting level.
      if (++lookups > MAX_EXPAND_LOOKUPS) return false;
      GetProperty(replacement, name.c_str(), nullptr, false);
      if (!Expand(replacement, depth + 1, lookups)) return false;
    }
    // Nothing longer than the bound is ever built.
    if (text.size() - (next - open + 1) + replacement.size() > MAX_EXPANDED_LENGTH) return false;
    text.replace(open, next - open + 1, replacement);
    // The search resumes behind the inserted text, which the recursive call has already dealt
    // with.
    open = text.find('{', open + replacement.size());
  }
  return true;
}

ConfigFile* ConfigFile::GetConfiguration(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0') return nullptr;

  std::unique_ptr<ConfigFile> child(new ConfigFile());
  child->m_pParent = this;
  child->m_pOpener = m_pOpener;
  child->SetProperty(name, value);

  // Expanded before it is stored, since the child's DATA_DIR would otherwise name itself. With a
  // parent DATA_DIR of "/d" and the value "inst1" it becomes "/d/inst1".
  std::string dataDir = std::string("{DATA_DIR}{/}{") + name + "}";
  child->ExpandAs(dataDir, "DATA_DIR");
  child->SetProperty("DATA_DIR", dataDir.c_str());
  std::string confDir = std::string("{CONF_DIR}{/}{") + name + "}";
  child->ExpandAs(confDir, "CONF_DIR");
  child->SetProperty("CONF_DIR", confDir.c_str());

  // A refused directory names no file to read.
  std::string path;
  child->GetProperty(path, "CONF_DIR", nullptr, true);
  // A refusal of DATA_DIR keeps the file unread as well. An empty CONF_DIR would otherwise lead to
  // "/pelmo.properties".
  if (child->m_strRefusedExpansion.empty()) {
    path += "/";
    path += FILE_NAME;
    child->ReadConfig(path.c_str());
  }

  // The installation directory is the program's, never a file's.
  std::string installDir;
  GetProperty(installDir, "INSTALL_DIR", nullptr, true);
  // Set after ReadConfig so that it overwrites an INSTALL_DIR entry of the file. The value was
  // asked of this level, so a refusal is recorded here and not on the child.
  child->SetProperty("INSTALL_DIR", installDir.c_str());
  return child.release();
}
