// Lookups by table and time: which table, table spaces, columns and page
// size a TID/FID pair named at a time or log position.
#include <cstdlib>
#include <string>
#include <vector>

#include "db2access/DB2SQLStatement.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/Archeologist.h"
#include "history/CatalogQueries.h"

QEV_REVISION(ArcheologistLookups);

using icu::UnicodeString;
using Columns = std::vector<SDB2LogRecordDataField>;

namespace {

// The order of the name, node-group and structure lookups: the History
// (never for table space 0, whose catalog tables the History does not
// follow), then backups, the snapshot and the live catalog; in amnesic mode
// the snapshot and the live catalog alone. timeFor gives the time up to
// which the other sources may answer after the History's result.
template <class Storages, class TimeFor, class Backup, class Live>
ArcheoRet InOrder(bool amnesic, int tid, Storages storages, TimeFor timeFor, Backup backup, Live live) {
  // A miss here is plain aret_NoDataFound. The same result is given to timeFor, so an amnesic
  // lookup by log position is bounded by TIME_END_UNIX_EPOCH.
  if (amnesic) return live(timeFor(aret_NoDataFound)) ? aret_Success : aret_NoDataFound;
  const ArcheoRet ret = tid != 0 ? storages() : aret_NoDataFound;
  // Only aret_Success ends the search. After aret_NotExists the other sources are still asked.
  if (ret == aret_Success) return ret;
  const long t = timeFor(ret);
  // When no other source answers, the History's own result goes back, so the caller can tell a
  // dropped table (aret_NotExists) from an unknown one (aret_NoDataFound).
  return backup(t) || live(t) ? aret_Success : ret;
}

// Names answered by a source are made ready for SQL.
void QuoteNames(ArcheoRet ret, bool amnesic, std::initializer_list<UnicodeString*> names) {
  // aret_NotExists passes this test, since the History then filled in the names of the dropped
  // table. In amnesic mode the names stay as the source gave them.
  if (amnesic || ret == aret_NoDataFound) return;
  for (UnicodeString* name : names) QuoteMixedCase(name);
}

// A null out means that the caller does not want this value.
void Set(UnicodeString* out, const UnicodeString& value) {
  if (out != nullptr) *out = value;
}

// The entry is later than the moment asked.
bool After(const HistoryEntry& e, long t) { return e.tstamp > t; }
// Strictly later, as in the overload by time: an entry at the very moment asked is already in
// force.
bool After(const HistoryEntry& e, const SUniqueID& u) { return e.GetUniqueID() > u; }

// Owner and name of the History's entry in force, also of a table dropped
// before the moment.
template <class When>
ArcheoRet NameFromHistory(Archeologist& a, const When& when, int tid, int fid, UnicodeString* owner,
                          UnicodeString* name) {
  HistoryEntry e;
  const ArcheoRet ret = a.GetHistoryEntry(e, tid, fid, when);
  // The result decides, not the entry: e is also filled for a CREATE TABLE later than the moment,
  // where the result is aret_NoDataFound and the names must not be used. The outputs then keep
  // what they held.
  if (ret != aret_NoDataFound) {
    Set(owner, e.Creator);
    Set(name, e.Name);
  }
  return ret;
}

// The columns of the History's entry in force; a change later than the
// moment holds the columns before it.
// The entry's columns that hold at the moment: those before it for an
// ALTER TABLE or DROP CONSTRAINT later than the moment.
template <class When>
const Columns& StructureOf(const HistoryEntry& e, const When& when, bool& before) {
  // For an ALTER TABLE at time 100, asking for 90 gives old_structure, while 100 or 150 gives
  // structure. For other actions, ha_AddConstraint among them, structure is used on either side of
  // the entry.
  before = (e.action == ha_AlterTable || e.action == ha_DropConstraint) && After(e, when);
  // Both branches refer into e, so the result lasts only as long as the entry.
  return before ? e.old_structure : e.structure;
}

template <class When>
ArcheoRet StructureFromHistory(Archeologist& a, const When& when, int tid, int fid, Columns* out) {
  ArcheoRet ret;
  // Takes the cached entry by pointer instead of calling GetHistoryEntry(), which would copy the
  // whole entry with both column lists. The pointer must be used before another entry is read,
  // because HistoryEntryAt() clears a full cache.
  const HistoryEntry* e = a.HistoryEntryInForce(tid, fid, when, ret);
  if (e != nullptr && ret != aret_NoDataFound) {
    bool before = false;
    CopyTableStructure(out, &StructureOf(*e, when, before));
  }
  return ret;
}

}  // namespace

