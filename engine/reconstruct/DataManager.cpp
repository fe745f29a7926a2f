/*
 * Stores values under keys in a configuration file and three series of numbered files. A B-tree in
 * the index files maps a key to its data entry; the entry leads to a chain of run records in the
 * entry files, and each run names consecutive blocks of bytes in the block files. Callers work on
 * one selected key: SetCurrentKey fills m_KeyData, on which GetData, AppendData and CopyData rely.
 * Positions count across a whole series without file headers, and Locate turns one into an open
 * file and an offset. Create leaves the store closed, so Open must follow.
 */
#include "reconstruct/DataManager.h"

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"
#include "reconstruct/BackupDataKey.h"
#include "reconstruct/LongDataKey.h"

QEV_REVISION(DataManager);

namespace {

// Checks on the store's state and files report through this one message; the point in brackets
// tells them apart.
[[noreturn]] void Fail(int point) {
  char text[16];
  std::snprintf(text, sizeof text, "(%d)", point);
  throw Exception("QEV0360E", text);
}

// The bytes of a node of degree t on disk, in 64 bits so that a degree too
// large for the node size field shows.
template <class Key>
uint64_t NodeBytes(uint64_t t) {
  // Seven bytes of count, degree and leaf flag, then room for 2t - 1 keys with their 8-byte values
  // and for 2t child positions. For t = 2 and a key of 10 bytes: 7 + 3 * 18 + 32 = 93.
  return 7 + (2 * t - 1) * (Key::GetSize() + 8) + 2 * t * 8;
}

// Header of every numbered file: magic and the file's own number.
constexpr uint32_t FILE_HEADER = 8;

void EncodeHeader(char* out, uint32_t number) {
  const uint32_t magic = DMConfig::MAGIC;
  std::memcpy(out, &magic, 4);
  std::memcpy(out + 4, &number, 4);
}

// The failure points of one kind of numbered file: creation (cannot create,
// header write) and opening (number out of range, cannot open, header read,
// magic, number).
struct KindPoints {
  const char* ext;
  int create;
  int open;
};
// Indexed by Kind, so the rows must stand in the order of its values. The later points are counted
// up from these bases: opening an index file uses 82 to 86.
const KindPoints kKinds[3] = {{".inx.", 80, 82}, {".dfl.", 88, 90}, {".dsl.", 96, 98}};

// Closes the two converters of an extraction whatever way it ends.
struct ConverterPair {
  // Decodes the value's code page; stays null when the bytes are to be written unchanged, which
  // ExtractData tests for each piece.
  UConverter* from = nullptr;
  UConverter* to = nullptr;
  ~ConverterPair() {
    if (from) ucnv_close(from);
    if (to) ucnv_close(to);
  }
};

// Closes the output file when an exception leaves ExtractData; on success the pointer has given
// the file up before.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// BTreeNode

template <class Key>
DataManager<Key>::BTreeNode::BTreeNode(uint16_t degree) : m_nDegree(degree) {}

template <class Key>
uint32_t DataManager<Key>::BTreeNode::GetSize(uint16_t degree) {
  return static_cast<uint32_t>(NodeBytes<Key>(degree));
}

// Keys, values and children are packed one after another with no gaps for unused places, so where
// the later arrays start depends on the count. With one key of 10 bytes the value starts at byte
// 17 and the children at byte 25.
template <class Key>
void DataManager<Key>::BTreeNode::Read(DMFile& file, uint64_t offset) {
  if (!file.IsOpen()) Fail(22);
  const uint32_t size = GetSize(m_nDegree);
  std::vector<char> image(size);
  if (!file.ReadAt(offset, image.data(), size)) Fail(24);
  uint32_t count = 0;
  uint16_t degree = 0;
  std::memcpy(&count, image.data(), 4);
  std::memcpy(&degree, image.data() + 4, 2);
  if (degree != m_nDegree) Fail(25);
  // Checked before the count sizes the arrays and drives the copies out of the image.
  if (count > MaxKeys()) Fail(6);
  m_bLeaf = image[6] != 0;
  const uint32_t k = Key::GetSize();
  const char* p = image.data() + 7;
  m_vKeys.assign(count, Key());
  m_vValues.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i, p += k) m_vKeys[i].SetRawData(p);
  for (uint32_t i = 0; i < count; ++i, p += 8) std::memcpy(&m_vValues[i], p, 8);
  m_vChildren.clear();
  if (!m_bLeaf) {
    m_vChildren.assign(count + 1, 0);
    for (uint32_t i = 0; i <= count; ++i, p += 8) std::memcpy(&m_vChildren[i], p, 8);
  }
  m_nKeyCnt = count;
}

// The arrays must agree with the count, and an inner node must have one child more than it has
// keys, because Read finds the arrays from the count alone.
template <class Key>
void DataManager<Key>::BTreeNode::Write(DMFile& file, uint64_t offset) const {
  if (!file.IsOpen()) Fail(26);
  if (m_nKeyCnt != m_vKeys.size()) Fail(27);
  if (m_nKeyCnt != m_vValues.size()) Fail(28);
  if (!m_bLeaf && m_vChildren.size() != m_nKeyCnt + 1) Fail(29);
  const uint32_t size = GetSize(m_nDegree);
  // A node is written at full size, with zeros after the used part. GetNewNodePos counts nodes by
  // the length of the file, so a shorter write would spoil the position of the next node.
  std::vector<char> image(size, 0);
  std::memcpy(image.data(), &m_nKeyCnt, 4);
  std::memcpy(image.data() + 4, &m_nDegree, 2);
  image[6] = m_bLeaf ? 1 : 0;
  const uint32_t k = Key::GetSize();
  char* p = image.data() + 7;
  for (const Key& key : m_vKeys) {
    key.GetRawData(p);
    p += k;
  }
  for (uint64_t v : m_vValues) {
    std::memcpy(p, &v, 8);
    p += 8;
  }
  if (!m_bLeaf)
    for (uint64_t c : m_vChildren) {
      std::memcpy(p, &c, 8);
      p += 8;
    }
  if (!file.WriteAt(offset, image.data(), size)) Fail(37);
}

