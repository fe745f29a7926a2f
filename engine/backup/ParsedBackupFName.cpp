/*
 * Splits a backup file name from the right into its fields, then checks and converts the numeric
 * ones, with -1 from GetNumber taken as failure.
 */
#include "backup/ParsedBackupFName.h"

#include "backup/BackupFileNames.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(ParsedBackupFName);

namespace {

constexpr int kSplit = FNAME_EXT | FNAME_NAME;

}  // namespace

ParsedBackupFName::ParsedBackupFName() { Reset(); }

// The result of Parse is dropped here, so only IsParsed tells whether the name was accepted.
ParsedBackupFName::ParsedBackupFName(const std::string& path) { Parse(path); }

void ParsedBackupFName::Reset() {
  m_bParsed = false;
  m_strPath.clear();
  m_strDirectory.clear();
  m_strInstance.clear();
  m_strAlias.clear();
  m_nNode = -1;
  m_nCatalogNode = -1;
  m_tTimestamp = 0;
  m_nSequence = -1;
}

bool ParsedBackupFName::Parse(const std::string& path) {
  Reset();
  std::string rest = path, directory;
  if (UnlinkPath(rest, directory) != (FNAME_DIR | FNAME_NAME)) return false;
  std::string sequence, timestamp, catalogNode, node, instance, type;
  // The order matters: each pass cuts the last field off rest, so after six passes
  // "MY.DB.0.inst.NODE0000.CATN0000.20240101120000.001" leaves "MY.DB" as the alias.
  for (std::string* field : {&sequence, &timestamp, &catalogNode, &node, &instance, &type})
    if (UnlinkExt(rest, *field) != kSplit) return false;
  Reg.Write("NNPart='%s'\n", type.c_str());

  if (!IsNumeric(sequence)) return false;
  m_nSequence = static_cast<short>(GetNumber(sequence));
  if (m_nSequence == -1) return false;
  m_nCatalogNode = static_cast<short>(GetNumber(catalogNode, "CATN"));
  if (m_nCatalogNode == -1) return false;
  m_nNode = static_cast<short>(GetNumber(node, "NODE"));
  if (m_nNode == -1) return false;
  if (!IsNumeric(type)) return false;
  m_nType = static_cast<short>(GetNumber(type));
  if (m_nType == -1) return false;
  if (!IsNumeric(timestamp) || GetNumber(timestamp) == -1) return false;
  m_tTimestamp = packtimestamp(timestamp.c_str(), 1);

  // The texts are stored only once every check has passed, so a refused name leaves them empty
  // even where some numbers are already set.
  m_strInstance = instance;
  m_strAlias = rest;
  m_strDirectory = directory;
  m_strPath = path;
  m_bParsed = true;
  return true;
}
