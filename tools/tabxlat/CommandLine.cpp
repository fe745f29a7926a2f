/*
 * Parses a tool's arguments against its options string and gives the tools their prompt, text and
 * path helpers. SetCmdLine drives the parse: ParseParam checks arguments through HasPrefix and
 * FindOption, stores options in m_params under a running ordinal and notes password positions in
 * m_maskedArgs, and JoinCmdLine then builds the text for the trace. The prefix and the options
 * string must be set first, as the constructor does. Callers walk the ordinals from 0 to GetSize()
 * - 1.
 */
#include "tabxlat/CommandLine.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include <unicode/ustream.h>

#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/QEVApplication.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"

QEV_REVISION(CommandLine);

const char* const szNotParam = "";
const char* const CommandLine::c_szPasswordOption = "p";
const char* const CommandLine::c_szMask = "********";

namespace {

bool IsMarker(char c) { return c == ':' || c == '?' || c == '+'; }

}  // namespace

CommandLine::CommandLine() = default;

CommandLine::CommandLine(int argc, const char* const* argv, const char* options, const char* prefix) {
  SetPrefixKey(prefix);
  SetOptions(options);
  SetCmdLine(argc, argv);
}

CommandLine::~CommandLine() = default;

void CommandLine::Dump(Registrator& reg) const {
  reg.WriteStr("CommandLine::Dump");
  reg.Write("CommandLine: \"%s\"\n", m_strCmdLine.c_str());
}

void CommandLine::SetPrefixKey(const char* prefix) { m_strPrefixKey = prefix ? prefix : ""; }

void CommandLine::SetOptions(const char* options) { m_strOptions = options ? options : ""; }

void CommandLine::SetCmdLine(int argc, const char* const* argv) {
  m_strFileName = argc > 0 && argv[0] ? argv[0] : "";
  m_maskedArgs.clear();
  try {
    ParseParam(argc, argv);
  } catch (...) {
    JoinCmdLine(argc, argv);
    throw;
  }
  JoinCmdLine(argc, argv);
}

void CommandLine::JoinCmdLine(int argc, const char* const* argv) {
  m_strCmdLine = m_strFileName;
  for (int i = 1; i < argc; ++i) {
    m_strCmdLine += ' ';
    m_strCmdLine += m_maskedArgs.count(i) ? c_szMask : argv[i];
  }
}

bool CommandLine::HasPrefix(const char* argument) const {
  // An empty prefix compares zero characters and so matches every argument, which leaves none that
  // could be a value.
  return std::strncmp(argument, m_strPrefixKey.c_str(), m_strPrefixKey.size()) == 0;
}

bool CommandLine::FindOption(char letter, char& marker) const {
  const std::string& o = m_strOptions;
  for (size_t i = 0; i < o.size(); ++i) {
    // A marker belongs to the letter before it and is stepped over below. In "p?Pq:" the letter q
    // yields ':', P yields '\0', and an argument "-?" finds no option.
    const char next = i + 1 < o.size() && IsMarker(o[i + 1]) ? o[i + 1] : '\0';
    if (o[i] == letter) {
      marker = next;
      return true;
    }
    if (next != '\0') ++i;
  }
  return false;
}

void CommandLine::ParseParam(int argc, const char* const* argv) {
  BoundLogger bl("CommandLine::ParseParam", "%p(argc=%d)", static_cast<void*>(this), argc);
  // Numbering goes on from the options already stored, so a second parse on the same object
  // appends: after three options the next ordinal is 3.
  int ordinal = GetSize();
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!HasPrefix(argument)) throw Exception("QEV0192E", argument);
    const std::string rest = argument + m_strPrefixKey.size();
    // Exactly one letter may follow the prefix: "-dSAMPLE" is refused with "dSAMPLE" in the
    // message, a lone "-" with "-" itself.
    if (rest.size() != 1) throw Exception("QEV0192E", rest.empty() ? argument : rest.c_str());
    char marker = '\0';
    if (!FindOption(rest[0], marker)) throw Exception("QEV0192E", rest.c_str());

    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    // An argument that starts with the prefix is not taken as a value. With "-p -d SAMPLE" the
    // password is asked for and -d is parsed as the next option.
    const bool nextIsValue = next != nullptr && !HasPrefix(next);
    std::string value = szNotParam;
    switch (marker) {
      case ':':
        if (next == nullptr) throw Exception("QEV0192E", rest.c_str());
        if (!nextIsValue) throw Exception("QEV0192E", next);
        value = next;
        break;
      case '?':
        if (nextIsValue)
          value = next;
        else
          GetConsoleParam(rest, value);
        break;
      case '+':
        if (nextIsValue) value = next;
        break;
      default:
        if (nextIsValue) throw Exception("QEV0192E", next);
        break;
    }
    if (marker != '\0' && nextIsValue) {
      // Steps over the value so that the loop does not parse it as an option. In "mlogmgr -d
      // SAMPLE -p abc" the -p is argument 3, i becomes 4, and position 4 is masked. A password
      // typed at the prompt is not in argv and needs no mask.
      ++i;
      if (rest == c_szPasswordOption) m_maskedArgs.insert(i);
    }
    m_params.emplace(Skey(rest, ordinal++), value);
  }

  std::string program = m_strFileName;
  bool found = false;
  try {
    // The program path is not needed for the options: a lookup that fails or throws leaves path
    // and directory empty, and the parse still succeeds.
    found = FindProgram(program);
  } catch (const Exception&) {
  }
  m_strProgPath = found ? program : "";
  const size_t slash = m_strProgPath.rfind('/');
  m_strBaseDir = slash == std::string::npos ? "" : m_strProgPath.substr(0, slash + 1);
}