// Only shrinks. An inner node keeps m + 1 children, the number Write demands for m keys.
template <class Key>
void DataManager<Key>::BTreeNode::SetKeyCnt(uint32_t m) {
  if (m > m_nKeyCnt) Fail(44);
  m_vKeys.resize(m);
  m_vValues.resize(m);
  if (!m_bLeaf && m_vChildren.size() > m + 1) m_vChildren.resize(m + 1);
  m_nKeyCnt = m;
}

template <class Key>
void DataManager<Key>::BTreeNode::GetKey(Key& key, uint64_t& value, uint32_t place) const {
  if (place >= m_nKeyCnt) Fail(40);
  key = m_vKeys[place];
  value = m_vValues[place];
}

template <class Key>
void DataManager<Key>::BTreeNode::AddKey(const Key& key, uint64_t value) {
  if (m_nKeyCnt >= MaxKeys()) Fail(38);
  m_vKeys.push_back(key);
  m_vValues.push_back(value);
  ++m_nKeyCnt;
}

template <class Key>
void DataManager<Key>::BTreeNode::ReplaceKey(const Key& key, uint64_t value, uint32_t place) {
  if (place >= m_nKeyCnt) Fail(39);
  m_vKeys[place] = key;
  m_vValues[place] = value;
}

template <class Key>
void DataManager<Key>::BTreeNode::GetChild(uint64_t& child, uint32_t place) const {
  if (place >= m_vChildren.size()) Fail(43);
  child = m_vChildren[place];
}

// Does not look at the key count: BTreeSplitChild adds the child first and the key afterwards, and
// Write checks that the two agree.
template <class Key>
void DataManager<Key>::BTreeNode::AddChild(uint64_t child) {
  if (m_vChildren.size() >= 2u * m_nDegree) Fail(41);
  m_vChildren.push_back(child);
}

template <class Key>
void DataManager<Key>::BTreeNode::ReplaceChild(uint64_t child, uint32_t place) {
  if (place >= m_vChildren.size()) Fail(42);
  m_vChildren[place] = child;
}

// ---------------------------------------------------------------------------
// Life cycle

template <class Key>
DataManager<Key>::DataManager() : m_nNodeSize(static_cast<uint16_t>(BTreeNode::GetSize(DMConfig::DEFAULT_DEGREE))) {}

// Closes the files directly and not through Close, which throws when the store is not open.
template <class Key>
DataManager<Key>::~DataManager() {
  m_SLFile.Close();
  m_FLFile.Close();
  m_IndexFile.Close();
  m_CfgFile.Close();
}

// Each kind of file must hold at least one unit, or Locate would divide by zero. The node size
// must fit the 16 bits of m_nNodeSize, and GrowAllocArray divides by the block size.
template <class Key>
bool DataManager<Key>::CfgUsable(const DMConfig& cfg) {
  if (cfg.nDegree < 2) return false;
  const uint64_t node = NodeBytes<Key>(cfg.nDegree);
  if (node > std::numeric_limits<uint16_t>::max()) return false;
  if (cfg.nMaxIndexFileSize < FILE_HEADER + node) return false;
  // A record of the entry files may cross into one next file, never two.
  if (cfg.nMaxFLFileSize < FILE_HEADER + DMAllocEntry::SIZE) return false;
  if (cfg.nMaxSLFileSize <= FILE_HEADER) return false;
  return cfg.nBlockSize != 0;
}

// Does nothing while the store is open, since positions in use are resolved through these limits.
// The file counts in cfg are not taken over.
template <class Key>
void DataManager<Key>::SetCfg(const DMConfig& cfg) {
  if (m_bOpen) return;
  if (!CfgUsable(cfg)) Fail(5);
  m_Cfg.nDegree = cfg.nDegree;
  m_Cfg.nMaxIndexFileSize = cfg.nMaxIndexFileSize;
  m_Cfg.nMaxFLFileSize = cfg.nMaxFLFileSize;
  m_Cfg.nMaxSLFileSize = cfg.nMaxSLFileSize;
  m_Cfg.nBlockSize = cfg.nBlockSize;
  m_nNodeSize = static_cast<uint16_t>(BTreeNode::GetSize(m_Cfg.nDegree));
}

// Writes the configuration, index file 1 and an empty root. Entry and block files come later, with
// the first request to GetNewDataPos.
template <class Key>
void DataManager<Key>::Create() {
  BoundLogger bl("DataManager::Create", "%p(%s)", static_cast<void*>(this), m_strLocation.c_str());
  if (m_bOpen) Close();
  if (m_strLocation.empty()) Fail(1);
  // A new store counts no files, whatever this object made before.
  m_Cfg.nIndexFiles = m_Cfg.nFLFiles = m_Cfg.nSLFiles = 0;
  m_nNodeSize = static_cast<uint16_t>(BTreeNode::GetSize(m_Cfg.nDegree));
  CreateCfgFile();
  // CreateNextFile saves the raised file count through WriteCfgFile, which needs this file open.
  OpenCfgFile();
  CreateNextFile(INDEX);
  CloseCfgFile();
  // No index file is open at this point; Locate opens file 1 for the root because the current
  // number is 0.
  BTreeCreate();
  CloseFile(INDEX);
}

// m_bOpen is set last, after the configuration and the first index file have passed their checks;
// a failed check closes the configuration file again.
template <class Key>
void DataManager<Key>::Open() {
  BoundLogger bl("DataManager::Open", "%p(%s)", static_cast<void*>(this), m_strLocation.c_str());
  if (m_bOpen) Fail(2);
  OpenCfgFile();
  ReadCfgFile();
  if (!CfgUsable(m_Cfg)) {
    CloseCfgFile();
    Fail(5);
  }
  if (m_Cfg.nIndexFiles == 0) {
    CloseCfgFile();
    Fail(3);
  }
  m_nNodeSize = static_cast<uint16_t>(BTreeNode::GetSize(m_Cfg.nDegree));
  try {
    OpenFile(INDEX, 1);
  } catch (...) {
    CloseCfgFile();
    throw;
  }
  m_bOpen = true;
}

template <class Key>
void DataManager<Key>::Close() {
  BoundLogger bl("DataManager::Close", "%p(%s)", static_cast<void*>(this), m_strLocation.c_str());
  if (!m_bOpen) Fail(4);
  // Reset clears the location, but a closed store must be able to Open again under the same name.
  const std::string location = m_strLocation;
  CloseFile(SLDATA);
  CloseFile(FLDATA);
  CloseFile(INDEX);
  CloseCfgFile();
  Reset();
  m_strLocation = location;
}