// --- The order of the sources ---

std::string Archeologist::WhenText(long t) { return std::to_string(t); }
std::string Archeologist::WhenText(const SUniqueID& u) { return ToString(u); }

// A lookup by time already has the bound for the other sources, whatever the History said.
long Archeologist::FallbackTime(ArcheoRet, int, int, long t) { return t; }

// The other sources compare times only, so a log position has to be turned into one. After
// aret_NotExists the bound is the time of the drop: with a drop at 500, a table created at 600
// under the same TID/FID pair is not mistaken for the one asked about. In all other cases the
// bound is TIME_END_UNIX_EPOCH.
long Archeologist::FallbackTime(ArcheoRet storages, int tid, int fid, const SUniqueID& u) {
  if (storages != aret_NotExists) return TIME_END_UNIX_EPOCH;
  HistoryEntry drop;
  return GetHistoryEntry(drop, tid, fid, u) == aret_NotExists ? drop.tstamp : TIME_END_UNIX_EPOCH;
}

// One body serves both kinds of moment. The type of when picks the overloads of
// GetTableNameFromStorages() and FallbackTime(); the sources after the History see only the time
// that FallbackTime() returns.
template <class When>
ArcheoRet Archeologist::TableNameAt(const When& when, int tid, int fid, UnicodeString* owner, UnicodeString* name) {
  BoundLogger bl("Archeologist::GetCorrectTableName", "%s, %d, %d", WhenText(when).c_str(), tid, fid);
  const ArcheoRet ret = InOrder(
      m_bAmnesic, tid, [&] { return GetTableNameFromStorages(when, tid, fid, owner, name); },
      [&](ArcheoRet r) { return FallbackTime(r, tid, fid, when); },
      [&](long at) { return GetTableNameFromBackup(at, tid, fid, owner, name); },
      [&](long at) {
        // The snapshot goes first, so a table found there costs no query on the database.
        return GetTableNameFromATCS(at, tid, fid, owner, name) || GetTableNameFromDB(at, tid, fid, owner, name);
      });
  // Quoting waits until InOrder() has returned, because only then are the names filled in, by
  // whichever source answered.
  QuoteNames(ret, m_bAmnesic, {owner, name});
  bl.SetValue_int(ret);
  return ret;
}

// The History and the live catalog fill in nodeGroup and tablespace only. The snapshot is the one
// source that also sets indexTablespace and longTablespace, so these two can be left unchanged
// although the result is aret_Success.
template <class When>
ArcheoRet Archeologist::NGTSAt(const When& when, int tid, int fid, UnicodeString* nodeGroup,
                               UnicodeString* tablespace, UnicodeString* indexTablespace,
                               UnicodeString* longTablespace) {
  BoundLogger bl("Archeologist::GetCorrectNGTS", "%s, %d, %d", WhenText(when).c_str(), tid, fid);
  // The History finds the entry by the table space alone, so fid plays no part in its answer. It
  // never gives aret_NotExists here, which means that a lookup by log position is bounded by
  // TIME_END_UNIX_EPOCH in the later sources.
  const ArcheoRet ret = InOrder(
      m_bAmnesic, tid, [&] { return GetNGTSFromStorages(when, tid, nodeGroup, tablespace); },
      [&](ArcheoRet r) { return FallbackTime(r, tid, fid, when); },
      [&](long at) {
        return GetNGTSFromBackup(at, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace);
      },
      [&](long at) {
        return GetNGTSFromATCS(at, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace) ||
               GetNGTSFromDB(at, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace);
      });
  QuoteNames(ret, m_bAmnesic, {nodeGroup, tablespace, indexTablespace, longTablespace});
  bl.SetValue_int(ret);
  return ret;
}

