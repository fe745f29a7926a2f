// A backup vendor library that keeps its objects as files of a store
// directory. It serves archived log files to the log retrieval and backup
// images to readers and writers of backups.
//
// The store is the directory that the session's options name (the options
// text is the path) or, without options, the one the environment variable
// QEV_VENDOR_DIR names. Objects lie below it per database:
//   <store>/<dbname>/<filename>                       log files ("T" sessions)
//   <store>/<dbname>/<alias>.<type>.<instance>.NODEnnnn.<timestamp>.<seq>
//                                                     backup images ("R", "B")
// Every name taken from the session must be a plain file name, so an object
// never lies outside the store.
//
// Reading answers SQLUV_OK while data remains after the call,
// SQLUV_ENDOFMEDIA when the call delivers the object's last bytes and
// SQLUV_ENDOFMEDIA_NO_DATA when nothing is left. For tests, the variable
// QEV_VENDOR_GET_CODES (taken when a session starts) lists the codes that
// the session's successive reads answer instead, separated by commas: 0, 21
// and 23 deliver data as usual, 22 delivers nothing, any other code is an
// error that delivers nothing. Reads beyond the list answer as usual.
//
// Writing goes to a temporary file beside the object; ending the session
// with SQLUV_COMMIT renames it into place, SQLUV_ABORT removes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "sqluvend.h"

namespace {

[[maybe_unused]] constexpr db2Uint32 kApiVersion = 1;

struct Session {
  bool writing = false;
  int fd = -1;
  std::string path;      // the object
  std::string tempPath;  // while writing
  std::vector<int> codes;
  size_t calls = 0;
};

// The sessions started and not ended; a handle not among them is refused.
// Sessions a caller never ends are freed when the library is unloaded.
struct Sessions {
  std::set<Session*> live;
  ~Sessions() {
    for (Session* s : live) {
      if (s->fd >= 0) close(s->fd);
      if (s->writing) unlink(s->tempPath.c_str());
      delete s;
    }
  }
} g_sessions;

Session* Live(void* handle) {
  Session* s = static_cast<Session*>(handle);
  return g_sessions.live.count(s) != 0 ? s : nullptr;
}

Vendor_info g_info = {const_cast<char*>("QEV file store"), const_cast<char*>("1"), const_cast<char*>("0"),
                      const_cast<char*>("0"), nullptr, 0, 1, nullptr};

int Answer(Return_code* rc, int code, const char* text) {
  if (rc != nullptr) {
    std::memset(rc, 0, sizeof *rc);
    rc->return_code = code;
    std::snprintf(rc->description, sizeof rc->description, "%s", text);
  }
  return code;
}

std::string Text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string StoreOf(const Init_input* in) {
  if (in->options != nullptr && in->size_options > 0) {
    const char* p = static_cast<const char*>(in->options);
    return std::string(p, strnlen(p, in->size_options));
  }
  return Text(std::getenv("QEV_VENDOR_DIR"));
}

// The object a session names, or "" when a name is missing or not plain.
std::string ObjectOf(const DB2_info* info, const std::string& store) {
  std::string action = Text(info->action);
  std::string db = Text(info->dbname);
  if (store.empty() || !PlainName(db)) return std::string();
  std::string name;
  if (action == "T") {
    name = Text(info->filename);
  } else {
    int seq = std::atoi(Text(info->sequence).c_str());
    char node[16];
    std::snprintf(node, sizeof node, "NODE%04d", static_cast<int>(info->nodeNum));
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%03d", seq);
    for (const std::string& part : {Text(info->alias), Text(info->type), Text(info->db2instance), Text(info->timestamp)})
      if (part.empty()) return std::string();
    name = Text(info->alias) + "." + Text(info->type) + "." + Text(info->db2instance) + "." + node + "." +
           Text(info->timestamp) + "." + sequence;
  }
  if (!PlainName(name)) return std::string();
  return store + "/" + db + "/" + name;
}

std::vector<int> PlannedCodes() {
  std::vector<int> codes;
  const char* list = std::getenv("QEV_VENDOR_GET_CODES");
  if (list == nullptr) return codes;
  const char* p = list;
  while (*p != '\0') {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) break;
    codes.push_back(static_cast<int>(v));
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return codes;
}

[[maybe_unused]] bool ReadFully(int fd, char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return true;
}

[[maybe_unused]] bool AtEnd(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  off_t at = lseek(fd, 0, SEEK_CUR);
  return at < 0 || at >= st.st_size;
}

}  // namespace

extern "C" {

#ifndef QEV_VENDOR_WITHOUT_QUERY
void db2VendorQueryApiVersion(db2Uint32* pVersion) {
  if (pVersion != nullptr) *pVersion = kApiVersion;
}
#endif

int sqluvint(Init_input* in, Init_output* out, Return_code* rc) {
  if (in == nullptr || out == nullptr || in->DB2_session == nullptr) return Answer(rc, SQLUV_INIT_FAILED, "no session");
  std::memset(out, 0, sizeof *out);
  const DB2_info* info = in->DB2_session;
  std::string action = Text(info->action);
  if (action != "T" && action != "R" && action != "B") return Answer(rc, SQLUV_INV_ACTION, "unknown action");
  if (info->max_bytes_per_txn <= 0) return Answer(rc, SQLUV_BUFF_SIZE, "no transfer size");
  std::string path = ObjectOf(info, StoreOf(in));
  if (path.empty()) return Answer(rc, SQLUV_INV_OPTIONS, "no store or no plain name");

  Session* s = new (std::nothrow) Session;
  if (s == nullptr) return Answer(rc, SQLUV_INIT_FAILED, "no memory");
  s->path = path;
  s->codes = PlannedCodes();
  if (action == "B") {
    s->writing = true;
    std::string dir = path.substr(0, path.rfind('/'));
    mkdir(dir.c_str(), 0770);
    std::string temp = path + ".XXXXXX";
    s->fd = mkstemp(temp.data());
    s->tempPath = temp;
  } else {
    s->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s->fd < 0) {
      int e = errno;
      delete s;
      return Answer(rc, e == ENOENT ? SQLUV_OBJ_NOT_FOUND : SQLUV_DEV_ERROR, "object not opened");
    }
  }
  if (s->fd < 0) {
    delete s;
    return Answer(rc, SQLUV_DEV_ERROR, "object not created");
  }
  g_sessions.live.insert(s);
  out->vendor_session = &g_info;
  out->pVendorCB = s;
  return Answer(rc, SQLUV_OK, "session started");
}

