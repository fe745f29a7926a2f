// The stand-in's recovery-history calls at the interface: what a scan
// selects, how an entry fills the caller's buffers, and the code of each
// misuse.
#include <gtest/gtest.h>

#include <db2ApiDf.h>
#include <sql.h>
#include <sqlenv.h>

#include <cstring>
#include <string>
#include <vector>

#include "SampleEnv.h"

namespace {

using testkit::HistoryEntry;

// Opens, reads and closes recovery-history scans and compares rows, buffer contents and SQLCODEs
// with fixed expectations. SetUp begins a context, which stays attached for the test body, and
// adds a table load to the sample history; TearDown ends the context. Open fills a request from
// plain arguments and yields a handle, Fetch reads the next entry of that handle into a Buffers
// object, and Close gives the handle back. Scans are tied to the context they were opened in, so
// these calls have to run while it is attached.
class HistoryCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sqlca ca;
    ASSERT_EQ(sqleBeginCtx(&m_context, SQL_CTX_BEGIN_ALL, nullptr, &ca), 0);
    auto client = m_env.Client();
    // This load is the one entry for DB2INST1.STAFF. It brings the full history to nine rows: five
    // backups, three archived logs and this load.
    HistoryEntry load;
    load.operation = 'L';
    load.object = 'T';
    load.start = "20040304100000";
    load.tableQualifier = "DB2INST1";
    load.tableName = "STAFF";
    load.tablespaces = {"USERSPACE1"};
    client->AddHistory("SAMPLE", load);
  }
  void TearDown() override {
    struct sqlca ca;
    sqleEndCtx(&m_context, SQL_CTX_END_ALL, nullptr, &ca);
  }

  // Opens a scan; returns the SQLCODE.
  int Open(db2HistoryOpenStruct& request, const char* alias, db2Uint16 action,
           const char* since = nullptr, const char* object = nullptr) {
    // Zeroing first gives the fields not set below a defined value. An argument passed as null
    // stays a null pointer in the request, which is different from a pointer to an empty text.
    std::memset(&request, 0, sizeof request);
    m_alias = alias ? alias : "";
    request.piDatabaseAlias = alias ? m_alias.data() : nullptr;
    m_since = since ? since : "";
    request.piTimestamp = since ? m_since.data() : nullptr;
    m_object = object ? object : "";
    request.piObjectName = object ? m_object.data() : nullptr;
    request.iCallerAction = action;
    struct sqlca ca;
    db2HistoryOpenScan(db2Version710, &request, &ca);
    return ca.sqlcode;
  }
  // The handle is passed on by the address of this function's own copy, so the caller's value
  // stays the same and can be used again to test a second close.
  int Close(db2Uint16 handle) {
    struct sqlca ca;
    db2HistoryCloseScan(db2Version710, &handle, &ca);
    return ca.sqlcode;
  }

  qevtest::SampleEnv m_env;
  void* m_context = nullptr;
  // These own the texts that a request points to. The next Open reassigns them, so the pointers in
  // an earlier request hold only until then.
  std::string m_alias, m_since, m_object;
};

// Buffers for one entry, sized by the caller.
struct Buffers {
  db2HistoryData data{};
  // Each inner vector keeps its heap block when the outer one grows, so the pioData pointers taken
  // in Give stay good. A copied Buffers would still point into the original's texts.
  std::vector<std::vector<char>> texts;
  std::vector<db2Char> tablespaces;
  struct sqlca event{};

  explicit Buffers(db2Uint32 size, db2Uint32 names = 4) {
    // Exactly eight bytes without a terminating null; a fetch with any other mark here is expected
    // to give -2032.
    std::memcpy(data.ioHistDataID, "SQLUHINF", 8);
    for (db2Char* m : {&data.oObjectPart, &data.oEndTime, &data.oFirstLog, &data.oLastLog,
                       &data.oID, &data.oTableQualifier, &data.oTableName, &data.oLocation,
                       &data.oComment, &data.oCommandText}) {
      Give(*m, size);
    }
    // Sized once before the loop and before its address is stored, since a later resize could move
    // the array and leave poTablespace dangling.
    tablespaces.resize(names);
    for (db2Char& t : tablespaces) Give(t, size);
    data.poTablespace = tablespaces.data();
    data.iNumTablespaces = names;
    data.poEventSQLCA = &event;
  }
  // iLength tells the call size, not size + 1, so the last byte must stay '#'. The odd starting
  // oLength keeps a length that was never set from passing as a real one.
  void Give(db2Char& m, db2Uint32 size) {
    texts.emplace_back(size + 1, '#');  // one guard byte behind the buffer
    m.pioData = texts.back().data();
    m.iLength = size;
    m.oLength = 12345;
  }
  // Relies on oLength, because a text that fills its buffer has no terminating null. Use it only
  // after a fetch has succeeded.
  static std::string Text(const db2Char& m) { return std::string(m.pioData, m.oLength); }
};