// The configuration is read first, since its counts say which numbered files there are to remove.
template <class Key>
void DataManager<Key>::Destroy() {
  BoundLogger bl("DataManager::Destroy", "%p(%s)", static_cast<void*>(this), m_strLocation.c_str());
  if (m_bOpen) Close();
  OpenCfgFile();
  ReadCfgFile();
  CloseCfgFile();
  // A file that cannot be removed is left; nothing is reported.
  for (uint32_t n = 1; n <= m_Cfg.nSLFiles && n != 0; ++n) rmRF(GetSLDataFileName(n));
  // The test for 0 ends the loop when the count is the largest 32-bit number and n wraps.
  for (uint32_t n = 1; n <= m_Cfg.nFLFiles && n != 0; ++n) rmRF(GetFLDataFileName(n));
  for (uint32_t n = 1; n <= m_Cfg.nIndexFiles && n != 0; ++n) rmRF(GetIndexFileName(n));
  rmRF(GetCfgFileName());
  Reset();
}

template <class Key>
void DataManager<Key>::Reset() {
  m_strLocation.clear();
  m_bOpen = false;
  m_CurrentKey = Key();
  ResetKeyData();
  ResetCfgFile();
  m_SLFile.Close();
  m_FLFile.Close();
  m_IndexFile.Close();
  m_CfgFile.Close();
  m_nNodeSize = static_cast<uint16_t>(BTreeNode::GetSize(m_Cfg.nDegree));
  m_nCurIndexFile = m_nCurFLFile = m_nCurSLFile = 0;
}

template <class Key>
std::string DataManager<Key>::GetFileNameWithExt(uint32_t n, const char* ext) const {
  return m_strLocation + ext + std::to_string(n);
}

template <class Key>
void DataManager<Key>::RequireOpen() const {
  if (!m_bOpen) Fail(21);
}

// ---------------------------------------------------------------------------
// Configuration file

template <class Key>
void DataManager<Key>::CreateCfgFile() {
  if (!m_CfgFile.Create(GetCfgFileName())) Fail(73);
  WriteCfgFile();
  CloseCfgFile();
}

template <class Key>
void DataManager<Key>::OpenCfgFile() {
  if (!m_CfgFile.Open(GetCfgFileName())) Fail(74);
}

template <class Key>
void DataManager<Key>::ReadCfgFile() {
  if (!m_CfgFile.IsOpen()) Fail(77);
  char image[DMConfig::SIZE];
  if (!m_CfgFile.ReadAt(0, image, sizeof image)) {
    CloseCfgFile();
    Fail(78);
  }
  m_Cfg.Decode(image);
}

template <class Key>
void DataManager<Key>::WriteCfgFile() {
  if (!m_CfgFile.IsOpen()) Fail(75);
  char image[DMConfig::SIZE];
  m_Cfg.Encode(image);
  if (!m_CfgFile.WriteAt(0, image, sizeof image)) {
    CloseCfgFile();
    Fail(76);
  }
}

// ---------------------------------------------------------------------------
// Numbered files

template <class Key>
uint32_t& DataManager<Key>::Count(Kind kind) {
  return kind == INDEX ? m_Cfg.nIndexFiles : kind == FLDATA ? m_Cfg.nFLFiles : m_Cfg.nSLFiles;
}

template <class Key>
uint32_t DataManager<Key>::MaxSize(Kind kind) const {
  return kind == INDEX ? m_Cfg.nMaxIndexFileSize : kind == FLDATA ? m_Cfg.nMaxFLFileSize : m_Cfg.nMaxSLFileSize;
}

template <class Key>
DMFile& DataManager<Key>::FileOf(Kind kind) {
  return kind == INDEX ? m_IndexFile : kind == FLDATA ? m_FLFile : m_SLFile;
}

template <class Key>
uint32_t& DataManager<Key>::Current(Kind kind) {
  return kind == INDEX ? m_nCurIndexFile : kind == FLDATA ? m_nCurFLFile : m_nCurSLFile;
}

template <class Key>
std::string DataManager<Key>::FileName(Kind kind, uint32_t n) const {
  return GetFileNameWithExt(n, kKinds[kind].ext);
}

// No file has the number 0, so the next Locate of this kind opens one again.
template <class Key>
void DataManager<Key>::CloseFile(Kind kind) {
  FileOf(kind).Close();
  Current(kind) = 0;
}

// Adds the file numbered count + 1 and leaves none of the kind open; callers open it by number or
// let Locate do so. The configuration file must be open, since the new count is saved there.
template <class Key>
void DataManager<Key>::CreateNextFile(Kind kind) {
  CloseFile(kind);
  uint32_t& count = Count(kind);
  if (count == std::numeric_limits<uint32_t>::max()) Fail(kKinds[kind].create);
  const uint32_t n = count + 1;
  DMFile file;
  if (!file.Create(FileName(kind, n))) Fail(kKinds[kind].create);
  char header[FILE_HEADER];
  EncodeHeader(header, n);
  if (!file.WriteAt(0, header, sizeof header)) {
    file.Close();
    Fail(kKinds[kind].create + 1);
  }
  file.Close();
  // Raised only once the file and its header are written, so the count does not take in a file
  // that OpenFile would reject.
  count = n;
  WriteCfgFile();
}

// Replaces the open file of this kind with file n. The current number is set last, after the
// header's magic and number match, so a failed open leaves 0 and Locate will not take the file for
// open.
template <class Key>
void DataManager<Key>::OpenFile(Kind kind, uint32_t n) {
  const int point = kKinds[kind].open;
  if (n == 0 || n > Count(kind)) Fail(point);
  CloseFile(kind);
  DMFile& file = FileOf(kind);
  if (!file.Open(FileName(kind, n))) Fail(point + 1);
  char header[FILE_HEADER];
  if (!file.ReadAt(0, header, sizeof header)) {
    file.Close();
    Fail(point + 2);
  }
  uint32_t magic = 0, number = 0;
  std::memcpy(&magic, header, 4);
  std::memcpy(&number, header + 4, 4);
  if (magic != DMConfig::MAGIC) {
    file.Close();
    Fail(point + 3);
  }
  if (number != n) {
    file.Close();
    Fail(point + 4);
  }
  Current(kind) = n;
}

