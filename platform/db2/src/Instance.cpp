// Instance attachment, client settings, configuration by token and the
// snapshot calls.
#include <cstdlib>
#include <cstring>

#include "Standin.h"
#include "db2ApiDf.h"
#include "sqlenv.h"
#include "sqlmon.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

// Ends each token of the attach reply, the last one included. FirstToken in Messages.cpp splits
// message tokens at the same byte.
constexpr char kSeparator = '\xFF';

// The attach reply: nine tokens, each ended by 0xFF (fewer when the
// instance says so), cut to the 70 bytes of the SQLCA.
std::string BuildReply(Db& state, const Instance& server, const std::string& node,
                       const std::string& user, int partition) {
  // A setting that is not a number counts as 0 and gives an empty reply. The limits keep the loop
  // below within the nine tokens.
  int count = std::atoi(InstanceValue(state, "attach_tokens", "9").c_str());
  count = std::max(0, std::min(count, 9));
  std::string platform = InstanceValue(state, "platform", "DB2/LINUX");
  // A token is known by its position alone, so a smaller count drops tokens from the end: with
  // attach_tokens 7 the reply lacks the partition and the number of partitions.
  std::vector<std::string> tokens = {
      InstanceValue(state, "country", "1"),
      InstanceValue(state, "codepage", "1208"),
      Upper(user.empty() ? server.name : user),
      Upper(node),
      "Q" + platform,
      "1",
      "1",
      std::to_string(partition),
      std::to_string(Partitions(state).size()),
  };
  std::string reply;
  for (int i = 0; i < count; ++i) reply += tokens[static_cast<size_t>(i)] + kSeparator;
  // The cut goes by bytes, so it can fall inside a token, which then has no separator after it.
  if (reply.size() > SQLERRMC_SIZ) reply.resize(SQLERRMC_SIZ);
  return reply;
}

// The signature is copied into sqlerrp after SetSqlca has filled the area, so that it is what the
// caller finds there. The field is 8 bytes without a terminator.
void ReportAttachment(struct sqlca* ca, const Attachment& attachment) {
  SetSqlca(ca, 0, "00000", attachment.reply, "");
  std::memcpy(ca->sqlerrp, attachment.signature.data(), std::min<size_t>(8, attachment.signature.size()));
}

// The instance that a context's instance calls go to: its attachment, or
// the default instance.
Instance TargetInstance(Context* context) {
  if (context->attachment) return context->attachment->server;
  return DefaultInstance();
}

// Writes one configuration value in the form its type names. The caller's memory must fit that
// type, as nothing here can check it. A "str" with a size above 0 is cut to leave room for the
// terminator: size 5 and "/logs" store "/log" and a zero byte. With size 0 the whole text and its
// terminator are written.
void WriteValue(char* out, const std::string& type, const std::string& value, int size) {
  if (type == "str") {
    size_t n = value.size();
    if (size > 0) n = std::min(n, static_cast<size_t>(size - 1));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return;
  }
  // The type of the argument decides how many bytes are written, hence the cast in each branch.
  // memcpy is used because out need not be aligned for the number.
  auto put = [out](auto number) { std::memcpy(out, &number, sizeof number); };
  if (type == "u16") put(static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 10)));
  else if (type == "s16") put(static_cast<std::int16_t>(std::strtol(value.c_str(), nullptr, 10)));
  else if (type == "u32") put(static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10)));
  else if (type == "s32") put(static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10)));
  else if (type == "u64") put(static_cast<std::uint64_t>(std::strtoull(value.c_str(), nullptr, 10)));
  else if (type == "s64") put(static_cast<std::int64_t>(std::strtoll(value.c_str(), nullptr, 10)));
  else if (type == "float") put(std::strtof(value.c_str(), nullptr));
  else Fail(-901, "58004", "configuration type " + type);
}

// Serves both levels of configuration: with a dbname the row must also match the database, with a
// null one the token alone selects it. The table name becomes part of the SQL text, so it must be
// a fixed name as both callers pass, not caller input.
void ReadConfig(Db& state, const std::string& table, const std::string* dbname,
                unsigned short count, struct sqlfupd* items) {
  if (count > 0 && !items) Fail(-2032, "     ");
  std::string sql = "SELECT type, value, size FROM " + table + " WHERE token = ?1";
  if (dbname) sql += " AND dbname = ?2";
  // Items are filled in order and not undone. If the second of three tokens is unknown, the first
  // value has been stored and the third is untouched.
  for (unsigned short i = 0; i < count; ++i) {
    if (!items[i].ptrvalue) Fail(-2032, "     ");
    Stmt stmt(state.Handle(), sql);
    stmt.Bind(1, static_cast<std::int64_t>(items[i].token));
    if (dbname) stmt.Bind(2, *dbname);
    if (!stmt.Step()) Fail(SQLF_RC_INVTKN, "     ", std::to_string(items[i].token));
    WriteValue(items[i].ptrvalue, stmt.Text(0), stmt.Text(1), static_cast<int>(stmt.Int(2)));
  }
}

