#ifndef QEV_RECONSTRUCT_DATAMANAGER_H
#define QEV_RECONSTRUCT_DATAMANAGER_H

#include <cstdint>
#include <string>
#include <vector>

#include "reconstruct/DMAllocEntry.h"
#include "reconstruct/DMConfig.h"
#include "reconstruct/DMDataEntry.h"
#include "reconstruct/DMFile.h"
#include "reconstruct/DMKeyData.h"

// A disk store of byte strings of any length under a fixed-size key: the
// long values met while walking the log or read from a backup, kept for one
// run and appended to, copied, shared and read back.
//
// The files live under one base path (the location):
//   <location>.cfg       the configuration (DMConfig), rewritten whenever a
//                        file is added
//   <location>.inx.<n>   a disk B-tree mapping each key to the position of
//                        its data entry; node 0 is the root
//   <location>.dfl.<n>   data entries (DMDataEntry) and allocation entries
//                        (DMAllocEntry), appended, rewritten in place
//   <location>.dsl.<n>   runs of whole blocks holding the value bytes
// Numbered files start with the magic and their own number (8 bytes) and
// are filled up to the configured maximum size; positions count over all
// files of a kind. Integers are in host order: the files are scratch files
// of one run on one machine.
//
// Every failure throws Exception "QEV0360E" with the failure point in
// parentheses, e.g. "(4)". Besides the points of the file and value
// operations the store checks what it reads back from its own files before
// it uses it:
//   (5)  configuration values outside what the store can work with
//   (6)  an index node holding more keys than its degree allows, or a tree
//        deeper than any store can grow (a loop)
//   (13) an entry chain that loops, runs longer than their value needs, a
//        run of no blocks, or a value larger than its runs
// and refuses misuse:
//   (17) a reference that would lead back to the key itself
//   (18) a value that would grow past 4 GiB
//   (21) an index or value operation on a store that is not open
//
// Not locked: one thread uses a store at a time, and a selection followed by
// reads or appends assumes no other selection in between.
template <class Key>
class DataManager {
 public:
  // One node of the B-tree as it is held in memory. On disk a node takes
  // exactly GetSize(t) bytes: key count (u32), degree (u16), leaf flag (u8),
  // the keys in raw form, their value positions (u64) and, for an inner
  // node, the children's node positions (u64), packed at the node's own key
  // count and zero-filled to the full size.
  class BTreeNode {
   public:
    explicit BTreeNode(uint16_t degree);

    static uint32_t GetSize(uint16_t degree);

    // Reads or writes the node whole at the offset of the open file.
    void Read(DMFile& file, uint64_t offset);
    void Write(DMFile& file, uint64_t offset) const;

    uint32_t GetKeyCnt() const { return m_nKeyCnt; }
    uint32_t GetChildCnt() const { return static_cast<uint32_t>(m_vChildren.size()); }
    uint16_t GetDegree() const { return m_nDegree; }
    // Keeps the first m keys and value positions and, for an inner node,
    // the first m + 1 children.
    void SetKeyCnt(uint32_t m);
    void GetKey(Key& key, uint64_t& value, uint32_t place) const;
    void AddKey(const Key& key, uint64_t value);
    void ReplaceKey(const Key& key, uint64_t value, uint32_t place);
    void GetChild(uint64_t& child, uint32_t place) const;
    void AddChild(uint64_t child);
    void ReplaceChild(uint64_t child, uint32_t place);
    bool IsLeaf() const { return m_bLeaf; }
    void SetLeaf(bool leaf) { m_bLeaf = leaf; }

   private:
    uint32_t MaxKeys() const { return 2u * m_nDegree - 1; }

    uint32_t m_nKeyCnt = 0;
    uint16_t m_nDegree;
    bool m_bLeaf = true;
    std::vector<Key> m_vKeys;
    std::vector<uint64_t> m_vValues;
    std::vector<uint64_t> m_vChildren;
  };

  DataManager();
  // Closes what is still open; deletes no file.
  ~DataManager();
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;

  // --- Files and life cycle ---
  void SetLocation(const std::string& location) { m_strLocation = location; }
  const std::string& GetLocation() const { return m_strLocation; }
  // Degree, maximum file sizes and block size that the next Create writes
  // (the file counts are not taken). Refused with (5) when unusable, and
  // ignored while the store is open.
  void SetCfg(const DMConfig& cfg);
  const DMConfig& GetCfg() const { return m_Cfg; }
  // Makes an empty store at the location, replacing one that was there;
  // leaves it not open.
  void Create();
  void Open();
  // Closes every file and forgets everything but the location.
  void Close();
  // Deletes every file of the store and forgets the location.
  void Destroy();
  // Forgets everything (open files are closed).
  void Reset();
  bool IsOpen() const { return m_bOpen; }

  std::string GetCfgFileName() const { return m_strLocation + ".cfg"; }
  std::string GetIndexFileName(uint32_t n) const { return GetFileNameWithExt(n, ".inx."); }
  std::string GetFLDataFileName(uint32_t n) const { return GetFileNameWithExt(n, ".dfl."); }
  std::string GetSLDataFileName(uint32_t n) const { return GetFileNameWithExt(n, ".dsl."); }
  std::string GetFileNameWithExt(uint32_t n, const char* ext) const;

