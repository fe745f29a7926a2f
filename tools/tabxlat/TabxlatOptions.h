#ifndef QEV_TABXLAT_TABXLATOPTIONS_H
#define QEV_TABXLAT_TABXLATOPTIONS_H

#include <string>
#include <vector>

class CommandLine;
class DB2ObjTranslator;

// The options of tabxlat: applied to the object translator in command-line
// order, what the program itself needs (the connection), and the checks of
// their combinations.
class TabxlatOptions {
 public:
  enum EAction { RUN, HELP, VERSION };

  // The options string of the program.
  static const char* const c_szOptions;
  // The translation library's file in the directory given with -L.
  static const char* const c_szLibraryName;

  TabxlatOptions() = default;
  // Overwrites the password before the memory is given back.
  ~TabxlatOptions();
  TabxlatOptions(const TabxlatOptions&) = delete;
  TabxlatOptions& operator=(const TabxlatOptions&) = delete;

  // Applies each option in order; -h and -v end the walk. A value refused
  // by a setter leaves as the setter's exception.
  EAction Apply(const CommandLine& cmd, DB2ObjTranslator& translator);
  // The checks of the combinations, in their order; a usage error is thrown
  // as ExceptionArgs with its key.
  void Check() const;

  bool IsExtract() const { return m_bExtract; }
  const char* GetDatabase() const { return m_bDatabase ? m_strDatabase.c_str() : nullptr; }
  const char* GetUser() const { return m_bUser ? m_strUser.c_str() : nullptr; }
  const char* GetPassword() const { return m_bPassword ? m_strPassword.c_str() : nullptr; }
  const char* GetSourceNode() const { return m_bSourceNode ? m_strSourceNode.c_str() : nullptr; }

 private:
  bool m_bDatabase = false, m_bUser = false, m_bPassword = false, m_bSourceNode = false;
  std::string m_strDatabase, m_strUser, m_strPassword, m_strSourceNode;
  std::vector<std::string> m_vBackupPaths;
  bool m_bExtract = false;     // -e
  bool m_bTime = false;        // -b
  bool m_bOutput = false;      // -f
  bool m_bFID = false;         // -F
  bool m_bTID = false;         // -T
  bool m_bTable = false;       // -n
  bool m_bOwner = false;       // -o
  bool m_bTarget = false;      // -r
  bool m_bTargetNode = false;  // -N
  bool m_bMap = false;         // -X
};

#endif
