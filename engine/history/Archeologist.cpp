// The tracker's life cycle, storage paths and options.
#include "history/Archeologist.h"

#include <cstring>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/Completisator.h"

QEV_REVISION(Archeologist);

Archeologist::Archeologist(DB2CLIConnection& conn, short node, const std::string& sysStoragePath, bool readOnly) {
  BoundLogger bl("Archeologist::Archeologist", "%p(%d, \"%s\", %d)", static_cast<void*>(this), node,
                 sysStoragePath.c_str(), readOnly);
  Reset();
  m_Node = node;
  m_bReadOnly = readOnly;
  ConnectTo(conn);
  m_SysStoragePath = sysStoragePath.empty() ? "./sysstorage" : sysStoragePath;
}

Archeologist::Archeologist() { Reset(); }

Archeologist::~Archeologist() { Clear(); }

void Archeologist::Clear() { Reset(); }

void Archeologist::Reset() {
  // The History store (closed by its deletion) and the Completisator are
  // freed here, so that a Reset on its own neither leaks them nor leaves
  // the store unclosed.
  delete m_pHistory;
  m_pHistory = nullptr;
  ForgetHistoryCaches();
  delete m_pCompletisator;
  m_pCompletisator = nullptr;
  m_RIDMap.Clear();
  m_TFTMap.Clear();
  m_TSIxs.clear();
  m_URIDSet.clear();
  m_ALFID = -1;
  m_LastLSN = ZeroLSN;
  m_bReadOnly = false;
  m_Node = -1;
  m_StartALFID = INT_MIN;
  m_pMetaInformer = nullptr;
  m_pSplitter = nullptr;
  m_pConnection = nullptr;
  m_bAmnesic = false;
  m_bOptionX = false;
}

void Archeologist::Dump(Registrator& reg) const {
  reg.Write("Archeologist::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} Archeologist::Dump returns nothings\n");
}

void Archeologist::MustBeConnected() const {
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
}

std::string Archeologist::GetStoragePath(bool node) const {
  MustBeConnected();
  // The database name becomes a directory below the system-storage path:
  // it must stay one directory of it.
  const std::string db = m_pConnection->GetDatabase();
  if (db.empty() || db == "." || db == ".." || db.find('/') != std::string::npos)
    throw Exception("QEV0444E", db.c_str());
  std::string path = m_SysStoragePath + "/" + db + "/";
  if (node) path += format("NODE%04d/", static_cast<int>(m_Node));
  return path;
}

void Archeologist::EraseSysStorages() {
  BoundLogger bl("Archeologist::EraseSysStorages", "%p()", static_cast<void*>(this));
  MustBeConnected();
  LockSysStorages();
  KillFiles();
}

void Archeologist::LockSysStorages() {
  const std::string dir = GetStoragePath(false);
  const bool writer = !m_bReadOnly && !m_bAmnesic;
  // The lock file lies beside the database directory, which a rebuild
  // removes whole.
  if (writer) CreateDir(m_SysStoragePath, nullptr);
  m_StorageLock.Acquire(m_SysStoragePath + "/" + m_pConnection->GetDatabase() + ".lock", writer, writer,
                        dir.substr(0, dir.size() - 1));
}

void Archeologist::KillFiles() {
  BoundLogger bl("Archeologist::KillFiles", "%p()", static_cast<void*>(this));
  rmRF(GetStoragePath(false));
}

void Archeologist::KillFile(bool node, const std::string& name) {
  BoundLogger bl("Archeologist::KillFile", "%p(%d, \"%s\")", static_cast<void*>(this), node, name.c_str());
  const std::string dir = GetStoragePath(node);
  REMOVE(dir + name, dir);
}
