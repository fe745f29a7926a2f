#ifndef QEV_TESTS_HISTORY_HISTORYTESTUTIL_H
#define QEV_TESTS_HISTORY_HISTORYTESTUTIL_H

// Shared fixtures of the catalog history tests: blocks taken apart into
// their items and put together again (to damage one item), small column
// structures, identities, and a fully filled history entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "foundation/Block.h"
#include "foundation/SQLU_LSN.h"
#include "history/HistoryEntry.h"
#include "logs/SDB2LogRecordDataField.h"
#include "logs/SUniqueID.h"

namespace historytest {

using qevtest::KeyOf;
using Items = std::vector<std::string>;

// The key of the truncated-read error of the packed-form reader.
inline const char kShifterKey[] = "requested data size is too big (%u > %u)";

inline std::string BytesOf(const Block& b) { return std::string(b.GetPtr() ? b.GetPtr() : "", b.GetSize()); }

inline Block BlockOf(const std::string& bytes) {
  return Block(static_cast<unsigned int>(bytes.size()), bytes.data());
}

// The items of a non-raw block; a block that does not split into whole
// items fails the test.
inline Items ItemsOf(const Block& b) {
  Items items;
  const std::string bytes = BytesOf(b);
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    uint32_t len = 0;
    memcpy(&len, bytes.data() + at, 4);
    if (len > bytes.size() - at - 4) break;
    items.push_back(bytes.substr(at + 4, len));
    at += 4 + len;
  }
  EXPECT_EQ(at, bytes.size()) << "the block does not split into whole items";
  return items;
}

// The items put together into one non-raw block again.
inline Block Join(const Items& items) {
  Block b;
  for (const std::string& item : items) b.Push(static_cast<unsigned int>(item.size()), item.data());
  return b;
}

// The keys with which a block reader refuses a block cut short: a missing
// item, an item longer than what is left, or a count the bytes left cannot
// hold.
inline const std::set<std::string> kCutKeys = {"QEV0188E", "QEV0189E", "QEV0680E"};

// Reads every cut of the bytes short of their end, each into a fresh
// object (read makes one and reads the block into it): every read must
// fail with one of the keys.
inline void ExpectEveryCutRefused(const std::string& bytes, const std::function<void(Block&)>& read,
                                  const std::set<std::string>& keys = kCutKeys) {
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Block b = BlockOf(bytes.substr(0, cut));
    const std::string key = KeyOf([&] { read(b); });
    EXPECT_EQ(keys.count(key), 1u) << "cut at " << cut << " of " << bytes.size() << ": '" << key << "'";
  }
}

// A 32-bit number, or an LSN, as the bytes of its item.
inline std::string Int4(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string LsnBytes(uint64_t v) {
  const SQLU_LSN lsn = ToLSN(v);
  return std::string(reinterpret_cast<const char*>(lsn.lsnChar), 6);
}

inline SUniqueID Uid(uint64_t urid, uint64_t prev = 0) { return SUniqueID(ToLSN(urid), ToLSN(prev)); }

inline SDB2LogRecordDataField Col(const char* name, const char* type = "INTEGER") {
  std::vector<SColConstraint> none;
  return SDB2LogRecordDataField(icu::UnicodeString::fromUTF8(name), icu::UnicodeString(type), icu::UnicodeString(),
                                true, 4, 0, none, ' ', icu::UnicodeString(), false, "1208", false, false);
}

inline std::vector<SDB2LogRecordDataField> Cols(std::initializer_list<const char*> names) {
  std::vector<SDB2LogRecordDataField> v;
  for (const char* n : names) v.push_back(Col(n));
  return v;
}

// An entry with every field set: an ALTER TABLE of a table whose name is
// not ASCII, three columns before and four after, one constraint on A.
inline HistoryEntry FullEntry() {
  HistoryEntry e;
  e.action = ha_AlterTable;
  e.tstamp = 1100000000;
  e.URID = ToLSN(0x0000A1F0);
  e.RID = 0x00012A05;
  e.PLSN = ToLSN(0x0000A1C2);
  e.Creator = icu::UnicodeString("DB2INST1");
  e.Name = icu::UnicodeString::fromUTF8("Zürich_表");
  e.Tablespace = icu::UnicodeString("USERSPACE1");
  e.IndexTSpace = icu::UnicodeString("IDXSPACE");
  e.LongTSpace = icu::UnicodeString("LONGSPACE");
  e.constraintName = icu::UnicodeString("PK1");
  e.constraints.addConstraint(icu::UnicodeString("PK1"), ePKConstraint, false);
  e.constraints.linkToTable(icu::UnicodeString("PK1"), e.Creator, e.Name);
  e.constraints.addColumn(icu::UnicodeString("PK1"), icu::UnicodeString("A"), 1, eksdAscend);
  e.TID = 3;
  e.FID = 17;
  e.old_structure = Cols({"A", "B", "C"});
  e.structure = Cols({"A", "B", "C", "D"});
  e.constraints.applicate(e.structure, false);
  return e;
}

// The record form of an entry.
inline Block RecordOf(const HistoryEntry& e) {
  Block b;
  b << e;
  return b;
}

}  // namespace historytest

#endif