// Splits a position, counted in units over the whole series, into a file and an offset, and opens
// that file if another is current. With a size limit of 108 bytes and a unit of 1, each file holds
// 100 units past its header: position 250 is unit 50 of file 3, at offset 58. Space at a file's
// end too small for a whole unit is not counted.
template <class Key>
uint64_t DataManager<Key>::Locate(Kind kind, uint64_t pos, uint64_t unit, uint64_t limit, int point) {
  const uint64_t per = (uint64_t{MaxSize(kind)} - FILE_HEADER) / unit;
  const uint64_t file = pos / per + 1;
  if (file > limit) Fail(point);
  if (file != Current(kind)) OpenFile(kind, static_cast<uint32_t>(file));
  return (pos - (file - 1) * per) * unit + FILE_HEADER;
}

// ---------------------------------------------------------------------------
// B-tree

template <class Key>
uint64_t DataManager<Key>::NodesPerFile() const {
  // Must give the same quotient as Locate does for index files, because GetNewNodePos builds
  // positions with it that Locate takes apart.
  return (m_Cfg.nMaxIndexFileSize - FILE_HEADER) / m_nNodeSize;
}

template <class Key>
void DataManager<Key>::ReadNode(BTreeNode& node, uint64_t pos) {
  node.Read(m_IndexFile, Locate(INDEX, pos, m_nNodeSize, m_Cfg.nIndexFiles, 82));
}

template <class Key>
void DataManager<Key>::WriteNode(const BTreeNode& node, uint64_t pos) {
  node.Write(m_IndexFile, Locate(INDEX, pos, m_nNodeSize, m_Cfg.nIndexFiles, 82));
}

// Gives the position after the last node but does not reserve it: the caller must write the node
// before asking again, or both get the same place. With 10 nodes to a file and 3 in file 2, the
// result is 10 * 1 + 3 = 13.
template <class Key>
void DataManager<Key>::GetNewNodePos(uint64_t& pos) {
  if (m_nCurIndexFile != m_Cfg.nIndexFiles) OpenFile(INDEX, m_Cfg.nIndexFiles);
  uint64_t end = 0;
  if (!m_IndexFile.End(end)) Fail(46);
  if (end < FILE_HEADER) Fail(47);
  const uint64_t per = NodesPerFile();
  // Kept because CreateNextFile sets the current number to 0. When file 2 is full, 10 * 2 = 20 is
  // the first node of file 3.
  const uint64_t full = m_nCurIndexFile;
  const uint64_t local = (end - FILE_HEADER) / m_nNodeSize;
  if (end + m_nNodeSize > m_Cfg.nMaxIndexFileSize) {
    // The last file is full: the next node is the first of a new file.
    CreateNextFile(INDEX);
    pos = per * full;
    return;
  }
  pos = per * (full - 1) + local;
}

template <class Key>
void DataManager<Key>::BTreeCreate() {
  BTreeNode root(m_Cfg.nDegree);
  WriteNode(root, 0);
}

// In each node the scan stops at the first key not below the one sought; that place is either the
// match or the child to enter. Callers must test notFound and not the value, since 0 is also a
// valid entry position.
template <class Key>
void DataManager<Key>::BTreeSearch(uint64_t x, const Key& key, uint64_t& value, bool& notFound) {
  RequireOpen();
  BTreeNode node(m_Cfg.nDegree);
  Key k;
  uint64_t v = 0;
  for (int depth = 0;; ++depth) {
    // Damaged child positions could lead in a circle; the depth limit ends such a walk.
    if (depth >= MAX_TREE_DEPTH) Fail(6);
    ReadNode(node, x);
    const uint32_t n = node.GetKeyCnt();
    uint32_t i = 0;
    for (; i < n; ++i) {
      node.GetKey(k, v, i);
      if (!(key > k)) break;
    }
    if (i < n && key == k) {
      value = v;
      notFound = false;
      return;
    }
    if (node.IsLeaf()) {
      value = 0;
      notFound = true;
      return;
    }
    node.GetChild(x, i);
  }
}

// Expects a key that is not in the tree yet; nothing here looks for an equal one.
template <class Key>
void DataManager<Key>::BTreeInsert(const Key& key, uint64_t value) {
  RequireOpen();
  BTreeNode root(m_Cfg.nDegree);
  ReadNode(root, 0);
  if (root.GetKeyCnt() == 2u * m_Cfg.nDegree - 1) {
    // The root stays at position 0, where searches start. A full root is copied to a new node, an
    // inner node with no keys and that one child takes its place, and the split then gives it its
    // first key.
    uint64_t p = 0;
    GetNewNodePos(p);
    // Must be written before BTreeSplitChild asks for another new position, which would otherwise
    // be p again.
    WriteNode(root, p);
    BTreeNode top(m_Cfg.nDegree);
    top.SetLeaf(false);
    top.AddChild(p);
    WriteNode(top, 0);
    BTreeSplitChild(0, 0, p);
  }
  BTreeInsertNonfull(0, key, value);
}

