#ifndef QEV_LOGS_DB2LOGRECORD_H
#define QEV_LOGS_DB2LOGRECORD_H

#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/SUniqueID.h"
#include "reconstruct/SLFColData.h"
#include "reconstruct/SLOBColData.h"
#include "reconstruct/SRecOutParams.h"

class LongDataKey;
class Pusher;
class Registrator;
class Shifter;
class UnicodeConverter;
struct SDB2LogRecordDataField;
struct SFieldValue;
struct SQLD_COLUMN;
template <class Key>
class DataManager;

// The state of one long column (LONG VARCHAR, LONG VARGRAPHIC, BLOB, CLOB,
// DBCLOB) in one row image, as its descriptor tells it.
enum LFEmptyStatus { lfes_Null = 0, lfes_Empty = 1, lfes_Data = 2 };
// How an update changed one LOB column: not at all, replaced by a value
// elsewhere, or kept in place with another length.
enum LOBUpdateStatus { lobus_Unchanged = 0, lobus_Replaced = 1, lobus_Resized = 2 };

// One DB2 recovery log record: the log-manager header decoded into members,
// the body kept as raw bytes, and typed accessors over both. A record also
// carries what later stages attach to it (long-value column states, the
// overflow records of its row images, output parameters) and packs into a
// block for the record stores.
//
// Every accessor that reads the body checks the body's length first: a
// record too short for what is asked gives the accessor's empty result or
// throws an Exception with a message key, and never reads past the body.
class DB2LogRecord : public Object {
 public:
  // Record types the engine names in code.
  enum : unsigned short {
    RT_NORMAL_ABORT = 0x41,
    RT_BACKOUT_FREE = 0x42,
    RT_COMPENSATION = 0x43,
    RT_NORMAL = 0x4E,
    RT_REDO = 0x52,
    RT_UNDO = 0x55,
  };
  // Header flags.
  enum : unsigned short { FLAG_REDO_ALWAYS = 0x0001, FLAG_PROPAGATABLE = 0x0002, FLAG_COND_RECOVERABLE = 0x0080 };
  // Components (body byte 0).
  enum : unsigned short {
    COMP_DATA_MANAGER = 1,
    COMP_LONG_FIELD = 3,
    COMP_DATA_OBJECT = 4,
    COMP_LOB = 5,
    COMP_DATALINK = 8,
    COMP_AUTHID = 12,
  };
  // Data-manager functions (body byte 1 of component 1).
  enum : unsigned short {
    IF_ADD_COLUMNS = 102,
    IF_UNDO_ADD_COLUMNS = 104,
    IF_INSERT_LONG_FIELD = 105,
    IF_DELETE_RECORD = 106,
    IF_FULL_MASKED_UPDATE_RECORD = 108,
    IF_UNDO_INSERT_RECORD = 110,
    IF_UNDO_DELETE_RECORD = 111,
    IF_UNDO_UPDATE_RECORD = 112,
    IF_ALTER_COLUMN_LENGTH = 113,
    IF_PARTIAL_MASKED_UPDATE_RECORD = 114,
    IF_UNDO_ALTER_COLUMN_LENGTH = 115,
    IF_INSERT_RECORD = 118,
    IF_UPDATE_RECORD = 120,
    IF_ALTER_TABLE_ATTRIBUTE = 124,
    IF_INIT_TABLE = 128,
    IF_DELETE_FROM_EMPTY_PAGE = 129,
    IF_INSERT_TO_EMPTY_PAGE = 130,
    IF_UNDO_INSERT_TO_EMPTY_PAGE = 131,
    IF_UNDO_DELETE_FROM_EMPTY_PAGE = 132,
  };
  // Sizes of the log-manager header and of the packed form without body,
  // column states and overflow records.
  enum { HEADER_LEN = 20, HEADER_LEN_COMPENSATION = 26, HEADER_LEN_PROPAGATABLE = 32, PACKED_HEADER_LEN = 42 };
  // Data-manager header length and the length of a row image's own header.
  enum { DM_HEADER_LEN = 18, IMAGE_HEADER_LEN = 8 };
  // Overflow records nested deeper than this in a packed record are refused.
  enum { MAX_PACKED_DEPTH = 64 };