// Works like TableNameAt(), but without a quoting step: the columns are handed on as the source
// gave them.
template <class When>
ArcheoRet Archeologist::TableStructureAt(const When& when, int tid, int fid, Columns* out) {
  BoundLogger bl("Archeologist::GetCorrectTableStructure", "%s, %d, %d", WhenText(when).c_str(), tid, fid);
  const ArcheoRet ret = InOrder(
      m_bAmnesic, tid, [&] { return GetTableStructureFromStorages(when, tid, fid, out); },
      [&](ArcheoRet r) { return FallbackTime(r, tid, fid, when); },
      [&](long at) { return GetTableStructureFromBackup(at, tid, fid, out); },
      [&](long at) {
        return GetTableStructureFromATCS(at, tid, fid, out) || GetTableStructureFromDB(at, tid, fid, out);
      });
  bl.SetValue_int(ret);
  return ret;
}

ArcheoRet Archeologist::GetCorrectTableName(long t, int tid, int fid, UnicodeString* owner, UnicodeString* name) {
  return TableNameAt(t, tid, fid, owner, name);
}

ArcheoRet Archeologist::GetCorrectTableName(const SUniqueID& u, int tid, int fid, UnicodeString* owner,
                                            UnicodeString* name) {
  return TableNameAt(u, tid, fid, owner, name);
}

ArcheoRet Archeologist::GetCorrectNGTS(long t, int tid, int fid, UnicodeString* nodeGroup, UnicodeString* tablespace,
                                       UnicodeString* indexTablespace, UnicodeString* longTablespace) {
  return NGTSAt(t, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace);
}

ArcheoRet Archeologist::GetCorrectNGTS(const SUniqueID& u, int tid, int fid, UnicodeString* nodeGroup,
                                       UnicodeString* tablespace, UnicodeString* indexTablespace,
                                       UnicodeString* longTablespace) {
  return NGTSAt(u, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace);
}

ArcheoRet Archeologist::GetCorrectTableStructure(long t, int tid, int fid, Columns* out) {
  return TableStructureAt(t, tid, fid, out);
}

// The moment comes last before the output here, unlike in the overload by time and in the name
// lookups.
ArcheoRet Archeologist::GetCorrectTableStructure(int tid, int fid, const SUniqueID& u, Columns* out) {
  return TableStructureAt(u, tid, fid, out);
}

namespace {

// The moment of an index element and of a History entry, as the lookups by
// time and by identity compare them.
long MomentOf(const TIx& x, long) { return x.tstamp; }
// The second parameter is never read; its type alone selects the overload that fits the lookup.
const SUniqueID& MomentOf(const TIx& x, const SUniqueID&) { return x.uid; }
long MomentOf(const HistoryEntry& e, long) { return e.tstamp; }
SUniqueID MomentOf(const HistoryEntry& e, const SUniqueID&) { return e.GetUniqueID(); }

// Narrows the span around when by one moment the answer compares with;
// a moment equal to when leaves no span.
template <class When>
void Narrow(Archeologist::HistorySpan<When>& span, const When& moment, const When& when) {
  // Keeps the nearest moment on each side. With when at 50 and the moments 10, 40, 70 and 90, low
  // goes from 10 to 40, and high is set to 70 and stays there. A side without any moment keeps its
  // flag unset and is open.
  if (moment < when) {
    if (!span.hasLow || span.low < moment) span.low = moment;
    span.hasLow = true;
  } else if (when < moment) {
    if (!span.hasHigh || moment < span.high) span.high = moment;
    span.hasHigh = true;
  } else {
    // An exact hit can have an answer of its own: for a DROP TABLE entry at 100, Verdict() gives
    // aret_Success at 100 but aret_NotExists at 101. Later calls do not set valid again, so the
    // order of the moments does not matter.
    span.valid = false;
  }
}

}  // namespace