// The node at x must have room for a key. The walk keeps this true by splitting a full child
// before entering it, so the leaf can take the key without going back up.
template <class Key>
void DataManager<Key>::BTreeInsertNonfull(uint64_t x, const Key& key, uint64_t value) {
  const uint32_t full = 2u * m_Cfg.nDegree - 1;
  BTreeNode node(m_Cfg.nDegree);
  BTreeNode child(m_Cfg.nDegree);
  Key k;
  uint64_t v = 0;
  for (int depth = 0;; ++depth) {
    if (depth >= MAX_TREE_DEPTH) Fail(6);
    ReadNode(node, x);
    int64_t i = static_cast<int64_t>(node.GetKeyCnt()) - 1;
    if (node.IsLeaf()) {
      // Shift the larger keys one place to the right, the first move
      // appending a copy of the last key.
      for (; i >= 0; --i) {
        node.GetKey(k, v, static_cast<uint32_t>(i));
        if (!(key < k)) break;
        if (static_cast<uint64_t>(i) + 1 == node.GetKeyCnt())
          node.AddKey(k, v);
        else
          node.ReplaceKey(k, v, static_cast<uint32_t>(i + 1));
      }
      // Inserting 15 into 10, 20, 30 has by now given 10, 20, 20, 30, and 15 replaces place 1. A
      // key above all others has shifted nothing and is appended.
      if (static_cast<uint64_t>(i + 1) < node.GetKeyCnt())
        node.ReplaceKey(key, value, static_cast<uint32_t>(i + 1));
      else
        node.AddKey(key, value);
      WriteNode(node, x);
      return;
    }
    for (; i >= 0; --i) {
      node.GetKey(k, v, static_cast<uint32_t>(i));
      if (!(key < k)) break;
    }
    uint32_t place = static_cast<uint32_t>(i + 1);
    uint64_t c = 0;
    node.GetChild(c, place);
    ReadNode(child, c);
    if (child.GetKeyCnt() == full) {
      BTreeSplitChild(x, place, c);
      // The split has rewritten x on disk, with the median now at place; a key above it belongs to
      // the new node at place + 1.
      ReadNode(node, x);
      node.GetKey(k, v, place);
      if (k < key) ++place;
      node.GetChild(c, place);
    }
    x = c;
  }
}

// Splits the full child y, at place i of x, by moving its upper keys to a new right neighbour z
// and putting its median into x, which must have room. For t = 2 and keys A, B, C, z gets C with
// y's last two children, and B goes up.
template <class Key>
void DataManager<Key>::BTreeSplitChild(uint64_t xPos, uint32_t i, uint64_t yPos) {
  const uint32_t t = m_Cfg.nDegree;
  BTreeNode x(m_Cfg.nDegree), y(m_Cfg.nDegree), z(m_Cfg.nDegree);
  ReadNode(x, xPos);
  ReadNode(y, yPos);
  z.SetLeaf(y.IsLeaf());
  Key k;
  uint64_t v = 0, c = 0;
  for (uint32_t j = t; j <= 2 * t - 2; ++j) {
    y.GetKey(k, v, j);
    z.AddKey(k, v);
  }
  if (!y.IsLeaf())
    for (uint32_t j = t; j <= 2 * t - 1; ++j) {
      y.GetChild(c, j);
      z.AddChild(c);
    }
  // The left node keeps t keys, the median (place t - 1) included.
  y.SetKeyCnt(t);

  const uint32_t children = x.GetChildCnt();
  // Opens a gap at i + 1, working from the right end so that nothing is overwritten before it has
  // moved. Children a, b, c with i = 0 become a, b, b, c and then a, z, b, c. The keys are shifted
  // the same way below.
  for (uint32_t j = children; j-- > i + 1;) {
    x.GetChild(c, j);
    if (j + 1 == children)
      x.AddChild(c);
    else
      x.ReplaceChild(c, j + 1);
  }
  uint64_t zPos = 0;
  GetNewNodePos(zPos);
  if (i + 1 < x.GetChildCnt())
    x.ReplaceChild(zPos, i + 1);
  else
    x.AddChild(zPos);

  const uint32_t keys = x.GetKeyCnt();
  for (uint32_t j = keys; j-- > i;) {
    x.GetKey(k, v, j);
    if (j + 1 == keys)
      x.AddKey(k, v);
    else
      x.ReplaceKey(k, v, j + 1);
  }
  y.GetKey(k, v, t - 1);
  if (i < x.GetKeyCnt())
    x.ReplaceKey(k, v, i);
  else
    x.AddKey(k, v);

  WriteNode(y, yPos);
  WriteNode(z, zPos);
  WriteNode(x, xPos);
}

// ---------------------------------------------------------------------------
// Entry and block files

template <class Key>
void DataManager<Key>::GetNewDataPos(Kind kind, uint64_t& pos) {
  // The position is the end of the series and is not reserved; the caller has to write there
  // before asking again. With 100 data bytes to a file and 50 in file 2, it is 100 + 50 = 150.
  const int point = kind == FLDATA ? 48 : 50;
  uint32_t& count = Count(kind);
  if (count == 0) {
    CreateNextFile(kind);
    OpenFile(kind, 1);
  }
  if (Current(kind) != count) OpenFile(kind, count);
  uint64_t end = 0;
  if (!FileOf(kind).End(end)) Fail(point);
  if (end < FILE_HEADER) Fail(point + 1);
  const uint64_t max = MaxSize(kind);
  // Only a file filled to its limit is left behind. A record may start in the last few bytes, and
  // the write methods carry it on into the next file.
  if (end >= max) {
    CreateNextFile(kind);
    // count refers to the field in m_Cfg, so it already names the file just created.
    OpenFile(kind, count);
    end = FILE_HEADER;
  }
  pos = static_cast<uint64_t>(count - 1) * (max - FILE_HEADER) + (end - FILE_HEADER);
}

template <class Key>
void DataManager<Key>::WriteFLData(uint64_t pos, const char* data, uint32_t length) {
  const uint64_t max = m_Cfg.nMaxFLFileSize;
  uint64_t offset = Locate(FLDATA, pos, 1, m_Cfg.nFLFiles, 58);
  // The record runs over the end of the file. With a limit of 108, 20 bytes at offset 100 put 8
  // here and 12 at offset 8 of the next file.
  if (offset + length > max) {
    const uint32_t first = static_cast<uint32_t>(max - offset);
    if (!m_FLFile.WriteAt(offset, data, first)) Fail(60);
    // Taken before CreateNextFile, which sets the current number to 0.
    const uint32_t next = m_nCurFLFile + 1;
    if (m_nCurFLFile == m_Cfg.nFLFiles) CreateNextFile(FLDATA);
    OpenFile(FLDATA, next);
    offset = FILE_HEADER;
    data += first;
    length -= first;
  }
  if (!m_FLFile.WriteAt(offset, data, length)) Fail(62);
}

