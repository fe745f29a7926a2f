/*
 * Repairs log events that were recorded without table identifiers by chaining them per table and
 * working each chain backwards from a later, complete state. ProcessEntry gathers copies while
 * events arrive, MakeCorksFromAliveTables supplies end states for chains still open, Reanimate
 * rebuilds the copies in place, and GetHERef hands them out by position. That order matters,
 * because Reanimate skips a chain without a cork. Chains and the position map hold plain pointers
 * into m_HEStore and m_Strings, whose list nodes keep their addresses until Clear.
 */
#include "history/Completisator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/BoundLogger.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/CatalogQueries.h"

QEV_REVISION(Completisator);

namespace {

std::string Text(const icu::UnicodeString& s) { return ToString(s, nullptr); }

// The parser gives the columns that existed before an ADD COLUMN as unnamed
// placeholders, then the added columns: the number of placeholders in
// front.
size_t LeadingUnnamed(const std::vector<SDB2LogRecordDataField>& columns) {
  // Counting stops at the first named column, so an unnamed one further back is not counted; an
  // empty list gives 0.
  size_t k = 0;
  while (k < columns.size() && columns[k].getName().isEmpty()) ++k;
  return k;
}

}  // namespace

// The chains and the position map point into the stores, so all are emptied together. Pointers
// obtained earlier from GetListPtr, NewList or GetHERef dangle afterwards.
void Completisator::Clear() {
  for (EntryList& list : m_EntryLists) list.entries.clear();
  m_EntryLists.clear();
  m_HEStore.clear();
  m_Pos2HEMap.clear();
  m_Strings.clear();
  m_bReanimationRequired = false;
}

EntryList* Completisator::GetListPtr(const icu::UnicodeString& creator, const icu::UnicodeString& name,
                                     bool uncorkedOnly) {
  for (EntryList& list : m_EntryLists) {
    // NewList sets both references on creation, so they are dereferenced without a null check.
    if (*list.creator_ref != creator || *list.name_ref != name) continue;
    if (uncorkedOnly && list.cork_ref != nullptr) continue;
    return &list;
  }
  return nullptr;
}

EntryList* Completisator::NewList(const icu::UnicodeString& creator, const icu::UnicodeString& name) {
  m_EntryLists.emplace_back();
  EntryList& list = m_EntryLists.back();
  list.creator_ref = &m_Strings.emplace_back(creator);
  list.name_ref = &m_Strings.emplace_back(name);
  return &list;
}

void Completisator::ProcessEntry(const HistoryEntry& entry, int pos) {
  BoundLogger bl("Completisator::ProcessEntry", "%s.%s at %d", Text(entry.Creator).c_str(), Text(entry.Name).c_str(),
                 pos);
  if (entry.action == ha_CreateTable || entry.action == ha_CreateTablespace || entry.action == ha_DropTablespace) {
    bl("action %s is not need for Completisation", ToString(entry.action).c_str());
    return;
  }
  // Only an open chain is wanted. A corked chain already has its end state, so a later incomplete
  // event of the same table has to start a new chain with its own cork.
  EntryList* list = GetListPtr(entry.Creator, entry.Name, true);
  if (entry.TID != -1) {
    if (list == nullptr) {
      bl("complete entry of %s.%s [%d/%d] and don't need. skip record", Text(entry.Creator).c_str(),
         Text(entry.Name).c_str(), entry.TID, entry.FID);
      return;
    }
    // The cork is not entered in m_Pos2HEMap, so GetHERef does not return it.
    list->cork_ref = &m_HEStore.emplace_back(entry);
    bl("corks the list of %s.%s", Text(entry.Creator).c_str(), Text(entry.Name).c_str());
    return;
  }
  // The chain and the position map share this one copy, which is why repairs made through the
  // chain show up in GetHERef.
  HistoryEntry* copy = &m_HEStore.emplace_back(entry);
  if (list == nullptr) list = NewList(entry.Creator, entry.Name);
  list->entries.push_back(EntryRec{copy, pos});
  m_Pos2HEMap.emplace(pos, copy);
  m_bReanimationRequired = true;
}

bool Completisator::NeedMoreCorks() const {
  // With no chains at all this is false, so no catalog lookup is called for.
  return std::any_of(m_EntryLists.begin(), m_EntryLists.end(),
                     [](const EntryList& list) { return list.cork_ref == nullptr; });
}