// Returns a pointer into the entry cache and not a copy, so the columns must be used before
// another entry is read. The key identifies the answer, namely the entry and which of its two
// column lists was chosen; 0 goes with a null result.
template <class When>
const Columns* Archeologist::HistoryStructureAt(const When& when, int tid, int fid, uint64_t& key,
                                                HistorySpan<When>* span) {
  // Both outputs are reset first, so that the early returns leave nothing from a previous call in
  // them.
  key = 0;
  if (span != nullptr) *span = HistorySpan<When>();
  // The History is the first source asked, and the only one whose answer
  // is kept: the entry in force and which of its two structures holds.
  if (m_bAmnesic || tid == 0 || m_pHistory == nullptr) return nullptr;
  ArcheoRet ret;
  int pos = -1;
  const HistoryEntry* e = HistoryEntryInForce(tid, fid, when, ret, &pos);
  // Stricter than StructureFromHistory(), which also copies the columns of a table dropped before
  // the moment: here aret_NotExists counts as no answer.
  if (e == nullptr || ret != aret_Success) return nullptr;
  // This flag becomes the lowest bit of the key, with the position above it and the generation
  // from bit 32 up. Generation 0, position 5 and before set give 4294967296 + 10 + 1 = 4294967307.
  // The 1 added to the generation keeps the key of generation 0, position 0 from being 0, the
  // value for no answer.
  bool before = false;
  const Columns& columns = StructureOf(*e, when, before);
  // An entry never changes once written; the generation tells a History
  // replaced since.
  key = (static_cast<uint64_t>(m_nHistoryGeneration) + 1) << 32 |
        static_cast<uint64_t>(static_cast<uint32_t>(pos)) << 1 | (before ? 1u : 0u);
  if (span != nullptr) {
    // The search, the verdict and the structure compare the moment asked
    // only with the moments of the table's index elements and of the entry
    // found: between the nearest of them they all come out the same.
    const std::vector<TIx>* list = m_TFTMap.GetList(tid, fid);
    if (list != nullptr) {
      // Set before the moments are applied, since Narrow() can only withdraw it.
      span->valid = true;
      for (const TIx& x : *list) Narrow(*span, static_cast<When>(MomentOf(x, when)), when);
      Narrow(*span, static_cast<When>(MomentOf(*e, when)), when);
    }
  }
  return &columns;
}

const Columns* Archeologist::GetHistoryTableStructure(long t, int tid, int fid, uint64_t& key) {
  return HistoryStructureAt(t, tid, fid, key);
}

const Columns* Archeologist::GetHistoryTableStructure(int tid, int fid, const SUniqueID& u, uint64_t& key) {
  return HistoryStructureAt(u, tid, fid, key);
}

const Columns* Archeologist::GetHistoryTableStructure(long t, int tid, int fid, uint64_t& key,
                                                      HistorySpan<long>& span) {
  return HistoryStructureAt(t, tid, fid, key, &span);
}

const Columns* Archeologist::GetHistoryTableStructure(int tid, int fid, const SUniqueID& u, uint64_t& key,
                                                      HistorySpan<SUniqueID>& span) {
  return HistoryStructureAt(u, tid, fid, key, &span);
}

