/*
 * Holds a list of table structures, filled either from the live SYSIBM catalog or from a saved
 * file, and looks them up by FID or name. Each load starts by clearing the list and sets
 * m_bHasData after the last table, so Save refuses a package whose load did not complete.
 */
#include "history/STSPackage.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db2access/DB2SQLStatement.h"
#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/CatalogQueries.h"

QEV_REVISION(STSPackage);

void STSPackage::Clear() {
  m_Tables.clear();
  m_bHasData = false;
}

bool STSPackage::Load(DB2CLIConnection& conn) {
  BoundLogger bl("STSPackage::Load", "%p(connection)", static_cast<void*>(this));
  Clear();
  std::vector<std::pair<int, icu::UnicodeString>> tables;
  {
    // The name list is read completely and the statement finished and destroyed before
    // GetAliveTableStructure uses the same connection.
    DB2SQLStatement st(conn);
    st.Prepare(" SELECT FID, NAME FROM SYSIBM.SYSTABLES WHERE TID = 0 AND FID > 0 ORDER BY FID");
    st.Execute();
    while (st.FetchRow()) tables.emplace_back(std::atoi(st[1]), rtrim(st.getValue(2)));
    st.Finish();
  }
  try {
    const icu::UnicodeString sysibm("SYSIBM");
    for (const auto& [fid, name] : tables) {
      STSRec rec(fid, name);
      GetAliveTableStructure(conn, sysibm, name, &rec.structure);
      m_Tables.push_back(std::move(rec));
    }
  } catch (...) {
    // Drops the tables gathered so far, so that a failed load leaves an empty package and not a
    // partial one.
    Clear();
    throw;
  }
  m_bHasData = true;
  bl.SetValue_int(static_cast<int>(m_Tables.size()));
  return true;
}

bool STSPackage::Load(const char* fileName) {
  BoundLogger bl("STSPackage::Load", "%p(\"%s\")", static_cast<void*>(this), fileName ? fileName : "");
  Clear();
  FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (f == nullptr) {
    bl("file open error: %s", GetError().c_str());
    bl.SetValue_bool(false);
    return false;
  }
  Block block;
  try {
    block.Load(f);
  } catch (Exception& e) {
    std::fclose(f);
    bl("file \"%s\" cannot be read in full: %s", fileName, e.GetErrorMessage());
    bl.SetValue_bool(false);
    return false;
  }
  std::fclose(f);
  try {
    // The file has no record count: Save packs the records back to back, and reading goes on until
    // the block is used up. An exception from a record reaches the caller, whereas a file that
    // cannot be opened or read in full gives false.
    while (block.GetSize() > 0) {
      STSRec rec;
      rec.Unpack(block);
      m_Tables.push_back(std::move(rec));
    }
  } catch (...) {
    Clear();
    throw;
  }
  m_bHasData = true;
  bl.SetValue_bool(true);
  return true;
}

bool STSPackage::Save(const char* fileName) const {
  BoundLogger bl("STSPackage::Save", "%p(\"%s\")", static_cast<const void*>(this), fileName ? fileName : "");
  if (!m_bHasData) {
    bl("no data");
    bl.SetValue_bool(false);
    return false;
  }
  Block block;
  for (const STSRec& rec : m_Tables) rec.Pack(block);
  try {
    block.Save(fileName);
  } catch (Exception& e) {
    bl("file open error: %s", e.GetErrorMessage());
    bl.SetValue_bool(false);
    return false;
  }
  bl.SetValue_bool(true);
  return true;
}

// An unknown FID throws, so the result is never null. The pointer refers into m_Tables and is
// invalid once the package is cleared or loaded again.
const STSRec* STSPackage::operator[](int fid) const {
  for (const STSRec& rec : m_Tables)
    if (rec.FID == fid) return &rec;
  throw Exception("QEV0440E", ToString(fid).c_str());
}

const STSRec& STSPackage::operator[](const icu::UnicodeString& name) const {
  for (const STSRec& rec : m_Tables)
    if (rec.Name == name) return rec;
  throw Exception("QEV0441E", ToString(name, nullptr).c_str());
}