void Completisator::MakeCorksFromAliveTables(DB2CLIConnection& conn) {
  BoundLogger bl("Completisator::MakeCorksFromAliveTables", "%p", static_cast<void*>(this));
  for (EntryList& list : m_EntryLists) {
    if (list.cork_ref != nullptr) continue;
    const std::string creator = Text(*list.creator_ref), name = Text(*list.name_ref);
    bl("Make Cork for %s.%s ...", creator.c_str(), name.c_str());
    HistoryEntry e;
    if (GetHistoryEntryFromDB(conn, *list.creator_ref, *list.name_ref, &e)) {
      // The catalog shows the table as it is now, so this state fits only once the last event has
      // been offered to ProcessEntry.
      list.cork_ref = &m_HEStore.emplace_back(e);
    } else {
      bl("!!! GetHistoryEntryFromDB for \"%s.%s\" failed.", creator.c_str(), name.c_str());
    }
  }
}

void Completisator::Reanimate() {
  BoundLogger bl("Completisator::Reanimate", "%p", static_cast<void*>(this));
  if (bl.IsActive()) {
    bl("reanimation dump:");
    Dump(Reg);
  }
  bl("Start Reanimation for %d lists", static_cast<int>(m_EntryLists.size()));
  for (EntryList& list : m_EntryLists) {
    if (list.cork_ref == nullptr) {
      bl("??? uncorked list. Skipped");
      continue;
    }
    // The table's state after the chain's last event, walked back one
    // event at a time.
    HistoryEntry r = *list.cork_ref;
    // Newest event first: r holds the state after the event at hand and must leave each step as
    // the state before it, which is the state after the next older event.
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
      HistoryEntry& e = *it->entry_ref;
      e.TID = r.TID;
      e.FID = r.FID;
      e.Tablespace = r.Tablespace;
      e.IndexTSpace = r.IndexTSpace;
      e.LongTSpace = r.LongTSpace;
      switch (e.action) {
        case ha_AlterTable: {
          // Counted before e.structure is overwritten, since the placeholders are the only record
          // of how many columns existed earlier. The minimum keeps the range copied below inside
          // r.structure.
          const size_t k = std::min(LeadingUnnamed(e.structure), r.structure.size());
          CopyTableStructure(&e.structure, &r.structure);
          // With columns A, B, C, D in r and an event holding two placeholders, C and D, k is 2:
          // the old structure becomes A, B, and r shrinks to A, B for the next older event.
          e.old_structure.assign(r.structure.begin(), r.structure.begin() + static_cast<std::ptrdiff_t>(k));
          CopyTableStructure(&r.structure, &e.old_structure);
          break;
        }
        case ha_AddConstraint:
        case ha_DropConstraint:
          CopyTableStructure(&e.structure, &r.structure);
          // Undoes the event on r between the two copies, so e.structure keeps the state after it
          // and e.old_structure receives the state before it.
          e.constraints.applicate(r.structure, true);
          CopyTableStructure(&e.old_structure, &r.structure);
          break;
        default:
          // Such an entry has received identifiers and table spaces, but its structures and r stay
          // as they were.
          bl("unexpected entry in completisation: %s", ToString(e.action).c_str());
          break;
      }
    }
  }
}

HistoryEntry* Completisator::GetHERef(int pos) {
  auto it = m_Pos2HEMap.find(pos);
  return it == m_Pos2HEMap.end() ? nullptr : it->second;
}

void Completisator::Dump(Registrator& reg) const {
  reg.Write("Completisator {\n");
  reg.NextLevel();
  reg.Write("m_EntryLists (%d entries):\n", static_cast<int>(m_EntryLists.size()));
  for (const EntryList& list : m_EntryLists) {
    std::string line = format("%p: entries:{", static_cast<const void*>(&list));
    for (const EntryRec& rec : list.entries)
      line += format("{entry_ref:%p, pos:%d}", static_cast<const void*>(rec.entry_ref), rec.pos);
    line += format("}; cork_ref:%p; creator_ref:%p; name_ref:%p;\n", static_cast<const void*>(list.cork_ref),
                   static_cast<const void*>(list.creator_ref), static_cast<const void*>(list.name_ref));
    reg.WriteStr(line.c_str());
  }
  reg.Write("m_HEStore: (%d entries)\n", static_cast<int>(m_HEStore.size()));
  // Entries are printed with their addresses so that the entry_ref and cork_ref values of the
  // chain lines can be matched to them.
  for (const HistoryEntry& e : m_HEStore) {
    reg.Write("%p:\n", static_cast<const void*>(&e));
    e.Dump(reg);
  }
  reg.Write("m_Pos2HEMap: (%d entries)\n", static_cast<int>(m_Pos2HEMap.size()));
  for (const auto& [pos, e] : m_Pos2HEMap) reg.Write("first: %d, second: %p\n", pos, static_cast<const void*>(e));
  reg.Write("m_Strings (%d entries):", static_cast<int>(m_Strings.size()));
  for (const icu::UnicodeString& s : m_Strings) reg.Write("%p: \"%s\"\n", static_cast<const void*>(&s), Text(s).c_str());
  reg.PrevLevel();
  reg.Write("}\n");
}