// Does not go through InOrder(): the snapshot is not asked, and table space 0 is looked up in the
// History like the others.
ArcheoRet Archeologist::GetCorrectPageSize(long t, int tid, uint32_t* pageSize) {
  BoundLogger bl("Archeologist::GetCorrectPageSize", "%ld, %d", t, tid);
  ArcheoRet ret;
  if (m_bAmnesic) {
    // The database gives the present page size whatever t is, so this answer does not depend on
    // the moment.
    ret = GetPageSizeFromDB(t, tid, pageSize) ? aret_Success : aret_NoDataFound;
  } else {
    ret = GetPageSizeFromStorages(t, tid, pageSize);
    // GetPageSizeFromStorages() gives aret_NoDataFound also for an entry whose catalog row is too
    // short, so such an entry leads on to the other sources.
    if (ret == aret_NoDataFound && (GetPageSizeFromBackup(t, tid, pageSize) || GetPageSizeFromDB(t, tid, pageSize)))
      ret = aret_Success;
  }
  bl.SetValue_int(ret);
  return ret;
}

// Runs up to three lookups and stops at the first that is not aret_Success; the outputs of the
// later ones then stay untouched. Each lookup is made only when its outputs are wanted, and with
// none wanted the result is aret_Success without any search.
ArcheoRet Archeologist::GetInformationAboutTable(long t, int tid, int fid, UnicodeString* owner, UnicodeString* name,
                                                 UnicodeString* nodeGroup, UnicodeString* tablespace,
                                                 UnicodeString* indexTablespace, UnicodeString* longTablespace,
                                                 Columns* structure) {
  BoundLogger bl("Archeologist::GetInformationAboutTable", "%ld, %d, %d", t, tid, fid);
  ArcheoRet ret = aret_Success;
  if (owner != nullptr && name != nullptr) ret = GetCorrectTableName(t, tid, fid, owner, name);
  // nodeGroup and tablespace count as a pair: if either is null, the step is skipped, even when
  // indexTablespace or longTablespace was given.
  if (ret == aret_Success && nodeGroup != nullptr && tablespace != nullptr)
    ret = GetCorrectNGTS(t, tid, fid, nodeGroup, tablespace, indexTablespace, longTablespace);
  if (ret == aret_Success && structure != nullptr) ret = GetCorrectTableStructure(t, tid, fid, structure);
  bl.SetValue_int(ret);
  return ret;
}

// --- The History ---

ArcheoRet Archeologist::GetTableNameFromStorages(long t, int tid, int fid, UnicodeString* owner,
                                                 UnicodeString* name) {
  return NameFromHistory(*this, t, tid, fid, owner, name);
}

ArcheoRet Archeologist::GetTableNameFromStorages(const SUniqueID& u, int tid, int fid, UnicodeString* owner,
                                                 UnicodeString* name) {
  return NameFromHistory(*this, u, tid, fid, owner, name);
}

ArcheoRet Archeologist::GetNGTSFromStorages(long t, int tid, UnicodeString* nodeGroup, UnicodeString* tablespace) {
  HistoryEntry e;
  const ArcheoRet ret = GetSTSEntry(e, tid, t);
  if (ret == aret_Success) {
    // In a table-space entry Name is the table space and IndexTSpace carries the node group.
    Set(tablespace, e.Name);
    Set(nodeGroup, e.IndexTSpace);
  }
  return ret;
}

ArcheoRet Archeologist::GetNGTSFromStorages(const SUniqueID& u, int tid, UnicodeString* nodeGroup,
                                            UnicodeString* tablespace) {
  HistoryEntry e;
  const ArcheoRet ret = GetSTSEntry(e, tid, u);
  if (ret == aret_Success) {
    // A row of at least 12 columns supplies the node group. With a shorter or empty one
    // IndexTSpace is used, the field the lookup by time reads in every case.
    Set(tablespace, e.Name);
    // The table space's catalog row: position 11 holds the node group.
    Set(nodeGroup, e.structure.size() > 11 ? e.structure[11].getValueRTrim() : e.IndexTSpace);
  }
  return ret;
}

ArcheoRet Archeologist::GetTableStructureFromStorages(long t, int tid, int fid, Columns* out) {
  return StructureFromHistory(*this, t, tid, fid, out);
}

