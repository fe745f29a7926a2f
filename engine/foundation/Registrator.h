#ifndef QEV_FOUNDATION_REGISTRATOR_H
#define QEV_FOUNDATION_REGISTRATOR_H

#include <cstdio>

// The trace registry: the one diagnostic output channel of the engine. Text
// goes to the file named by REGISTRATOR_FILE (opened and closed around every
// call, created owner-only) and to an optional tie stream, each line of the
// file indented four blanks per nesting level.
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
  void SetTie(FILE* tie) { m_tie = tie; }
  bool IsWriting() const { return m_pszPath != nullptr; }
  // Whether the trace goes nowhere (neither a file nor a tie stream).
  bool IsSilent() const { return m_pszPath == nullptr && m_tie == nullptr; }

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
  int GetLevel() const { return m_nLevel; }
  void MakeALBuf();

 private:
  void WriteText(const char* text);

  bool m_bLineStart = true;
  char* m_pszPath = nullptr;
  char m_chaPrefix[MAX_INDENT + 1] = {};
  int m_nLevel = 0;
  FILE* m_file = nullptr;
  FILE* m_tie = nullptr;
};

// The process's one trace registry.
extern Registrator Reg;

#endif
