/*
 * Declares a connection object that couples DB2 CLI handles and an application context with cached
 * facts about the instance, database and partitions. Most short getters only return those cached
 * fields, so they show the defaults until the methods that fetch the information have filled them.
 * Attachment to the instance and connection to the database are tracked by separate flags. A
 * static map, shared by all objects of the class, leads from a context pointer to its connection.
 */
#ifndef QEV_DB2ACCESS_DB2CLICONNECTION_H
#define QEV_DB2ACCESS_DB2CLICONNECTION_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <sqlca.h>
#include <sqlcli1.h>

#include "foundation/Object.h"

// Forward declarations are enough here because the class holds and returns these two types only as
// pointers.
class ConfigFile;
class UnicodeConverter;

// One connection to one DB2 database, named by its alias, with its own DB2
// application context, and what the system learns about the database from
// the directories, the instance attachment and the snapshot. The process
// must be in manual multi-context mode before the first one is created.
class DB2CLIConnection : public Object {
 public:
  DB2CLIConnection(const char* alias, const char* user, const char* password);
  ~DB2CLIConnection() override;
  // Copying is disabled because a memberwise copy would leave two objects holding the same CLI
  // handles, context and raw pointers.
  DB2CLIConnection(const DB2CLIConnection&) = delete;
  DB2CLIConnection& operator=(const DB2CLIConnection&) = delete;

  void Dump(Registrator& reg) const override;

  // Contexts.
  void AttachToContext();
  void DetachFromContext();
  bool IsCurrentContext();
  static DB2CLIConnection* GetCurrent();

  // Instance and database.
  void Attach();
  void Detach();
  bool IsAttached() const { return m_bAttached; }
  void Connect();
  void Disconnect();
  bool IsConnected() const { return m_bConnected; }
  void Commit();
  void Rollback();
  int QueryAttach(char* tokens, char* signature);

  // Partitions and nodes.
  void SetNodeNumber(int number);
  // The overload is picked by argument type: an int is taken as the number itself, a character
  // pointer as text.
  void SetNodeNumber(const char* text);
  int GetNodeNumber() const { return m_nSelectedPartition; }
  int GetCurrentNodeNumber() const { return m_nCurrentPartition; }
  short GetCatalogNodeNumber() const { return m_nCatalogPartition; }
  // Both numbers start at -1 and so compare equal before they are filled in. The answer has
  // meaning only after that.
  bool IsCatalogNode() const { return m_nCatalogPartition == m_nCurrentPartition; }
  short GetPartitionCount() const { return m_nPartitionCount; }
  // The count starts at 0, so this is false until the count is known, and also for a database with
  // a count of 1.
  bool IsPartitioned() const { return m_nPartitionCount > 1; }
  void SetNodeName(std::string& name);

  // The pointer belongs to the member string. It stays valid only while this object lives and the
  // string is unchanged, so copy the text to keep it longer.
  const char* GetDatabase() const { return m_strDatabase.c_str(); }
  const char* GetDatabaseAlias() const { return m_strAlias.c_str(); }
  const char* GetUser() const { return m_pszUser; }
  // Given only to DB2 calls and to a further connection; never shown.
  const char* GetPassword() const { return m_pszPassword; }
  const std::string& GetInstance() const { return m_strInstance; }
  const std::string& GetNodeName() const { return m_strNodeName; }
  const std::string& GetCodeset() const { return m_strCodeset; }
  const std::string& GetDBMVersionString() const { return m_strServerSignature; }
  const std::string& GetDBMPlatform() const { return m_strServerPlatform; }
  // The caller gets the handle value while this object goes on holding it. It is SQL_NULL_HDBC by
  // default.
  SQLHDBC GetConnectionHandle() const { return m_hDbc; }
  bool IsRemote() const { return !m_bLocal; }
  bool IsCatalogued() const { return m_bCatalogued; }
  const std::string& GetLocalDatabaseDirectory() const { return m_strLocalDbDirectory; }
  const std::string& GetDatabaseDirectoryName() const { return m_strDbDirectoryName; }

  // Information.
  void GetDatabaseInfo();
  void ReadDatabaseCatalogEntry();
  void ReadDatabaseCatalogEntry(std::string& databaseName);
  // No buffer length is passed, so the caller must supply room for the largest value the token can
  // give.
  void GetDBConfig(int token, char* buffer);
  std::uint16_t GetDBConfig_Uint16(int token);
  std::int16_t GetDBConfig_Sint16(int token);
  std::uint32_t GetDBConfig_Uint32(int token);
  std::int32_t GetDBConfig_Sint32(int token);
  float GetDBConfig_float(int token);
  std::string GetDBConfig_Str(int token);
  std::string GetDBConfig(int token);
  void GetDBMConfig(int token, char* buffer);
  void GetInfo(short infoType, unsigned int& value);
  static std::string* GetRegistry(const std::string& name);
  static std::string GetDefaultInstance();
  static bool GetInstancePath(std::string& path);
  const std::string& GetDatabasePath();
  std::uint32_t GetDatabaseSeed();
  bool IsRecoverable();
  int GetDBMVersion() const;
  int GetDBMRelease() const;
  int GetDBMLevel() const;
  bool IsDBMPlatform64Bit() const;
  bool IsDBMPlatformWindows() const;
  UnicodeConverter* getConverter();
  ConfigFile* GetInstanceConfiguration();
  ConfigFile* GetDatabaseConfiguration();

 private:
  enum { CONFIG_BUFFER_SIZE = 1024 };

  void SetClientNode();
  void ReadLocalDirectory();
  void WalkSnapshot(const char* data, std::size_t size, int depth);
  void Release();
  int SignatureNumber(std::size_t offset, std::size_t length) const;
  // A member template without a body here, so its definition must be visible wherever it is
  // instantiated.
  template <class T>
  T ReadConfigNumber(int token);

  std::string m_strDatabase;
  std::string m_strAlias;
  char* m_pszUser = nullptr;
  char* m_pszPassword = nullptr;
  SQLHENV m_hEnv = SQL_NULL_HENV;
  SQLHDBC m_hDbc = SQL_NULL_HDBC;
  void* m_pContext = nullptr;
  bool m_bAttached = false;
  bool m_bConnected = false;
  std::string m_strLocalDbDirectory;
  std::string m_strDbDirectoryName;
  std::string m_strDatabasePath;
  ConfigFile* m_pInstanceConfig = nullptr;
  ConfigFile* m_pDatabaseConfig = nullptr;
  // Local and catalogued are the starting assumptions, so IsRemote gives false until something
  // sets this to false.
  bool m_bLocal = true;
  bool m_bCatalogued = true;
  std::string m_strInstance;
  std::string m_strNodeName;
  // In the three partition numbers -1 stands for not known, since 0 is a usable partition number.
  std::int32_t m_nSelectedPartition = -1;
  std::int32_t m_nCurrentPartition = -1;
  std::int16_t m_nCatalogPartition = -1;
  std::int16_t m_nPartitionCount = 0;
  std::string m_strCodeset;
  std::string m_strServerSignature;
  std::string m_strServerPlatform;
  UnicodeConverter* m_pConverter = nullptr;
  SQLRETURN m_nLastRC = SQL_SUCCESS;
  struct sqlca m_sqlca;

  // Static, so one map serves all connections and threads of the process. A std::map does not
  // allow unsynchronised access while it is being changed, hence the mutex beside it.
  static std::map<void*, DB2CLIConnection*> c_Ctx2ConMap;
  static std::mutex c_mapMutex;
};

#endif