  DB2LogRecord();
  DB2LogRecord(const DB2LogRecord& other);
  DB2LogRecord& operator=(const DB2LogRecord& other);
  // A move gives the record what a copy gives it (header, body, overflow
  // records; the long-value states, output parameters and code set are left
  // as Reset leaves them), taking over the body (also an empty one) and the
  // overflow records instead of copying them; the record moved from is left
  // as Reset leaves it.
  DB2LogRecord(DB2LogRecord&& other) noexcept;
  DB2LogRecord& operator=(DB2LogRecord&& other) noexcept;
  ~DB2LogRecord() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;
  virtual Block Pack() const;
  // Appends the packed form to the writer (the bytes Pack returns), so that
  // one writer can serve record after record.
  void PackInto(Pusher& p) const;
  // Replaces the record by the packed form in the block; a block that ends
  // early fails with the read cursor's exception and leaves the record
  // reset or partly filled.
  virtual void Unpack(Block& block);
  // The same from n packed bytes at p, which the record does not keep;
  // returns the number of bytes the packed form took.
  unsigned int Unpack(const char* p, unsigned int n);

  // --- Life ---
  // Decodes one record laid out as the read-log interface delivers it (LSN,
  // header, body) from the length bytes at raw. A record whose length does
  // not fit them throws "QEV0610E" and leaves the record reset.
  void Open(const char* raw, unsigned int length);
  void Close();
  bool IsValid() const { return m_pData != nullptr; }
  // Hands the body to this thread's spare bodies, which the archived-log
  // reader takes its bodies from on the same thread; the record keeps it
  // when they are full or it is not a size they keep. Only for a record
  // that is done with: the record is left without body.
  void SpareBody();
  // Takes the body out of the record (null when it holds none) with the
  // bytes allocated for it; the record is left without body. For a record
  // done with on another thread than the one that read it: the body goes
  // back to the reading thread (SpareBody of the body).
  char* ReleaseBody(unsigned int& capacity);
  // A body released from a record: to this thread's spare bodies, or freed
  // when they are full or it is not a size they keep.
  static void SpareBody(char* body, unsigned int capacity);
  void SetSize(unsigned int size) { m_nSize = static_cast<int32_t>(size); }

  // --- Header ---
  int GetSize() const { return m_nSize; }
  int GetHeaderLength() const { return m_nHeaderLen; }
  unsigned short GetType() const { return m_nType; }
  // Texts convert through the calling thread's database converter from
  // now on (for a record made on another thread).
  void UseThreadConverter();
  // Exchanges all the two records hold: header, body, overflow records,
  // long-value states and their positions, code set, output parameters and
  // converter (where a move leaves the states as Reset leaves them).
  void Swap(DB2LogRecord& other) noexcept;
  unsigned short GetFlag() const { return m_nFlag; }
  SQLU_LSN GetRawLSN() const { return m_LSN; }
  SQLU_LSN GetRawURID() const { return m_URID; }
  SQLU_LSN GetRawPrevTranLSN() const { return m_PrevTranLSN; }
  const SQLU_LSN& GetRawCompensationLSN() const { return m_CompensationLSN; }
  const SQLU_LSN& GetRawPropagatableLSN() const { return m_PropagatableLSN; }
  SUniqueID GetUniqueID() const { return SUniqueID(m_URID, m_PrevTranLSN); }
  std::string GetLSN() const;
  std::string GetURID() const;
  std::string GetPrevTranLSN() const;
  bool IsSameLSN(const SQLU_LSN& lsn) const { return m_LSN == lsn; }
  bool IsSameURID(const SQLU_LSN& urid) const { return m_URID == urid; }
  bool IsSamePrevTranLSN(const SQLU_LSN& lsn) const { return m_PrevTranLSN == lsn; }
  int GetALFID() const { return m_nALFID; }
  void SetALFID(int id) { m_nALFID = id; }
  const void* GetLogHeader() const { return nullptr; }

