/*
 * Builds an in-memory picture of the live catalog and answers lookups from it by table identifiers
 * or table space number. Init runs three queries in turn on one statement object, finishing each
 * before the next is prepared. The key columns are gathered first into a temporary map, because
 * the table pass attaches them to each column as it builds the entries. Both maps own their
 * entries, so Get hands out borrowed pointers and Dump only walks them.
 */
#include "history/ATCS.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db2access/DB2SQLStatement.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/CatalogQueries.h"
#include "logs/SColConstraintKey.h"

QEV_REVISION(ATCS);

namespace {

// The key columns of every unique and primary-key index, the index joined
// to its key columns by its schema and its name.
const char c_ConstraintsSQL[] =
    "SELECT  A.TBCREATOR, A.TBNAME, B.COLNAME, A.UNIQUERULE, B.INDNAME, B.COLSEQ FROM  SYSIBM.SYSINDEXES A,  "
    "SYSIBM.SYSINDEXCOLUSE B WHERE  A.CREATOR=B.INDSCHEMA AND A.NAME=B.INDNAME AND B.COLORDER<>'I'";

const char c_TablesSQL[] =
    "SELECT  A.TID, A.FID, A.CREATOR, A.NAME, A.CTIME,  A.TBSPACE, A.INDEX_TBSPACE, A.LONG_TBSPACE,  B.COLNO, "
    "B.NAME, B.TYPENAME, B.NULLS, B.LENGTH, B.SCALE,  B.GENERATED, B.CODEPAGE, B.DBCSCODEPG, B.IDENTITY FROM  "
    "SYSIBM.SYSTABLES A,  SYSIBM.SYSCOLUMNS B WHERE  A.TYPE = 'T'  AND A.CREATOR = B.TBCREATOR  AND A.NAME = "
    "B.TBNAME ORDER BY  A.CREATOR, A.NAME, B.COLNO";

// Positions count from 1 in the select list above: eight table columns and COLNO come first, so
// B.NAME is 10 and B.IDENTITY is 18. Changing the list means changing these and the st[n] indexes
// in Init.
const SysColumnsPositions c_TablesColumnsAt = {10, 11, 12, 13, 14, 15, 16, 17, 18};

const char c_TablespacesSQL[] =
    "SELECT  TBSPACEID, CREATE_TIME, PAGESIZE, TBSPACE, NGNAME FROM  SYSIBM.SYSTABLESPACES ORDER BY  TBSPACEID";

}  // namespace

void ATCS::Clear() {
  TGS.clear();
  TSS.clear();
}

