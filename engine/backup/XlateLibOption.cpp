/*
 * Writes the options of a backup translation to a binary stream and reads them back. The format
 * has no tags or field names: numbers go out as their raw bytes in the machine's byte order, and
 * texts and lists carry a count in front, so each reader has to take the fields in exactly the
 * order and width its writer used. Most reads are not checked one by one, because a failed stream
 * stores nothing more; the state of the returned stream tells the caller whether the options are
 * complete.
 */
#include "backup/XlateLibOption.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "foundation/Revisor.h"

QEV_REVISION(XlateLibOption);

namespace {

// The type of the argument decides how many bytes are written, so changing the type of a member
// changes the format.
template <class T>
void WriteNumber(std::ostream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void WriteText(std::ostream& out, const std::string& text) {
  WriteNumber(out, static_cast<uint32_t>(text.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

template <class T>
bool ReadNumber(std::istream& in, T& value) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// Reads count bytes, growing the buffer only as bytes arrive: a damaged
// count cannot make the reader allocate more than the stream holds.
bool ReadBytes(std::istream& in, uint64_t count, std::vector<char>& bytes) {
  bytes.clear();
  // A count of 100000 is read as 65536 and then 34464 bytes. If the stream ends early, at most one
  // chunk has been allocated in vain.
  constexpr uint64_t kChunk = 64 * 1024;
  while (count > 0 && in) {
    const size_t n = static_cast<size_t>(std::min(count, kChunk));
    const size_t at = bytes.size();
    bytes.resize(at + n);
    if (!in.read(bytes.data() + at, static_cast<std::streamsize>(n))) return false;
    count -= n;
  }
  // With a count of 0 nothing is read, and the result is simply the state of the stream.
  return static_cast<bool>(in);
}

// The text is replaced only after all its bytes have arrived; on failure it keeps its former
// value.
bool ReadText(std::istream& in, std::string& text) {
  uint32_t length = 0;
  std::vector<char> bytes;
  if (!ReadNumber(in, length) || !ReadBytes(in, length, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The buffer size stands between the two groups of texts. ReadSide repeats this sequence, and the
// two have to be changed together.
void WriteSide(std::ostream& out, const XlateLibOption::Side& side) {
  for (const std::string* text : {&side.instPath, &side.db2Version, &side.dbType, &side.instance, &side.dbName,
                                  &side.alias, &side.time})
    WriteText(out, *text);
  WriteNumber(out, side.restBufSize);
  for (const std::string* text : {&side.tsmNodeName, &side.tsmPassword, &side.tsmOwner, &side.tsmMgmtClass})
    WriteText(out, *text);
  WriteNumber(out, side.nodeNum);
}

void ReadSide(std::istream& in, XlateLibOption::Side& side) {
  for (std::string* text : {&side.instPath, &side.db2Version, &side.dbType, &side.instance, &side.dbName,
                            &side.alias, &side.time})
    ReadText(in, *text);
  ReadNumber(in, side.restBufSize);
  for (std::string* text : {&side.tsmNodeName, &side.tsmPassword, &side.tsmOwner, &side.tsmMgmtClass})
    ReadText(in, *text);
  ReadNumber(in, side.nodeNum);
}

}  // namespace

XlateLibOption::~XlateLibOption() = default;

void XlateLibOption::SetLogBufferTgt(uint32_t size, const char* bytes) {
  // A null pointer empties the buffer, whatever size was passed.
  if (bytes == nullptr) size = 0;
  m_LogBufferTgt.assign(bytes, bytes + size);
}

std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& list) {
  WriteNumber(out, static_cast<uint32_t>(list.size()));
  for (const std::string& text : list) WriteText(out, text);
  return out;
}

std::ostream& operator<<(std::ostream& out, const XlateTablespaceMap& entry) {
  // The reader takes these four values as 32-bit numbers, and the table ids below as 16-bit ones,
  // so the getters have to keep those widths.
  WriteNumber(out, entry.GetTidSrc());
  WriteNumber(out, entry.GetTidTrg());
  WriteNumber(out, entry.GetPageSize());
  WriteNumber(out, entry.GetExtentSize());
  // The pair count is a 64-bit number.
  WriteNumber(out, static_cast<uint64_t>(entry.TablesId().size()));
  for (const auto& [source, target] : entry.TablesId()) {
    WriteNumber(out, source);
    WriteNumber(out, target);
  }
  WriteText(out, entry.OTFileName());
  return out;
}

std::ostream& operator<<(std::ostream& out, const XlateLibOption& option) {
  WriteNumber(out, option.m_cMediaTypeSrc);
  WriteNumber(out, option.m_nDBSeedSrc);
  out << option.m_vLocalsSrc;
  WriteNumber(out, option.m_nSessionsSrc);
  WriteNumber(out, option.m_cMediaTypeTgt);
  WriteNumber(out, option.m_nDBSeedTgt);
  out << option.m_vLocalsTgt;
  WriteNumber(out, option.m_nBackupBufferSizeTgt);
  // The log sequence number is written as its byte array, so it is stored without regard to byte
  // order.
  out.write(reinterpret_cast<const char*>(option.m_CurrLSNTgt.lsnChar), sizeof option.m_CurrLSNTgt.lsnChar);
  WriteNumber(out, static_cast<uint32_t>(option.m_LogBufferTgt.size()));
  out.write(option.m_LogBufferTgt.data(), static_cast<std::streamsize>(option.m_LogBufferTgt.size()));
  WriteNumber(out, static_cast<uint32_t>(option.m_vTablespaceMap.size()));
  for (const XlateTablespaceMap& entry : option.m_vTablespaceMap) out << entry;
  WriteNumber(out, option.m_nSessions);
  WriteSide(out, option.m_Src);
  WriteSide(out, option.m_Tgt);
  return out;
}

// Texts are appended to the list, not put in place of its contents, so the target should be empty
// before reading.
std::istream& operator>>(std::istream& in, std::vector<std::string>& list) {
  uint32_t count = 0;
  if (!ReadNumber(in, count)) return in;
  for (uint32_t k = 0; k < count && in; ++k) {
    std::string text;
    if (ReadText(in, text)) list.push_back(text);
  }
  return in;
}

std::istream& operator>>(std::istream& in, XlateTablespaceMap& entry) {
  // Set to zero first, so numbers the stream no longer holds do not reach the entry as random
  // values.
  uint32_t numbers[4] = {};
  for (uint32_t& n : numbers) ReadNumber(in, n);
  entry.SetTidSrc(numbers[0]);
  entry.SetTidTrg(numbers[1]);
  entry.SetPageSize(numbers[2]);
  entry.SetExtentSize(numbers[3]);
  uint64_t count = 0;
  XlateTablespaceMap::TableIds ids;
  if (ReadNumber(in, count)) {
    // The loop also ends when the stream fails, so a count that is too large stops at the end of
    // the data. A pair is added only when both of its ids were read.
    for (uint64_t k = 0; k < count && in; ++k) {
      uint16_t source = 0, target = 0;
      if (ReadNumber(in, source) && ReadNumber(in, target)) ids.emplace_back(source, target);
    }
  }
  entry.SetTablesId(ids);
  std::string name;
  ReadText(in, name);
  entry.SetOTFileName(name);
  return in;
}

// Expects a freshly made option: the location lists and table-space entries are appended, while
// numbers and texts are overwritten. After a failure the fields not reached keep their values.
std::istream& operator>>(std::istream& in, XlateLibOption& option) {
  ReadNumber(in, option.m_cMediaTypeSrc);
  ReadNumber(in, option.m_nDBSeedSrc);
  in >> option.m_vLocalsSrc;
  ReadNumber(in, option.m_nSessionsSrc);
  ReadNumber(in, option.m_cMediaTypeTgt);
  ReadNumber(in, option.m_nDBSeedTgt);
  in >> option.m_vLocalsTgt;
  ReadNumber(in, option.m_nBackupBufferSizeTgt);
  in.read(reinterpret_cast<char*>(option.m_CurrLSNTgt.lsnChar), sizeof option.m_CurrLSNTgt.lsnChar);
  uint32_t length = 0;
  // A length that cannot be read leaves the log buffer alone; otherwise ReadBytes clears it before
  // filling it.
  if (ReadNumber(in, length)) ReadBytes(in, length, option.m_LogBufferTgt);
  uint32_t entries = 0;
  if (ReadNumber(in, entries)) {
    for (uint32_t k = 0; k < entries && in; ++k) {
      XlateTablespaceMap entry;
      // An entry that was cut off is dropped, so the map holds only entries that were read to
      // their end.
      if (in >> entry) option.m_vTablespaceMap.push_back(entry);
    }
  }
  ReadNumber(in, option.m_nSessions);
  ReadSide(in, option.m_Src);
  ReadSide(in, option.m_Tgt);
  return in;
}