  // --- Body ---
  char* GetDataBuffer() { return m_pData; }
  const char* GetDataBuffer() const { return m_pData; }
  // The body length: the record length less the header length when that is
  // positive (never more than the body held), else 0.
  unsigned int GetDataBufferSize() const;
  // The bytes of body the record holds, whatever its header declares.
  unsigned int GetHeldBodySize() const { return m_pData != nullptr ? m_nDataLen : 0; }
  unsigned short GetComponentId() const;
  unsigned short GetFunctionId() const;
  // 'I' insert, 'D' delete, 'U' update, '?' otherwise; "QEV0129E" for a body
  // under 2 bytes.
  char GetCharFunctionId() const;
  // "QEV0127E" when the body is too short for the component's field.
  unsigned short GetTablespaceId() const;
  // "QEV0128E" when the body is too short for the component's field.
  unsigned short GetTableId() const;
  unsigned short GetObjectTablespaceId() const;
  unsigned short GetObjectId() const;
  void GetTypeN(unsigned char& function, unsigned short& first, unsigned short& second) const;
  void GetTypeM(unsigned long& value, icu::UnicodeString& text) const;
  // Seconds since 1970 for the record types that carry a time, else -1.
  long GetTimestamp() const;
  std::string GetDate() const;
  std::string GetTime() const;
  icu::UnicodeString GetAuthId() const;
  bool IsAUTHID() const;
  icu::UnicodeString GetAUTHID() const;
  void SetCodeset(const std::string& codeset);
  const std::string& GetCodeset() const;

  // --- Data-manager bodies and row images ---
  uint32_t GetRID() const;
  // Pointers to the row images; "QEV0181E" for a record that is not a
  // normal data-manager record (an update for the second), "QEV0613E" for
  // an image that does not lie inside the body.
  char* GetFirstDetailsRecord();
  const char* GetFirstDetailsRecord() const;
  char* GetSecondDetailsRecord();
  const char* GetSecondDetailsRecord() const;
  unsigned short GetFirstDetailsRecordLength() const;
  unsigned short GetSecondDetailsRecordLength() const;
  unsigned char GetFirstDetailsVariableRecordType() const;
  unsigned char GetSecondDetailsVariableRecordType() const;
  unsigned short GetFirstDetailsLengthFixedSection() const;
  unsigned short GetSecondDetailsLengthFixedSection() const;
  bool IsFirstDetailsRecordTypePointer() const;
  bool IsFirstDetailsRecordTypeOverflow() const;
  bool IsSecondDetailsRecordTypePointer() const;
  bool IsSecondDetailsRecordTypeOverflow() const;
  void SeekFirstDetailsDataImage();
  void SeekSecondDetailsDataImage();
  // The image under the cursor (null when none is selected) and the body
  // bytes from there on.
  const char* GetImageCursor() const;
  unsigned int GetImageCursorSize() const;
  const char* GetImageStart() const;
  unsigned short GetMaskOffset() const;
  unsigned short GetMaskLength() const;
  const char* GetMask() const;
  // Predicates: false also for a record whose images do not lie inside it.
  bool IsValidUpdate() const;
  bool IsValidInsDel() const;
  unsigned short GetInitialDataImage(char** image);
  unsigned short GetFinalDataImage(char** image);
  void SetFirstDetailsRecord(const DB2LogRecord& other);
  void SetSecondDetailsRecord(const DB2LogRecord& other);
  // Stores a copy of the record (none for null), freeing the one before.
  void SetFDOverflowRec(const DB2LogRecord* record);
  void SetSDOverflowRec(const DB2LogRecord* record);
  DB2LogRecord* GetFDOverflowRec() const { return m_pFDOverflowRec; }
  DB2LogRecord* GetSDOverflowRec() const { return m_pSDOverflowRec; }
  void FakeUpdate(const char* before, unsigned short beforeLen, const char* after, unsigned short afterLen,
                  unsigned short tablespaceId, unsigned short tableId, long rid, const SQLU_LSN& urid,
                  const SQLU_LSN& prevTranLSN, const SQLU_LSN& lsn);
  void FakeInsert(const char* image, unsigned short len, unsigned short tablespaceId, unsigned short tableId,
                  long rid, const SQLU_LSN& urid, const SQLU_LSN& prevTranLSN);
  void CorrectFLPSizes(std::vector<SDB2LogRecordDataField>* columns);