template <class Key>
void DataManager<Key>::ReadFLData(uint64_t pos, char* data, uint32_t length) {
  const uint64_t max = m_Cfg.nMaxFLFileSize;
  uint64_t offset = Locate(FLDATA, pos, 1, m_Cfg.nFLFiles, 52);
  if (offset + length > max) {
    const uint32_t first = static_cast<uint32_t>(max - offset);
    if (!m_FLFile.ReadAt(offset, data, first)) Fail(54);
    // Reading does not create files, so the rest of the record must lie in one that exists.
    if (m_nCurFLFile == m_Cfg.nFLFiles) Fail(55);
    OpenFile(FLDATA, m_nCurFLFile + 1);
    offset = FILE_HEADER;
    data += first;
    length -= first;
  }
  if (!m_FLFile.ReadAt(offset, data, length)) Fail(57);
}

template <class Key>
void DataManager<Key>::WriteSLData(uint64_t pos, const char* data, uint64_t length) {
  const uint64_t max = m_Cfg.nMaxSLFileSize;
  uint64_t offset = Locate(SLDATA, pos, 1, std::numeric_limits<uint32_t>::max(), 98);
  while (length > 0) {
    const uint64_t n = std::min(length, max - offset);
    if (!m_SLFile.WriteAt(offset, data, n)) Fail(69);
    data += n;
    length -= n;
    if (length > 0) {
      // Bytes can run on through several files; the number is taken before CreateNextFile resets
      // it.
      const uint32_t next = m_nCurSLFile + 1;
      if (m_nCurSLFile == m_Cfg.nSLFiles) CreateNextFile(SLDATA);
      OpenFile(SLDATA, next);
      offset = FILE_HEADER;
    }
  }
}

template <class Key>
void DataManager<Key>::ReadSLData(uint64_t pos, char* data, uint64_t length) {
  const uint64_t max = m_Cfg.nMaxSLFileSize;
  uint64_t offset = Locate(SLDATA, pos, 1, m_Cfg.nSLFiles, 65);
  while (length > 0) {
    const uint64_t n = std::min(length, max - offset);
    if (!m_SLFile.ReadAt(offset, data, n)) Fail(67);
    data += n;
    length -= n;
    if (length > 0) {
      OpenFile(SLDATA, m_nCurSLFile + 1);
      offset = FILE_HEADER;
    }
  }
}

template <class Key>
template <class Entry>
void DataManager<Key>::WriteEntry(uint64_t pos, const Entry& entry) {
  char image[Entry::SIZE];
  entry.Encode(image);
  WriteFLData(pos, image, sizeof image);
}

template <class Key>
template <class Entry>
void DataManager<Key>::ReadEntry(uint64_t pos, Entry& entry) {
  char image[Entry::SIZE];
  ReadFLData(pos, image, sizeof image);
  entry.Decode(image);
}

// ---------------------------------------------------------------------------
// The selected value

template <class Key>
void DataManager<Key>::ReadAllocArr() {
  // Loads the runs for the entry in m_KeyData, which must be set before. DataEntry itself is left
  // alone, so a reference keeps its own size beside the owner's runs. With blocks of 100 bytes,
  // runs of 2 and 3 blocks give run ends 200 and 500.
  m_KeyData.vAllocEntries.clear();
  m_KeyData.vRunEnds.clear();
  // Follow references to the entry that owns the value; a chain that comes
  // back to an entry already seen would never end.
  DMDataEntry entry = m_KeyData.DataEntry;
  std::set<uint64_t> seen{m_KeyData.nEntryPos};
  while (entry.bReference) {
    const uint64_t at = entry.nPosition;
    if (!seen.insert(at).second) Fail(13);
    ReadEntry(at, entry);
  }
  // The owner's runs: every run but the last is full, so a chain that goes
  // on once the value's bytes are covered is damaged (or loops).
  const uint64_t block = m_Cfg.nBlockSize;
  uint64_t capacity = 0;
  // Position 0 ends the chain. It cannot be a run's place, because a key's entry is written before
  // its first run and so takes the start of the entry files.
  for (uint64_t pos = entry.nPosition; pos != 0;) {
    if (capacity >= entry.nSize) Fail(13);
    DMAllocEntry run;
    ReadEntry(pos, run);
    if (run.nBlocks == 0) Fail(13);
    capacity += run.nBlocks * block;
    m_KeyData.vAllocEntries.push_back(run);
    m_KeyData.vRunEnds.push_back(capacity);
    pos = run.nNext;
  }
  if (entry.nSize > capacity) Fail(13);
}

// Free bytes at the end of the last run: with run ends 200 and 500 and a size of 450, it is 50.
template <class Key>
uint64_t DataManager<Key>::GetTailDataSize() {
  if (!m_KeyData.bSelected) Fail(45);
  if (m_KeyData.vAllocEntries.empty()) return 0;
  const uint64_t capacity = m_KeyData.vRunEnds.back();
  const uint64_t size = m_KeyData.DataEntry.nSize;
  return capacity > size ? capacity - size : 0;
}

// Adds one run with room for the bytes and links it to the chain, in the files and in m_KeyData.
// The selected entry must not be a reference, which AppendData sees to first; otherwise a record
// of another key would be overwritten.
template <class Key>
void DataManager<Key>::GrowAllocArray(uint32_t bytes) {
  if (bytes == 0) return;
  uint64_t p = 0;
  // p remains the end of the entry files until the new run is written there, since the record
  // written in between lies at an older position.
  GetNewFLDataPos(p);
  std::vector<DMAllocEntry>& runs = m_KeyData.vAllocEntries;
  if (!runs.empty()) {
    // The last run's own record lies where its predecessor points: the data entry for a first run,
    // the run before it for a later one.
    const uint64_t own = runs.size() == 1 ? m_KeyData.DataEntry.nPosition : runs[runs.size() - 2].nNext;
    runs.back().nNext = p;
    WriteEntry(own, runs.back());
  } else {
    m_KeyData.DataEntry.nPosition = p;
    WriteEntry(m_KeyData.nEntryPos, m_KeyData.DataEntry);
  }
  uint64_t q = 0;
  GetNewSLDataPos(q);
  const uint32_t block = m_Cfg.nBlockSize;
  DMAllocEntry run;
  run.nNext = 0;
  // Rounds up without the overflow that adding the block size first could cause: 2500 bytes in
  // blocks of 1000 give 2499 / 1000 + 1 = 3. The early return for 0 keeps bytes - 1 from wrapping.
  run.nBlocks = (bytes - 1) / block + 1;
  run.nPosition = q;
  const uint64_t capacity = static_cast<uint64_t>(run.nBlocks) * block;
  runs.push_back(run);
  m_KeyData.vRunEnds.push_back((m_KeyData.vRunEnds.empty() ? 0 : m_KeyData.vRunEnds.back()) + capacity);
  WriteEntry(p, run);
  // The run is allocated zero-filled, in pieces of bounded size.
  static const std::vector<char> zeros(ZERO_CHUNK, 0);
  for (uint64_t done = 0; done < capacity;) {
    const uint64_t n = std::min<uint64_t>(capacity - done, ZERO_CHUNK);
    WriteSLData(q + done, zeros.data(), n);
    done += n;
  }
}