ArcheoRet Archeologist::GetTableStructureFromStorages(const SUniqueID& u, int tid, int fid, Columns* out) {
  return StructureFromHistory(*this, u, tid, fid, out);
}

// Position 13 needs a row of at least 14 columns; a shorter one is reported as a miss and not as
// an error.
ArcheoRet Archeologist::GetPageSizeFromStorages(long t, int tid, uint32_t* pageSize) {
  HistoryEntry e;
  ArcheoRet ret = GetSTSEntry(e, tid, t);
  if (ret != aret_Success) return ret;
  // The table space's catalog row: position 13 holds the page size.
  if (e.structure.size() <= 13) return aret_NoDataFound;
  if (pageSize != nullptr) *pageSize = static_cast<uint32_t>(e.structure[13].getValueAsInt());
  return ret;
}

// --- Backups: no source of table names yet ---

bool Archeologist::GetTableNameFromBackup(long, int, int, UnicodeString*, UnicodeString*) { return false; }

bool Archeologist::GetNGTSFromBackup(long, int, int, UnicodeString*, UnicodeString*, UnicodeString*,
                                     UnicodeString*) {
  return false;
}

bool Archeologist::GetTableStructureFromBackup(long, int, int, Columns*) { return false; }

bool Archeologist::GetPageSizeFromBackup(long, int, uint32_t*) { return false; }

// --- The alive-tables snapshot ---

const HistoryEntry* Archeologist::SnapshotTable(long t, int tid, int fid) const {
  // Null means that the snapshot has no such table or that its table was created after t. A table
  // created at 200 is no answer for 150, when the pair named another table or none; one created
  // exactly at t is.
  const HistoryEntry* e = m_ATCS.Get(tid, fid);
  if (e == nullptr || e->tstamp <= t) return e;
  BoundLogger bl("Archeologist::SnapshotTable", "%ld, %d, %d", t, tid, fid);
  bl("[%d/%d] %s.%s created at %s, after %s", tid, fid, ToString(e->Creator, nullptr).c_str(),
     ToString(e->Name, nullptr).c_str(), TSStr(e->tstamp).c_str(), TSStr(t).c_str());
  return nullptr;
}

bool Archeologist::GetTableNameFromATCS(long t, int tid, int fid, UnicodeString* owner, UnicodeString* name) {
  const HistoryEntry* e = SnapshotTable(t, tid, fid);
  if (e == nullptr) return false;
  Set(owner, e->Creator);
  Set(name, e->Name);
  return true;
}

bool Archeologist::GetNGTSFromATCS(long t, int tid, int fid, UnicodeString* nodeGroup, UnicodeString* tablespace,
                                   UnicodeString* indexTablespace, UnicodeString* longTablespace) {
  const HistoryEntry* table = SnapshotTable(t, tid, fid);
  const TSSEntry* space = m_ATCS.Get(tid);
  // Both entries are needed: the table gives the names of its table spaces, and the table space
  // gives the node group. Only the table is checked against t.
  if (table == nullptr || space == nullptr) return false;
  // The table space's names are converted first, so that they can be compared with the table's
  // UnicodeString.
  const UnicodeString spaceName = ConverterManager::toUnicodeString(ConverterManager::SYSTEM, space->Tbspace);
  // A mismatch is logged but does not stop the lookup: the table's own name for its table space is
  // handed out, next to the node group of the entry found by tid.
  if (table->Tablespace != spaceName) {
    BoundLogger bl("Archeologist::GetNGTSFromATCS", "%ld, %d, %d", t, tid, fid);
    bl("!!! TSName mismatch !!! HE('%s') != TE('%s)\n", ToString(table->Tablespace, nullptr).c_str(),
       space->Tbspace);
  }
  Set(nodeGroup, ConverterManager::toUnicodeString(ConverterManager::SYSTEM, space->NGName));
  Set(tablespace, table->Tablespace);
  Set(indexTablespace, table->IndexTSpace);
  Set(longTablespace, table->LongTSpace);
  return true;
}