  // --- Long-value column states and output parameters ---
  void SetLFDataVec(const std::vector<SLFColData>& v) { Attach().lf = v; }
  void SetPrevLFDataVec(const std::vector<SLFColData>& v) { Attach().prevLF = v; }
  void SetLOBDataVec(const std::vector<SLOBColData>& v) { Attach().lob = v; }
  void SetPrevLOBDataVec(const std::vector<SLOBColData>& v) { Attach().prevLOB = v; }
  std::vector<SLFColData> GetLFDataVec() const { return m_pAttached ? m_pAttached->lf : std::vector<SLFColData>(); }
  std::vector<SLOBColData> GetLOBDataVec() const {
    return m_pAttached ? m_pAttached->lob : std::vector<SLOBColData>();
  }
  std::vector<SLFColData> GetPrevLFDataVec() const {
    return m_pAttached ? m_pAttached->prevLF : std::vector<SLFColData>();
  }
  std::vector<SLOBColData> GetPrevLOBDataVec() const {
    return m_pAttached ? m_pAttached->prevLOB : std::vector<SLOBColData>();
  }
  void ResetLongDataPos();
  void ResetPrevLongDataPos();
  bool IsPrevImageActive() const { return m_bPrevImage; }
  void SetRecOutParams(const SRecOutParams& params) { Attach().out = params; }
  const SRecOutParams& GetRecOutParams() const;

  // --- Column values of row images ---
  // One 8-byte descriptor per column (type, length, null flag 1 nullable or
  // 2 not, offset in the fixed part); false at the first column of a type
  // the row format does not know (the descriptors before it are filled).
  bool PrepareFields(const std::vector<SDB2LogRecordDataField>& columns, SQLD_COLUMN* descriptors) const;
  // Decodes the image under the image cursor into the columns' values,
  // comments and null flags; false (and a trace line) when the columns or
  // the image cannot be read.
  bool GetFieldsValue(std::vector<SDB2LogRecordDataField>& columns);
  // Formats the parsed values into the columns.
  void ProcessFields(const std::vector<SFieldValue*>& values, std::vector<SDB2LogRecordDataField>& columns);
  // The row of a valid insert or delete; the before and after rows of a
  // valid update.
  bool GetFullDetailsInsDel(std::vector<SDB2LogRecordDataField>* columns);
  bool GetFullDetailsUpdate(std::vector<SDB2LogRecordDataField>* before, std::vector<SDB2LogRecordDataField>* after);

  // --- Long values ---
  // The status of every long-field (kind 1) or LOB (kind 2) column of the
  // first image, or of the second image of an update when second is set;
  // empty when the image cannot be parsed.
  void GetLongFieldsES(const std::vector<SDB2LogRecordDataField>& columns, std::vector<LFEmptyStatus>& out,
                       short kind, bool second);
  // Per long-field column of an update: whether it changed.
  void GetLFFieldsUS(const std::vector<SDB2LogRecordDataField>& columns, std::vector<bool>& out);
  // Per LOB column of an update: how it changed.
  void GetLOBFieldsUS(const std::vector<SDB2LogRecordDataField>& columns, std::vector<LOBUpdateStatus>& out);
  // The stored value of a long column of this record's active image, as
  // text (hexadecimal digits, or the bytes up to the first zero byte), at
  // most limit bytes of it unless limit is -1; size is the stored size.
  std::string GetLongData(DataManager<LongDataKey>* store, int column, int limit, bool hex, unsigned long& size);
  // The same as bytes: data holds the read bytes (null when none).
  void GetLongDataBinary(DataManager<LongDataKey>* store, int column, int limit, std::unique_ptr<char[]>& data,
                         unsigned long& read, unsigned long& size);
  // The text of the next long-field or LOB column of the active image.
  void ProcessLFField(unsigned short type, const std::string& codepage, bool binary, std::string& out);
  void ProcessLobField(unsigned short type, const std::string& codepage, std::string& out);

