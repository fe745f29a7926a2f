#include "foundation/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/Revisor.h"

QEV_REVISION(ConfigFile);

const char* const ConfigFile::FILE_NAME = "pelmo.properties";

namespace {

std::string Compose(const char* name, const char* subName) {
  return std::string(name != nullptr ? name : "") + "." + (subName != nullptr ? subName : "");
}

std::string Compose(const char* name, int number) { return Compose(name, std::to_string(number).c_str()); }

// A level's name becomes one component of the data and configuration paths:
// it must not climb out of the parent's directories or carry references.
bool IsPlainComponent(const char* value) {
  if (std::strcmp(value, ".") == 0 || std::strcmp(value, "..") == 0) return false;
  return std::strpbrk(value, "/{}") == nullptr;
}

}  // namespace

ConfigFile::ConfigFile() = default;

ConfigFile::ConfigFile(const char* fileName) {
  if (fileName != nullptr) m_strFileName = fileName;
}

ConfigFile::~ConfigFile() = default;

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
  FILE* file = std::fopen(m_strFileName.c_str(), "r");
  if (file == nullptr) throw ExceptionFileSystem(m_strFileName.c_str(), errno);
  // Lines longer than the buffer are read, and parsed, in pieces.
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) ParseLine(line);
  std::fclose(file);
}

void ConfigFile::WriteConfig(const char* fileName, char separator) {
  if (fileName != nullptr) m_strFileName = fileName;
  if (m_strFileName.empty()) throw Exception("QEV0194E");

  // Keep the mode of the file being replaced; a new file gets the usual one.
  mode_t mode;
  struct stat st;
  if (stat(m_strFileName.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = m_strFileName + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) throw Exception("QEV0194E");
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    throw Exception("QEV0194E");
  }
  bool ok = true;
  for (const auto& [key, value] : m_properties) {
    if (std::fprintf(file, "%s%c%s\n", key.c_str(), separator, value.c_str()) < 0) ok = false;
  }
  ok = std::fflush(file) == 0 && ok;
  ok = fchmod(fileno(file), mode) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), m_strFileName.c_str()) != 0) {
    unlink(temp.c_str());
    throw Exception("QEV0194E");
  }
}

ConfigFile* ConfigFile::GetConfiguration(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0') throw Exception("QEV0003E");
  if (!IsPlainComponent(value)) throw Exception("QEV0003E");

  std::unique_ptr<ConfigFile> child(new ConfigFile());
  child->m_pParent = this;
  child->SetProperty(name, value);

  std::string dataDir = std::string("{DATA_DIR}{/}{") + name + "}";
  child->ExpandAs(dataDir, "DATA_DIR");
  child->SetProperty("DATA_DIR", dataDir.c_str());
  std::string confDir = std::string("{CONF_DIR}{/}{") + name + "}";
  child->ExpandAs(confDir, "CONF_DIR");
  child->SetProperty("CONF_DIR", confDir.c_str());

  std::string path;
  child->GetProperty(path, "CONF_DIR", nullptr, true);
  path += "/";
  path += FILE_NAME;
  try {
    child->ReadConfig(path.c_str());
  } catch (Exception&) {
    // No file of its own: the level answers from its parents.
  }

  std::string installDir;
  GetProperty(installDir, "INSTALL_DIR", nullptr, true);
  child->SetProperty("INSTALL_DIR", installDir.c_str());
  return child.release();
}

ConfigFile* ConfigFile::CreateRoot(const std::string& installationPath) {
  std::unique_ptr<ConfigFile> root(new ConfigFile());
  root->SetProperty("INSTALL_DIR", installationPath.c_str());
  root->SetProperty("DATA_DIR", "{INSTALL_DIR}{/}data");
  root->SetProperty("CONF_DIR", "{INSTALL_DIR}{/}conf");
  std::string path;
  root->GetProperty(path, "CONF_DIR", nullptr, true);
  path += "/";
  path += FILE_NAME;
  try {
    root->ReadConfig(path.c_str());
  } catch (Exception&) {
    // No installation file: the preset keys and the readers' defaults apply.
  }
  // The installation directory is settled by the program, never by the file.
  root->SetProperty("INSTALL_DIR", installationPath.c_str());
  return root.release();
}

bool ConfigFile::GetProperty(std::string& value, const char* key, const char* defaultValue, bool expand) const {
  bool found = false;
  if (key != nullptr) {
    for (const ConfigFile* level = this; level != nullptr; level = level->m_pParent) {
      auto it = level->m_properties.find(key);
      if (it != level->m_properties.end()) {
        value = it->second;
        found = true;
        break;
      }
    }
  }
  if (!found) value = defaultValue != nullptr ? defaultValue : "";
  if (expand) ExpandAs(value, key != nullptr ? key : "");
  return found;
}

bool ConfigFile::GetProperty(std::string& value, const char* name, int number, const char* defaultValue,
                             bool expand) const {
  return GetProperty(value, Compose(name, number).c_str(), defaultValue, expand);
}

void ConfigFile::SetProperty(const char* key, const char* value) {
  if (key == nullptr) return;
  if (value == nullptr)
    m_properties.erase(key);
  else
    m_properties[key] = value;
}

void ConfigFile::SetProperty(const char* name, const char* subName, const char* value) {
  SetProperty(Compose(name, subName).c_str(), value);
}

void ConfigFile::SetProperty(const char* name, int number, const char* value) {
  SetProperty(Compose(name, number).c_str(), value);
}

void ConfigFile::ExpandProperty(std::string& text, int depth) const {
  const std::string given = text;
  size_t lookups = 0;
  if (!Expand(text, depth, lookups)) throw Exception("QEV0196E", given.c_str());
}

void ConfigFile::ExpandAs(std::string& text, const std::string& what) const {
  size_t lookups = 0;
  if (!Expand(text, 0, lookups)) throw Exception("QEV0196E", what.c_str());
}

bool ConfigFile::Expand(std::string& text, int depth, size_t& lookups) const {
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
      if (++lookups > MAX_EXPAND_LOOKUPS) return false;
      GetProperty(replacement, name.c_str(), nullptr, false);
      if (!Expand(replacement, depth + 1, lookups)) return false;
    }
    // Nothing longer than the bound is ever built.
    if (text.size() - (next - open + 1) + replacement.size() > MAX_EXPANDED_LENGTH) return false;
    text.replace(open, next - open + 1, replacement);
    open = text.find('{', open + replacement.size());
  }
  return true;
}
