#ifndef QEV_FOUNDATION_REGISTRATOR_H
#define QEV_FOUNDATION_REGISTRATOR_H

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The trace registry: the one diagnostic output channel of the engine. Text
// goes to the file named by REGISTRATOR_FILE (opened and closed around every
// call, created owner-only) and to an optional tie stream, each line of the
// file indented four blanks per nesting level.
// Safe from several threads: every call writes under one lock, and each
// thread's line goes to the file whole when the thread ends it (a text
// written in pieces waits for its newline), so the lines of several threads
// never mix (a line longer than a text buffer goes in parts). The nesting
// level is one for all threads.
class Registrator {
 public:
  enum { BUFFER_SIZE = 32768, MAX_INDENT = 64 };

  Registrator();
  Registrator(const char* name, FILE* tie);
  virtual ~Registrator();

  Registrator(const Registrator&) = delete;
  Registrator& operator=(const Registrator&) = delete;

  // name: null = no trace file; "" = REGISTRATOR_FILE (unset or "NULL": none);
  // any other text is the path itself.
  void WriteTo(const char* name, FILE* tie);
  void SetTie(FILE* tie);
  bool IsWriting() const { return m_bWriting.load(std::memory_order_relaxed); }
  // Whether the trace goes nowhere (neither a file nor a tie stream).
  bool IsSilent() const { return !m_bWriting.load(std::memory_order_relaxed) && !m_bTied.load(std::memory_order_relaxed); }

  bool OpenFile();
  void CloseFile();
  void Clear(bool withRevisions);

  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteStr(const char* text);
  void WriteDump(const void* data, int length, int start);
  void WriteDateTime();

  void NextLevel();
  void PrevLevel();
  void Level0();
  void SetLevel(int level);
  int GetLevel() const;
  void MakeALBuf();

 private:
  // The operations above with the lock held.
  bool OpenLocked();
  void CloseLocked();
  void WriteLocked(const char* text);
  void MakeALBufLocked();
  // Writes the calling thread's open line, ended with a newline.
  void EndLine();
  void WriteText(const char* text);

  mutable std::mutex m_mutex;
  std::atomic<bool> m_bWriting{false};
  std::atomic<bool> m_bTied{false};
  // The lines the threads have begun and not ended, each with the prefix of
  // the level it began at; a thread without one is at the start of a line.
  std::map<std::thread::id, std::string> m_openLines;

  char* m_pszPath = nullptr;
  char m_chaPrefix[MAX_INDENT + 1] = {};
  int m_nLevel = 0;
  FILE* m_file = nullptr;
  FILE* m_tie = nullptr;
};

// The process's one trace registry.
extern Registrator Reg;

#endif