  // --- Values ---
  // Makes the key the current key and selects it; a key that is not in the
  // store is added with an empty value.
  void SetCurrentKey(const Key& key);
  const Key& GetCurrentKey() const { return m_CurrentKey; }
  // Whether the store holds the key; the selection does not change.
  bool KeyPresent(const Key& key, bool& present);
  // Size of the selected value.
  uint32_t GetDataSize();
  // Copies up to length bytes of the selected value from the offset into
  // the buffer; count is the number of bytes copied. An offset above the
  // size fails with (15).
  void GetData(char* buffer, uint32_t offset, uint32_t length, uint32_t& count);
  // Appends to the selected value. A key that shares another key's value
  // first gets an empty value of its own.
  void AppendData(const char* data, uint32_t length);
  // Appends the source key's value to the selected key's value; the
  // selected key stays selected. A source not in the store is added empty.
  // Copying a value onto itself appends it once more.
  void CopyData(const Key& source);
  // Makes the current key share the source key's value as it is now (its
  // size at this moment, its runs as they grow); the key is selected.
  void SetReference(const Key& source);
  // Writes the key's whole value to the file, converted from the code page
  // to UTF-8 when a code-page name is given (an empty name counts as none).
  bool ExtractData(const std::string& path, const char* codepage, const Key& key);

  // --- The B-tree (used by the value operations; open to tests) ---
  void BTreeSearch(uint64_t node, const Key& key, uint64_t& value, bool& notFound);
  void BTreeInsert(const Key& key, uint64_t value);
  void ReadNode(BTreeNode& node, uint64_t pos);
  uint32_t GetNodeSize() const { return m_nNodeSize; }

 private:
  enum Kind { INDEX = 0, FLDATA = 1, SLDATA = 2 };
  enum { MAX_TREE_DEPTH = 64, ZERO_CHUNK = 65536 };

  static bool CfgUsable(const DMConfig& cfg);

  // Configuration file.
  void CreateCfgFile();
  void OpenCfgFile();
  void ReadCfgFile();
  void WriteCfgFile();
  void ResetCfgFile() { m_Cfg.Reset(); }
  void CloseCfgFile() { m_CfgFile.Close(); }

  // Numbered files of the three kinds.
  uint32_t& Count(Kind kind);
  uint32_t MaxSize(Kind kind) const;
  DMFile& FileOf(Kind kind);
  uint32_t& Current(Kind kind);
  std::string FileName(Kind kind, uint32_t n) const;
  void CreateNextFile(Kind kind);
  void OpenFile(Kind kind, uint32_t n);
  void CloseFile(Kind kind);
  // Opens the file of kind that holds record pos (records of unit bytes, as
  // many as fit in a file after its header) and gives the record's offset in
  // it; a file number beyond limit fails at point.
  uint64_t Locate(Kind kind, uint64_t pos, uint64_t unit, uint64_t limit, int point);

  // B-tree steps.
  uint64_t NodesPerFile() const;
  void WriteNode(const BTreeNode& node, uint64_t pos);
  void GetNewNodePos(uint64_t& pos);
  void BTreeCreate();
  void BTreeInsertNonfull(uint64_t node, const Key& key, uint64_t value);
  void BTreeSplitChild(uint64_t parent, uint32_t place, uint64_t child);

  // Entry and block files.
  void GetNewDataPos(Kind kind, uint64_t& pos);
  void GetNewFLDataPos(uint64_t& pos) { GetNewDataPos(FLDATA, pos); }
  void GetNewSLDataPos(uint64_t& pos) { GetNewDataPos(SLDATA, pos); }
  void WriteFLData(uint64_t pos, const char* data, uint32_t length);
  void ReadFLData(uint64_t pos, char* data, uint32_t length);
  void WriteSLData(uint64_t pos, const char* data, uint64_t length);
  void ReadSLData(uint64_t pos, char* data, uint64_t length);
  // One data or allocation entry, encoded at pos of the entry files.
  template <class Entry>
  void WriteEntry(uint64_t pos, const Entry& entry);
  template <class Entry>
  void ReadEntry(uint64_t pos, Entry& entry);

  // The selected value.
  void ResetKeyData() { m_KeyData.Reset(); }
  void ReadAllocArr();
  void GrowAllocArray(uint32_t bytes);
  uint64_t GetTailDataSize();
  // Copies up to length bytes from the offset of a value laid out in the
  // runs; the number of bytes copied.
  uint32_t ReadRuns(const std::vector<DMAllocEntry>& runs, const std::vector<uint64_t>& ends, uint32_t offset,
                    uint32_t length, char* buffer);
  void RequireOpen() const;

  std::string m_strLocation;
  bool m_bOpen = false;
  Key m_CurrentKey;
  DMConfig m_Cfg;
  DMKeyData m_KeyData;
  DMFile m_CfgFile;
  DMFile m_IndexFile;
  DMFile m_FLFile;
  DMFile m_SLFile;
  uint16_t m_nNodeSize;
  uint32_t m_nCurIndexFile = 0;
  uint32_t m_nCurFLFile = 0;
  uint32_t m_nCurSLFile = 0;
};

#endif