template <class Key>
uint32_t DataManager<Key>::ReadRuns(const std::vector<DMAllocEntry>& runs, const std::vector<uint64_t>& ends,
                                    uint32_t offset, uint32_t length, char* buffer) {
  const uint64_t block = m_Cfg.nBlockSize;
  // Finds the first run whose end lies past the offset. With ends 200 and 500, offset 200 selects
  // the second run at its start and offset 250 the same run at 50.
  size_t i = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin());
  uint64_t start = offset - (i > 0 ? ends[i - 1] : 0);
  uint32_t copied = 0;
  // Later runs are read from their start. If the runs end before length is reached, the smaller
  // count tells the caller.
  for (; copied < length && i < runs.size(); ++i, start = 0) {
    const uint64_t capacity = runs[i].nBlocks * block;
    const uint64_t n = std::min<uint64_t>(length - copied, capacity - start);
    ReadSLData(runs[i].nPosition + start, buffer + copied, n);
    copied += static_cast<uint32_t>(n);
  }
  return copied;
}

// Selecting a key that is not in the tree adds it with an empty entry, so this call can change the
// store; KeyPresent asks without doing so.
template <class Key>
void DataManager<Key>::SetCurrentKey(const Key& key) {
  RequireOpen();
  m_CurrentKey = key;
  uint64_t pos = 0;
  bool notFound = true;
  BTreeSearch(0, key, pos, notFound);
  ResetKeyData();
  if (notFound) {
    GetNewFLDataPos(pos);
    // The insert writes nodes only, so pos is still the end of the entry files when the entry is
    // written below.
    BTreeInsert(key, pos);
    m_KeyData.bSelected = true;
    m_KeyData.nEntryPos = pos;
    m_KeyData.DataEntry = DMDataEntry();
    WriteEntry(pos, m_KeyData.DataEntry);
    return;
  }
  m_KeyData.bSelected = true;
  m_KeyData.nEntryPos = pos;
  ReadEntry(pos, m_KeyData.DataEntry);
  ReadAllocArr();
}

template <class Key>
bool DataManager<Key>::KeyPresent(const Key& key, bool& present) {
  present = false;
  uint64_t pos = 0;
  bool notFound = true;
  BTreeSearch(0, key, pos, notFound);
  present = !notFound;
  return present;
}

template <class Key>
uint32_t DataManager<Key>::GetDataSize() {
  if (!m_KeyData.bSelected) Fail(16);
  return m_KeyData.DataEntry.nSize;
}

// The length is cut to what the value holds after offset. An offset equal to the size gives a
// count of 0; a larger one fails.
template <class Key>
void DataManager<Key>::GetData(char* buffer, uint32_t offset, uint32_t length, uint32_t& count) {
  count = 0;
  if (!m_KeyData.bSelected) Fail(14);
  const uint32_t size = m_KeyData.DataEntry.nSize;
  if (offset > size) Fail(15);
  length = std::min(length, size - offset);
  count = ReadRuns(m_KeyData.vAllocEntries, m_KeyData.vRunEnds, offset, length, buffer);
}

// Fills the free bytes of the last run, then puts the rest into one new run. With 50 bytes free,
// appending 120 writes 50 there and leaves 70 for the new run.
template <class Key>
void DataManager<Key>::AppendData(const char* data, uint32_t length) {
  if (!m_KeyData.bSelected) Fail(9);
  DMDataEntry& entry = m_KeyData.DataEntry;
  // Done before the length is looked at, so even an append of 0 bytes leaves the key with an empty
  // value of its own.
  if (entry.bReference) {
    // The key leaves the value it shared and starts one of its own.
    m_KeyData.vAllocEntries.clear();
    m_KeyData.vRunEnds.clear();
    entry.bOwner = 1;
    entry.bReference = 0;
    entry.nSize = 0;
    entry.nPosition = 0;
    WriteEntry(m_KeyData.nEntryPos, entry);
  }
  if (length == 0) return;
  // Sizes are kept in 32 bits; an append that would pass that range fails before its bytes are
  // written.
  if (static_cast<uint64_t>(entry.nSize) + length > std::numeric_limits<uint32_t>::max()) Fail(18);
  const uint64_t block = m_Cfg.nBlockSize;
  const uint64_t tail = GetTailDataSize();
  if (tail >= length) {
    const DMAllocEntry& last = m_KeyData.vAllocEntries.back();
    WriteSLData(last.nPosition + last.nBlocks * block - tail, data, length);
  } else {
    if (tail > 0) {
      const DMAllocEntry& last = m_KeyData.vAllocEntries.back();
      WriteSLData(last.nPosition + last.nBlocks * block - tail, data, tail);
    }
    const uint32_t rest = length - static_cast<uint32_t>(tail);
    GrowAllocArray(rest);
    WriteSLData(m_KeyData.vAllocEntries.back().nPosition, data + tail, rest);
  }
  entry.nSize += length;
  // GrowAllocArray may have saved this entry with the old size, so it is written again with the
  // new one.
  WriteEntry(m_KeyData.nEntryPos, entry);
}