// The self-describing snapshot stream.
class Stream {
 public:
  // Starts a group with a size of 0, which Close fills in once the contents are known. It returns
  // an offset, not a pointer, because the string may move as it grows. Groups may nest, and each
  // needs its Close.
  size_t Open(std::uint16_t element) {
    size_t at = m_bytes.size();
    Header(0, SQLM_TYPE_HEADER, element);
    return at;
  }
  // The size counts what follows the group's header, not the header itself: with an 8-byte header,
  // a group holding one 32-bit value gets 8 + 4 = 12. The copy to the group's start relies on size
  // being the first member of sqlm_header_info.
  void Close(size_t at) {
    auto size = static_cast<std::uint32_t>(m_bytes.size() - at - sizeof(sqlm_header_info));
    std::memcpy(&m_bytes[at], &size, sizeof size);
  }
  // The text has no terminator in the stream; its length is in the header.
  void Text(std::uint16_t element, const std::string& text) {
    Header(static_cast<std::uint32_t>(text.size()), SQLM_TYPE_STRING, element);
    m_bytes += text;
  }
  // Number sets the width in the stream and must agree with type. The calls name it explicitly so
  // that a plain int is not written with its own width.
  template <class Number>
  void Value(std::uint16_t type, std::uint16_t element, Number number) {
    Header(sizeof number, type, element);
    m_bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  void Header(std::uint32_t size, std::uint16_t type, std::uint16_t element) {
    sqlm_header_info header{size, type, element};
    m_bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  }
  std::string m_bytes;
};

// The counts are those of the groups written to bytes, for the collected data that db2GetSnapshot
// reports.
struct SnapshotResult {
  std::string bytes;
  std::uint32_t databases = 0;
  std::uint32_t instances = 0;
  int partition = 0;
};

// Builds the complete stream in memory for both snapshot calls, so the size that one reports is
// worked out in the same way as the data the other returns.
SnapshotResult TakeSnapshot(const void* request, db2int32 nodeNumber) {
  if (!request) Fail(-2032, "     ");
  const auto* sqlma = static_cast<const struct sqlma*>(request);
  // The caller must supply obj_num entries in obj_var, as the loop below reads that many.
  if (sqlma->obj_num == 0 || sqlma->obj_num > 64) Fail(-2032, "     ");

  Context* context = ApiContext();
  Instance server = TargetInstance(context);
  auto state = OpenState(server);
  // An attachment keeps the partition chosen when it was made, so a later change of the attach
  // node does not move it.
  int partition = context->attachment ? context->attachment->partition
                                      : ChoosePartition(*state, context->attachNode);
  // A node named in the request overrides both the attachment and the client setting.
  if (nodeNumber != SQLM_CURRENT_NODE) partition = ChoosePartition(*state, nodeNumber);

  SnapshotResult result;
  result.partition = partition;
  Stream stream;
  size_t collected = stream.Open(SQLM_ELM_COLLECTED);
  stream.Value<std::uint16_t>(SQLM_TYPE_U16BIT, SQLM_ELM_NODE_NUMBER,
                              static_cast<std::uint16_t>(partition));
  const sqlm_obj_struct* objects = sqlma->obj_var;
  // Groups come in the order of the request. An object of another type adds nothing and is not an
  // error.
  for (sqluint32 i = 0; i < sqlma->obj_num; ++i) {
    const sqlm_obj_struct& object = objects[i];
    if (object.obj_type == SQLMA_DB2) {
      size_t group = stream.Open(SQLM_ELM_DB2);
      stream.Text(SQLM_ELM_SERVER_INSTANCE_NAME, server.name);
      stream.Value<std::uint32_t>(SQLM_TYPE_U32BIT, SQLM_ELM_SERVER_VERSION, 8);
      stream.Close(group);
      ++result.instances;
    } else if (object.obj_type == SQLMA_DBASE) {
      // The name is a fixed-width field that may be blank-padded or filled to its end, so its
      // length is bounded before the blanks are removed.
      std::string alias = RTrim(std::string(object.object, strnlen(object.object, SQLM_OBJECT_SZ)));
      std::optional<DatabaseLocation> location;
      // A catalogued alias counts only if it leads to the instance of this snapshot. If it leads
      // elsewhere, the name is looked up among this instance's own databases.
      if (auto catalogued = ResolveAlias(alias); catalogued && catalogued->server == server) {
        location = catalogued;
      } else {
        location = FindLocalDatabase(server, alias);
      }
      // One unknown database fails the whole call, even when groups for earlier objects are
      // already built.
      if (!location) Fail(SQLE_RC_DB_NOT_FOUND, "42705", alias);
      size_t group = stream.Open(SQLM_ELM_DBASE);
      stream.Text(SQLM_ELM_DB_NAME, location->dbname);
      stream.Text(SQLM_ELM_INPUT_DB_ALIAS, alias);
      stream.Text(SQLM_ELM_DB_PATH, location->Path(partition));
      stream.Value<std::int32_t>(SQLM_TYPE_32BIT, SQLM_ELM_CATALOG_NODE, location->catalogNode);
      stream.Close(group);
      ++result.databases;
    }
  }
  // Closed last, so that its size covers the node number and all the groups.
  stream.Close(collected);
  result.bytes = stream.Bytes();
  return result;
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" {

SQL_API_RC SQL_API_FN sqleatin_api(char* pNodeName, char* pUserName, char* pPassword,
                                   struct sqlca* pSqlca) {
  (void)pPassword;  // the stand-in does not authenticate
  // Filled inside Guard but reported after it, once the call is known to have succeeded.
  Attachment result;
  bool report = false;
  int rc = Guard(pSqlca, "sqleatin", [&] {
    Context* context = ApiContext();
    if (!pNodeName) {
      // Without a node: the current attachment.
      if (!context->attachment) Fail(SQLE_RC_NO_INSTANCE_ATTACHED, "     ");
      result = *context->attachment;
      report = true;
      return;
    }
    std::string node = RTrim(pNodeName);
    Instance client = DefaultInstance();
    Instance server;
    // The default instance can be attached to by its own name, in upper or lower case, without an
    // entry in the node directory.
    if (Upper(node) == Upper(client.name)) {
      server = client;
    } else {
      // The node directory is that of the client's instance. The state opened further down is the
      // server's.
      auto state = OpenState(client);
      auto entry = FindNode(*state, node);
      if (!entry) Fail(SQLE_RC_NODE_NOT_FOUND, "42720", node);
      server = ServerOf(*entry);
    }
    auto state = OpenState(server);
    Attachment attachment;
    attachment.server = server;
    attachment.node = node;
    attachment.user = pUserName ? pUserName : "";
    attachment.partition = ChoosePartition(*state, context->attachNode);
    attachment.reply = BuildReply(*state, server, node, attachment.user, attachment.partition);
    attachment.signature = InstanceValue(*state, "signature", "SQL08020");
    // Pads or cuts to exactly 8 characters, so that ReportAttachment overwrites the whole of
    // sqlerrp.
    attachment.signature.resize(8, ' ');
    // Set only after every step that can fail, so a failed attach keeps the earlier attachment. A
    // successful one replaces it without a detach.
    context->attachment = attachment;
    result = attachment;
    report = true;
  });
  if (rc == 0 && report) ReportAttachment(pSqlca, result);
  return rc;
}

SQL_API_RC SQL_API_FN sqledtin_api(struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqledtin", [&] {
    Context* context = ApiContext();
    if (!context->attachment) Fail(SQLE_RC_NO_INSTANCE_ATTACHED, "     ");
    context->attachment.reset();
  });
}

