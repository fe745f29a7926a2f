/*
 * Sends formatted text to the trace file, the tie stream or both. Write() formats into the calling
 * thread's buffer without the lock, then takes it, and WriteLocked() opens the file, lets
 * WriteText() split the text into lines and closes the file again. The mutex is not recursive, so
 * a method holding it may call just the Locked ones, EndLine() and WriteText(), which expect it
 * held. Text without a newline waits in m_openLines under its thread's id, and a level change ends
 * the calling thread's waiting line before the prefix changes.
 */
#include "foundation/Registrator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/BLConfig.h"
#include "foundation/Revisor.h"

// The trace registry and the method selection are built at load, in this
// order, before any other unit's code runs through them.
Registrator Reg("", nullptr);
BLConfig BLConf(true, "BLCONF");

namespace {
// The text of one call, formatted before the lock is taken.
thread_local char t_buffer[Registrator::BUFFER_SIZE];
}  // namespace

QEV_REVISION(Registrator);

Registrator::Registrator() { MakeALBuf(); }

Registrator::Registrator(const char* name, FILE* tie) { WriteTo(name, tie); }

Registrator::~Registrator() { WriteTo(nullptr, nullptr); }

void Registrator::WriteTo(const char* name, FILE* tie) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseLocked();
  free(m_pszPath);
  m_pszPath = nullptr;
  if (name != nullptr) {
    if (*name == '\0') {
      const char* env = getenv("REGISTRATOR_FILE");
      if (env != nullptr && *env != '\0' && strcmp(env, "NULL") != 0) m_pszPath = strdup(env);
    } else {
      m_pszPath = strdup(name);
    }
  }
  m_tie = tie;
  // These two flags mirror the path and the tie so that IsSilent() can be asked without the lock.
  m_bWriting = m_pszPath != nullptr;
  m_bTied = m_tie != nullptr;
  m_nLevel = 0;
  MakeALBufLocked();
}

void Registrator::SetTie(FILE* tie) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tie = tie;
  m_bTied = m_tie != nullptr;
}

bool Registrator::OpenFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return OpenLocked();
}

bool Registrator::OpenLocked() {
  if (m_pszPath == nullptr) return false;
  if (m_file != nullptr) return true;
  // The trace may hold database contents: only the owner may read it.
  int fd = open(m_pszPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    m_file = fdopen(fd, "a");
    if (m_file == nullptr) close(fd);
  }
  if (m_file == nullptr && m_tie != nullptr) {
    int err = errno;
    fprintf(m_tie, "registration list could not open. errno=%d: %s\n", err, strerror(err));
  }
  return m_file != nullptr;
}

void Registrator::CloseFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseLocked();
}

void Registrator::CloseLocked() {
  if (m_file != nullptr) {
    fclose(m_file);
    m_file = nullptr;
  }
}

// Works on the file alone: when none can be opened, the revision list does not go to the tie
// either.
void Registrator::Clear(bool withRevisions) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!OpenLocked()) return;
  fflush(m_file);
  if (ftruncate(fileno(m_file), 0) != 0) {
    // A trace that cannot be emptied is appended to instead.
  }
  rewind(m_file);
  // Lines begun before the clearing are dropped for all threads, or their early parts would turn
  // up in the emptied trace.
  m_openLines.clear();
  if (withRevisions) {
    snprintf(t_buffer, sizeof t_buffer,
             "Revision list:\n%s-------------------------------------------------------------\n", Rev.GetText());
    WriteLocked(t_buffer);
  }
  CloseLocked();
  m_openLines.clear();
}

void Registrator::Write(const char* format, ...) {
  if (IsSilent()) return;
  va_list args;
  va_start(args, format);
  // Longer texts are cut at the buffer's size.
  vsnprintf(t_buffer, sizeof t_buffer, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_mutex);
  WriteLocked(t_buffer);
}

void Registrator::WriteLocked(const char* text) {
  if (!OpenLocked() && m_tie == nullptr) return;
  WriteText(text);
  // Closing flushes the stream, so the text has left the process's buffers even if the program
  // dies right after.
  CloseLocked();
}

void Registrator::EndLine() {
  auto open = m_openLines.find(std::this_thread::get_id());
  if (open == m_openLines.end()) return;
  open->second += '\n';
  if (m_file != nullptr) fwrite(open->second.data(), 1, open->second.size(), m_file);
  if (m_tie != nullptr) fputc('\n', m_tie);
  m_openLines.erase(open);
}