  // One summary line in the global trace.
  void PrintRecordToRegistrator() const;

  // The name of a record type; "Unknown Type: %hx#%hd" for one without.
  static std::string GetTypeName(unsigned short type);
  // The name of a data-manager (component 1) or data-object-manager
  // (component 4) function; "Unknown %hx#%hu" for one without.
  static std::string GetDMFunctionName(unsigned short function);
  static std::string GetDOMFunctionName(unsigned short function);
  // Whether chkrec accepts the record type (three times a record: inline,
  // a bit of c_AcceptedTypes, which DB2LogRecord.cpp builds from its table
  // of types, all of them one byte).
  static bool IsKnownType(unsigned short type) {
    return type < 256 && ((c_AcceptedTypes[type >> 6] >> (type & 63)) & 1) != 0;
  }
  static const uint64_t c_AcceptedTypes[4];

 private:
  // The archived-log reader fills records straight from its pages; a
  // transaction's store takes their header and body over and gives them back.
  friend class DB2ArchiveLog;
  friend class XActionStore;

  // The header's fields (size, type, flags and the LSNs).
  void CopyHeaderFrom(const DB2LogRecord& other) noexcept;
  void CopyFrom(const DB2LogRecord& other);
  // The fields CopyFrom copies, the body and overflow records taken over;
  // the other record is reset.
  void MoveFrom(DB2LogRecord& other) noexcept;
  void FreeBody();
  // Reset's part for a record that holds a body, overflow records or
  // attached states.
  [[gnu::noinline]] void ReleaseHeld();
  // capacity: the bytes allocated at body when more than length are known
  // to be (never more than were).
  void SetBody(char* body, unsigned int length);
  void SetBody(char* body, unsigned int length, unsigned int capacity);
  // A body of at least length bytes for a record: one of this thread's
  // spare bodies, else a new one (null when none can be allocated);
  // capacity gets the bytes it is known to have. Freed with delete[].
  static char* NewBody(unsigned int length, unsigned int& capacity);
  void Unpack(Block& block, int depth);
  void UnpackFrom(Shifter& s, int depth);
  int64_t DeclaredBodyLength() const;

  // Bounded reads from the body; false when the field does not lie inside it.
  bool ReadU8(size_t offset, uint8_t& v) const;
  bool ReadU16(size_t offset, uint16_t& v) const;
  // An identifier at one body offset for data-manager records and at another
  // for long-field, data-object and LOB records; 0 for other components, the
  // exception of the key when the body is too short to hold it.
  unsigned short ReadComponentId(unsigned int dmOffset, unsigned int objectOffset, const char* key) const;
  [[noreturn]] static void ComponentIdMissing(const char* key);
  bool ReadU32(size_t offset, uint32_t& v) const;
  uint16_t NeedU16(size_t offset) const;
  // Throws "QEV0611E" unless length bytes from offset lie inside the body.
  void NeedBytes(size_t offset, size_t length) const;

  // Row-image geometry. ImageFits: the image's 8-byte header and its whole
  // length lie inside the body.
  bool IsNormalDM() const;
  size_t FirstImageOffset() const;
  bool ImageFits(size_t offset) const;
  bool FirstImageFits() const;
  bool SecondImageFits() const;
  size_t SecondImageOffset() const;
  // Checked image offsets: "QEV0613E" when the image does not fit.
  [[noreturn]] void ImageDamaged(size_t offset) const;
  size_t CheckedFirstImage() const;
  size_t CheckedSecondImage() const;
  static bool ImageUsable(const char* image);