int Fetch(db2Uint16 handle, Buffers& b, db2Uint16 action = DB2HISTORY_GET_ALL) {
  db2HistoryGetEntryStruct request{&b.data, handle, action};
  struct sqlca ca;
  db2HistoryGetEntry(db2Version710, &request, &ca);
  return ca.sqlcode;
}

TEST_F(HistoryCalls, ScansSelectByActionTimeAndObject) {
  // The names are given in lower case on purpose in places: sample and db2inst1.staff must still
  // find SAMPLE and DB2INST1.STAFF. The last column is the largest number of table spaces in one
  // selected entry: 1 for the load, 0 for archived logs.
  const struct {
    const char* name;
    db2Uint16 action;
    const char* since;
    const char* object;
    db2Uint32 rows;
    db2Uint32 maxTablespaces;
  } cases[] = {
      {"everything", DB2HISTORY_LIST_HISTORY, nullptr, nullptr, 9, 3},
      {"backups", DB2HISTORY_LIST_BACKUP, nullptr, nullptr, 5, 3},
      {"archived logs", DB2HISTORY_LIST_ARCHIVE_LOG, nullptr, nullptr, 3, 0},
      {"since a time", DB2HISTORY_LIST_HISTORY, "20040303", nullptr, 2, 3},
      {"empty time", DB2HISTORY_LIST_HISTORY, "", nullptr, 9, 3},
      {"a table", DB2HISTORY_LIST_HISTORY, nullptr, "db2inst1.staff", 1, 1},
      {"a table space", DB2HISTORY_LIST_BACKUP, nullptr, "USERSPACE1", 5, 3},
  };
  for (const auto& c : cases) {
    db2HistoryOpenStruct request;
    // ASSERT rather than EXPECT, because the handle used below has no meaning after a failed open.
    ASSERT_EQ(Open(request, "sample", c.action, c.since, c.object), 0) << c.name;
    EXPECT_EQ(request.oNumRows, c.rows) << c.name;
    EXPECT_EQ(request.oMaxTbspaces, c.maxTablespaces) << c.name;
    EXPECT_EQ(Close(request.oHandle), 0);
  }
  db2HistoryOpenStruct request;
  ASSERT_EQ(Open(request, "RSAMPLE", DB2HISTORY_LIST_HISTORY), 0) << "the server's database";
  // A known database without history entries opens normally and reports no rows, unlike an unknown
  // alias.
  EXPECT_EQ(request.oNumRows, 0u);
  EXPECT_EQ(Close(request.oHandle), 0);
}