bool Archeologist::GetTableStructureFromATCS(long t, int tid, int fid, Columns* out) {
  const HistoryEntry* e = SnapshotTable(t, tid, fid);
  if (e == nullptr) return false;
  CopyTableStructure(out, &e->structure);
  return true;
}

// --- The live catalog ---

bool Archeologist::LiveTableName(long t, int tid, int fid, UnicodeString& owner, UnicodeString& name) {
  // Has to come before the statement, which is built on *m_pConnection.
  MustBeConnected();
  DB2SQLStatement st(*m_pConnection);
  // RTRIM takes the trailing blanks off the creator, and TYPE='T' keeps views and aliases out.
  st.Prepare(" SELECT RTRIM(CREATOR), NAME, CTIME FROM SYSIBM.SYSTABLES WHERE TID=? AND FID=? AND TYPE='T'");
  unsigned short tsid = static_cast<unsigned short>(tid), tabid = static_cast<unsigned short>(fid);
  st.BindParam(1, &tsid);
  st.BindParam(2, &tabid);
  st.Execute();
  // The same rule as in SnapshotTable(): a table created after t is not the one asked about. The
  // timestamp is read only if a row was fetched.
  const bool found = st.FetchRow() && CatalogTimestamp(st[3]) <= t;
  if (found) {
    owner = st.getValue(1);
    name = st.getValue(2);
  }
  st.Finish();
  return found;
}

bool Archeologist::GetTableNameFromDB(long t, int tid, int fid, UnicodeString* owner, UnicodeString* name) {
  // LiveTableName() needs strings to write to, while owner and name may be null.
  UnicodeString o, n;
  if (!LiveTableName(t, tid, fid, o, n)) return false;
  Set(owner, o);
  Set(name, n);
  return true;
}

// The table's FID is not needed, because both names stand in the table space's own row. A table
// space created after t counts as not found.
bool Archeologist::GetNGTSFromDB(long t, int tid, int, UnicodeString* nodeGroup, UnicodeString* tablespace,
                                 UnicodeString*, UnicodeString*) {
  MustBeConnected();
  DB2SQLStatement st(*m_pConnection);
  st.Prepare(" SELECT NGNAME, TBSPACE, CREATE_TIME FROM SYSIBM.SYSTABLESPACES WHERE TBSPACEID=?");
  unsigned short tsid = static_cast<unsigned short>(tid);
  st.BindParam(1, &tsid);
  st.Execute();
  const bool found = st.FetchRow() && CatalogTimestamp(st[3]) <= t;
  if (found) {
    Set(nodeGroup, st.getValue(1));
    Set(tablespace, st.getValue(2));
  }
  st.Finish();
  return found;
}

bool Archeologist::GetTableStructureFromDB(long t, int tid, int fid, Columns* out) {
  UnicodeString owner, name;
  // Finds the name under which GetAliveTableStructure() looks up the columns, and applies the test
  // against t. That call gets no time, so the columns are those the catalog has now.
  if (!LiveTableName(t, tid, fid, owner, name)) return false;
  GetAliveTableStructure(*m_pConnection, owner, name, out);
  return true;
}

// The time is ignored, and a null pageSize turns the call into a test of whether the table space
// exists.
bool Archeologist::GetPageSizeFromDB(long, int tid, uint32_t* pageSize) {
  MustBeConnected();
  DB2SQLStatement st(*m_pConnection);
  st.Prepare("SELECT PAGESIZE FROM SYSIBM.SYSTABLESPACES WHERE TBSPACEID = ?");
  int tsid = tid;
  st.BindParam(1, &tsid);
  st.Execute();
  const bool found = st.FetchRow();
  if (found && pageSize != nullptr) *pageSize = static_cast<uint32_t>(std::atoi(st[1]));
  st.Finish();
  return found;
}