  // Prepares the descriptors and parses the image under the image cursor:
  // 0 done, 1 the columns cannot be described, 2 the image cannot be
  // parsed (the values parsed are freed). The failure's trace line names
  // the method.
  int ParseImage(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SFieldValue*>& values,
                 const char* method);
  // Seeks the first or the second image and parses it; false after the
  // trace lines when it cannot be read.
  bool ParseDetails(bool second, const std::vector<SDB2LogRecordDataField>& columns,
                    std::vector<SFieldValue*>& values, const char* method);
  // Both images of an update, full or masked; false for other records and
  // when either image cannot be read.
  bool ParseUpdateImages(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SFieldValue*>& before,
                         std::vector<SFieldValue*>& after, const char* method);
  void TraceFailure(const char* what, const char* method) const;
  LongDataKey LongKey(int column) const;
  // The stored bytes for Process*Field: reads with the size limit and
  // formats them.
  void FormatLongValue(DataManager<LongDataKey>* store, int column, unsigned short type, bool hex,
                       const std::string& codepage, std::string& out);

  void DumpComponent(Registrator& reg) const;
  void DumpIdentifiers(Registrator& reg) const;

  int32_t m_nSize = 0;
  int32_t m_nHeaderLen = HEADER_LEN;
  uint16_t m_nType = 0;
  uint16_t m_nFlag = 0;
  SQLU_LSN m_LSN;
  SQLU_LSN m_PrevTranLSN;
  SQLU_LSN m_URID;
  SQLU_LSN m_CompensationLSN;
  SQLU_LSN m_PropagatableLSN;
  char* m_pData = nullptr;      // the body; owned
  unsigned int m_nDataLen = 0;  // bytes held at m_pData
  unsigned int m_nDataCap = 0;  // bytes known to be allocated there (>= m_nDataLen, or 0)
  // Row-image positions as body offsets; -1 when none is selected.
  int64_t m_nImageCursor = -1;
  int64_t m_nImageStart = -1;
  int m_nALFID = -1;
  UnicodeConverter* m_pConverter = nullptr;  // shared, from the converter manager
  DB2LogRecord* m_pFDOverflowRec = nullptr;  // owned
  DB2LogRecord* m_pSDOverflowRec = nullptr;  // owned
  // What later stages attach to a record (long-value column states of the
  // record's own image and the image before, the code set, the output
  // parameters): made when first set, so that the records of a pass that
  // sets none stay small (they are moved and handed between threads record
  // after record). Reset empties it and keeps it for the next record.
  struct Attached {
    std::vector<SLFColData> lf, prevLF;
    std::vector<SLOBColData> lob, prevLOB;
    std::string codeset;
    SRecOutParams out;
  };
  Attached& Attach() {
    if (!m_pAttached) m_pAttached = std::make_unique<Attached>();
    return *m_pAttached;
  }
  bool HasLongStates() const { return m_pAttached && !(m_pAttached->lf.empty() && m_pAttached->lob.empty()); }
  std::unique_ptr<Attached> m_pAttached;
  // The positions in the active long-value states.
  uint32_t m_nLFPos = 0;
  uint32_t m_nLOBPos = 0;
  int m_nLFCounter = 0;
  int m_nLOBCounter = 0;
  bool m_bPrevImage = true;  // the before-image states are the active ones
};

// The header and body accessors below run several times per record: inline,
// each a bound check and a load.

// Inline: a body is set on every record read (mostly on a record without
// one, where FreeBody would only clear what is set here).
inline void DB2LogRecord::SetBody(char* body, unsigned int length, unsigned int capacity) {
  if (m_pData != nullptr) delete[] m_pData;
  m_pData = body;
  m_nDataLen = body ? length : 0;
  m_nDataCap = body ? (capacity > length ? capacity : length) : 0;
  m_nImageCursor = -1;
  m_nImageStart = -1;
}

inline void DB2LogRecord::ResetLongDataPos() {
  m_nLOBCounter = 0;
  m_nLOBPos = 0;
  m_nLFCounter = 0;
  m_nLFPos = 0;
  m_bPrevImage = false;
}

inline void DB2LogRecord::ResetPrevLongDataPos() {
  ResetLongDataPos();
  m_bPrevImage = true;
}

inline int64_t DB2LogRecord::DeclaredBodyLength() const {
  const int64_t n = static_cast<int64_t>(m_nSize) - static_cast<int64_t>(m_nHeaderLen);
  return n > 0 ? n : 0;
}