// The old snapshot is dropped before the connection is checked, so a null connection throws with
// both maps already empty.
void ATCS::Init(DB2CLIConnection* conn) {
  BoundLogger bl("ATCS::Init", "%p(%p)", static_cast<void*>(this), static_cast<void*>(conn));
  Clear();
  if (conn == nullptr) throw Exception("QEV0183E");
  DB2SQLStatement st(*conn);

  std::map<SColConstraintKey, std::vector<SColConstraint>> keys;
  st.Prepare(c_ConstraintsSQL);
  st.Execute();
  while (st.FetchRow()) {
    EUniqColType type;
    if (!ConstraintOfRule(st[4], type)) continue;
    // A column may belong to several indexes, so each key holds a list with one constraint per
    // index.
    keys[SColConstraintKey(rtrim(st.getValue(1)), rtrim(st.getValue(2)), rtrim(st.getValue(3)))].emplace_back(
        type, rtrim(st.getValue(5)), static_cast<short>(std::atoi(st[6])));
  }
  st.Finish();

  // Rows come table by table, each table's columns in order; a table's
  // entry is stored when the next table begins and after the last row.
  st.Prepare(c_TablesSQL);
  st.Execute();
  std::unique_ptr<HistoryEntry> table;
  auto store = [&] {
    if (table) {
      // The identifier is taken before the move, which leaves table null; a later store without a
      // new table then does nothing. A repeated TID/FID pair replaces the earlier entry.
      const TIDFID id(table->TID, table->FID);
      TGS[id] = std::move(table);
    }
  };
  std::vector<SColConstraint> none;
  while (st.FetchRow()) {
    const icu::UnicodeString creator = rtrim(st.getValue(3));
    const icu::UnicodeString name = rtrim(st.getValue(4));
    // Column number 0 opens a new table, as does a change of creator or name. Rows numbered 0, 1,
    // 2, 0 thus give one entry of three columns and start a second.
    if (!table || std::strcmp(st[9], "0") == 0 || table->Creator != creator || table->Name != name) {
      store();
      table = std::make_unique<HistoryEntry>();
      table->action = ha_CreateTable;
      table->TID = std::atoi(st[1]);
      table->FID = std::atoi(st[2]);
      table->Creator = creator;
      table->Name = name;
      table->tstamp = CatalogTimestamp(st[5]);
      table->Tablespace = rtrim(st.getValue(6));
      table->IndexTSpace = rtrim(st.getValue(7));
      table->LongTSpace = rtrim(st.getValue(8));
    }
    auto it = keys.find(SColConstraintKey(creator, name, rtrim(st.getValue(c_TablesColumnsAt.name))));
    table->structure.push_back(ColumnFromCatalogRow(st, c_TablesColumnsAt, it != keys.end() ? it->second : none));
  }
  // No further row follows the last table to trigger its storing; with an empty result this does
  // nothing.
  store();
  st.Finish();

  st.Prepare(c_TablespacesSQL);
  st.Execute();
  while (st.FetchRow()) {
    const int tsid = std::atoi(st[1]);
    TSS[static_cast<uint32_t>(tsid)] = std::make_unique<TSSEntry>(
        tsid, CatalogTimestamp(st[2]), static_cast<uint32_t>(std::atoi(st[3])), st[4], st[5]);
  }
  st.Finish();

  if (bl.IsActive()) {
    std::string line = "TGS keys are: { ";
    for (const auto& [id, entry] : TGS) line += ToString(id) + " ";
    bl("%s}", line.c_str());
    line = "TSS keys are: {";
    for (const auto& [id, entry] : TSS) line += format("%d ", static_cast<int>(id));
    bl("%s}", line.c_str());
  }
}

const HistoryEntry* ATCS::Get(const TIDFID& id) const {
  BoundLogger bl("ATCS::Get", "[%d/%d]", id.TID, id.FID);
  auto it = TGS.find(id);
  if (it == TGS.end()) {
    if (bl.IsActive()) bl("%s not presented in TGS", ToString(id).c_str());
    return nullptr;
  }
  bl("... record found.");
  return it->second.get();
}

const TSSEntry* ATCS::Get(int tsid) const {
  BoundLogger bl("ATCS::Get", "%d", tsid);
  // The same cast as in Init, so a number finds the key it was stored under.
  auto it = TSS.find(static_cast<uint32_t>(tsid));
  if (it == TSS.end()) {
    bl("%d not presented in TSS\n", tsid);
    return nullptr;
  }
  bl("... record found.");
  return it->second.get();
}

void ATCS::Dump(Registrator& reg) const {
  reg.Write("ATCS::Dump {\n");
  reg.NextLevel();
  reg.Write("TGS\n");
  reg.NextLevel();
  for (const auto& [id, entry] : TGS) {
    reg.Write("key: %s:\n", ToString(id).c_str());
    entry->Dump(reg);
  }
  reg.PrevLevel();
  reg.Write("TSS\n");
  reg.NextLevel();
  for (const auto& [id, entry] : TSS) {
    reg.Write("key: %d\n", static_cast<int>(id));
    entry->Dump(reg);
  }
  reg.PrevLevel();
  reg.PrevLevel();
  reg.Write("}\n");
}
