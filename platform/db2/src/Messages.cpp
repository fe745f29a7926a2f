// Message texts: deterministic, the SQLCODE in "SQLnnnnN" form and a short
// text. An instance's state can override the text of a code (and the result
// the call gives for it).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Standin.h"
#include "sql.h"

namespace db2standin {
namespace {

// The map is built at the first call and shared from then on. A code that is not in it gets a
// general sentence in MessageText.
const std::map<int, const char*>& Texts() {
  static const std::map<int, const char*> texts = {
      {-104, "An unexpected token was found in the statement."},
      {-204, "An undefined name was used."},
      {-206, "A column name is not valid in the context where it is used."},
      {-802, "Arithmetic overflow or another arithmetic exception occurred."},
      {-803, "A duplicate value was given for a unique key."},
      {-901, "The SQL statement failed because of a system error."},
      {-911, "The transaction was rolled back because of a deadlock or timeout."},
      {-1007, "The directory scan handle is not valid."},
      {-1013, "The database alias name or database name could not be found."},
      {-1031, "The database directory cannot be found on the indicated file system."},
      {-1036, "An I/O error occurred while accessing the database."},
      {-1097, "The node name was not found in the node directory."},
      {-1390, "The environment variable DB2INSTANCE is not defined or is invalid."},
      {-1427, "An instance attachment does not exist."},
      {-1441, "A context parameter is not valid."},
      {-1442, "The context is not in use by the current thread."},
      {-1443, "The thread is already attached to a context."},
      {-1444, "The context is in use by another thread."},
      {-1445, "The thread does not have a context that it can use."},
      {-1469, "The partition is not defined for this instance."},
      {-2032, "A parameter of the call is not valid."},
      {-2657, "A log file that the log read needs is not in the database log path."},
      {-5130, "The configuration parameter token is not valid."},
      {-30081, "A communication error was detected with the remote host."},
      {1014, "There are no more entries in the directory scan."},
      {1057, "The system database directory is empty."},
      {1606, "The monitor output buffer is full."},
  };
  return texts;
}

// The first message token (the tokens are separated by 0xFF).
std::string FirstToken(const std::string& tokens) {
  // Without a separator find gives npos, and substr then returns the whole text.
  size_t end = tokens.find('\xFF');
  return tokens.substr(0, end);
}

// The result is what sqlaintp_api returns in place of the message length, so it need not match the
// text.
struct Override {
  int result;
  std::string text;
};

// A text that the instance's state gives for the code, when there is an
// instance and it has one.
std::optional<Override> FindOverride(int sqlcode) {
  // DB2INSTANCE only has to be set; the path of the state file comes from HOME.
  const char* instance = std::getenv("DB2INSTANCE");
  const char* home = std::getenv("HOME");
  if (!instance || !home) return std::nullopt;
  // A state that cannot be opened or queried counts as having no override. Asking for the text of
  // one error must not fail with another.
  try {
    Db state(StatePath(home), Db::Mode::ReadOnly);
    Stmt stmt(state.Handle(), "SELECT result, text FROM messages WHERE sqlcode = ?");
    stmt.Bind(1, static_cast<std::int64_t>(sqlcode));
    if (!stmt.Step()) return std::nullopt;
    return Override{static_cast<int>(stmt.Int(0)), stmt.Text(1)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Puts the message together from the code, the text, the first token and the SQLSTATE. For -204,
// "42704" and the token T1 it gives "SQL0204N  An undefined name was used. (T1)  SQLSTATE=42704".
std::string MessageText(int sqlcode, const std::string& sqlstate, const std::string& tokens) {
  const auto& texts = Texts();
  auto it = texts.find(sqlcode);
  std::string text;
  if (it != texts.end()) {
    text = it->second;
  } else {
    text = sqlcode < 0 ? "The call failed." : "The call completed with a warning.";
  }
  std::string token = FirstToken(tokens);
  if (!token.empty()) text += " (" + token + ")";
  char head[32];
  // The sign becomes the letter, N for an error and W for a warning. Four digits are a minimum:
  // 1057 gives "SQL1057W" and -30081 gives "SQL30081N".
  std::snprintf(head, sizeof head, "SQL%04d%c  ", sqlcode < 0 ? -sqlcode : sqlcode,
                sqlcode < 0 ? 'N' : 'W');
  std::string message = head + text;
  std::string state = RTrim(sqlstate);
  // A blank state and the success state "00000" tell the reader nothing and are left out.
  if (!state.empty() && state != "00000") message += "  SQLSTATE=" + state;
  return message;
}

}  // namespace db2standin

using namespace db2standin;

extern "C" SQL_API_RC SQL_API_FN sqlaintp_api(char* pBuffer, short BufferSize, short LineWidth,
                                              const char* pMsgFileName, struct sqlca* pSqlca) {
  (void)pMsgFileName;
  // The sqlcabc field must hold the size of the structure before other fields are used; an area
  // that was never set up is turned away here. BufferSize must be at least 1 for the terminator.
  if (!pBuffer || BufferSize <= 0 || !pSqlca || pSqlca->sqlcabc != sizeof(struct sqlca)) {
    return SQLA_ERR_BADCA;
  }
  // The width is only checked: the message stays on one line whatever the value.
  if (LineWidth < 0) return SQLA_ERR_BADLL;
  if (pSqlca->sqlcode == 0) return SQLA_ERR_NOCOD;

  std::string message;
  int result;
  // An override replaces the whole message, so the tokens and the SQLSTATE of the SQLCA do not
  // appear in it.
  if (auto custom = FindOverride(pSqlca->sqlcode)) {
    message = custom->text;
    result = custom->result;
  } else {
    // The length comes from the caller's SQLCA, so it is held within the field: a negative one
    // counts as 0 and one that is too large as the size of sqlerrmc.
    size_t tokenLength = static_cast<size_t>(std::max<short>(0, pSqlca->sqlerrml));
    tokenLength = std::min(tokenLength, sizeof pSqlca->sqlerrmc);
    // The state is 5 characters without a terminator, so its length is given.
    message = MessageText(pSqlca->sqlcode, std::string(pSqlca->sqlstate, 5),
                          std::string(pSqlca->sqlerrmc, tokenLength));
    result = static_cast<int>(message.size());
  }
  // The text is cut to the buffer; the result still tells its full length.
  size_t n = std::min(message.size(), static_cast<size_t>(BufferSize) - 1);
  // With a BufferSize of 1 nothing is copied and only the terminator is stored. A 60-character
  // message in a buffer of 20 leaves 19 characters, and the call returns 60 unless an override set
  // the result.
  std::memcpy(pBuffer, message.data(), n);
  pBuffer[n] = '\0';
  return result;
}