inline unsigned int DB2LogRecord::GetDataBufferSize() const {
  if (m_pData == nullptr) return 0;
  const int64_t declared = DeclaredBodyLength();
  return declared < static_cast<int64_t>(m_nDataLen) ? static_cast<unsigned int>(declared) : m_nDataLen;
}

inline bool DB2LogRecord::ReadU8(size_t offset, uint8_t& v) const {
  if (offset + 1 > GetDataBufferSize()) return false;
  v = static_cast<uint8_t>(m_pData[offset]);
  return true;
}

inline bool DB2LogRecord::ReadU16(size_t offset, uint16_t& v) const {
  if (offset + 2 > GetDataBufferSize()) return false;
  std::memcpy(&v, m_pData + offset, 2);
  return true;
}

inline bool DB2LogRecord::ReadU32(size_t offset, uint32_t& v) const {
  if (offset + 4 > GetDataBufferSize()) return false;
  std::memcpy(&v, m_pData + offset, 4);
  return true;
}

inline unsigned short DB2LogRecord::GetComponentId() const {
  uint8_t v = 0;
  return ReadU8(0, v) ? v : 0;
}

inline unsigned short DB2LogRecord::GetFunctionId() const {
  uint8_t v = 0;
  return ReadU8(1, v) ? v : 0;
}

inline unsigned short DB2LogRecord::ReadComponentId(unsigned int dmOffset, unsigned int objectOffset,
                                                    const char* key) const {
  uint16_t v = 0;
  switch (GetComponentId()) {
    case COMP_DATA_MANAGER:
      if (!ReadU16(dmOffset, v)) ComponentIdMissing(key);
      return v;
    case COMP_LONG_FIELD: case COMP_DATA_OBJECT: case COMP_LOB:
      if (!ReadU16(objectOffset, v)) ComponentIdMissing(key);
      return v;
    default:
      return 0;
  }
}

inline unsigned short DB2LogRecord::GetTablespaceId() const { return ReadComponentId(2, 6, "QEV0127E"); }

inline unsigned short DB2LogRecord::GetTableId() const { return ReadComponentId(4, 8, "QEV0128E"); }

inline bool DB2LogRecord::IsNormalDM() const { return m_nType == RT_NORMAL && GetComponentId() == COMP_DATA_MANAGER; }

inline size_t DB2LogRecord::FirstImageOffset() const {
  const unsigned short f = GetFunctionId();
  return (f == IF_DELETE_FROM_EMPTY_PAGE || f == IF_INSERT_TO_EMPTY_PAGE) ? DM_HEADER_LEN + 4 : DM_HEADER_LEN;
}

inline bool DB2LogRecord::ImageFits(size_t offset) const {
  const unsigned int size = GetDataBufferSize();
  if (offset + IMAGE_HEADER_LEN > size) return false;
  uint16_t length;
  std::memcpy(&length, m_pData + offset + 2, 2);
  return length >= IMAGE_HEADER_LEN && offset + length <= size;
}


// Whether a record read from a log is plausible: a size, an accepted type
// and a URID other than zero. Never throws. A record that is not is traced
// (when the trace asks for it) by chkrecRefused, which returns false.
bool chkrecRefused(const DB2LogRecord& record);
inline bool chkrec(const DB2LogRecord& record) {
  if (record.GetSize() != 0 && DB2LogRecord::IsKnownType(record.GetType()) && record.GetRawURID() != ZeroLSN)
    return true;
  return chkrecRefused(record);
}

// Column lists: whether some column has the type code, and how many.
bool HasColumnType(const std::vector<SDB2LogRecordDataField>& columns, int type);
int GetColCount(const std::vector<SDB2LogRecordDataField>& columns, int type);
// Kind 1: LONG VARCHAR and LONG VARGRAPHIC; kind 2: BLOB, CLOB and DBCLOB;
// any other kind has none.
bool HasLongColumnType(const std::vector<SDB2LogRecordDataField>& columns, short kind);
int GetLongColCount(const std::vector<SDB2LogRecordDataField>& columns, short kind);

#endif