TEST_F(HistoryCalls, EntryFillsBuffersUpToTheirSizes) {
  db2HistoryOpenStruct request;
  ASSERT_EQ(Open(request, "SAMPLE", DB2HISTORY_LIST_BACKUP), 0);
  // Five bytes per text and room for one table space name: each text is cut to its first five
  // characters, and the name count stays within the one slot.
  Buffers small(5, 1);
  ASSERT_EQ(Fetch(request.oHandle, small), 0);
  EXPECT_EQ(Buffers::Text(small.data.oObjectPart), "20040");
  EXPECT_EQ(Buffers::Text(small.data.oCommandText), "BACKU");
  EXPECT_EQ(small.data.oNumTablespaces, 1u);
  EXPECT_EQ(Buffers::Text(small.tablespaces[0]), "SYSCA");
  EXPECT_EQ(Buffers::Text(small.data.oTableName), "");
  for (const auto& t : small.texts) EXPECT_EQ(t.back(), '#') << "nothing written past a buffer";
  EXPECT_EQ(small.data.oOperation, 'B');
  EXPECT_EQ(small.data.oDeviceType, 'D');
  EXPECT_EQ(small.data.oEID.ioNode, 0);
  EXPECT_GT(small.data.oEID.ioHID, 0u);
  EXPECT_EQ(small.event.sqlcode, 0);

  Buffers large(300);
  // The scan moves on with each fetch, so this is the second backup. Its object part has 17
  // characters and comes back whole.
  ASSERT_EQ(Fetch(request.oHandle, large, DB2HISTORY_GET_ENTRY), 0);
  EXPECT_EQ(Buffers::Text(large.data.oObjectPart), "20040301120000002");
  EXPECT_EQ(Buffers::Text(large.data.oCommandText), "") << "only with the command text asked for";
  EXPECT_EQ(large.data.oNumTablespaces, 3u);

  // Entries three to five; with the two read above, the five backups are used up and the sixth
  // fetch finds none. The scan is still open then and needs its close.
  ASSERT_EQ(Fetch(request.oHandle, large), 0);
  ASSERT_EQ(Fetch(request.oHandle, large), 0);
  ASSERT_EQ(Fetch(request.oHandle, large), 0);
  EXPECT_EQ(Fetch(request.oHandle, large), SQLE_RC_NO_ENTRY);
  EXPECT_EQ(Close(request.oHandle), 0);
}

TEST_F(HistoryCalls, MisuseCodes) {
  db2HistoryOpenStruct request;
  EXPECT_EQ(Open(request, "NOSUCH", DB2HISTORY_LIST_BACKUP), SQLE_RC_DB_NOT_FOUND);
  EXPECT_EQ(Open(request, nullptr, DB2HISTORY_LIST_BACKUP), SQLE_RC_DB_NOT_FOUND);
  EXPECT_EQ(Open(request, "SAMPLE", 99), -2032) << "unknown listing action";
  struct sqlca ca;
  db2HistoryOpenScan(db2Version710 - 1, &request, &ca);
  EXPECT_EQ(ca.sqlcode, -2032) << "older interface version";

  ASSERT_EQ(Open(request, "SAMPLE", DB2HISTORY_LIST_BACKUP), 0);
  Buffers b(20);
  std::memcpy(b.data.ioHistDataID, "SQLUXXXX", 8);
  EXPECT_EQ(Fetch(request.oHandle, b), -2032) << "eye catcher";
  // The right mark goes back in, so that only the action can cause the next failure.
  std::memcpy(b.data.ioHistDataID, "SQLUHINF", 8);
  EXPECT_EQ(Fetch(request.oHandle, b, 7), -2032) << "unknown fetch action";
  EXPECT_EQ(Fetch(request.oHandle + 1, b), SQLE_RC_INVALID_HANDLE);
  EXPECT_EQ(Close(request.oHandle + 1), SQLE_RC_INVALID_HANDLE);
  EXPECT_EQ(Close(request.oHandle), 0);
  EXPECT_EQ(Close(request.oHandle), SQLE_RC_INVALID_HANDLE) << "closed already";
  EXPECT_EQ(Fetch(request.oHandle, b), SQLE_RC_INVALID_HANDLE);

  // A scan belongs to its context.
  ASSERT_EQ(Open(request, "SAMPLE", DB2HISTORY_LIST_BACKUP), 0);
  // A thread holds one context at a time, so m_context is detached before the other is attached.
  // The scan outlives that detour: its handle closes normally once m_context is back, which
  // TearDown also expects to end.
  void* other = nullptr;
  ASSERT_EQ(sqleBeginCtx(&other, SQL_CTX_CREATE_ONLY, nullptr, &ca), 0);
  sqleDetachFromCtx(m_context, nullptr, &ca);
  sqleAttachToCtx(other, nullptr, &ca);
  EXPECT_EQ(Close(request.oHandle), SQLE_RC_INVALID_HANDLE);
  sqleDetachFromCtx(other, nullptr, &ca);
  sqleEndCtx(&other, SQL_CTX_FREE_ONLY, nullptr, &ca);
  sqleAttachToCtx(m_context, nullptr, &ca);
  EXPECT_EQ(Close(request.oHandle), 0);
}

}  // namespace
