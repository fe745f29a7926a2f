// Completes the partial history of one log walk. The catalog-transaction
// parser records a change to a table whose creation lies before the walked
// log (columns added, a constraint added or dropped) with table identifier
// -1 and only what the log shows. Such incomplete entries are collected
// into chains, one uncorked chain per schema and name, until a complete
// entry of the same table corks the chain: a later event whose identifiers
// are known, or at the end of the walk the table as it stands in the live
// catalog. From the cork each chain is then rebuilt backwards in time: every
// entry receives the table's identifiers and table spaces and its column
// structures before and after its event.
//
// Chains live for one walk; they are not saved with checkpoints.
#ifndef QEV_HISTORY_COMPLETISATOR_H
#define QEV_HISTORY_COMPLETISATOR_H

#include <unicode/unistr.h>

#include <list>
#include <map>

#include "history/HistoryEntry.h"

class DB2CLIConnection;
class Registrator;

// One incomplete entry of a chain: the stored copy and its position in the
// History store.
struct EntryRec {
  HistoryEntry* entry_ref = nullptr;
  int pos = -1;
};

// One chain: its incomplete entries in log order, its cork (null while
// uncorked) and the schema and name of its table. Every pointer points into
// the Completisator's own stores.
struct EntryList {
  std::list<EntryRec> entries;
  HistoryEntry* cork_ref = nullptr;
  icu::UnicodeString* creator_ref = nullptr;
  icu::UnicodeString* name_ref = nullptr;
};

class Completisator {
 public:
  Completisator() = default;
  ~Completisator() { Clear(); }
  Completisator(const Completisator&) = delete;
  Completisator& operator=(const Completisator&) = delete;

  void Clear();

  // The first chain of exactly that schema and name (with uncorkedOnly, the
  // first such chain still without a cork); null when none.
  EntryList* GetListPtr(const icu::UnicodeString& creator, const icu::UnicodeString& name, bool uncorkedOnly);
  // Appends an empty chain of that schema and name.
  EntryList* NewList(const icu::UnicodeString& creator, const icu::UnicodeString& name);

  // Offers an entry about to take position pos in the History store. Table
  // creations and table-space events take no part; a complete entry corks
  // the uncorked chain of its table (and is ignored without one); an
  // incomplete entry (TID -1) joins that chain, or starts one.
  void ProcessEntry(const HistoryEntry& entry, int pos);
  // Some chain has no cork.
  bool NeedMoreCorks() const;
  // Corks every uncorked chain whose table exists in the live catalog now;
  // a chain of a table that no longer exists stays uncorked.
  void MakeCorksFromAliveTables(DB2CLIConnection& conn);
  // Rebuilds every corked chain backwards from its cork.
  void Reanimate();
  // The collected entry of History position pos (repaired once Reanimate
  // has run), or null.
  HistoryEntry* GetHERef(int pos);
  bool ReanimationRequired() const { return m_bReanimationRequired; }

  void Dump(Registrator& reg) const;

  const std::list<EntryList>& GetLists() const { return m_EntryLists; }

 private:
  bool m_bReanimationRequired = false;
  std::list<EntryList> m_EntryLists;
  // Node-based stores: the chains point at their elements, which stay in
  // place while elements are added.
  std::list<HistoryEntry> m_HEStore;
  std::map<int, HistoryEntry*> m_Pos2HEMap;
  std::list<icu::UnicodeString> m_Strings;
};

#endif
