/*
 * Turns a DB2 history entry, whose texts lie in caller-supplied buffers, into an object that owns
 * its strings, and writes and reads that object as a flat binary record. Assignment from the DB2
 * structure clears the object and then copies texts, table-space names and one-character codes.
 * Unload and Open run through the same members in the same sequence; the record carries no field
 * names, so the two have to change together. Texts fixes the order of the ten text members for all
 * three.
 */
#include "db2access/HistoryData.h"

#include <algorithm>

#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"

QEV_REVISION(HistoryData);

HistoryData::HistoryData() {}

HistoryData::HistoryData(const HistoryData& other) = default;

HistoryData::HistoryData(const db2HistoryData& entry) { *this = entry; }

HistoryData::~HistoryData() {}

HistoryData& HistoryData::operator=(const HistoryData& other) = default;

std::string HistoryData::TextOf(const db2Char& member) {
  if (!member.pioData) return std::string();
  // The smaller length wins: with 40 reported for a buffer of 30, 30 characters are copied.
  return std::string(member.pioData, std::min(member.oLength, member.iLength));
}

HistoryData& HistoryData::operator=(const db2HistoryData& entry) {
  Clear();
  // The field is copied at its full size, without looking for a terminating zero.
  m_strHistDataID.assign(entry.ioHistDataID, sizeof entry.ioHistDataID);
  // Paired by index with Texts, so both lists have to keep the same order.
  const db2Char* members[10] = {&entry.oObjectPart,     &entry.oEndTime,   &entry.oFirstLog,
                                &entry.oLastLog,        &entry.oID,        &entry.oTableQualifier,
                                &entry.oTableName,      &entry.oLocation,  &entry.oComment,
                                &entry.oCommandText};
  std::array<std::string*, 10> texts = Texts();
  for (size_t i = 0; i < texts.size(); ++i) *texts[i] = TextOf(*members[i]);
  // Only the buffers offered can have been filled.
  std::uint32_t used = entry.poTablespace ? std::min(entry.oNumTablespaces, entry.iNumTablespaces) : 0;
  for (std::uint32_t i = 0; i < used; ++i) m_vTablespaces.push_back(TextOf(entry.poTablespace[i]));
  // The count is unsigned in DB2's structure and signed here, so it is capped instead of turning
  // negative.
  m_nAllocTablespaces = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.iNumTablespaces, INT32_MAX));
  m_nUsedTablespaces = static_cast<std::int32_t>(m_vTablespaces.size());
  m_cOperation = entry.oOperation;
  m_cObject = entry.oObject;
  m_cOptype = entry.oOptype;
  m_cStatus = entry.oStatus;
  m_cDeviceType = entry.oDeviceType;
  return *this;
}

// The order is part of the saved form: changing it makes Open put the texts of existing files into
// the wrong members.
std::array<std::string*, 10> HistoryData::Texts() {
  return {&m_strObjectPart, &m_strEndTime,        &m_strFirstLog,    &m_strLastLog,
          &m_strID,         &m_strTableQualifier, &m_strTableName,   &m_strLocation,
          &m_strComment,    &m_strCommandText};
}

std::array<const std::string*, 10> HistoryData::Texts() const {
  // Reuses the one list. Casting const away is harmless here, as only addresses are taken and they
  // are handed out as const again.
  std::array<std::string*, 10> texts = const_cast<HistoryData*>(this)->Texts();
  std::array<const std::string*, 10> result;
  std::copy(texts.begin(), texts.end(), result.begin());
  return result;
}

void HistoryData::Clear() { *this = HistoryData(); }

namespace {

template <class T>
bool WriteValue(T value, FILE* f) {
  return std::fwrite(&value, sizeof value, 1, f) == 1;
}

template <class T>
bool ReadValue(T& value, FILE* f) {
  return std::fread(&value, sizeof value, 1, f) == 1;
}

}  // namespace

bool HistoryData::Unload(FILE* f) const {
  if (!f) return false;
  if (!WriteString(m_strHistDataID, f)) return false;
  for (const std::string* text : Texts()) {
    if (!WriteString(*text, f)) return false;
  }
  if (!WriteValue(m_nAllocTablespaces, f)) return false;
  // Writes the number of names that really follow, not m_nUsedTablespaces, which is public and
  // could differ.
  if (!WriteValue(static_cast<std::int32_t>(m_vTablespaces.size()), f)) return false;
  for (const std::string& name : m_vTablespaces) {
    if (!WriteString(name, f)) return false;
  }
  for (char code : {m_cOperation, m_cObject, m_cOptype, m_cStatus, m_cDeviceType}) {
    if (!WriteValue(code, f)) return false;
  }
  return true;
}

bool HistoryData::Open(FILE* f) {
  // Comes before the null check, so even a call without a file empties the object.
  Clear();
  if (!f) return false;
  if (!ReadString(m_strHistDataID, f)) return false;
  for (std::string* text : Texts()) {
    if (!ReadString(*text, f)) return false;
  }
  if (!ReadValue(m_nAllocTablespaces, f)) return false;
  if (!ReadValue(m_nUsedTablespaces, f) || m_nUsedTablespaces < 0) return false;
  // Names are added as they are read, so a damaged count fails at the end
  // of the file instead of claiming memory up front.
  for (std::int32_t i = 0; i < m_nUsedTablespaces; ++i) {
    std::string name;
    if (!ReadString(name, f)) return false;
    m_vTablespaces.push_back(std::move(name));
  }
  for (char* code : {&m_cOperation, &m_cObject, &m_cOptype, &m_cStatus, &m_cDeviceType}) {
    if (!ReadValue(*code, f)) return false;
  }
  return true;
}