#ifndef QEV_VENDOR_WITHOUT_GET
int sqluvget(void* pVendorCB, Data* data, Return_code* rc) {
  Session* s = Live(pVendorCB);
  if (s == nullptr || data == nullptr) return Answer(rc, SQLUV_INV_DEV_HANDLE, "no session");
  data->actual_buff_size = 0;
  if (s->writing) return Answer(rc, SQLUV_INV_ACTION, "session writes");
  if (data->buff_size < 0 || (data->buff_size > 0 && data->dataptr == nullptr))
    return Answer(rc, SQLUV_BUFF_SIZE, "no buffer");
  size_t call = s->calls++;
  bool planned = call < s->codes.size();
  int code = planned ? s->codes[call] : SQLUV_OK;
  if (planned && code != SQLUV_OK && code != SQLUV_MORE_DATA && code != SQLUV_ENDOFMEDIA)
    return Answer(rc, code, code == SQLUV_ENDOFMEDIA_NO_DATA ? "end of object" : "planned failure");
  size_t got = 0;
  if (!ReadFully(s->fd, static_cast<char*>(data->dataptr), static_cast<size_t>(data->buff_size), got))
    return Answer(rc, SQLUV_DEV_ERROR, "read error");
  data->actual_buff_size = static_cast<sqlint32>(got);
  if (planned) return Answer(rc, code, "planned answer");
  if (got == 0) return Answer(rc, SQLUV_ENDOFMEDIA_NO_DATA, "end of object");
  if (AtEnd(s->fd)) return Answer(rc, SQLUV_ENDOFMEDIA, "last data of object");
  return Answer(rc, SQLUV_OK, "data");
}
#endif

int sqluvput(void* pVendorCB, Data* data, Return_code* rc) {
  Session* s = Live(pVendorCB);
  if (s == nullptr || data == nullptr) return Answer(rc, SQLUV_INV_DEV_HANDLE, "no session");
  data->actual_buff_size = 0;
  if (!s->writing) return Answer(rc, SQLUV_INV_ACTION, "session reads");
  if (data->buff_size < 0 || (data->buff_size > 0 && data->dataptr == nullptr))
    return Answer(rc, SQLUV_BUFF_SIZE, "no buffer");
  const char* p = static_cast<const char*>(data->dataptr);
  size_t left = static_cast<size_t>(data->buff_size);
  while (left > 0) {
    ssize_t w = write(s->fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Answer(rc, SQLUV_DEV_ERROR, "write error");
    }
    p += w;
    left -= static_cast<size_t>(w);
    data->actual_buff_size += static_cast<sqlint32>(w);
  }
  return Answer(rc, SQLUV_OK, "data written");
}

#ifndef QEV_VENDOR_WITHOUT_END
int sqluvend(sqlint32 action, void* pVendorCB, Init_output* out, Return_code* rc) {
  Session* s = Live(pVendorCB);
  if (s == nullptr) return Answer(rc, SQLUV_INV_DEV_HANDLE, "no session");
  if (action != SQLUV_COMMIT && action != SQLUV_ABORT) return Answer(rc, SQLUV_INV_ACTION, "unknown end action");
  int code = SQLUV_OK;
  if (s->writing) {
    bool ok = fsync(s->fd) == 0;
    ok = close(s->fd) == 0 && ok;
    if (action == SQLUV_COMMIT && ok && rename(s->tempPath.c_str(), s->path.c_str()) == 0) {
      code = SQLUV_OK;
    } else {
      unlink(s->tempPath.c_str());
      code = action == SQLUV_COMMIT ? SQLUV_COMMIT_FAILED : SQLUV_OK;
    }
  } else {
    close(s->fd);
  }
  g_sessions.live.erase(s);
  delete s;
  if (out != nullptr) out->pVendorCB = nullptr;
  return Answer(rc, code, code == SQLUV_OK ? "session ended" : "object not kept");
}
#endif

int sqluvdel(Init_input* in, Init_output* out, Return_code* rc) {
  (void)out;
  if (in == nullptr || in->DB2_session == nullptr) return Answer(rc, SQLUV_INIT_FAILED, "no session");
  std::string path = ObjectOf(in->DB2_session, StoreOf(in));
  if (path.empty()) return Answer(rc, SQLUV_INV_OPTIONS, "no store or no plain name");
  if (unlink(path.c_str()) != 0) return Answer(rc, errno == ENOENT ? SQLUV_OBJ_NOT_FOUND : SQLUV_DEV_ERROR, "not deleted");
  return Answer(rc, SQLUV_OK, "object deleted");
}

}  // extern "C"
