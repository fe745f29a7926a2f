/*
 * Holds one DB2 log record, from its raw bytes to readable column values. Open and Unpack fill the
 * header fields and a body the record owns, and the accessors read that body by offset, throwing
 * or giving an empty result when it is too short. For row changes, a Seek call puts the image
 * cursor on one image, the parser splits it into values and ProcessFields turns these into text in
 * the columns. Long values come from a separate store, found by a position that advances from
 * column to column, so that position must be reset before an image is decoded.
 */
#include "logs/DB2LogRecord.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string_view>

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/RowFormat.h"
#include "db2access/SFieldValue.h"
#include "foundation/AsciiCodepage.h"
#include "foundation/BLConfig.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "foundation/UnicodeConverter.h"
#include "logs/SDB2LogRecordDataField.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"

QEV_REVISION(DB2LogRecord);

namespace {

// Where a record type keeps the authorisation id of its transaction.
enum AuthPlace {
  AUTH_NONE,
  AUTH_TO_END,     // from a fixed offset to the end of the body
  AUTH_LENGTH_AT,  // at a fixed offset, its length a u16 at another
  AUTH_MPP,        // after a bit map whose bit count is a u16 at offset 26
};

struct TypeInfo {
  unsigned short type;
  const char* name;  // null: the type has no name
  bool accepted;     // chkrec accepts it
  bool timestamp;    // GetTimestamp reads the body time
  bool date;         // GetDate and GetTime read it
  AuthPlace auth;
  unsigned short authOffset;
  unsigned short authLengthAt;
};

// The lookups take the first entry of a type. An entry can lack a name and still be accepted
// (0x86), or have a name and be refused (0x6F). A new type that carries a time, a date or an
// authorisation id needs its flags and offsets here, since GetTimestamp, GetDate, GetTime and
// GetAuthId take them from this table.
constexpr TypeInfo c_Types[] = {
    {0x41, "Normal abort", true, false, false, AUTH_NONE, 0, 0},
    {0x42, "Backout free", true, false, false, AUTH_NONE, 0, 0},
    {0x43, "Compensation", true, false, false, AUTH_TO_END, 24, 0},
    {0x44, "Table space rolled forward", true, false, false, AUTH_NONE, 0, 0},
    {0x45, "Local pending list", true, true, true, AUTH_LENGTH_AT, 6, 4},
    {0x46, "V7 Forget transaction", true, false, false, AUTH_NONE, 0, 0},
    {0x47, "Load pending list", true, true, false, AUTH_NONE, 0, 0},
    {0x48, "Table load delete start", true, false, false, AUTH_NONE, 0, 0},
    {0x49, "Heuristic abort", true, false, false, AUTH_NONE, 0, 0},
    {0x4A, "Load start", true, false, false, AUTH_NONE, 0, 0},
    {0x4B, "Load delete start compensation", true, false, false, AUTH_NONE, 0, 0},
    {0x4C, "Lock description", true, false, false, AUTH_NONE, 0, 0},
    {0x4D, "V7 Normal commit", true, true, true, AUTH_TO_END, 4, 0},
    {0x4E, "Normal", true, false, false, AUTH_NONE, 0, 0},
    {0x4F, "Backup end", true, true, false, AUTH_NONE, 0, 0},
    {0x50, "Table quiesce", true, false, false, AUTH_NONE, 0, 0},
    {0x51, "Global pending list", true, false, false, AUTH_NONE, 0, 0},
    {0x52, "Redo", true, false, false, AUTH_NONE, 0, 0},
    {0x53, "Compensation required", true, false, false, AUTH_NONE, 0, 0},
    {0x54, "Partial abort", true, false, false, AUTH_NONE, 0, 0},
    {0x55, "Undo", true, false, false, AUTH_NONE, 0, 0},
    {0x56, "Migration begin", true, false, false, AUTH_NONE, 0, 0},
    {0x57, "Migration end", true, false, false, AUTH_NONE, 0, 0},
    {0x58, "V7 TM prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x59, "V7 Heuristic commit", true, true, true, AUTH_TO_END, 4, 0},
    {0x5A, "V7 XA prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x61, "Datalink manager log record", true, false, false, AUTH_NONE, 0, 0},
    {0x63, "MPP coordinator commit", true, true, true, AUTH_MPP, 0, 0},
    {0x67, "V7 MPP log synchronization", true, false, false, AUTH_NONE, 0, 0},
    {0x68, "h-record", true, false, false, AUTH_NONE, 0, 0},
    {0x69, "Propagate only", true, false, false, AUTH_NONE, 0, 0},
    {0x6F, "Backup start", false, false, false, AUTH_NONE, 0, 0},
    {0x70, "V7 Table space roll forward to PIT starts", true, true, false, AUTH_NONE, 0, 0},
    {0x71, "Table space roll forward to PIT ends", true, true, false, AUTH_NONE, 0, 0},
    {0x73, "V7 MPP subordinator commit", true, true, true, AUTH_NONE, 0, 0},
    {0x7A, "V7 MPP prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x80, "MPP log synchronization", true, false, false, AUTH_NONE, 0, 0},
    {0x81, "MPP prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x82, "XA prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x83, "TM prepare", true, false, false, AUTH_NONE, 0, 0},
    {0x84, "Normal commit", true, true, true, AUTH_LENGTH_AT, 10, 8},
    {0x85, "MPP subordinate commit", true, true, true, AUTH_TO_END, 30, 0},
    {0x86, nullptr, true, false, false, AUTH_NONE, 0, 0},
    {0x87, "Heuristic commit", true, true, true, AUTH_LENGTH_AT, 10, 8},
    {0x88, "Forget transaction", true, true, true, AUTH_NONE, 0, 0},
    {0x89, "Table space roll forward to PIT starts", true, true, false, AUTH_NONE, 0, 0},
    {0x8A, "Unknown Commit", true, true, true, AUTH_LENGTH_AT, 10, 8},
};

// Record types are looked up once or more per record: by a table of the
// one-byte types (the index in c_Types plus one, 0 for none), built by the
// compiler.
struct TypeTable {
  uint8_t byType[256] = {};
};

constexpr TypeTable MakeTypeTable() {
  TypeTable table;
  static_assert(std::size(c_Types) < 255, "type indexes fit a byte");
  // The test for 0 keeps the first of two entries with the same type. 0x41 is entry 0 and is
  // stored as 1; FindTypeIndex takes the 1 off again, so that 0x40, which has no entry, gives 0 -
  // 1 = -1.
  for (size_t i = 0; i < std::size(c_Types); ++i)
    if (c_Types[i].type < 256 && table.byType[c_Types[i].type] == 0)
      table.byType[c_Types[i].type] = static_cast<uint8_t>(i + 1);
  return table;
}

constexpr TypeTable c_TypeTable = MakeTypeTable();

// The index in c_Types of the entry FindType gives for a one-byte type; -1
// for none.
constexpr ptrdiff_t FindTypeIndex(unsigned short type) {
  return type < 256 ? static_cast<ptrdiff_t>(c_TypeTable.byType[type]) - 1 : -1;
}

const TypeInfo* FindType(unsigned short type) {
  if (type < 256) {
    const ptrdiff_t i = FindTypeIndex(type);
    return i >= 0 ? &c_Types[i] : nullptr;
  }
  // Reached only by types of two bytes. The types in c_Types all fit one byte, so the loop then
  // ends without a match.
  for (const TypeInfo& t : c_Types) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

struct FunctionName {
  unsigned short function;
  const char* name;
};

const FunctionName c_DMFunctions[] = {
    {102, "IF_ADD_COLUMNS"},
    {104, "IF_UNDO_ADD_COLUMNS"},
    {105, "IF_INSERT_LONG_FIELD"},
    {106, "IF_DELETE_RECORD"},
    {108, "IF_FULL_MASKED_UPDATE_RECORD"},
    {110, "IF_UNDO_INSERT_RECORD"},
    {111, "IF_UNDO_DELETE_RECORD"},
    {112, "IF_UNDO_UPDATE_RECORD"},
    {113, "IF_ALTER_COLUMN_LENGTH"},
    {114, "IF_PARTIAL_MASKED_UPDATE_RECORD"},
    {115, "IF_UNDO_ALTER_COLUMN_LENGTH"},
    {118, "IF_INSERT_RECORD"},
    {120, "IF_UPDATE_RECORD"},
    {124, "IF_ALTER_TABLE_ATTRIBUTE"},
    {128, "IF_INIT_TABLE"},
    {129, "IF_DELETE_FROM_EMPTY_PAGE"},
    {130, "IF_INSERT_TO_EMPTY_PAGE"},
    {131, "IF_UNDO_INSERT_TO_EMPTY_PAGE"},
    {132, "IF_UNDO_DELETE_FROM_EMPTY_PAGE"},
};

const FunctionName c_DOMFunctions[] = {
    {2, "IF_CREATE_INDEX"},     {3, "IF_DROP_INDEX"},         {4, "IF_DROP_TABLE"},
    {11, "IF_TRUNCATE_TABLE"},  {30, "IF_START_LOB_LOGGING"}, {35, "IF_REORG_TABLE"},
    {61, "IF_STARTLOB_WITHDATA"}, {62, "IF_STARTLOB_NODATA"}, {101, "IF_CREATE_TABLE"},
    {130, "IF_UNDO_CREATE_TABLE"},
};

// A function without an entry gives its number in hex and in decimal: 200 becomes "Unknown
// c8#200".
template <size_t N>
std::string NameOf(const FunctionName (&table)[N], unsigned short function) {
  for (const FunctionName& f : table) {
    if (f.function == function) return f.name;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Unknown %hx#%hu", function, function);
  return text;
}

const char* const c_UnitName = "DB2LogRecord";

[[noreturn]] void InternalError(int line) { throw Exception("QEV0181E", c_UnitName, line); }

bool IsTimeSectionType(unsigned short t) {
  switch (t) {
    case 0x45: case 0x46: case 0x4D: case 0x58: case 0x59: case 0x5A: case 0x63: case 0x67:
    case 0x73: case 0x7A: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x87:
    case 0x88: case 0x8A:
      return true;
    default:
      return false;
  }
}

bool IsAuthSectionType(unsigned short t) { return t == 0x41 || t == 0x49 || t == 0x51 || t == 0x80; }

bool IsDatalinkSectionType(unsigned short t) {
  switch (t) {
    case 0x44: case 0x47: case 0x48: case 0x4A: case 0x4B: case 0x4F: case 0x56: case 0x57:
    case 0x61: case 0x6F: case 0x70: case 0x71: case 0x89:
      return true;
    default:
      return false;
  }
}

// Data-manager functions whose trace shows the row's identifiers.
bool HasRowIdentifiers(unsigned short f) {
  switch (f) {
    case 105: case 106: case 108: case 110: case 111: case 112: case 114: case 118: case 120:
    case 129: case 130: case 131: case 132:
      return true;
    default:
      return false;
  }
}

// memcpy because the offsets in a body need not be aligned. The bytes go in host order, as NeedU16
// reads them.
void PutU16(char* p, uint16_t v) { std::memcpy(p, &v, 2); }
void PutU32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Width of a column's entry in a row's fixed section.
int64_t FixedWidth(const SDB2LogRecordDataField& c) {
  // Packed decimal holds two digits to a byte with the sign in the last half byte, and an even
  // precision is raised by one first: precision 5 gives (5 + 2) / 2 = 3 bytes, precision 6 counts
  // as 7 and gives 4. Varying and long types have a 4-byte entry here. A nullable column takes one
  // more byte. PrepareFields works out the same widths for the parser, so a change here belongs
  // there too.
  int64_t w;
  const int64_t length = c.getLength();
  switch (c.getTypeCode()) {
    case 0: w = 2; break;
    case 1: case 4: w = 4; break;
    case 3: case 5: w = 8; break;
    case 2: {
      const int64_t p = (length % 2 == 0) ? length + 1 : length;
      w = (p + 2) / 2;
      break;
    }
    case 256: w = length; break;
    case 512: w = 2 * length; break;
    case 262: w = 3; break;
    case 263: w = 10; break;
    case 257: case 260: case 261: case 264: case 265: case 270: case 513: case 514: case 515:
      w = 4;
      break;
    default: w = length; break;
  }
  if (w < 0) w = 0;  // a damaged definition must not move the cursor back
  return w + (c.isNullable() ? 1 : 0);
}

void LocalTime(long t, std::tm& tm) {
  // A time that cannot be converted becomes all zeros, which GetDate shows as year 1900, month 1,
  // day 0 instead of reading unset memory.
  if (!ToLocal(t, tm)) std::memset(&tm, 0, sizeof tm);
}

}  // namespace

// --- Life ---

DB2LogRecord::DB2LogRecord() { Reset(); }

// Reset gives the copy the converter it finds on the calling thread, not the one of the source.
// CopyFrom then takes header, body and overflow records; the long-column states, code set, output
// parameters, image cursor and m_nALFID of the source are not copied.
DB2LogRecord::DB2LogRecord(const DB2LogRecord& other) : Object(other) {
  Reset();
  CopyFrom(other);
}

DB2LogRecord& DB2LogRecord::operator=(const DB2LogRecord& other) {
  // Without this test, Reset would free the body that is about to be copied when a record is
  // assigned to itself.
  if (this != &other) {
    Object::operator=(other);
    Reset();
    CopyFrom(other);
  }
  return *this;
}

DB2LogRecord::DB2LogRecord(DB2LogRecord&& other) noexcept : Object(other) {
  // A new record holds what Reset leaves but the converter, and MoveFrom
  // sets every header field Reset would clear: records move several times
  // on their way through the summary pass.
  m_pConverter = ConverterManager::getInstance()->getDatabaseConverter();
  MoveFrom(other);
}

DB2LogRecord& DB2LogRecord::operator=(DB2LogRecord&& other) noexcept {
  if (this != &other) {
    Object::operator=(other);
    Reset();
    MoveFrom(other);
  }
  return *this;
}

DB2LogRecord::~DB2LogRecord() {
  FreeBody();
  delete m_pFDOverflowRec;
  delete m_pSDOverflowRec;
}

// Copying and moving share this list. Reset, Swap, PackInto and UnpackFrom name the header fields
// on their own, so a new field has to be added there as well.
void DB2LogRecord::CopyHeaderFrom(const DB2LogRecord& o) noexcept {
  m_nSize = o.m_nSize;
  m_nHeaderLen = o.m_nHeaderLen;
  m_nType = o.m_nType;
  m_nFlag = o.m_nFlag;
  m_LSN = o.m_LSN;
  m_PrevTranLSN = o.m_PrevTranLSN;
  m_URID = o.m_URID;
  m_CompensationLSN = o.m_CompensationLSN;
  m_PropagatableLSN = o.m_PropagatableLSN;
}

// Expects a record that was just reset, since the overflow pointers are overwritten without a
// delete. A source body of length 0 leaves this record without a body, whereas MoveFrom takes the
// empty body over. Overflow records are copied in depth, with whatever overflow records they hold
// themselves.
void DB2LogRecord::CopyFrom(const DB2LogRecord& o) {
  CopyHeaderFrom(o);
  if (o.m_pData != nullptr && o.m_nDataLen > 0) {
    char* body = new char[o.m_nDataLen];
    std::memcpy(body, o.m_pData, o.m_nDataLen);
    SetBody(body, o.m_nDataLen);
  }
  if (o.m_pFDOverflowRec) m_pFDOverflowRec = new DB2LogRecord(*o.m_pFDOverflowRec);
  if (o.m_pSDOverflowRec) m_pSDOverflowRec = new DB2LogRecord(*o.m_pSDOverflowRec);
}

void DB2LogRecord::MoveFrom(DB2LogRecord& o) noexcept {
  // The header fields CopyFrom copies; the body (also an empty one: an
  // unpacked record holds one, and the record stays as valid as the one it
  // came from) and the overflow records taken over as they are. This record
  // holds neither (reset or new), so nothing is freed.
  CopyHeaderFrom(o);
  m_pData = o.m_pData;
  m_nDataLen = o.m_pData ? o.m_nDataLen : 0;
  m_nDataCap = o.m_pData ? o.m_nDataCap : 0;
  m_pFDOverflowRec = o.m_pFDOverflowRec;
  m_pSDOverflowRec = o.m_pSDOverflowRec;
  // The pointers are cleared before Reset, which would otherwise free the body and the overflow
  // records this record has just taken. Reset also empties the source's attached lists, which do
  // not travel with a move.
  o.m_pData = nullptr;
  o.m_pFDOverflowRec = nullptr;
  o.m_pSDOverflowRec = nullptr;
  o.Reset();
}

void DB2LogRecord::FreeBody() {
  // What ReleaseBody leaves, the body freed (a record mostly holds none by
  // then: no call at all).
  if (m_pData != nullptr) delete[] m_pData;
  m_pData = nullptr;
  m_nDataLen = 0;
  m_nDataCap = 0;
  // Both cursors are offsets into the body and mean nothing without it; GetImageCursor and
  // GetImageStart give null for -1.
  m_nImageCursor = -1;
  m_nImageStart = -1;
}

// For bodies allocated to their exact length. The capacity matters later, when SpareBodies sorts
// the body by it: one of 100 bytes goes to class 100 / 16 = 6 and serves requests of 81 to 96
// bytes.
void DB2LogRecord::SetBody(char* body, unsigned int length) { SetBody(body, length, length); }


namespace {

// One thread's spare record bodies, by size class: class k holds bodies of
// at least k * GRAIN bytes, and a body of n bytes is taken from class
// ceil(n / GRAIN). The reading thread of the summary pass gives the bodies
// of the records the main thread is done with back here, and reads the next
// records into them instead of freeing and allocating one body per record.
// At most MAX_BYTES are kept (more than the bodies the pass has between its
// threads at a time); the rest are freed as before.
class SpareBodies {
 public:
  // The highest class, 256, serves requests of up to 256 * 16 = 4096 bytes; a longer body is
  // allocated to its exact length. MAX_BYTES is 2 MiB for one thread.
  enum : unsigned int { GRAIN = 16, CLASSES = 257, MAX_BYTES = 2u << 20 };
  SpareBodies() = default;
  SpareBodies(const SpareBodies&) = delete;
  SpareBodies& operator=(const SpareBodies&) = delete;
  ~SpareBodies() {
    for (std::vector<char*>& bodies : m_classes)
      for (char* body : bodies) delete[] body;
  }
  // The class a body of length bytes is allocated for (CLASSES when none).
  static unsigned int ClassOf(unsigned int length) {
    // Rounds up so that a body of the class is long enough: 16 bytes need class 1, 17 need class
    // 2. A length of 0 gives class 0, for which Give accepts no body.
    const unsigned int k = length / GRAIN + (length % GRAIN != 0 ? 1 : 0);
    return k < CLASSES ? k : CLASSES;
  }
  // The caller owns the body it gets, and k must be below CLASSES. The count goes down by k *
  // GRAIN, the amount Give added for that class, not by the body's true capacity.
  char* Take(unsigned int k) {
    std::vector<char*>& bodies = m_classes[k];
    if (bodies.empty()) return nullptr;
    char* body = bodies.back();
    bodies.pop_back();
    m_nBytes -= k * GRAIN;
    return body;
  }
  // Rounds down, the opposite of ClassOf, so that a kept body is not shorter than its class
  // promises. On false the body still belongs to the caller. A failed push_back counts as a
  // refusal as well, since giving a body back must not raise an error.
  bool Give(char* body, unsigned int capacity) {
    const unsigned int k = capacity / GRAIN;
    if (k == 0 || k >= CLASSES || m_nBytes + k * GRAIN > MAX_BYTES) return false;
    try {
      m_classes[k].push_back(body);
    } catch (...) {
      return false;
    }
    m_nBytes += k * GRAIN;
    return true;
  }

 private:
  std::vector<char*> m_classes[CLASSES];
  size_t m_nBytes = 0;
};

// One list for each thread, so no lock is needed. A body joins the list of the thread that gives
// it back, whichever thread allocated it, and is freed when that thread ends unless it is taken
// before.
thread_local SpareBodies t_spareBodies;

// ConverterManager::getInstance()->getDatabaseConverter(), out of line.
[[gnu::noinline]] UnicodeConverter* DatabaseConverter() {
  return ConverterManager::getInstance()->getDatabaseConverter();
}

}  // namespace

// A body of 100 bytes falls in class 7: capacity becomes 112, and a spare body of that class is
// used before a new one is allocated. Recording the full class size as capacity lets the body
// return to the same class later. The result is null when memory runs out, which the caller has to
// test. A length of 0 still allocates one byte, so that null means failure alone.
char* DB2LogRecord::NewBody(unsigned int length, unsigned int& capacity) {
  const unsigned int k = SpareBodies::ClassOf(length);
  if (k < SpareBodies::CLASSES) {
    capacity = k * SpareBodies::GRAIN;
    if (k > 0) {
      if (char* body = t_spareBodies.Take(k)) return body;
    }
    return new (std::nothrow) char[capacity > 0 ? capacity : 1];
  }
  capacity = length;
  return new (std::nothrow) char[length];
}

// When the spare list refuses the body, the record keeps it. Once accepted, the body belongs to
// the list, and ReleaseBody just makes the record forget it; the pointer it returns must not be
// freed here.
void DB2LogRecord::SpareBody() {
  if (m_pData == nullptr || !t_spareBodies.Give(m_pData, m_nDataCap)) return;
  unsigned int capacity = 0;
  ReleaseBody(capacity);
}

// Hands the body and its capacity to the caller, who must free it or pass it to SpareBody. The
// header fields stay as they are, so they still state the size of a body the record no longer
// holds.
char* DB2LogRecord::ReleaseBody(unsigned int& capacity) {
  char* body = m_pData;
  capacity = body != nullptr ? m_nDataCap : 0;
  m_pData = nullptr;
  m_nDataLen = 0;
  m_nDataCap = 0;
  m_nImageCursor = -1;
  m_nImageStart = -1;
  return body;
}

// Takes the body over in either case: it is kept for reuse or freed on the spot. Null is ignored.
void DB2LogRecord::SpareBody(char* body, unsigned int capacity) {
  if (body != nullptr && !t_spareBodies.Give(body, capacity)) delete[] body;
}

// Sets the record back to empty but leaves m_nALFID alone, which Open sets to -1 itself. Attached
// data is emptied, not removed.
void DB2LogRecord::Reset() {
  m_nSize = 0;
  m_nHeaderLen = HEADER_LEN;
  m_nType = 0;
  m_nFlag = 0;
  // Zeros the compiler knows (ZeroLSN is read from memory): the five
  // identifiers, which lie side by side, are cleared in a few wide stores.
  m_LSN = SQLU_LSN{};
  m_PrevTranLSN = SQLU_LSN{};
  m_URID = SQLU_LSN{};
  m_CompensationLSN = SQLU_LSN{};
  m_PropagatableLSN = SQLU_LSN{};
  // Records are mostly reset holding nothing (body and overflow records
  // taken over by then, nothing attached): what FreeBody leaves is set here,
  // and the rest is a call apart, so that this path saves no registers.
  if (m_pData != nullptr || m_pFDOverflowRec != nullptr || m_pSDOverflowRec != nullptr || m_pAttached)
    ReleaseHeld();
  m_nDataLen = 0;
  m_nDataCap = 0;
  m_nImageCursor = -1;
  m_nImageStart = -1;
  ResetPrevLongDataPos();
  // The thread's own converter where one is set (a reading thread's), the
  // manager's remembered one a call apart.
  UnicodeConverter* own = ConverterManager::getThreadDatabaseConverter();
  m_pConverter = own != nullptr && ConverterManager::m_pInstance != nullptr ? own : DatabaseConverter();
}

// The overflow pointers are set to null after the delete because the record lives on and its
// destructor deletes them again. The attached object is kept and its lists are cleared, which
// leaves their room for the next use of the record.
void DB2LogRecord::ReleaseHeld() {
  FreeBody();
  if (m_pFDOverflowRec != nullptr) {
    delete m_pFDOverflowRec;
    m_pFDOverflowRec = nullptr;
  }
  if (m_pSDOverflowRec != nullptr) {
    delete m_pSDOverflowRec;
    m_pSDOverflowRec = nullptr;
  }
  if (m_pAttached) {
    Attached& a = *m_pAttached;
    a.lf.clear();
    a.prevLF.clear();
    a.lob.clear();
    a.prevLOB.clear();
    a.codeset.clear();
    a.out.Reset();
  }
}

// The raw form is a 6-byte LSN followed by the record: size at 6, type at 10, flags at 12,
// previous LSN at 14, URID at 20, then up to two more LSNs and the body. Everything is copied, so
// the caller's buffer is not needed after the call. Too few bytes throw QEV0610E and leave the
// record reset.
void DB2LogRecord::Open(const char* raw, unsigned int length) {
  Reset();
  m_nALFID = -1;
  const unsigned int minimum = 6 + HEADER_LEN;
  // Takes the LSN from the raw bytes rather than from m_LSN, which may not be filled yet. The
  // sizes are cut to 0x7FFFFFFF because they are passed to the message as ints.
  auto damaged = [&](uint64_t needed) {
    std::string lsn = "?";
    if (raw != nullptr && length >= 6) lsn = ToString(ToLSN(reinterpret_cast<const unsigned char*>(raw)));
    Reset();
    Exception e("QEV0610E");
    e.AddParm(lsn);
    e.AddParm(static_cast<int>(std::min<uint64_t>(needed, 0x7FFFFFFF)));
    e.AddParm(static_cast<int>(std::min<uint64_t>(length, 0x7FFFFFFF)));
    throw e;
  };
  if (raw == nullptr || length < minimum) damaged(minimum);
  std::memcpy(m_LSN.lsnChar, raw, 6);
  std::memcpy(&m_nSize, raw + 6, 4);
  std::memcpy(&m_nType, raw + 10, 2);
  std::memcpy(&m_nFlag, raw + 12, 2);
  std::memcpy(m_PrevTranLSN.lsnChar, raw + 14, 6);
  std::memcpy(m_URID.lsnChar, raw + 20, 6);
  m_nHeaderLen = HEADER_LEN;
  // A compensation record with the propagatable flag has 6 + 6 bytes more than the basic header of
  // 20, which makes 32, so its body starts at 6 + 32 = 38. The length has to be checked again
  // before the extra LSNs are read, since the first check covered the basic header alone.
  if (m_nType == RT_BACKOUT_FREE || m_nType == RT_COMPENSATION) m_nHeaderLen += 6;
  if (m_nType == RT_COMPENSATION && (m_nFlag & FLAG_PROPAGATABLE)) m_nHeaderLen += 6;
  if (length < 6u + m_nHeaderLen) damaged(6u + m_nHeaderLen);
  if (m_nHeaderLen >= HEADER_LEN_COMPENSATION) std::memcpy(m_CompensationLSN.lsnChar, raw + 26, 6);
  if (m_nHeaderLen >= HEADER_LEN_PROPAGATABLE) std::memcpy(m_PropagatableLSN.lsnChar, raw + 32, 6);
  const int64_t bodyLength = DeclaredBodyLength();
  if (bodyLength > 0) {
    // Added up in 64 bits so that a damaged size field cannot wrap round and pass the comparison.
    const uint64_t needed = 6u + static_cast<uint64_t>(m_nHeaderLen) + static_cast<uint64_t>(bodyLength);
    if (needed > length) damaged(needed);
    char* body = new char[bodyLength];
    std::memcpy(body, raw + 6 + m_nHeaderLen, bodyLength);
    SetBody(body, static_cast<unsigned int>(bodyLength));
  }
}

void DB2LogRecord::Close() {
  // A record that holds a body is reset completely; one without a body keeps its header fields.
  if (m_pData != nullptr) {
    FreeBody();
    Reset();
  }
}

// --- Header ---

std::string DB2LogRecord::GetLSN() const { return ToString(m_LSN); }
std::string DB2LogRecord::GetURID() const { return ToString(m_URID); }
std::string DB2LogRecord::GetPrevTranLSN() const { return ToString(m_PrevTranLSN); }

std::string DB2LogRecord::GetTypeName(unsigned short type) {
  const TypeInfo* t = FindType(type);
  if (t != nullptr && t->name != nullptr) return t->name;
  // Type 0x86 has an entry without a name and so ends up here too, as "Unknown Type: 86#134". The
  // decimal part is signed: 0xFFFF shows as ffff#-1.
  char text[64];
  std::snprintf(text, sizeof text, "Unknown Type: %hx#%hd", type, static_cast<short>(type));
  return text;
}

std::string DB2LogRecord::GetDMFunctionName(unsigned short function) { return NameOf(c_DMFunctions, function); }
std::string DB2LogRecord::GetDOMFunctionName(unsigned short function) { return NameOf(c_DOMFunctions, function); }

namespace {

// Builds a set of 256 bits at compile time, one bit for each one-byte type. Type 0x84 is 132: word
// 132 >> 6 = 2, bit 132 & 63 = 4. Through the comparison with FindTypeIndex, only the entry the
// lookup would return decides, so both agree even if a type is listed twice.
constexpr std::array<uint64_t, 4> MakeAcceptedTypes() {
  std::array<uint64_t, 4> bits{};
  for (const TypeInfo& t : c_Types) {
    static_assert(sizeof(t.type) == 2);
    if (t.type < 256 && t.accepted && FindTypeIndex(t.type) == &t - c_Types)
      bits[t.type >> 6] |= uint64_t{1} << (t.type & 63);
  }
  return bits;
}

constexpr std::array<uint64_t, 4> c_accepted = MakeAcceptedTypes();

}  // namespace

// Initialised from constants, so the words are in place before constructors run at program start.
const uint64_t DB2LogRecord::c_AcceptedTypes[4] = {c_accepted[0], c_accepted[1], c_accepted[2], c_accepted[3]};

// --- Bounded body reads ---

void DB2LogRecord::NeedBytes(size_t offset, size_t length) const {
  const unsigned int bl = GetDataBufferSize();
  // The offset is compared first so that bl - offset cannot wrap, and the sum of offset and length
  // is never formed. In a body of 24 bytes, 8 bytes at offset 16 pass and 9 throw.
  if (offset <= bl && length <= bl - offset) return;
  Exception e("QEV0611E");
  e.AddParm(GetLSN());
  e.AddParm(static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF)));
  e.AddParm(static_cast<int>(std::min<size_t>(offset, 0x7FFFFFFF)));
  e.AddParm(static_cast<int>(bl));
  throw e;
}

// Throws on a short body, while ReadU16 returns false and leaves the decision to the caller.
uint16_t DB2LogRecord::NeedU16(size_t offset) const {
  NeedBytes(offset, 2);
  uint16_t v;
  std::memcpy(&v, m_pData + offset, 2);
  return v;
}

// --- Body accessors ---

char DB2LogRecord::GetCharFunctionId() const {
  // The component id and the function id are the first two bytes of the body, so a shorter one has
  // no function to name.
  if (GetDataBufferSize() < 2) throw Exception("QEV0129E");
  switch (GetFunctionId()) {
    case IF_INSERT_RECORD: return 'I';
    case IF_DELETE_RECORD: return 'D';
    case IF_UPDATE_RECORD: return 'U';
    default: return '?';
  }
}

void DB2LogRecord::ComponentIdMissing(const char* key) { throw Exception(key); }

// Long-field, data-object and LOB records hold the object's table space at offset 2 and its id at
// offset 4. Another component or a body too short throws, which is one way a trace through
// DumpIdentifiers can stop early.
unsigned short DB2LogRecord::GetObjectTablespaceId() const {
  const unsigned short c = GetComponentId();
  uint16_t v = 0;
  if ((c == COMP_LONG_FIELD || c == COMP_DATA_OBJECT || c == COMP_LOB) && ReadU16(2, v)) return v;
  throw Exception("QEV0127E");
}

unsigned short DB2LogRecord::GetObjectId() const {
  const unsigned short c = GetComponentId();
  uint16_t v = 0;
  if ((c == COMP_LONG_FIELD || c == COMP_DATA_OBJECT || c == COMP_LOB) && ReadU16(4, v)) return v;
  throw Exception("QEV0128E");
}

// Both fields are read into locals first, so the caller gets all three values or three zeros, not
// a mixture.
void DB2LogRecord::GetTypeN(unsigned char& function, unsigned short& first, unsigned short& second) const {
  function = 0;
  first = 0;
  second = 0;
  uint16_t a = 0, b = 0;
  if (GetComponentId() != COMP_DATA_MANAGER || !ReadU16(2, a) || !ReadU16(4, b)) return;
  function = static_cast<unsigned char>(GetFunctionId());
  first = a;
  second = b;
}

void DB2LogRecord::GetTypeM(unsigned long& value, icu::UnicodeString& text) const {
  value = 0;
  text.remove();
  uint32_t v = 0;
  // Once these four bytes are known to be there, bl - 4 below cannot wrap; a body of exactly 4
  // bytes gives an empty text.
  if (!ReadU32(0, v)) return;
  value = v;
  const unsigned int bl = GetDataBufferSize();
  m_pConverter->toUnicodeString(std::string(m_pData + 4, bl - 4), text);
}

long DB2LogRecord::GetTimestamp() const {
  const TypeInfo* t = FindType(m_nType);
  uint32_t v = 0;
  // The time is taken as a signed 32-bit number from the start of the body, so a stored 0xFFFFFFFF
  // cannot be told from the -1 that stands for no time.
  if (t == nullptr || !t->timestamp || !ReadU32(0, v)) return -1;
  return static_cast<int32_t>(v);
}

// Goes by the date flag, not by the timestamp flag: a backup end (0x4F) has a time for
// GetTimestamp but gives an empty date and clock time.
std::string DB2LogRecord::GetDate() const {
  const TypeInfo* t = FindType(m_nType);
  uint32_t v = 0;
  if (t == nullptr || !t->date || !ReadU32(0, v)) return std::string();
  std::tm tm;
  LocalTime(static_cast<int32_t>(v), tm);
  // Local times of 32-bit seconds: no field is negative.
  return DateText(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                  static_cast<unsigned>(tm.tm_mday));
}

std::string DB2LogRecord::GetTime() const {
  const TypeInfo* t = FindType(m_nType);
  uint32_t v = 0;
  if (t == nullptr || !t->date || !ReadU32(0, v)) return std::string();
  std::tm tm;
  LocalTime(static_cast<int32_t>(v), tm);
  return ClockText(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                   static_cast<unsigned>(tm.tm_sec));
}

// Without the propagatable flag there is no id. For a normal commit (0x84) the length is the u16
// at offset 8 and the id starts at 10, so a length of 8 needs a body of at least 18 bytes. For
// 0x4D the id runs from offset 4 to the end, which makes 8 bytes of a body of 12. An id that does
// not fit the body gives an empty string.
icu::UnicodeString DB2LogRecord::GetAuthId() const {
  const TypeInfo* t = FindType(m_nType);
  if (!(m_nFlag & FLAG_PROPAGATABLE) || t == nullptr || t->auth == AUTH_NONE) return icu::UnicodeString();
  const unsigned int bl = GetDataBufferSize();
  // Offsets and lengths are 16-bit quantities.
  uint16_t offset = 0, length = 0;
  switch (t->auth) {
    case AUTH_TO_END:
      offset = t->authOffset;
      length = static_cast<uint16_t>(bl - offset);
      break;
    case AUTH_LENGTH_AT:
      offset = t->authOffset;
      if (!ReadU16(t->authLengthAt, length)) return icu::UnicodeString();
      break;
    case AUTH_MPP: {
      uint16_t bits = 0;
      if (!ReadU16(26, bits)) return icu::UnicodeString();
      offset = static_cast<uint16_t>(bits / 8 + 27);
      length = static_cast<uint16_t>(bl - offset);
      break;
    }
    default:
      return icu::UnicodeString();
  }
  // The offset has to be tested first. With a body of 3 bytes and an offset of 4, the 16-bit
  // length has wrapped to 65535, and bl - offset would wrap as well.
  if (offset > bl || length > bl - offset) return icu::UnicodeString();
  icu::UnicodeString text;
  m_pConverter->toUnicodeString(std::string(m_pData + offset, length), text);
  return rtrim(text);
}

bool DB2LogRecord::IsAUTHID() const {
  return GetDataBufferSize() > 12 && GetComponentId() == COMP_AUTHID && GetFunctionId() == 4;
}

icu::UnicodeString DB2LogRecord::GetAUTHID() const {
  uint16_t length = 0;
  // The id's length is the u16 at 14 and its bytes start at 16, so a length of 8 needs a body of
  // 24 bytes. Anything shorter gives an empty string.
  if (!IsAUTHID() || !ReadU16(14, length) || 16u + length > GetDataBufferSize()) return icu::UnicodeString();
  // The transactions of a log mostly carry a few ids: the last ids
  // converted on this thread are kept with their bytes (all of one code
  // set) and given again for the same bytes and code set.
  struct Known {
    std::string codeset;
    std::string bytes[8];
    icu::UnicodeString text[8];
    unsigned int count = 0, next = 0;
  };
  thread_local Known known;
  const char* bytes = m_pData + 16;
  const std::string& codeset = m_pConverter->getCodeset();
  // The same bytes can read differently in another code set, so a change of code set drops all
  // entries by setting the count to 0. The old strings stay in their slots until they are
  // overwritten.
  if (known.codeset == codeset) {
    for (unsigned int i = 0; i < known.count; ++i)
      if (known.bytes[i].size() == length && std::memcmp(known.bytes[i].data(), bytes, length) == 0)
        return known.text[i];
  } else {
    known.count = known.next = 0;
  }
  icu::UnicodeString text;
  m_pConverter->toUnicodeString(std::string(bytes, length), text);
  icu::UnicodeString trimmed = rtrim(text);
  try {
    known.codeset = codeset;
    // The slots are filled in turn, so a ninth id replaces the first.
    const unsigned int i = known.next;
    // If storing the text failed after the bytes, the slot would pair new bytes with an old text.
    // The handler therefore drops all entries, not just this one.
    known.bytes[i].assign(bytes, length);
    known.text[i] = trimmed;
    // (A copy short of memory is bogus: kept it would be given again.)
    if (known.text[i].isBogus() != trimmed.isBogus()) throw std::bad_alloc();
    known.next = (i + 1) % 8;
    if (known.count < 8) ++known.count;
  } catch (...) {
    // Without memory for the copy, nothing is kept.
    known.count = known.next = 0;
    known.codeset.clear();
  }
  return trimmed;
}

const std::string& DB2LogRecord::GetCodeset() const {
  // A static empty string stands in for a record with nothing attached, so that a reference can be
  // returned without creating the attached object. GetRecOutParams does the same.
  static const std::string c_none;
  return m_pAttached ? m_pAttached->codeset : c_none;
}

const SRecOutParams& DB2LogRecord::GetRecOutParams() const {
  static const SRecOutParams c_none;
  return m_pAttached ? m_pAttached->out : c_none;
}

// Exchanges attached data, cursors, converter and m_nALFID too, which a move does not carry over.
// No body is allocated or freed; a pointer into a body stays good but belongs to the other record
// afterwards. A member missing from this list would stay behind with the wrong record.
void DB2LogRecord::Swap(DB2LogRecord& o) noexcept {
  using std::swap;
  swap(m_nSize, o.m_nSize);
  swap(m_nHeaderLen, o.m_nHeaderLen);
  swap(m_nType, o.m_nType);
  swap(m_nFlag, o.m_nFlag);
  swap(m_LSN, o.m_LSN);
  swap(m_PrevTranLSN, o.m_PrevTranLSN);
  swap(m_URID, o.m_URID);
  swap(m_CompensationLSN, o.m_CompensationLSN);
  swap(m_PropagatableLSN, o.m_PropagatableLSN);
  swap(m_pData, o.m_pData);
  swap(m_nDataLen, o.m_nDataLen);
  swap(m_nDataCap, o.m_nDataCap);
  swap(m_nImageCursor, o.m_nImageCursor);
  swap(m_nImageStart, o.m_nImageStart);
  swap(m_nALFID, o.m_nALFID);
  swap(m_pConverter, o.m_pConverter);
  swap(m_pFDOverflowRec, o.m_pFDOverflowRec);
  swap(m_pSDOverflowRec, o.m_pSDOverflowRec);
  swap(m_pAttached, o.m_pAttached);
  swap(m_nLFPos, o.m_nLFPos);
  swap(m_nLOBPos, o.m_nLOBPos);
  swap(m_nLFCounter, o.m_nLFCounter);
  swap(m_nLOBCounter, o.m_nLOBCounter);
  swap(m_bPrevImage, o.m_bPrevImage);
}

// Replaces the converter that Reset stored, which may have been chosen on another thread.
void DB2LogRecord::UseThreadConverter() { m_pConverter = ConverterManager::getInstance()->getDatabaseConverter(); }

// Has to follow Open or Unpack: both reset the record, which clears the code set and sets the
// converter anew.
void DB2LogRecord::SetCodeset(const std::string& codeset) {
  Attach().codeset = codeset;
  m_pConverter = ConverterManager::getInstance()->getConverter(codeset);
}

// --- Data-manager bodies and row images ---

uint32_t DB2LogRecord::GetRID() const {
  // The RID lies at offset 8; a body too short for it gives 0.
  uint32_t v = 0;
  return ReadU32(8, v) ? v : 0;
}

bool DB2LogRecord::FirstImageFits() const { return ImageFits(FirstImageOffset()); }

// An update's body is header, first image, second header, second image. With headers of 18 bytes
// and a first image of 40, the second image starts at 2 * 18 + 40 = 76. The length comes from the
// record and is not checked here, so a caller must test the result with ImageFits before using it.
size_t DB2LogRecord::SecondImageOffset() const {
  uint16_t l1 = 0;
  ReadU16(DM_HEADER_LEN + 2, l1);
  return 2 * DM_HEADER_LEN + l1;
}

// The first image is tested before the second because its length field decides where the second
// one starts.
bool DB2LogRecord::SecondImageFits() const { return ImageFits(DM_HEADER_LEN) && ImageFits(SecondImageOffset()); }

void DB2LogRecord::ImageDamaged(size_t offset) const {
  // Read again for the message alone.
  uint16_t length = 0;
  ReadU16(offset + 2, length);
  Exception e("QEV0613E");
  e.AddParm(GetLSN());
  e.AddParm(static_cast<int>(offset));
  e.AddParm(static_cast<int>(length));
  e.AddParm(static_cast<int>(GetDataBufferSize()));
  throw e;
}

size_t DB2LogRecord::CheckedFirstImage() const {
  const size_t offset = FirstImageOffset();
  if (!ImageFits(offset)) ImageDamaged(offset);
  return offset;
}

size_t DB2LogRecord::CheckedSecondImage() const {
  CheckedFirstImage();
  const size_t offset = SecondImageOffset();
  if (!ImageFits(offset)) ImageDamaged(offset);
  return offset;
}

const char* DB2LogRecord::GetFirstDetailsRecord() const {
  // A record of the wrong kind is a mistake in the calling code and ends in an internal error,
  // while an image that runs past the body is damaged data and throws QEV0613E. The pointer leads
  // into the record's own body and is good until that body is replaced or released.
  if (!IsNormalDM()) InternalError(__LINE__);
  return m_pData + CheckedFirstImage();
}

// Goes through the const version so that its checks exist once; the cast is allowed because this
// record is not const.
char* DB2LogRecord::GetFirstDetailsRecord() {
  return const_cast<char*>(static_cast<const DB2LogRecord*>(this)->GetFirstDetailsRecord());
}

const char* DB2LogRecord::GetSecondDetailsRecord() const {
  if (!IsNormalDM() || GetFunctionId() != IF_UPDATE_RECORD) InternalError(__LINE__);
  return m_pData + CheckedSecondImage();
}

char* DB2LogRecord::GetSecondDetailsRecord() {
  return const_cast<char*>(static_cast<const DB2LogRecord*>(this)->GetSecondDetailsRecord());
}

// An image begins with a header of its own: the record type in the low half of byte 0, the length
// at 2, the format byte at 4 and the length of the fixed section at 6. The length counts the whole
// image, its header included.
unsigned short DB2LogRecord::GetFirstDetailsRecordLength() const { return NeedU16(CheckedFirstImage() + 2); }
unsigned short DB2LogRecord::GetSecondDetailsRecordLength() const { return NeedU16(CheckedSecondImage() + 2); }

unsigned char DB2LogRecord::GetFirstDetailsVariableRecordType() const {
  return static_cast<unsigned char>(m_pData[CheckedFirstImage() + 4]);
}

unsigned char DB2LogRecord::GetSecondDetailsVariableRecordType() const {
  return static_cast<unsigned char>(m_pData[CheckedSecondImage() + 4]);
}

unsigned short DB2LogRecord::GetFirstDetailsLengthFixedSection() const { return NeedU16(CheckedFirstImage() + 6); }
unsigned short DB2LogRecord::GetSecondDetailsLengthFixedSection() const {
  return NeedU16(CheckedSecondImage() + 6);
}

// The low four bits hold the record type, 2 for a pointer and 4 for an overflow record; the upper
// four are masked out.
bool DB2LogRecord::IsFirstDetailsRecordTypePointer() const { return (GetFirstDetailsRecord()[0] & 0x0F) == 2; }
bool DB2LogRecord::IsFirstDetailsRecordTypeOverflow() const { return (GetFirstDetailsRecord()[0] & 0x0F) == 4; }
bool DB2LogRecord::IsSecondDetailsRecordTypePointer() const { return (GetSecondDetailsRecord()[0] & 0x0F) == 2; }
bool DB2LogRecord::IsSecondDetailsRecordTypeOverflow() const { return (GetSecondDetailsRecord()[0] & 0x0F) == 4; }

// Sets the image start as well as the cursor. SeekSecondDetailsDataImage moves the cursor alone,
// so GetImageStart goes on giving the start of the first image.
void DB2LogRecord::SeekFirstDetailsDataImage() {
  const size_t offset = CheckedFirstImage();
  m_nImageCursor = static_cast<int64_t>(offset);
  m_nImageStart = static_cast<int64_t>(offset);
}

void DB2LogRecord::SeekSecondDetailsDataImage() { m_nImageCursor = static_cast<int64_t>(CheckedSecondImage()); }

const char* DB2LogRecord::GetImageCursor() const {
  if (m_pData == nullptr || m_nImageCursor < 0 || m_nImageCursor >= GetDataBufferSize()) return nullptr;
  return m_pData + m_nImageCursor;
}

// Counts to the end of the body, not of the image: on the first image of an update it includes the
// second header and the second image.
unsigned int DB2LogRecord::GetImageCursorSize() const {
  if (GetImageCursor() == nullptr) return 0;
  return GetDataBufferSize() - static_cast<unsigned int>(m_nImageCursor);
}

const char* DB2LogRecord::GetImageStart() const {
  if (m_pData == nullptr || m_nImageStart < 0 || m_nImageStart >= GetDataBufferSize()) return nullptr;
  return m_pData + m_nImageStart;
}

// For a partial masked update the result is the u16 at offset 12 plus 4, so a stored 20 gives 24.
// A full masked update stores no such field and has the fixed value 8. 0 is returned for functions
// without a mask.
unsigned short DB2LogRecord::GetMaskOffset() const {
  switch (GetFunctionId()) {
    case IF_PARTIAL_MASKED_UPDATE_RECORD:
      GetMask();  // the whole mask must lie inside the body
      return static_cast<unsigned short>(NeedU16(12) + 4);
    case IF_FULL_MASKED_UPDATE_RECORD:
      NeedBytes(0, 24);
      return 8;
    default:
      return 0;
  }
}

// A partial masked update states the mask's length at 14. A full one has no length field: its mask
// runs from offset 24 to the end, so a body of 64 bytes gives 40. The check for 24 bytes keeps
// that subtraction from wrapping.
unsigned short DB2LogRecord::GetMaskLength() const {
  switch (GetFunctionId()) {
    case IF_PARTIAL_MASKED_UPDATE_RECORD: {
      const uint16_t length = NeedU16(14);
      NeedBytes(16, length);
      return length;
    }
    case IF_FULL_MASKED_UPDATE_RECORD:
      NeedBytes(0, 24);
      return static_cast<unsigned short>(GetDataBufferSize() - 24);
    default:
      return 0;
  }
}

const char* DB2LogRecord::GetMask() const {
  // Null means the function has no mask. The pointer comes without a length, which GetMaskLength
  // gives.
  switch (GetFunctionId()) {
    case IF_PARTIAL_MASKED_UPDATE_RECORD:
      NeedBytes(16, NeedU16(14));
      return m_pData + 16;
    case IF_FULL_MASKED_UPDATE_RECORD:
      NeedBytes(0, 24);
      return m_pData + 24;
    default:
      return nullptr;
  }
}

// An image that is all header, or whose format byte is 0, counts as having nothing to parse. No
// bounds are tested here; the two callers first make sure that the image fits the body.
bool DB2LogRecord::ImageUsable(const char* image) {
  uint16_t length;
  std::memcpy(&length, image + 2, 2);
  return length != IMAGE_HEADER_LEN && image[4] != 0;
}

bool DB2LogRecord::IsValidUpdate() const {
  if (GetFunctionId() != IF_UPDATE_RECORD || !SecondImageFits()) return false;
  return ImageUsable(m_pData + DM_HEADER_LEN) && ImageUsable(m_pData + SecondImageOffset());
}

bool DB2LogRecord::IsValidInsDel() const {
  const unsigned short f = GetFunctionId();
  // The empty-page functions count as inserts and deletes here, but GetInitialDataImage and
  // GetFinalDataImage return 0 for them.
  if (f != IF_DELETE_RECORD && f != IF_INSERT_RECORD && f != IF_DELETE_FROM_EMPTY_PAGE &&
      f != IF_INSERT_TO_EMPTY_PAGE)
    return false;
  return FirstImageFits() && ImageUsable(m_pData + FirstImageOffset());
}

// Gives the row before the change: the first image of an update or a delete. For other functions
// it returns 0 and does not touch *image. The pointer leads into this record's body, not to a
// copy.
unsigned short DB2LogRecord::GetInitialDataImage(char** image) {
  if (image == nullptr) InternalError(__LINE__);
  const unsigned short f = GetFunctionId();
  if (f != IF_UPDATE_RECORD && f != IF_DELETE_RECORD) return 0;
  const size_t offset = CheckedFirstImage();
  *image = m_pData + offset;
  return NeedU16(offset + 2);
}

// Gives the row after the change: the second image of an update or the image of an insert. A
// delete returns 0 and leaves *image alone.
unsigned short DB2LogRecord::GetFinalDataImage(char** image) {
  if (image == nullptr) InternalError(__LINE__);
  size_t offset;
  switch (GetFunctionId()) {
    case IF_UPDATE_RECORD: offset = CheckedSecondImage(); break;
    case IF_INSERT_RECORD: offset = CheckedFirstImage(); break;
    default: return 0;
  }
  *image = m_pData + offset;
  return NeedU16(offset + 2);
}

// Replaces the first image by that of other, which may have another length. With a first image of
// 40 bytes and a new one of 50, d is 10: a body of 200 bytes becomes 210, and m_nSize grows by the
// same 10 because the body length is worked out from the header. The accessors check the lengths
// and throw before anything has changed.
void DB2LogRecord::SetFirstDetailsRecord(const DB2LogRecord& other) {
  const size_t mine = GetFirstDetailsRecord() - m_pData;
  const size_t theirs = other.GetFirstDetailsRecord() - other.m_pData;
  const size_t l1 = GetFirstDetailsRecordLength();
  const size_t otherL1 = other.GetFirstDetailsRecordLength();
  const bool update = GetFunctionId() == IF_UPDATE_RECORD;
  // An update keeps its second header and second image.
  size_t tailEnd = mine + l1;
  if (update) tailEnd = GetSecondDetailsRecord() - m_pData + GetSecondDetailsRecordLength();
  const int64_t d = static_cast<int64_t>(otherL1) - static_cast<int64_t>(l1);
  const size_t newLength = static_cast<size_t>(static_cast<int64_t>(GetDataBufferSize()) + d);
  // Zeroed because the tail copied below may end before the new body does; bytes that followed the
  // last image are not taken over.
  char* body = new char[newLength]();
  // This record's component, function, table space, table and unread
  // field; the other's RID and three 16-bit fields; whatever lies between
  // header and image here; the other's image; this record's tail.
  std::memcpy(body, m_pData, 8);
  std::memcpy(body + 8, other.m_pData + 8, DM_HEADER_LEN - 8);
  std::memcpy(body + DM_HEADER_LEN, m_pData + DM_HEADER_LEN, mine - DM_HEADER_LEN);
  std::memcpy(body + mine, other.m_pData + theirs, otherL1);
  std::memcpy(body + mine + otherL1, m_pData + mine + l1, tailEnd - (mine + l1));
  m_nSize = static_cast<int32_t>(static_cast<int64_t>(m_nSize) + d);
  SetBody(body, static_cast<unsigned int>(newLength));
}

// The first image of other becomes the second image here. With headers of 18 bytes and a first
// image of 40, the second image starts at 76 and keep is 66, which is 18 + 40 + 8. The 10 bytes
// after that come from offset 8 of other's header and bring its RID along.
void DB2LogRecord::SetSecondDetailsRecord(const DB2LogRecord& other) {
  const size_t second = GetSecondDetailsRecord() - m_pData;
  const size_t l2 = GetSecondDetailsRecordLength();
  const size_t theirs = other.GetFirstDetailsRecord() - other.m_pData;
  const size_t otherL1 = other.GetFirstDetailsRecordLength();
  const int64_t d = static_cast<int64_t>(otherL1) - static_cast<int64_t>(l2);
  const size_t newLength = static_cast<size_t>(static_cast<int64_t>(GetDataBufferSize()) + d);
  char* body = new char[newLength]();
  // Header, first image and the first 8 bytes of the second header of this
  // record; RID, the three 16-bit fields and the image of the other.
  const size_t keep = second - 10;
  std::memcpy(body, m_pData, keep);
  std::memcpy(body + keep, other.m_pData + 8, 10);
  std::memcpy(body + keep + 10, other.m_pData + theirs, otherL1);
  m_nSize = static_cast<int32_t>(static_cast<int64_t>(m_nSize) + d);
  SetBody(body, static_cast<unsigned int>(newLength));
}

// The copy is made before the old record is deleted, so a failed copy leaves the old one in place,
// and the record's own overflow record can be passed in. Null removes the overflow record.
void DB2LogRecord::SetFDOverflowRec(const DB2LogRecord* record) {
  DB2LogRecord* copy = record ? new DB2LogRecord(*record) : nullptr;
  delete m_pFDOverflowRec;
  m_pFDOverflowRec = copy;
}

void DB2LogRecord::SetSDOverflowRec(const DB2LogRecord* record) {
  DB2LogRecord* copy = record ? new DB2LogRecord(*record) : nullptr;
  delete m_pSDOverflowRec;
  m_pSDOverflowRec = copy;
}

// Builds an update body from two row images. For images of 40 and 50 bytes and headers of 18, the
// body has 126 bytes: the second header lies at 58 and the second image at 76, where
// SecondImageOffset finds it by the length in the first image. Type and flags are not set here and
// keep the values the record had.
void DB2LogRecord::FakeUpdate(const char* before, unsigned short beforeLen, const char* after,
                              unsigned short afterLen, unsigned short tablespaceId, unsigned short tableId,
                              long rid, const SQLU_LSN& urid, const SQLU_LSN& prevTranLSN, const SQLU_LSN& lsn) {
  if ((before == nullptr && beforeLen > 0) || (after == nullptr && afterLen > 0)) InternalError(__LINE__);
  const unsigned int length = beforeLen + afterLen + 2u * DM_HEADER_LEN;
  // Zeroed, so that the header fields not written below read as 0.
  char* body = new char[length]();
  for (size_t header : {size_t{0}, size_t{DM_HEADER_LEN} + beforeLen}) {
    body[header] = COMP_DATA_MANAGER;
    body[header + 1] = static_cast<char>(IF_UPDATE_RECORD);
    PutU16(body + header + 2, tablespaceId);
    PutU16(body + header + 4, tableId);
    PutU32(body + header + 8, static_cast<uint32_t>(rid));
  }
  char* first = body + DM_HEADER_LEN;
  char* second = body + 2 * DM_HEADER_LEN + beforeLen;
  if (beforeLen > 0) std::memcpy(first, before, beforeLen);
  if (afterLen > 0) std::memcpy(second, after, afterLen);
  PutU16(body + 12, beforeLen);
  PutU16(body + DM_HEADER_LEN + beforeLen + 12, afterLen);
  // The images' own length fields, where the images are long enough to
  // hold one.
  if (beforeLen >= 4) PutU16(first + 2, beforeLen);
  if (afterLen >= 4) PutU16(second + 2, afterLen);
  SetBody(body, length);
  m_nSize = static_cast<int32_t>(length + HEADER_LEN);
  m_URID = urid;
  m_PrevTranLSN = prevTranLSN;
  m_LSN = lsn;
}

void DB2LogRecord::FakeInsert(const char* image, unsigned short len, unsigned short tablespaceId,
                              unsigned short tableId, long rid, const SQLU_LSN& urid, const SQLU_LSN& prevTranLSN) {
  // A null image is allowed with a length of 0, which gives a body of the header alone.
  if (image == nullptr && len > 0) InternalError(__LINE__);
  const unsigned int length = len + DM_HEADER_LEN;
  char* body = new char[length]();
  body[0] = COMP_DATA_MANAGER;
  body[1] = static_cast<char>(IF_INSERT_RECORD);
  PutU16(body + 2, tablespaceId);
  PutU16(body + 4, tableId);
  PutU32(body + 8, static_cast<uint32_t>(rid));
  PutU16(body + 12, len);
  if (len > 0) std::memcpy(body + DM_HEADER_LEN, image, len);
  if (len > 4) body[DM_HEADER_LEN + 4] = 1;  // record format: fixed and variable part
  SetBody(body, length);
  m_URID = urid;
  m_PrevTranLSN = prevTranLSN;
}

// Works out anew, for both images of an update, the length of the fixed section stored at offset
// 6. Columns of varying length have their data behind that section, so the smallest data offset
// among them marks its end: offsets of 20 and 32 give 20. pos walks the entries by FixedWidth, so
// the columns must come in the order of the row.
void DB2LogRecord::CorrectFLPSizes(std::vector<SDB2LogRecordDataField>* columns) {
  if (columns == nullptr || !IsValidUpdate()) return;
  const size_t off[2] = {DM_HEADER_LEN, SecondImageOffset()};
  int64_t limit[2], smallest[2] = {0, 0};
  // The data offsets count from the end of the image's header, so the header is taken off the
  // image's length to compare like with like.
  for (int i = 0; i < 2; ++i) limit[i] = static_cast<int64_t>(NeedU16(off[i] + 2)) - IMAGE_HEADER_LEN;
  int64_t pos = 0;
  for (const SDB2LogRecordDataField& column : *columns) {
    const int type = column.getTypeCode();
    if (type == 257 || type == 513) {
      // The column's entry starts with the offset of its data, counted from
      // the end of the record header.
      for (int i = 0; i < 2; ++i) {
        // An entry past the end of this image is passed over; the other image may still hold it.
        if (pos + 2 > limit[i]) continue;
        const int64_t dataOffset = NeedU16(off[i] + IMAGE_HEADER_LEN + pos);
        if (smallest[i] == 0 || dataOffset < smallest[i]) smallest[i] = dataOffset;
      }
    }
    pos += FixedWidth(column);
  }
  for (int i = 0; i < 2; ++i) {
    char* fixedLength = m_pData + off[i] + 6;
    // With no varying column found, or an offset beyond the image, limit is stored instead, as if
    // the fixed section filled the whole image.
    if (smallest[i] != 0) PutU16(fixedLength, static_cast<uint16_t>(smallest[i]));
    if (smallest[i] == 0 || NeedU16(off[i] + 6) > limit[i]) PutU16(fixedLength, static_cast<uint16_t>(limit[i]));
  }
}

// --- Long-value column states ---

// --- Packed form ---

Block DB2LogRecord::Pack() const {
  // The 4096 is the room to start with; PackInto asks for more where a record needs it.
  Pusher p(4096);
  PackInto(p);
  return Block(p.GetSize(), p.GetBase());
}

// Writes the form UnpackFrom reads, in this order: fixed header, body, long-field states, LOB
// states, then the two overflow records. The two functions must change together. m_nALFID, the
// cursors, the code set, the output parameters and the states of the previous image are not
// written, so an unpacked record lacks them.
void DB2LogRecord::PackInto(Pusher& p) const {
  const int64_t declared = DeclaredBodyLength();
  // Room for all but the overflow records at once.
  p.Grow(static_cast<uint64_t>(p.GetSize()) + PACKED_HEADER_LEN + static_cast<uint64_t>(declared) + 16 +
         (m_pAttached ? 2 * m_pAttached->lf.size() + 3 * m_pAttached->lob.size() : 0));
  // The fixed part in one piece: size, header length, type and flag, then
  // the five LSNs.
  char head[PACKED_HEADER_LEN];
  const int32_t size = m_nSize, headerLen = m_nHeaderLen;
  const int16_t type = static_cast<int16_t>(m_nType), flag = static_cast<int16_t>(m_nFlag);
  std::memcpy(head, &size, 4);
  std::memcpy(head + 4, &headerLen, 4);
  std::memcpy(head + 8, &type, 2);
  std::memcpy(head + 10, &flag, 2);
  char* at = head + 12;
  for (const SQLU_LSN* lsn : {&m_LSN, &m_PrevTranLSN, &m_URID, &m_CompensationLSN, &m_PropagatableLSN}) {
    std::memcpy(at, lsn->lsnChar, 6);
    at += 6;
  }
  static_assert(12 + 5 * 6 == PACKED_HEADER_LEN);
  // The body as long as the header says; bytes the record does not hold
  // are written as zeros so that the packed form stays self-consistent.
  const int64_t n = declared;
  // A header that declares 100 bytes over a body of 80 gives held = 80, and 20 zeros follow the
  // body.
  const unsigned int held = m_pData ? static_cast<unsigned int>(std::min<int64_t>(n, m_nDataLen)) : 0;
  // Four words of four bytes, all 0: no long-field states, no LOB states and no overflow record in
  // either place.
  static constexpr unsigned int c_nEmptyTail = 16;
  if (n == held && !HasLongStates() && m_pFDOverflowRec == nullptr && m_pSDOverflowRec == nullptr) {
    // The common record: header, the whole body and the empty tail (no
    // column states, no overflow records), written in room made at once.
    char* out = p.Extend(PACKED_HEADER_LEN + held + c_nEmptyTail);
    std::memcpy(out, head, PACKED_HEADER_LEN);
    if (held > 0) std::memcpy(out + PACKED_HEADER_LEN, m_pData, held);
    std::memset(out + PACKED_HEADER_LEN + held, 0, c_nEmptyTail);
    return;
  }
  p.Push(head, PACKED_HEADER_LEN);
  if (held > 0) p.Push(m_pData, held);
  if (n > held) {
    const std::vector<char> zeros(static_cast<size_t>(n - held), 0);
    p.Push(zeros.data(), static_cast<unsigned int>(zeros.size()));
  }
  if (!HasLongStates() && m_pFDOverflowRec == nullptr && m_pSDOverflowRec == nullptr) {
    // The common tail: no column states, no overflow records.
    static constexpr char c_emptyTail[c_nEmptyTail] = {};
    p.Push(c_emptyTail, sizeof c_emptyTail);
    return;
  }
  static const Attached c_none;
  const Attached& states = m_pAttached ? *m_pAttached : c_none;
  p.PushSize(static_cast<unsigned int>(states.lf.size()));
  for (const SLFColData& c : states.lf) p << c.bIsNull << c.bNotAvailable;
  p.PushSize(static_cast<unsigned int>(states.lob.size()));
  for (const SLOBColData& c : states.lob) p << c.bIsNull << c.bNotLogged << c.bNotAvailable;
  for (const DB2LogRecord* overflow : {m_pFDOverflowRec, m_pSDOverflowRec}) {
    p.PushInt(overflow ? 1 : 0);
    if (overflow == nullptr) continue;
    // The overflow record's packed form behind its length, written in
    // place: the length word is filled in once the form is written.
    const unsigned int at = p.GetSize();
    p.PushSize(0);
    overflow->PackInto(p);
    const unsigned int length = p.GetSize() - at - 4;
    // The buffer may have moved while the inner record was written. The place is therefore kept as
    // an offset and the base asked for again.
    std::memcpy(p.GetBase() + at, &length, 4);
  }
}

void DB2LogRecord::Unpack(Block& block) { Unpack(block, 0); }

void DB2LogRecord::Unpack(Block& block, int depth) {
  Shifter s(block);
  UnpackFrom(s, depth);
}

// Returns the number of bytes the record took, so that a caller can go on with whatever follows in
// the same buffer.
unsigned int DB2LogRecord::Unpack(const char* p, unsigned int n) {
  Shifter s;
  s.Assign(n, p);
  UnpackFrom(s, 0);
  return n - s.GetSize();
}

namespace {
bool ShiftFlag(Shifter& s) {
  // The byte goes through a char because a bool must not be filled with a bit pattern other than
  // its own two; here anything but 0 counts as true.
  char c = 0;
  s.ShiftTo(&c, 1);
  return c != 0;
}
}  // namespace

void DB2LogRecord::UnpackFrom(Shifter& s, int depth) {
  Reset();
  m_nSize = s.ShiftInt();
  m_nHeaderLen = s.ShiftInt();
  short type = 0, flag = 0;
  s >> type >> flag;
  m_nType = static_cast<uint16_t>(type);
  m_nFlag = static_cast<uint16_t>(flag);
  for (SQLU_LSN* lsn : {&m_LSN, &m_PrevTranLSN, &m_URID, &m_CompensationLSN, &m_PropagatableLSN})
    s.ShiftTo(lsn->lsnChar, 6);
  const int64_t n = DeclaredBodyLength();
  // Checked before the allocation, so that a damaged size field does not first claim memory for
  // bytes the packed form does not have.
  s.CheckSize(static_cast<unsigned int>(std::min<int64_t>(n, 0xFFFFFFFF)));
  // At least one byte is allocated, so an unpacked record has a body pointer even when its body is
  // empty.
  char* body = new char[n > 0 ? n : 1];
  if (n > 0) s.ShiftTo(body, static_cast<unsigned int>(n));
  SetBody(body, static_cast<unsigned int>(n));
  // Attach is called inside the loop, so a record without long columns gets by without an attached
  // object.
  for (unsigned int k = s.ShiftSize(); k > 0; --k) {
    SLFColData c;
    c.bIsNull = ShiftFlag(s);
    c.bNotAvailable = ShiftFlag(s);
    Attach().lf.push_back(c);
  }
  for (unsigned int m = s.ShiftSize(); m > 0; --m) {
    SLOBColData c;
    c.bIsNull = ShiftFlag(s);
    c.bNotLogged = ShiftFlag(s);
    c.bNotAvailable = ShiftFlag(s);
    Attach().lob.push_back(c);
  }
  for (DB2LogRecord** overflow : {&m_pFDOverflowRec, &m_pSDOverflowRec}) {
    if (s.ShiftInt() == 0) continue;
    // An overflow record can hold further ones, so damaged data could nest very deeply; the limit
    // stops the recursion before it uses up the stack.
    if (depth >= MAX_PACKED_DEPTH) {
      Exception e("QEV0612E");
      e.AddParm(static_cast<int>(MAX_PACKED_DEPTH));
      throw e;
    }
    // The overflow record is read where it lies, behind its length.
    const unsigned int length = s.ShiftSize();
    s.CheckSize(length);
    // The inner reader is given exactly length bytes, so it ends where the overflow record ends.
    // The new record is stored in its member before it is filled, and so is freed with this record
    // if reading throws.
    Shifter packed;
    packed.Assign(length, s.GetPos());
    *overflow = new DB2LogRecord;
    (*overflow)->UnpackFrom(packed, depth + 1);
    // The outer position moves on by the stated length, however much of it the inner record used.
    s.Jump(length);
  }
}

// --- Trace ---

void DB2LogRecord::Dump(Registrator& reg) const {
  reg.Write("DB2LogRecord::Dump(...) {\n");
  reg.NextLevel();
  // Some accessors used below throw on a body too short for its type. The indentation is put back
  // before the exception goes on, or later trace lines would stay indented.
  try {
    reg.Write("m_nSize : %d\n", m_nSize);
    reg.Write("m_nType : %s\n", GetTypeName(m_nType).c_str());
    std::string flags;
    const struct {
      unsigned short bit;
      const char* name;
    } names[] = {{FLAG_REDO_ALWAYS, "Redo Always"},
                 {FLAG_PROPAGATABLE, "Propagatable"},
                 {FLAG_COND_RECOVERABLE, "Conditionally Recoverable"}};
    for (const auto& f : names) {
      if (!(m_nFlag & f.bit)) continue;
      if (!flags.empty()) flags += ", ";
      flags += f.name;
    }
    reg.Write("m_nFlag : %d - %s\n", static_cast<short>(m_nFlag), flags.c_str());
    reg.Write("m_LSN: %s\n", GetLSN().c_str());
    reg.Write("m_PrevTranLSN: %s\n", GetPrevTranLSN().c_str());
    reg.Write("m_URID: %s\n", GetURID().c_str());
    const unsigned short t = m_nType;
    if (t == RT_COMPENSATION) {
      reg.Write("m_CompensationLSN: %s\n", ToString(m_CompensationLSN).c_str());
      if (m_nFlag & FLAG_PROPAGATABLE) reg.Write("m_PropagatableLSN: %s\n", ToString(m_PropagatableLSN).c_str());
      DumpComponent(reg);
    } else if (t == RT_NORMAL || t == RT_REDO || t == RT_UNDO) {
      DumpComponent(reg);
    } else if (t == RT_BACKOUT_FREE) {
      reg.Write("m_CompensationLSN: %s\n", ToString(m_CompensationLSN).c_str());
    } else if (IsTimeSectionType(t) || IsAuthSectionType(t)) {
      if (IsTimeSectionType(t)) reg.Write("Timestamp : %s\n", tstamp2str(GetTimestamp(), 2).c_str());
      std::string authId;
      m_pConverter->fromUnicodeString(GetAuthId(), authId);
      reg.Write("Auth Id: %s\n", authId.c_str());
    } else if (IsDatalinkSectionType(t)) {
      const unsigned short c = GetComponentId();
      if (c == COMP_DATALINK) {
        reg.Write("Component : Datalink Manager Log Record\n");
      } else {
        reg.Write("Component : Unknown %hx#%hu\n", c, c);
      }
      const unsigned short f = GetFunctionId();
      static const char* const functions[] = {"Link file", "Unlink file", "Delete group", "Delete pgroup",
                                              "DLFM prepare"};
      // The bounds keep f - 0x21 within the five names: 0x23 gives index 2, "Delete group".
      if (f >= 0x21 && f <= 0x25) {
        reg.Write("Function : %s\n", functions[f - 0x21]);
      } else {
        reg.Write("Function : Unknown %hx#%hu\n", f, f);
      }
    } else {
      reg.Write("Unknown record format\n");
    }
  } catch (...) {
    reg.PrevLevel();
    throw;
  }
  reg.WriteDump(m_pData, static_cast<int>(GetDataBufferSize()), 0);
  reg.PrevLevel();
  reg.Write("}\n\n");
}

void DB2LogRecord::DumpIdentifiers(Registrator& reg) const {
  reg.Write("DAT tablespace id: %hu\n", GetTablespaceId());
  reg.Write("DAT table id     : %hu\n", GetTableId());
  reg.Write("Object tablespace id: %hu\n", GetObjectTablespaceId());
  reg.Write("Object table id     : %hu\n", GetObjectId());
}

void DB2LogRecord::DumpComponent(Registrator& reg) const {
  const unsigned short c = GetComponentId();
  const unsigned short f = GetFunctionId();
  switch (c) {
    case COMP_DATA_MANAGER:
      reg.Write("Component : DMS Log Record\n");
      reg.Write("Function  : %s\n", GetDMFunctionName(f).c_str());
      if (HasRowIdentifiers(f)) {
        reg.Write("tablespace id: %hu\n", GetTablespaceId());
        reg.Write("table id     : %hu\n", GetTableId());
        reg.Write("RID          : %x\n", GetRID());
      }
      break;
    case COMP_LONG_FIELD: {
      reg.Write("Component : Long Field Manager Log Record\n");
      if (f == 0x71) {
        reg.Write("Function : Add\n");
      } else if (f == 0x72) {
        reg.Write("Function : Delete\n");
      } else if (f == 0x73) {
        reg.Write("Function : Non-Update\n");
      } else {
        reg.Write("Function : Unknown %hx#%hu\n", f, f);
      }
      DumpIdentifiers(reg);
      uint16_t sectors = 0;
      uint32_t offset = 0;
      ReadU16(10, sectors);
      ReadU32(12, offset);
      reg.Write("Length (sectors)      : %hu\n", sectors);
      reg.Write("File offset (sectors) : %hu\n", static_cast<unsigned short>(offset));
      break;
    }
    case COMP_DATA_OBJECT:
      reg.Write("Component : DOM Log Record\n");
      reg.Write("Function  : %s\n", GetDOMFunctionName(f).c_str());
      DumpIdentifiers(reg);
      break;
    case COMP_LOB: {
      reg.Write("Component : LOB Field Manager Log Record\n");
      reg.Write("Function : Unknown %hx#%hu\n", f, f);
      DumpIdentifiers(reg);
      uint8_t objectType = 0;
      uint32_t length = 0;
      uint64_t offset = 0;
      ReadU8(10, objectType);
      ReadU32(12, length);
      // The offset takes 8 bytes from 16 on, hence the test for 24; a shorter body shows 0.
      if (GetDataBufferSize() >= 24) std::memcpy(&offset, m_pData + 16, 8);
      reg.Write("Object type         : %hhx\n", objectType);
      reg.Write("Data length         : %u\n", length);
      reg.Write("Byte offset         : %llu\n", static_cast<unsigned long long>(offset));
      break;
    }
    default:
      reg.Write("Component : Unknown %hx#%hu\n", c, c);
      break;
  }
}

void DB2LogRecord::PrintRecordToRegistrator() const {
  // Many type codes are ASCII letters, so the low byte is shown as a character as well: a normal
  // record, 0x4E, prints as N.
  const char typeChar = static_cast<char>(m_nType & 0xFF);
  if (m_nType == RT_NORMAL) {
    Reg.Write("Size=%d \tType=%d \t%c \tRID=%d \tPTLSN=%s \tURID=%s \tCLSN=%s \tPLSN=%s \tCID=%d \tFnID=%d \tTID=%d "
              "\tFID=%d \n",
              m_nSize, m_nType, typeChar, static_cast<int>(GetRID()), GetPrevTranLSN().c_str(), GetURID().c_str(),
              ToString(m_CompensationLSN).c_str(), ToString(m_PropagatableLSN).c_str(), GetComponentId(),
              GetFunctionId(), GetTablespaceId(), GetTableId());
  } else {
    Reg.Write("Size = %d \tType = %d \t%c \tURID=%s\n", m_nSize, m_nType, typeChar, GetURID().c_str());
  }
}

// --- Column values of row images ---

namespace {

const char* const kNullText = "<NULL>";
const char* const kNotAvailableText = "<NOT AVAILABLE>";
const char* const kNotLoggedText = "<NOT LOGGED>";

bool IsLongFieldType(int type) { return type == 260 || type == 514; }
bool IsLobType(int type) { return type == 264 || type == 265 || type == 515; }
// Kind 2 are the LOB columns; every other kind asks for the long fields.
bool IsLongKind(int type, short kind) { return kind == 2 ? IsLobType(type) : IsLongFieldType(type); }

// The values of the row images this thread parses, kept for the next
// images: a report decodes image after image.
FieldValuePool& ValuePool() {
  // One pool for each thread, so taking values and giving them back needs no lock.
  thread_local FieldValuePool pool;
  return pool;
}

// Owns the values a parse made, and hands them back to the pool.
// The list takes the room of the thread's spare list and gives it back
// emptied: an image parsed after another allocates no list.
struct ParsedValues {
  std::vector<SFieldValue*> v;
  // Of two such objects alive at once, as in GetLFFieldsUS, the first gets the spare list; the
  // second starts with an empty one and grows its own.
  ParsedValues() { v.swap(Spare()); }
  ParsedValues(const ParsedValues&) = delete;
  ParsedValues& operator=(const ParsedValues&) = delete;
  ~ParsedValues() {
    // The list holds bare pointers, so the values go back to the pool before it is cleared.
    ValuePool().Give(v);
    v.clear();
    v.swap(Spare());
  }
  static std::vector<SFieldValue*>& Spare() {
    thread_local std::vector<SFieldValue*> spare;
    return spare;
  }
};

// The integer in decimal, as "%d" and "%lld" write it, in digits (room
// for any 64-bit value).
template <typename T>
std::string_view DecimalOf(T value, char (&digits)[24]) {
  // The result is a view into digits, so the caller's buffer has to outlive it.
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
  return std::string_view(digits, static_cast<size_t>(end.ptr - digits));
}

// The bytes a parsed value holds (the parser keeps none for some defaults).
size_t BytesOf(const SFieldValue* v) { return v->pchValue != nullptr ? v->nSize : 0; }

// The 32-bit word at the offset of a value; 0 when the value is shorter.
uint32_t WordAt(const SFieldValue* v, size_t offset) {
  uint32_t w = 0;
  if (BytesOf(v) >= offset + sizeof w) std::memcpy(&w, v->pchValue + offset, sizeof w);
  return w;
}

// A long column's status in one image: NULL, empty, or with data (its
// descriptor has bytes and its length word is not 0).
LFEmptyStatus LongStatus(const SFieldValue* v, bool lob) {
  if (v->bNULL) return lfes_Null;
  // The length word lies at offset 8 of a LOB's descriptor and at 0 of a long field's. A
  // descriptor too short for it reads as 0 and counts as empty.
  return BytesOf(v) != 0 && WordAt(v, lob ? 8 : 0) != 0 ? lfes_Data : lfes_Empty;
}

std::string HexBytes(const char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

template <class T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A floating-point value as an SQL literal that reads back as the same
// binary value: the shortest such digits, in E notation so DB2 reads a
// floating-point constant. A REAL goes in widened, so that the literal
// equals the column's value also where DB2 compares it as a DOUBLE. Empty
// for an infinity or a NaN, which have no literal.
void ExactLiteral(double v, std::string& out) {
  out.clear();
  if (!std::isfinite(v)) return;
  char text[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same double. A
  // REAL of 0.1 arrives widened and becomes 1.0000000149011612E-01, not 1E-01.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  if (ec != std::errc()) return;
  for (char* c = text; c != end; ++c)
    if (*c == 'e') *c = 'E';
  out.assign(text, end);
}

// A floating-point value as printf's "%<width>.<precision>E" writes it. Where
// the process locale writes the decimal point as "." (as the C locale does)
// the digits come from to_chars, which gives printf's digits without its
// cost; any other locale, an infinity or a NaN goes through printf itself.
void ScientificText(double v, int precision, const char* printfFormat, std::string& out) {
  // With precision 5, the value 1.5 becomes 1.50000E+00. The locale is asked for at each call
  // because it can change while the process runs.
  const lconv* locale = std::localeconv();
  if (std::isfinite(v) && locale != nullptr && std::strcmp(locale->decimal_point, ".") == 0) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision);
    if (ec == std::errc()) {
      // Finite values are never narrower than the widths asked for.
      for (char* c = text; c != end; ++c)
        if (*c == 'e') *c = 'E';
      out.assign(text, end);
      return;
    }
  }
  out = format(printfFormat, v);
}

// Packed decimal of the precision's bytes: the digits as characters with a
// point before the first digit of the scale, leading zeros dropped while
// more than one digit stays before the point, "-" unless the sign nibble
// is 0xC.
void DecimalText(const unsigned char* bytes, unsigned precision, unsigned scale, std::string& out) {
  // Precision 5 with scale 2 takes 6 half bytes, 5 of them digits, and the point goes before index
  // 3. Bytes 12 34 5D give 123.45 with sign 0xD, hence -123.45. Bytes 00 04 5C give 000.45, of
  // which two zeros are dropped, so 0.45. With scale 0 the point stands behind the last digit.
  const unsigned nibbles = 2 * ((precision + 2) / 2);
  const unsigned digits = nibbles - 1;
  const unsigned point = scale > digits ? 0 : digits - scale;
  // At most 256 nibbles (the precision is a byte) and the point.
  char text[2 * 130 + 1];
  size_t length = 0;
  for (unsigned i = 0; i < nibbles; ++i) {
    if (i == point) text[length++] = '.';
    const unsigned nibble = i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
    text[length++] = static_cast<char>('0' + nibble);
  }
  // The point stands at index point.
  size_t first = 0;
  while (first + 1 < length && text[first] == '0' && point > first + 1) ++first;
  out.clear();
  // The sign nibble was written like a digit, so 0xC became '0' + 12, which is '<' in ASCII. It is
  // the last character and is left out of the result.
  if (text[length - 1] != '<') out += '-';
  out.append(text + first, length - first - 1);
}

// A DATALINK value: link type (u16 at 12), URL length (u16 at 18), the URL
// from 54 and the comment behind it. Both texts take their real lengths,
// never more than the value holds.
void DatalinkText(const char* p, size_t size, std::string& text, std::string& comment) {
  if (size < 20) return;
  const uint16_t url = Load<uint16_t>(p + 18);
  if (url == 0) return;
  const uint16_t link = Load<uint16_t>(p + 12);
  const char* prefix = link == 1 ? "FILE://" : link == 3 ? "UNC:\\\\" : link == 5 ? "DFS:/" : "HTTP://";
  // A value of 80 bytes has 26 behind offset 54: with a URL length of 20, the URL takes 20 of them
  // and the comment the other 6. A URL length beyond the room is cut to it, and no comment is
  // left.
  const size_t room = size > 54 ? size - 54 : 0;
  const size_t urlBytes = std::min<size_t>(url, room);
  text = prefix + std::string(p + 54, urlBytes);
  if (room > url) comment.assign(p + 54 + url, room - url);
}

// The converter of a graphic column: "IBM-" and the column's code page, or
// the code set of the calling thread's connection when there is no such
// converter (the database's without a connection).
UnicodeConverter* GraphicConverter(const std::string& codepage) {
  ConverterManager* cm = ConverterManager::getInstance();
  UnicodeConverter* converter = cm->getConverter("IBM-" + codepage);
  if (converter->getConverter() != nullptr) return converter;
  const DB2CLIConnection* connection = DB2CLIConnection::GetCurrent();
  if (connection != nullptr && !connection->GetCodeset().empty())
    return cm->getConverter(connection->GetCodeset());
  return cm->getConverter(ConverterManager::DATABASE);
}

// Graphic bytes re-encoded in the database's code page.
std::string GraphicText(const char* p, size_t size, const std::string& codepage) {
  // ProcessFields converts its text from the database's code page to Unicode, so graphic text has
  // to be brought into that code page first.
  icu::UnicodeString text;
  GraphicConverter(codepage)->toUnicodeString(std::string(p, size), text);
  return ConverterManager::getInstance()->getConverter(ConverterManager::DATABASE)->fromUnicodeString(text);
}

// The bytes as the string's text when they are all ASCII, widened in one
// pass; false (the string then holds no text of use) at the first other
// byte.
bool AssignIfAscii(icu::UnicodeString& out, std::string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  const int32_t n = static_cast<int32_t>(text.size());
  out.remove();
  char16_t* buffer = out.getBuffer(n);
  if (buffer == nullptr) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The bytes are combined with OR and tested once at the end: the top bit is set if one of them
  // is 0x80 or more. Releasing the buffer with length 0 then leaves the string empty, and the
  // caller converts the text in full.
  unsigned char all = 0;
  for (int32_t i = 0; i < n; ++i) {
    all |= bytes[i];
    buffer[i] = bytes[i];
  }
  out.releaseBuffer(all < 0x80 ? n : 0);
  return all < 0x80;
}

void AssignUTF8(icu::UnicodeString& out, const std::string& text) {
  if (!AssignIfAscii(out, text)) out = icu::UnicodeString::fromUTF8(text);
}

// Bytes a value of the type needs; 0 for types without a fixed need.
size_t NeededBytes(const SQLD_COLUMN_DESCR& d) {
  switch (d.type) {
    case 0: return 2;
    case 1: case 4: case 261: return 4;
    case 3: case 5: return 8;
    case 262: return 3;
    case 263: return 10;
    case 2: return (d.length.dec.precision + 2u) / 2u;
    default: return 0;
  }
}

}  // namespace

bool DB2LogRecord::PrepareFields(const std::vector<SDB2LogRecordDataField>& columns,
                                 SQLD_COLUMN* descriptors) const {
  // offset adds up the columns before the current one, with their null bytes. A nullable INTEGER
  // at 0 takes 4 + 1 bytes, so a DECIMAL(6,2) after it starts at 5; its precision is raised to 7
  // and its width is 4. A type without a case here, or a precision, scale, length or offset too
  // large for its descriptor field, makes the whole preparation fail.
  uint32_t offset = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const SDB2LogRecordDataField& column = columns[i];
    const uint16_t type = static_cast<uint16_t>(column.getTypeCode());
    SQLD_COLUMN& d = descriptors[i];
    std::memset(&d, 0, sizeof d);
    uint32_t width = 0;
    switch (type) {
      case 0: width = 2; break;
      case 1: case 4: case 261: width = 4; break;
      case 3: case 5: width = 8; break;
      case 262: width = 3; break;
      case 263: width = 10; break;
      case 257: case 260: case 264: case 265: case 270: case 513: case 514: case 515: width = 4; break;
      case 2: {
        int precision = column.getLength();
        if (precision % 2 == 0) ++precision;
        if (precision < 1 || precision > 255 || column.getScale() < 0 || column.getScale() > 255) return false;
        d.descr.length.dec.precision = static_cast<uint8_t>(precision);
        d.descr.length.dec.scale = static_cast<uint8_t>(column.getScale());
        width = (static_cast<uint32_t>(precision) + 1) / 2;
        break;
      }
      case 256: case 512: {
        const int64_t length = static_cast<int64_t>(column.getLength()) * (type == 512 ? 2 : 1);
        if (length < 0 || length > 0xFFFF) return false;
        width = static_cast<uint32_t>(length);
        break;
      }
      default:
        return false;
    }
    d.descr.type = type;
    // A decimal has precision and scale in length instead of a byte count.
    if (type != 2) d.descr.length.clen = static_cast<uint16_t>(width);
    d.descr.nullable = column.isNullable() ? 1 : 2;
    if (offset > 0xFFFF) return false;
    d.offset = static_cast<uint16_t>(offset);
    offset += width + (column.isNullable() ? 1 : 0);
  }
  return true;
}

void DB2LogRecord::TraceFailure(const char* what, const char* method) const {
  Reg.Write("Error:\t%s %s!\n", what, method);
  try {
    Dump(Reg);
  } catch (Exception&) {
    // A record too short for its dump lines: the error line stands alone.
  }
}

// Parses the image at the cursor, so a Seek function has to run first. Returns 0 when there is a
// value for each column, 1 when the columns cannot be described to the parser and 2 when the bytes
// do not parse; both failures are traced. After a failed parse, the values made so far go back to
// the pool.
int DB2LogRecord::ParseImage(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SFieldValue*>& values,
                             const char* method) {
  // The descriptors and the value list keep their room from one image to
  // the next.
  thread_local std::vector<SQLD_COLUMN> descriptors;
  descriptors.resize(columns.size());
  values.reserve(columns.size());
  // The column count goes to the parser as 16 bits, so more than 65535 columns are refused before
  // PrepareFields runs.
  if (columns.size() > 0xFFFF || !PrepareFields(columns, descriptors.data())) {
    TraceFailure("Can't prepare fields in", method);
    return 1;
  }
  const char* image = GetImageCursor();
  if (image == nullptr ||
      !ParseSlot(static_cast<unsigned short>(columns.size()), descriptors.data(), image, GetImageCursorSize(),
                 values, &ValuePool()) ||
      values.size() != columns.size()) {
    ValuePool().Give(values);
    TraceFailure("Can't parse slot in", method);
    return 2;
  }
  return 0;
}

bool DB2LogRecord::ParseDetails(bool second, const std::vector<SDB2LogRecordDataField>& columns,
                                std::vector<SFieldValue*>& values, const char* method) {
  // A Seek throws when the image is missing or damaged. Here that becomes a trace line and false,
  // the same outcome as a failed parse, so the callers have one kind of failure to handle.
  try {
    if (second)
      SeekSecondDetailsDataImage();
    else
      SeekFirstDetailsDataImage();
  } catch (Exception&) {
    TraceFailure("Can't parse slot in", method);
    return false;
  }
  return ParseImage(columns, values, method) == 0;
}

bool DB2LogRecord::GetFieldsValue(std::vector<SDB2LogRecordDataField>& columns) {
  // Its destructor returns the values to the pool on each way out, after ProcessFields has read
  // them.
  ParsedValues parsed;
  if (ParseImage(columns, parsed.v, "::GetFieldsValue") != 0) return false;
  ProcessFields(parsed.v, columns);
  return true;
}

void DB2LogRecord::ProcessFields(const std::vector<SFieldValue*>& values,
                                 std::vector<SDB2LogRecordDataField>& columns) {
  UnicodeConverter* database = ConverterManager::getInstance()->getConverter(ConverterManager::DATABASE);
  const bool ascii = IsAsciiIdentity(*database);
  const size_t count = std::min(values.size(), columns.size());
  // The texts are made in these buffers and go straight into the columns'
  // own strings: a row decodes without a string made per value, and the
  // thread's buffers keep their room from one row to the next (a decoding
  // within a decoding has buffers of its own).
  thread_local std::string t_buffers[3];
  thread_local bool t_inUse = false;
  std::string own[3];
  std::string* buffers = t_inUse ? own : t_buffers;
  std::string &text = buffers[0], &comment = buffers[1], &literal = buffers[2];
  // Clears the in-use flag on each way out, exceptions included. A nested call works with buffers
  // of its own and leaves the flag to the outer call, whose buffers would otherwise be taken while
  // still in use.
  const struct Release {
    std::string* buffers;
    bool threads;
    ~Release() {
      if (!threads) return;
      // Room a long value took is not kept.
      for (int k = 0; k < 3; ++k)
        if (buffers[k].capacity() > 4096) std::string().swap(buffers[k]);
      t_inUse = false;
    }
  } release{buffers, buffers == t_buffers};
  t_inUse = true;
  for (size_t i = 0; i < count; ++i) {
    SDB2LogRecordDataField& column = columns[i];
    const SFieldValue* v = values[i];
    const char* p = v->pchValue;
    const size_t size = BytesOf(v);
    const uint16_t type = v->Field.type;
    text.clear();
    comment.clear();
    literal.clear();
    // The value's text: made in text, or viewed where it lies (a null's
    // mark, an integer's digits, a character value in the image).
    char digits[24];
    std::string_view shown;
    bool made = true;
    bool null = false;
    // A null does not reach the switch, so the long-value functions are not called for it; they
    // pass over the null entries of their state lists themselves.
    if (v->bNULL) {
      shown = kNullText;
      made = false;
      null = true;
    } else if (size < NeededBytes(v->Field)) {
      // The column then gets an empty text and is not marked null.
      Reg.Write("Error:\tColumn %zu of type %u holds %zu bytes, too few for its value\n", i, type, size);
    } else {
      switch (type) {
        case 0:
        case 1:
        case 5:
          shown = type == 0   ? DecimalOf(Load<int16_t>(p), digits)
                  : type == 1 ? DecimalOf(Load<int32_t>(p), digits)
                              : DecimalOf(Load<int64_t>(p), digits);
          made = false;
          break;
        case 3:
          ScientificText(Load<double>(p), 14, "%15.14E", text);
          // The literal is made beside the shown text because 14 decimals do not always read back
          // as the same binary value.
          ExactLiteral(Load<double>(p), literal);
          break;
        case 4:
          ScientificText(static_cast<double>(Load<float>(p)), 5, "%6.5E", text);
          ExactLiteral(static_cast<double>(Load<float>(p)), literal);
          break;
        case 2:
          DecimalText(reinterpret_cast<const unsigned char*>(p), v->Field.length.dec.precision,
                      v->Field.length.dec.scale, text);
          break;
        case 256: case 257:
          if (column.isBinary()) {
            // Binary bytes are shown as a hex literal: 0A FF becomes X'0AFF'.
            text = "X'" + HexBytes(p, size) + "'";
          } else if (size > 0) {
            // A character value ends at its first zero byte, or at its full length when it has
            // none.
            shown = std::string_view(p, strnlen(p, size));
            made = false;
          }
          break;
        case 512: case 513:
          if (column.isBinary())
            text = "X'" + HexBytes(p, size) + "'";
          else if (size > 0)
            text = GraphicText(p, size, column.getCodepage());
          break;
        case 261: case 262: case 263: tstamp2str(p, type, text); break;
        case 270: DatalinkText(p, size, text, comment); break;
        case 260: case 514: ProcessLFField(type, column.getCodepage(), column.isBinary(), text); break;
        case 264: case 265: case 515: ProcessLobField(type, column.getCodepage(), text); break;
        default: break;
      }
    }
    if (made) shown = text;
    // ASCII text reads the same in every code page that keeps ASCII.
    if (!ascii || !AssignIfAscii(column.m_usValue, shown)) {
      // The converter takes its input from text, so a value that was just viewed where it lies is
      // copied there first.
      if (!made) text.assign(shown);
      database->toUnicodeString(text, column.m_usValue);
    }
    // A new value drops the literal of the one before.
    column.m_usLiteral.remove();
    if (!literal.empty()) AssignUTF8(column.m_usLiteral, literal);
    if (ascii && comment.empty())
      column.m_usComment.remove();
    else
      database->toUnicodeString(comment, column.m_usComment);
    column.setNull(null);
  }
}

bool DB2LogRecord::GetFullDetailsInsDel(std::vector<SDB2LogRecordDataField>* columns) {
  if (columns == nullptr || !IsValidInsDel()) return false;
  SeekFirstDetailsDataImage();
  // Decoding moves the long-value positions on with each long column, so they go back to the start
  // before the image is decoded.
  ResetLongDataPos();
  return GetFieldsValue(*columns);
}

// The two images have separate state lists, which is why each half has a reset call of its own
// before it is decoded. When the second image fails, the result is false although before is
// already filled.
bool DB2LogRecord::GetFullDetailsUpdate(std::vector<SDB2LogRecordDataField>* before,
                                        std::vector<SDB2LogRecordDataField>* after) {
  if (before == nullptr || after == nullptr || !IsValidUpdate()) return false;
  ResetPrevLongDataPos();
  SeekFirstDetailsDataImage();
  if (!GetFieldsValue(*before)) return false;
  ResetLongDataPos();
  SeekSecondDetailsDataImage();
  return GetFieldsValue(*after);
}

// --- Long values ---

void DB2LogRecord::GetLongFieldsES(const std::vector<SDB2LogRecordDataField>& columns,
                                   std::vector<LFEmptyStatus>& out, short kind, bool second) {
  // second has an effect for updates alone; for other functions the first image is used. out gets
  // one entry for each long column of the kind, in column order, and stays empty on failure. The
  // call moves the image cursor.
  out.clear();
  const unsigned short f = GetFunctionId();
  const bool update =
      f == IF_UPDATE_RECORD || f == IF_PARTIAL_MASKED_UPDATE_RECORD || f == IF_FULL_MASKED_UPDATE_RECORD;
  ParsedValues parsed;
  if (!ParseDetails(update && second, columns, parsed.v, "::GetLongFieldsES")) return;
  for (const SFieldValue* v : parsed.v)
    if (IsLongKind(v->Field.type, kind)) out.push_back(LongStatus(v, kind == 2));
}

bool DB2LogRecord::ParseUpdateImages(const std::vector<SDB2LogRecordDataField>& columns,
                                     std::vector<SFieldValue*>& before, std::vector<SFieldValue*>& after,
                                     const char* method) {
  const unsigned short f = GetFunctionId();
  if (f != IF_UPDATE_RECORD && f != IF_PARTIAL_MASKED_UPDATE_RECORD && f != IF_FULL_MASKED_UPDATE_RECORD)
    return false;
  // When the second image fails, the values of the first stay in before, and the caller's
  // ParsedValues gives them back.
  return ParseDetails(false, columns, before, method) && ParseDetails(true, columns, after, method);
}

void DB2LogRecord::GetLFFieldsUS(const std::vector<SDB2LogRecordDataField>& columns, std::vector<bool>& out) {
  out.clear();
  ParsedValues first, second;
  if (!ParseUpdateImages(columns, first.v, second.v, "DB2LogRecord::GetLFFieldsUS")) return;
  for (size_t i = 0; i < first.v.size(); ++i) {
    if (!IsLongFieldType(first.v[i]->Field.type)) continue;
    // Words of values without data count as 0, so that two NULLs compare equal. A change of status
    // alone, such as NULL to empty, already counts as an update.
    const LFEmptyStatus s1 = LongStatus(first.v[i], false), s2 = LongStatus(second.v[i], false);
    const uint32_t l1 = s1 == lfes_Data ? WordAt(first.v[i], 8) : 0;
    const uint32_t l2 = s2 == lfes_Data ? WordAt(second.v[i], 8) : 0;
    out.push_back(s1 != s2 || l1 != l2);
  }
}

void DB2LogRecord::GetLOBFieldsUS(const std::vector<SDB2LogRecordDataField>& columns,
                                  std::vector<LOBUpdateStatus>& out) {
  out.clear();
  ParsedValues first, second;
  if (!ParseUpdateImages(columns, first.v, second.v, "DB2LogRecord::GetLOBFieldsUS")) return;
  for (size_t i = 0; i < first.v.size(); ++i) {
    if (!IsLobType(first.v[i]->Field.type)) continue;
    // A change of status or of the word at offset 56 means replaced; if just the length word at 8
    // differs, the value was resized. Two values with data, the same word at 56 and lengths of 100
    // and 160 give lobus_Resized.
    const LFEmptyStatus s1 = LongStatus(first.v[i], true), s2 = LongStatus(second.v[i], true);
    const uint32_t l1 = s1 == lfes_Data ? WordAt(first.v[i], 8) : 0;
    const uint32_t l2 = s2 == lfes_Data ? WordAt(second.v[i], 8) : 0;
    const uint32_t at1 = s1 == lfes_Data ? WordAt(first.v[i], 56) : 0;
    const uint32_t at2 = s2 == lfes_Data ? WordAt(second.v[i], 56) : 0;
    out.push_back(s1 != s2 || at1 != at2 ? lobus_Replaced : l1 != l2 ? lobus_Resized : lobus_Unchanged);
  }
}

LongDataKey DB2LogRecord::LongKey(int column) const {
  // The key tells the two versions of an updated value apart: post is true for the new row (an
  // insert, or an update read from its after image) and false otherwise. A value is found only if
  // it was stored under a key with the same four parts.
  const int op = GetRecOutParams().nOperation;
  const bool post = op == SRecOutParams::OP_INSERT || (op == SRecOutParams::OP_UPDATE && !m_bPrevImage);
  return LongDataKey(m_URID, m_LSN, post, static_cast<unsigned short>(column));
}

void DB2LogRecord::GetLongDataBinary(DataManager<LongDataKey>* store, int column, int limit,
                                     std::unique_ptr<char[]>& data, unsigned long& read, unsigned long& size) {
  data.reset();
  read = 0;
  size = 0;
  if (store == nullptr) return;
  store->SetCurrentKey(LongKey(column));
  // The store answers for the key set just before. size reports the full stored length even when
  // limit cuts the read: 1000 bytes stored and a limit of 100 ask for 100 bytes and give size =
  // 1000, by which a caller sees the cut. A limit of -1 means everything.
  const uint32_t stored = store->GetDataSize();
  size = stored;
  if (stored == 0) return;
  const uint32_t n = limit != -1 && static_cast<uint32_t>(limit) < stored ? static_cast<uint32_t>(limit) : stored;
  // With a limit of 0 a buffer is still made, so data is null just when nothing is stored or no
  // store was given.
  data.reset(new char[n == 0 ? 1 : n]);
  uint32_t count = 0;
  store->GetData(data.get(), 0, n, count);
  read = count;
}

std::string DB2LogRecord::GetLongData(DataManager<LongDataKey>* store, int column, int limit, bool hex,
                                      unsigned long& size) {
  std::unique_ptr<char[]> data;
  unsigned long read = 0;
  GetLongDataBinary(store, column, limit, data, read, size);
  if (size == 0 || !data) return std::string();
  // Hex shows all bytes read, while text stops at the first zero byte.
  if (hex) return HexBytes(data.get(), read);
  return std::string(data.get(), strnlen(data.get(), read));
}

void DB2LogRecord::FormatLongValue(DataManager<LongDataKey>* store, int column, unsigned short type, bool hex,
                                   const std::string& codepage, std::string& out) {
  const bool graphic = type == 514 || type == 515;
  int64_t limit = GetRecOutParams().nLongSize;
  // For graphic types the limit counts characters of two bytes, so 50 becomes 100 bytes. Doubling
  // in 64 bits and cutting at INT32_MAX keeps the result within the int passed on.
  if (graphic && limit != -1) limit = std::min<int64_t>(2 * limit, INT32_MAX);
  std::unique_ptr<char[]> data;
  unsigned long read = 0, size = 0;
  GetLongDataBinary(store, column, static_cast<int>(limit), data, read, size);
  const bool cut = limit != -1 && static_cast<uint32_t>(limit) < size;
  const char* bytes = data ? data.get() : "";
  // A cut hex value ends in "..." in place of the closing quote, so it cannot be taken for a
  // complete literal.
  if (hex)
    out = "X'" + HexBytes(bytes, read) + (cut ? "..." : "'");
  else if (graphic)
    out = (read > 0 ? GraphicText(bytes, read, codepage) : std::string()) + (cut ? "..." : "");
  else
    out = std::string(bytes, read) + (cut ? "..." : "");
}

void DB2LogRecord::ProcessLFField(unsigned short type, const std::string& codepage, bool binary, std::string& out) {
  static const std::vector<SLFColData> c_none;
  const std::vector<SLFColData>& states = !m_pAttached ? c_none : m_bPrevImage ? m_pAttached->prevLF : m_pAttached->lf;
  // ProcessFields does not call this for a NULL column, so the entries of null columns are passed
  // over here. Position and counter move together: with the states null, data and both numbers at
  // 0, the call moves on to 1 and asks the store for column 1.
  while (m_nLFPos < states.size() && states[m_nLFPos].bIsNull) {
    ++m_nLFPos;
    ++m_nLFCounter;
  }
  // This text stays when there is no state left, when the value is marked as not available or when
  // no store is set.
  out = kNotAvailableText;
  if (m_nLFPos >= states.size()) return;
  DataManager<LongDataKey>* store = GetRecOutParams().pLFDataManager;
  if (!states[m_nLFPos].bNotAvailable && store != nullptr)
    FormatLongValue(store, m_nLFCounter, type, binary, codepage, out);
  // Moves on even when the value was missing, so that the next long column finds its own state.
  ++m_nLFPos;
  ++m_nLFCounter;
}

void DB2LogRecord::ProcessLobField(unsigned short type, const std::string& codepage, std::string& out) {
  static const std::vector<SLOBColData> c_none;
  const std::vector<SLOBColData>& states =
      !m_pAttached ? c_none : m_bPrevImage ? m_pAttached->prevLOB : m_pAttached->lob;
  // Works as in ProcessLFField but with a list, position and counter of its own, so LOB and
  // long-field columns can be mixed in a row.
  while (m_nLOBPos < states.size() && states[m_nLOBPos].bIsNull) {
    ++m_nLOBPos;
    ++m_nLOBCounter;
  }
  out = kNotAvailableText;
  if (m_nLOBPos >= states.size()) return;
  const SLOBColData& state = states[m_nLOBPos];
  DataManager<LongDataKey>* store = GetRecOutParams().pLOBDataManager;
  // Not logged is tested first and wins over not available. Of the LOB types, 264 is shown in hex.
  if (state.bNotLogged)
    out = kNotLoggedText;
  else if (!state.bNotAvailable && store != nullptr)
    FormatLongValue(store, m_nLOBCounter, type, type == 264, codepage, out);
  ++m_nLOBPos;
  ++m_nLOBCounter;
}

// --- Record check ---

bool chkrecRefused(const DB2LogRecord& record) {
  // The result is true for an accepted record and false for a broken one. Broken means a size of
  // 0, a type IsKnownType rejects, or a URID that is zero or above MaxLSN.
  const SQLU_LSN urid = record.GetRawURID();
  const bool broken = record.GetSize() == 0 || !DB2LogRecord::IsKnownType(record.GetType()) || urid == ZeroLSN ||
                      MaxLSN < urid;
  if (!broken) return true;
  // The trace depends on the configuration, the result does not.
  if (BLConf.IsActive("::chkrec")) {
    try {
      Reg.WriteStr("chkrec() bring to light broken record:");
      record.Dump(Reg);
    } catch (...) {
      // The trace of a damaged record may stop early; the verdict stands.
    }
  }
  return false;
}

// --- Column lists ---

bool HasColumnType(const std::vector<SDB2LogRecordDataField>& columns, int type) {
  return GetColCount(columns, type) > 0;
}

int GetColCount(const std::vector<SDB2LogRecordDataField>& columns, int type) {
  return static_cast<int>(std::count_if(columns.begin(), columns.end(),
                                        [type](const SDB2LogRecordDataField& c) { return c.getTypeCode() == type; }));
}

bool HasLongColumnType(const std::vector<SDB2LogRecordDataField>& columns, short kind) {
  return GetLongColCount(columns, kind) > 0;
}

int GetLongColCount(const std::vector<SDB2LogRecordDataField>& columns, short kind) {
  // IsLongKind takes any kind but 2 for long fields, so the kind is checked first and an unknown
  // one counts 0 columns.
  if (kind != 1 && kind != 2) return 0;
  return static_cast<int>(std::count_if(columns.begin(), columns.end(), [kind](const SDB2LogRecordDataField& c) {
    return IsLongKind(c.getTypeCode(), kind);
  }));
}