// For "a\nb" the line "a" goes out at once behind the prefix and "b" waits; a later "c\n" from the
// same thread completes it as "bc". The tie takes each piece immediately and without a prefix.
void Registrator::WriteText(const char* text) {
  const std::thread::id self = std::this_thread::get_id();
  const char* p = text;
  for (;;) {
    const char* nl = strchr(p, '\n');
    size_t len = nl ? size_t(nl - p) + 1 : strlen(p);
    if (m_file != nullptr) {
      auto open = m_openLines.find(self);
      if (nl == nullptr) {
        // The line stays open until this thread ends it; a long one goes
        // to the file as far as it is (a text cut at the buffer's size).
        if (open == m_openLines.end()) open = m_openLines.emplace(self, m_chaPrefix).first;
        open->second.append(p, len);
        if (open->second.size() >= BUFFER_SIZE - 1) {
          fwrite(open->second.data(), 1, open->second.size(), m_file);
          // The emptied entry stays in the map, so the rest of the line follows without a second
          // prefix.
          open->second.clear();
        }
      } else if (open != m_openLines.end()) {
        open->second.append(p, len);
        fwrite(open->second.data(), 1, open->second.size(), m_file);
        m_openLines.erase(open);
      } else {
        fputs(m_chaPrefix, m_file);
        fwrite(p, 1, len, m_file);
      }
    }
    if (m_tie != nullptr) fwrite(p, 1, len, m_tie);
    if (nl == nullptr) return;
    p = nl + 1;
    // A text that ends in a newline stops here; another round would open an empty line holding
    // just the prefix.
    if (*p == '\0') return;
  }
}

void Registrator::WriteStr(const char* text) { Write("%s\n", text ? text : ""); }

// Rows cover 16 positions and begin at multiples of 16. With start 20 and length 5, first is 16,
// end 25 and last 32: one row labelled 00000010, whose bytes stand at k = 4 to 8, with the other
// places blank.
void Registrator::WriteDump(const void* data, int length, int start) {
  if (IsSilent()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!OpenLocked() && m_tie == nullptr) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (length < 0 || bytes == nullptr) length = 0;
  static const char hex[] = "0123456789ABCDEF";
  long long first = (static_cast<long long>(start) / 16) * 16;
  // Division rounds toward zero, so a negative start needs one more step down: -5 gives 0 and then
  // -16.
  if (start < 0 && start % 16 != 0) first -= 16;
  long long end = static_cast<long long>(start) + length;
  long long last = ((end + 15) / 16) * 16;
  char line[77];
  for (long long pos = first; pos < last; pos += 16) {
    memset(line, ' ', 76);
    line[76] = '\0';
    char label[16];
    snprintf(label, sizeof label, "%08X", static_cast<unsigned>(pos));
    memcpy(line, label, 8);
    line[8] = ':';
    line[58] = '|';
    for (int k = 0; k < 16; ++k) {
      long long p = pos + k;
      if (p < start || p >= end) continue;
      unsigned char b = bytes[p - start];
      line[10 + 3 * k] = hex[b >> 4];
      line[11 + 3 * k] = hex[b & 15];
      line[60 + k] = (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
    }
    if (m_file != nullptr) fprintf(m_file, "%s%s\n", m_chaPrefix, line);
    if (m_tie != nullptr) fprintf(m_tie, "%s\n", line);
  }
  CloseLocked();
}

void Registrator::WriteDateTime() {
  time_t now = time(nullptr);
  char buf[64];
  const char* text = ctime_r(&now, buf);
  Write("%s\n", text ? text : "\n");
}

void Registrator::NextLevel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_nLevel;
  MakeALBufLocked();
}

void Registrator::PrevLevel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nLevel > 0) --m_nLevel;
  MakeALBufLocked();
}

void Registrator::Level0() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nLevel = 0;
  MakeALBufLocked();
}

void Registrator::SetLevel(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nLevel = level < 0 ? 0 : level;
  MakeALBufLocked();
}

int Registrator::GetLevel() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nLevel;
}

void Registrator::MakeALBuf() {
  std::lock_guard<std::mutex> lock(m_mutex);
  MakeALBufLocked();
}

// The test for an open line comes first, so that a level change with nothing waiting does not open
// the file.
void Registrator::MakeALBufLocked() {
  // The calling thread's open line is ended first.
  if (m_openLines.count(std::this_thread::get_id()) != 0 && (OpenLocked() || m_tie != nullptr)) {
    EndLine();
    CloseLocked();
  }
  int count = 4 * m_nLevel;
  if (count < 0) count = 0;
  // Just the indent is capped, not the level: level 20 asks for 80 blanks and gets 64, and the
  // indent shrinks again once the level is down to 15.
  if (count > MAX_INDENT) count = MAX_INDENT;
  memset(m_chaPrefix, ' ', count);
  m_chaPrefix[count] = '\0';
}