const char* CommandLine::GetKey(int i) const {
  // Comparing a key numbered -1 throws, so negative numbers are answered before the lookup. The
  // name in the probe key does not matter, since only ordinals are compared.
  if (i < 0) return nullptr;
  auto it = m_params.find(Skey(szInitString, i));
  return it == m_params.end() ? nullptr : it->first.m_strName.c_str();
}

const char* CommandLine::GetParam(int i) const {
  if (i < 0) return nullptr;
  auto it = m_params.find(Skey(szInitString, i));
  return it == m_params.end() ? nullptr : it->second.c_str();
}

const char* CommandLine::GetParam(const char* letter) const {
  if (letter == nullptr) return nullptr;
  for (const auto& [key, value] : m_params)
    if (key.m_strName == letter) return value.c_str();
  return nullptr;
}

bool CommandLine::IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool CommandLine::FindProgram(std::string& name) {
  if (name.size() > c_nMaxPath) throw Exception("QEV0193E", name.c_str());
  std::string taken;
  // The result is kept in taken, and name is replaced only after realpath has succeeded, so a
  // failed lookup leaves the caller's text unchanged.
  if (name.find('/') != std::string::npos) {
    if (!IsExecutable(name)) return false;
    taken = name;
  } else {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    for (const char* entry = path; *entry;) {
      const char* colon = std::strchr(entry, ':');
      std::string dir = colon ? std::string(entry, colon) : std::string(entry);
      // With PATH "/a::/b" the candidates come from "/a", "." and "/b" in turn.
      if (dir.empty()) dir.assign(1, '.');
      const std::string candidate = dir + "/" + name;
      if (candidate.size() > c_nMaxPath) throw Exception("QEV0193E", name.c_str());
      if (IsExecutable(candidate)) {
        taken = candidate;
        break;
      }
      if (colon == nullptr) break;
      entry = colon + 1;
    }
    if (taken.empty()) return false;
  }
  char real[PATH_MAX];
  if (realpath(taken.c_str(), real) == nullptr) return false;
  name = real;
  return true;
}

char* CommandLine::FindProgram(const char* name) {
  if (name == nullptr) return nullptr;
  try {
    std::string path = name;
    if (!FindProgram(path)) return nullptr;
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
  } catch (const Exception&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    // One write may take only part of the text. Failures other than an interruption end the output
    // quietly, and the caller carries on.
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string get_password(const char* prompt) {
  // The terminal itself, so that a redirected standard input or output does
  // not receive the prompt or supply the answer.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = tty >= 0 ? tty : STDIN_FILENO;
  const int out = tty >= 0 ? tty : STDERR_FILENO;

  struct termios saved;
  bool echoOff = false;
  // tcgetattr fails when the input is no terminal, for example a pipe; the line is then read with
  // no echo to switch off or restore.
  if (tcgetattr(in, &saved) == 0 && (saved.c_lflag & ECHO)) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off. echoOff is true only when the
    // change succeeded, so the restore below undoes nothing else.
    echoOff = tcsetattr(in, TCSAFLUSH, &quiet) == 0;
  }
  if (prompt) WriteAll(out, prompt, std::strlen(prompt));

  // Read unbuffered, one byte at a time, so nothing beyond the line is taken
  // from the input.
  std::string answer;
  for (;;) {
    char c;
    const ssize_t n = read(in, &c, 1);
    // An interrupted read is repeated unless an exit signal came in. In that case the loop ends,
    // so that the code below still restores the echo.
    if (n < 0 && errno == EINTR && !g_bExitSignalReceived) continue;
    if (n <= 0 || c == '\n') break;
    answer += c;
  }
  WriteAll(out, "\n", 1);
  if (echoOff) tcsetattr(in, TCSANOW, &saved);
  if (tty >= 0) close(tty);
  return answer;
}

void GetConsoleParam(const std::string& name, std::string& value) {
  const std::string prompt = std::string(name == CommandLine::c_szPasswordOption ? "password" : "What") + ": ";
  value = get_password(prompt.c_str());
}

void PrintResourceText(std::ostream& out, const char* key) {
  icu::UnicodeString text;
  QEVApplication::GetInstance()->GetResourceString(key, text);
  out << text;
  out.flush();
}

const char* PathOption(char letter, const char* value) {
  if (value == nullptr || *value == '\0') {
    ExceptionArgs e("QEV0853E");
    e.AddParm(std::string(1, letter));
    throw e;
  }
  return value;
}

void WipeText(std::string& text) {
  // Writing through a volatile pointer keeps the compiler from dropping the writes as dead stores.
  // The text keeps its length.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
}