SQL_API_RC SQL_API_FN sqlegins_api(_SQLOLDCHAR* pInstance, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlegins", [&] {
    ApiContext();
    if (!pInstance) Fail(-2032, "     ");
    std::string name = DefaultInstanceName();
    // The call has no length argument: the caller's buffer must hold the name and its terminator.
    std::memcpy(pInstance, name.data(), name.size());
    pInstance[name.size()] = '\0';
  });
}

SQL_API_RC SQL_API_FN sqlesetc_api(struct sqle_conn_setting* pConnectionSettings,
                                   unsigned short NumSettings, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlesetc", [&] {
    Context* context = ApiContext();
    if (NumSettings > 0 && !pConnectionSettings) Fail(-2032, "     ");
    // Settings take effect one by one, so those before a failing one stay set.
    for (unsigned short i = 0; i < NumSettings; ++i) {
      const sqle_conn_setting& setting = pConnectionSettings[i];
      // Checked before the type, so a value of 1000 gives -1469 even with an unknown type.
      if (setting.value > 999) Fail(-1469, "     ", std::to_string(setting.value));
      if (setting.type == SQL_CONNECT_NODE) {
        context->connectNode = setting.value;
      } else if (setting.type == SQL_ATTACH_NODE) {
        context->attachNode = setting.value;
      } else {
        Fail(-2032, "     ", std::to_string(setting.type));
      }
    }
  });
}

