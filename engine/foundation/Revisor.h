#ifndef QEV_FOUNDATION_REVISOR_H
#define QEV_FOUNDATION_REVISOR_H

// Collects one identification line per source unit at load time, so that the
// trace can begin with the list of units that make up the running program.
class Revisor {
 public:
  enum { MAX_REVLIST_SIZE = 8192 };

  Revisor() {}
  explicit Revisor(const char* line);

  const char* GetText() const;

  // Empties the list; for tests only.
  static void ResetForTest();

 private:
  static char m_chaRevText[MAX_REVLIST_SIZE];
  static bool c_overflow;
};

extern Revisor Rev;

#ifndef QEV_BUILD_REVISION
#define QEV_BUILD_REVISION "0"
#endif

// Registers the unit's identification line: "$Id: <file>,v <revision> $".
#define QEV_REVISION(name) \
  static Revisor s_revisor_##name("$Id: " __FILE_NAME__ ",v " QEV_BUILD_REVISION " $")

#endif