// Appends the source's value to that of the selected key and does not replace it. A source not in
// the tree is added empty by SetCurrentKey.
template <class Key>
void DataManager<Key>::CopyData(const Key& source) {
  BoundLogger bl("DataManager::CopyData", "%p()", static_cast<void*>(this));
  if (!m_KeyData.bSelected) Fail(10);
  const Key destination = m_CurrentKey;
  // The source is read from the runs it has now, block by block, and each
  // block is appended to the destination: the files end up as if source and
  // destination were selected again for every block, without reading either
  // chain again.
  SetCurrentKey(source);
  const uint32_t size = m_KeyData.DataEntry.nSize;
  // Copied, because selecting the destination replaces m_KeyData. With size and runs fixed here,
  // copying a key onto itself doubles its value and stops.
  const std::vector<DMAllocEntry> runs = m_KeyData.vAllocEntries;
  const std::vector<uint64_t> ends = m_KeyData.vRunEnds;
  // Comes before the test for an empty source, so the destination is selected again in either
  // case.
  SetCurrentKey(destination);
  if (size == 0) return;
  const uint32_t block = m_Cfg.nBlockSize;
  std::vector<char> buffer(std::min(block, size));
  for (uint32_t copied = 0; copied < size;) {
    const uint32_t n = std::min(block, size - copied);
    if (ReadRuns(runs, ends, copied, n, buffer.data()) != n) Fail(12);
    AppendData(buffer.data(), n);
    copied += n;
  }
}

// Makes m_CurrentKey share the source's value without copying its bytes. The source must exist;
// the current key is added if it is missing.
template <class Key>
void DataManager<Key>::SetReference(const Key& source) {
  BoundLogger bl("DataManager::SetReference", "%p()", static_cast<void*>(this));
  RequireOpen();
  uint64_t sourcePos = 0;
  bool notFound = true;
  BTreeSearch(0, source, sourcePos, notFound);
  if (notFound) Fail(7);
  DMDataEntry sourceEntry;
  ReadEntry(sourcePos, sourceEntry);
  uint64_t pos = 0;
  BTreeSearch(0, m_CurrentKey, pos, notFound);
  if (!notFound) {
    // A reference whose chain comes back to this key would never end.
    if (sourcePos == pos) Fail(17);
    // A circle that does not pass through this key means damaged entries and is reported as 13,
    // not 17.
    std::set<uint64_t> seen{sourcePos};
    for (DMDataEntry e = sourceEntry; e.bReference;) {
      if (e.nPosition == pos) Fail(17);
      if (!seen.insert(e.nPosition).second) Fail(13);
      ReadEntry(e.nPosition, e);
    }
  } else {
    // A key that was not in the tree has no entry the source's chain could lead back to, so no
    // such check is needed.
    GetNewFLDataPos(pos);
    BTreeInsert(m_CurrentKey, pos);
  }
  DMDataEntry entry;
  entry.bOwner = 0;
  entry.bReference = 1;
  // Points to the source's entry even if that is a reference too; ReadAllocArr follows the steps
  // to the owner. The size is the source's at this moment, and later appends to the source do not
  // change it here.
  entry.nPosition = sourcePos;
  entry.nSize = sourceEntry.nSize;
  WriteEntry(pos, entry);
  ResetKeyData();
  m_KeyData.bSelected = true;
  m_KeyData.nEntryPos = pos;
  m_KeyData.DataEntry = entry;
  ReadAllocArr();
}

// Writes the key's value to a file, converted to UTF-8 if a code page is given and byte for byte
// otherwise. A missing key is added by the selection and yields an empty file.
template <class Key>
bool DataManager<Key>::ExtractData(const std::string& path, const char* codepage, const Key& key) {
  BoundLogger bl("DataManager::ExtractData", "%p(%s, %s)", static_cast<void*>(this), path.c_str(),
                 codepage ? codepage : "(null)");
  SetCurrentKey(key);
  ConverterPair conv;
  if (codepage && *codepage) {
    UErrorCode err = U_ZERO_ERROR;
    conv.from = ucnv_open(codepage, &err);
    if (U_FAILURE(err) || !conv.from) {
      conv.from = nullptr;
      // ICU calls return at once when the code passed in already holds a failure, so it is cleared
      // before each attempt. A name such as 1234 is tried again as IBM-1234.
      err = U_ZERO_ERROR;
      conv.from = ucnv_open((std::string("IBM-") + codepage).c_str(), &err);
      if (U_FAILURE(err) || !conv.from) {
        conv.from = nullptr;
        throw Exception("QEV0359E", codepage, static_cast<int>(err));
      }
    }
    err = U_ZERO_ERROR;
    conv.to = ucnv_open("UTF-8", &err);
    if (U_FAILURE(err) || !conv.to) {
      conv.to = nullptr;
      throw Exception("QEV0359E", "UTF-8", static_cast<int>(err));
    }
  }
  // Opened after the converters, so an unknown code page does not truncate an existing file.
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (!out) throw ExceptionFileSystem(path.c_str(), errno);
  const auto put = [&](const char* bytes, size_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, out.get()) != count) throw ExceptionFileSystem(path.c_str(), errno);
  };
  enum { PIECE = 4096, PIVOT = 1024 };
  char piece[PIECE];
  char converted[PIECE];
  // The pivot between the two converters is kept from piece to piece, so a
  // character split between pieces converts whole.
  UChar pivot[PIVOT];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  const uint32_t size = GetDataSize();
  for (uint32_t done = 0; done < size;) {
    uint32_t count = 0;
    GetData(piece, done, PIECE, count);
    if (count == 0) break;
    done += count;
    if (!conv.from) {
      put(piece, count);
      continue;
    }
    const char* src = piece;
    const char* srcEnd = piece + count;
    // Set with the last piece, so that the converter deals with an unfinished character at the end
    // instead of waiting for more bytes.
    const UBool flush = done >= size;
    for (;;) {
      char* dst = converted;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_convertEx(conv.to, conv.from, &dst, converted + PIECE, &src, srcEnd, pivot, &pivotSource, &pivotTarget,
                     pivot + PIVOT, false, flush, &err);
      put(converted, static_cast<size_t>(dst - converted));
      // The output piece is full while data is still waiting. The source and pivot pointers have
      // moved on, so the next round continues from there.
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(err)) throw Exception("QEV0371E", u_errorName(err));
      break;
    }
  }
  // Buffered bytes may fail to reach the file only now, so the result of closing is tested. The
  // release keeps FileCloser from closing the file a second time.
  if (std::fclose(out.release()) != 0) throw ExceptionFileSystem(path.c_str(), errno);
  bl.SetValue_bool(true);
  return true;
}

// The member templates are defined in this source file, so other sources can link only against the
// key types instantiated here.
template class DataManager<LongDataKey>;
template class DataManager<BackupDataKey>;