SQL_API_RC SQL_API_FN sqlfxdb(_SQLOLDCHAR* pDbAlias, unsigned short NumItems,
                              struct sqlfupd* pItemList, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlfxdb", [&] {
    ApiContext();
    if (!pDbAlias) Fail(-2032, "     ");
    std::string alias = RTrim(pDbAlias);
    auto location = ResolveAlias(alias);
    // The alias as given has precedence, then its upper-case form: "sales" can find SALES. The
    // error names it as given.
    if (!location) location = ResolveAlias(Upper(alias));
    if (!location) Fail(SQLE_RC_DB_NOT_FOUND, "42705", alias);
    // The values come from the instance that holds the database, whatever instance the context is
    // attached to.
    auto state = OpenState(location->server);
    ReadConfig(*state, "db_cfg", &location->dbname, NumItems, pItemList);
  });
}

SQL_API_RC SQL_API_FN sqlfxsys(unsigned short NumItems, struct sqlfupd* pItemList,
                               struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlfxsys", [&] {
    Context* context = ApiContext();
    auto state = OpenState(TargetInstance(context));
    ReadConfig(*state, "dbm_cfg", nullptr, NumItems, pItemList);
  });
}

SQL_API_RC SQL_API_FN db2GetSnapshotSize(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca) {
  return Guard(pSqlca, "db2gss", [&] {
    auto* parms = static_cast<db2GetSnapshotSizeData*>(pParmStruct);
    if (versionNumber < db2Version710 || !parms || !parms->poBufferSize) Fail(-2032, "     ");
    // The snapshot is built in full just to be measured. A later db2GetSnapshot builds its own,
    // which can differ if the state changed in between.
    SnapshotResult snapshot = TakeSnapshot(parms->piSqlmaData, parms->iNodeNumber);
    *parms->poBufferSize = static_cast<sqluint32>(snapshot.bytes.size());
  });
}

SQL_API_RC SQL_API_FN db2GetSnapshot(db2Uint32 versionNumber, void* pParmStruct,
                                     struct sqlca* pSqlca) {
  bool full = false;
  int rc = Guard(pSqlca, "db2gs", [&] {
    auto* parms = static_cast<db2GetSnapshotData*>(pParmStruct);
    // A buffer size of 0 is accepted: nothing is copied and the call ends with the buffer-full
    // warning.
    if (versionNumber < db2Version710 || !parms || !parms->poBuffer || parms->iBufferSize < 0) {
      Fail(-2032, "     ");
    }
    SnapshotResult snapshot = TakeSnapshot(parms->piSqlmaData, parms->iNodeNumber);
    size_t room = static_cast<size_t>(parms->iBufferSize);
    // With 300 bytes of data and room for 200, the first 200 are copied, full is set, and the
    // collected size below still says 300. The cut takes no account of element boundaries.
    size_t n = std::min(room, snapshot.bytes.size());
    std::memcpy(parms->poBuffer, snapshot.bytes.data(), n);
    full = n < snapshot.bytes.size();
    if (parms->poCollectedData) {
      std::memset(parms->poCollectedData, 0, sizeof *parms->poCollectedData);
      parms->poCollectedData->size = static_cast<sqluint32>(snapshot.bytes.size());
      parms->poCollectedData->db2 = snapshot.instances;
      parms->poCollectedData->databases = snapshot.databases;
      parms->poCollectedData->node_number = snapshot.partition;
    }
    if (parms->poOutputFormat) *parms->poOutputFormat = 0;
  });
  // Set after Guard because it is a warning: the data copied so far and the collected counts
  // remain valid for the caller.
  if (rc == 0 && full) SetSqlca(pSqlca, SQLM_RC_BUFFER_FULL, "01000", "", "db2gs");
  return rc == 0 && full ? SQLM_RC_BUFFER_FULL : rc;
}

}  // extern "C"
