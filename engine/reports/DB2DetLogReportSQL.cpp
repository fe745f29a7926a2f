// The statement builders of the detailed report: one logged row operation
// becomes a DELETE, INSERT or UPDATE in the layout of an SQL script, of a
// commented-out statement (partial transaction) or of a CSV file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "db2access/DB2CLIConnection.h"
#include "foundation/AsciiCodepage.h"
#include "foundation/ConverterManager.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/TextUtils.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2DetLogReport.h"
#include "reports/SConstrInfo.h"
#include "reports/StatementText.h"

namespace {

// How a column's value is written, by its catalog type.
enum class Kind {
  Number,         // SMALLINT, INTEGER, DECIMAL, DOUBLE, REAL, BIGINT and any unknown type
  Character,      // CHAR, VARCHAR
  LongCharacter,  // LONG VARCHAR
  DateTime,       // DATE, TIME, TIMESTAMP
  BinaryLob,      // BLOB
  CharacterLob,   // CLOB
  Datalink,
  Graphic,      // GRAPHIC, VARGRAPHIC
  LongGraphic,  // LONG VARGRAPHIC
  GraphicLob,   // DBCLOB
};

Kind KindOf(const SDB2LogRecordDataField& column) {
  switch (static_cast<uint16_t>(column.getTypeCode())) {
    case 256: case 257: return Kind::Character;
    case 260: return Kind::LongCharacter;
    case 261: case 262: case 263: return Kind::DateTime;
    case 264: return Kind::BinaryLob;
    case 265: return Kind::CharacterLob;
    case 270: return Kind::Datalink;
    case 512: case 513: return Kind::Graphic;
    case 514: return Kind::LongGraphic;
    case 515: return Kind::GraphicLob;
    default: return Kind::Number;
  }
}

bool IsLob(Kind k) { return k == Kind::BinaryLob || k == Kind::CharacterLob || k == Kind::GraphicLob; }
bool IsLongField(Kind k) { return k == Kind::LongCharacter || k == Kind::LongGraphic; }
bool IsGraphicKind(Kind k) { return k == Kind::Graphic || k == Kind::LongGraphic || k == Kind::GraphicLob; }

// Where a literal goes.
enum class Place { Where, Values, Set };

// The pieces between the parts of a statement, by layout.
struct Frame {
  std::string_view start;        // before the statement's keyword
  std::string_view firstColumn;  // before the first INSERT column
  std::string_view laterItem;    // before a later INSERT column or value
  std::string_view afterItem;    // after an INSERT column or value that is not the last
  std::string_view values;       // before the first INSERT value
  std::string_view firstSet;
  std::string_view laterSet;
  std::string_view firstWhere;
  std::string_view laterWhere;
};

enum Layout { LAYOUT_SQL = 0, LAYOUT_PARTIAL = 1, LAYOUT_CSV = 2 };

const Frame c_frames[] = {
    {"", "\n            (", "             ", ",\n", "\n     VALUES (", "\n         SET ", ",\n             ",
     "\n       WHERE ", " AND\n             "},
    {"-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n -- ", "\n --         (", "             ",
     ",\n --", "\n --  VALUES (", "\n --      SET ", ",\n --          ", "\n --    WHERE ",
     " AND\n --          "},
    {"", " (", " ", ",", " VALUES (", " SET ", ", ", " WHERE ", " AND "},
};

// The comment a statement carries when no key identifies its row.
const char* const c_noKeyComment = "-- NO UNIQUE KEY: THE STATEMENT MAY ALSO AFFECT IDENTICAL ROWS\n";

// The texts the log decoding gives a long value it could not rebuild.
bool IsPlaceholder(const icu::UnicodeString& value) {
  return value == u"<NOT LOGGED>" || value == u"<NOT AVAILABLE>" || value == u"<NULL>";
}

// The escape character of LIKE patterns built here, and the clause naming it.
const char16_t c_likeEscape = u'\\';

icu::UnicodeString EscapeClause(Kind kind, bool binary) {
  if (binary) return u" ESCAPE X'5C'";
  if (IsGraphicKind(kind)) return u" ESCAPE G'\\'";
  return u" ESCAPE '\\'";
}

// The text with the escape character in front of every '%', '_' and escape
// character, so that LIKE matches it only as it is.
icu::UnicodeString EscapeLike(const icu::UnicodeString& text) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c == u'%' || c == u'_' || c == c_likeEscape) out.append(c_likeEscape);
    out.append(c);
  }
  return out;
}

bool IsLikeSpecialByte(unsigned char b) { return b == 0x25 || b == 0x5F || b == 0x5C; }

// The same for a binary literal X'...': the byte 5C in front of the bytes
// 25, 5F and 5C.
icu::UnicodeString EscapeLikeHex(const icu::UnicodeString& literal) {
  if (!literal.startsWith(u"X'") || !literal.endsWith(u"'") || literal.length() < 3) return literal;
  icu::UnicodeString out(u"X'");
  const int32_t end = literal.length() - 1;
  for (int32_t i = 2; i < end; i += 2) {
    const icu::UnicodeString pair = literal.tempSubString(i, std::min<int32_t>(2, end - i));
    if (pair == u"25" || pair == u"5F" || pair == u"5C") out.append(u"5C");
    out.append(pair);
  }
  return out.append(u"'");
}

// Makes the parameter file a LIKE pattern that matches only its own bytes.
// The bytes are UTF-8 text or binary data; in both the three special
// characters are single bytes that never occur inside another character.
void EscapeLikeFile(const std::string& path) {
  std::string data;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) throw ExceptionFileSystem(path.c_str(), errno);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) data.append(buffer, n);
    if (std::ferror(in.get())) throw ExceptionFileSystem(path.c_str(), errno ? errno : EIO);
  }
  std::string escaped;
  escaped.reserve(data.size());
  for (char c : data) {
    if (IsLikeSpecialByte(static_cast<unsigned char>(c))) escaped.push_back('\\');
    escaped.push_back(c);
  }
  if (escaped.size() == data.size()) return;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw ExceptionFileSystem(path.c_str(), errno);
  const bool written = std::fwrite(escaped.data(), 1, escaped.size(), out) == escaped.size();
  const int err = errno;
  if (std::fclose(out) != 0 || !written) throw ExceptionFileSystem(path.c_str(), written ? errno : err);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw ExceptionFileSystem(path.c_str(), errno);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int err = errno;
  if (std::fclose(out) != 0 || !written) throw ExceptionFileSystem(path.c_str(), written ? errno : err);
}

// A comment line stays one line: a line break in a name would let the rest
// of the name run as SQL.
icu::UnicodeString OneLine(icu::UnicodeString text) {
  text.findAndReplace(u"\r", u" ");
  text.findAndReplace(u"\n", u" ");
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}


}  // namespace

// --- Identifying columns ---

bool DetermineConstrCols(const std::vector<SDB2LogRecordDataField>* image, std::vector<uint16_t>& columns) {
  columns.clear();
  if (image == nullptr) return false;
  std::map<SConstrInfo, uint16_t> counts;
  icu::UnicodeString chosen;
  bool primary = false;
  for (const SDB2LogRecordDataField& column : *image) {
    for (const SColConstraint& constraint : column.getColConstraints()) {
      const EUniqColType type = constraint.getConstType();
      if (type == ePKConstraint) {
        chosen = constraint.getName();
        primary = true;
        break;
      }
      // Only unique constraints identify a row; an index of another kind
      // may hold the same key on many rows.
      if (type == eUConstraint) ++counts[SConstrInfo(constraint.getName(), type)];
    }
    if (primary) break;
  }
  if (!primary) {
    if (counts.empty()) return false;
    unsigned smallest = 0x10000;
    for (const auto& [info, count] : counts) {
      if (count < smallest) {
        smallest = count;
        chosen = info.m_ustrName;
      }
    }
  }
  for (size_t i = 0; i < image->size() && i <= 0xFFFF; ++i) {
    for (const SColConstraint& constraint : (*image)[i].getColConstraints()) {
      if (constraint.getName() == chosen) {
        columns.push_back(static_cast<uint16_t>(i));
        break;
      }
    }
  }
  return !columns.empty();
}

// --- Table names and column structures ---

namespace {

// A name or other text of the log as the statements write it: the text,
// and its bytes when it is ASCII.
struct NamePiece {
  icu::UnicodeString text;
  std::string ascii;
  bool isAscii = false;
  bool newline = false;  // holds a line break

  void Set(const icu::UnicodeString& t) {
    text = t;
    isAscii = IsAsciiOnly(t);
    ascii.clear();
    if (isAscii)
      for (int32_t i = 0; i < t.length(); ++i) ascii.push_back(static_cast<char>(t.charAt(i)));
    newline = t.indexOf(u'\n') >= 0;
  }
};

}  // namespace

// What the statements of a table need of its names and columns, made once
// per table and column structure: the delimited names, each column's kind,
// its long-value number and whether it identifies the row.
struct DB2DetLogReport::TableShape {
  struct Column {
    // The column as the structure gives it; a row image is of this shape
    // only when its columns carry the same names, types and constraints.
    icu::UnicodeString name;
    icu::UnicodeString typeName;
    std::vector<SColConstraint> constraints;
    Kind kind = Kind::Number;
    int number = -1;  // LOB or LONG column number; -1 for other kinds
    bool inKey = false;
    NamePiece delimited;
  };

  icu::UnicodeString schema, table;
  NamePiece fullName;     // "schema"."table"
  NamePiece commentName;  // the same on one line
  bool columnsKnown = false;
  // The structure last found to have these columns, held so that its
  // address names no other while it is here.
  SharedImage shape;
  bool keyed = false;  // a key chose the identifying columns
  std::vector<Column> columns;

  void SetNames(const icu::UnicodeString& s, const icu::UnicodeString& t) {
    schema = s;
    table = t;
    const icu::UnicodeString full = CreateFullName(s, t);
    fullName.Set(full);
    commentName.Set(OneLine(full));
    columnsKnown = false;
  }

  static bool SameConstraints(const std::vector<SColConstraint>& a, const std::vector<SColConstraint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].m_eType != b[i].m_eType || a[i].m_usName != b[i].m_usName) return false;
    return true;
  }

  bool Fits(const std::vector<SDB2LogRecordDataField>& image) const {
    if (!columnsKnown || image.size() != columns.size()) return false;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      const SDB2LogRecordDataField& f = image[i];
      if (c.name != f.getName() || c.typeName != f.getTypeName() ||
          !SameConstraints(c.constraints, f.getColConstraints()))
        return false;
    }
    return true;
  }

  // The columns of the image's structure.
  void SetColumns(const std::vector<SDB2LogRecordDataField>& image) {
    columns.resize(image.size());
    int lobNumber = 0, longNumber = 0;
    for (size_t i = 0; i < image.size(); ++i) {
      Column& c = columns[i];
      const SDB2LogRecordDataField& f = image[i];
      c.name = f.getName();
      c.typeName = f.getTypeName();
      c.constraints = f.getColConstraints();
      c.kind = KindOf(f);
      c.number = IsLob(c.kind) ? lobNumber++ : IsLongField(c.kind) ? longNumber++ : -1;
      c.inKey = false;
      icu::UnicodeString delimited(f.getName());
      ValidateUNameForSQL(delimited);
      c.delimited.Set(delimited);
    }
    std::vector<uint16_t> key;
    keyed = DetermineConstrCols(&image, key);
    for (uint16_t k : key) columns[k].inKey = true;
    columnsKnown = true;
  }
};

// The shapes of the tables met, by table and schema name.
class DB2DetLogReport::ShapeCache {
 public:
  TableShape& Of(const icu::UnicodeString& schema, const icu::UnicodeString& table) {
    // A bogus name is no key: its shape is made afresh.
    if (schema.isBogus() || table.isBogus()) {
      m_scratch.SetNames(schema, table);
      return m_scratch;
    }
    if (m_last != nullptr && m_last->table == table && m_last->schema == schema) return *m_last;
    std::vector<std::unique_ptr<TableShape>>& shapes = m_byTable[table];
    for (const std::unique_ptr<TableShape>& shape : shapes) {
      if (shape->schema == schema) {
        m_last = shape.get();
        return *m_last;
      }
    }
    if (++m_nShapes > c_nMostShapes) {
      m_last = nullptr;
      m_nShapes = 1;
      m_byTable.clear();
      return Of(schema, table);
    }
    shapes.push_back(std::make_unique<TableShape>());
    m_last = shapes.back().get();
    m_last->SetNames(schema, table);
    return *m_last;
  }

 private:
  struct NameHash {
    size_t operator()(const icu::UnicodeString& name) const { return static_cast<size_t>(name.hashCode()); }
  };
  static constexpr size_t c_nMostShapes = 4096;
  std::unordered_map<icu::UnicodeString, std::vector<std::unique_ptr<TableShape>>, NameHash> m_byTable;
  TableShape* m_last = nullptr;
  size_t m_nShapes = 0;
  TableShape m_scratch;
};

DB2DetLogReport::TableShape& DB2DetLogReport::ShapeOf(const icu::UnicodeString& schema,
                                                      const icu::UnicodeString& table) const {
  std::shared_ptr<ShapeCache>& shapes = CurrentLane().shapes;
  if (!shapes) shapes = std::make_shared<ShapeCache>();
  return shapes->Of(schema, table);
}

// --- One statement ---

class DB2DetLogReport::StatementBuilder {
 public:
  StatementBuilder(DB2DetLogReport& report, const DB2LogRecord& record, bool partial, StatementText& out)
      : m_report(report),
        m_record(record),
        m_layout(partial ? LAYOUT_PARTIAL : report.IsCSVMode() ? LAYOUT_CSV : LAYOUT_SQL),
        m_frame(c_frames[m_layout]),
        m_newline(partial ? "\n --" : nullptr),
        m_L(static_cast<uint32_t>(std::max(report.m_nMaxLiteralLength, 1))),
        m_out(out) {
    const icu::UnicodeString& q = report.m_ustrStringDelimiter;
    if (q.length() == 1 && q.charAt(0) < 0x80 && q.charAt(0) != u'\n') {
      m_quote = q.charAt(0);
      m_quoteText[0] = static_cast<char>(m_quote);
    }
  }

  void Start(const char* keyword, const icu::UnicodeString& schema, const icu::UnicodeString& table) {
    m_schema = &schema;
    m_table = &table;
    m_out.Clear();
    m_out.Ascii(m_frame.start);
    m_out.Ascii(keyword);
    Name(m_report.ShapeOf(schema, table).fullName);
  }

  // The table's shape with the columns of the image.
  const TableShape& Shape(const std::vector<SDB2LogRecordDataField>& image) {
    TableShape& shape = m_report.ShapeOf(*m_schema, *m_table);
    // Images copied from the structure the shape was last found to have
    // fit it without comparing their columns.
    const auto* copied = ShapeOfImage(m_report.CurrentLane(), image, image.size());
    if (copied != nullptr && shape.columnsKnown && shape.shape == *copied) return shape;
    if (!shape.Fits(image)) shape.SetColumns(image);
    if (copied != nullptr) shape.shape = *copied;
    return shape;
  }

  // The INSERT lists of column names and values.
  void InsertLists(const std::vector<SDB2LogRecordDataField>& image, bool post) {
    const TableShape& shape = Shape(image);
    m_out.Ascii(m_frame.firstColumn);
    for (size_t i = 0; i < image.size(); ++i) {
      if (i > 0) Separator();
      Name(shape.columns[i].delimited);
    }
    m_out.Ascii(")");
    m_out.Ascii(m_frame.values);
    for (size_t i = 0; i < image.size(); ++i) {
      if (i > 0) Separator();
      const TableShape::Column& c = shape.columns[i];
      Value(image[i], c.kind, c.number, post, Place::Values);
    }
    m_out.Ascii(")");
  }

  // The SET list of the columns of the first n that changed; false when
  // none did.
  bool SetList(const std::vector<SDB2LogRecordDataField>& oldImage,
               const std::vector<SDB2LogRecordDataField>& newImage, size_t n, bool setPost, bool wherePost) {
    const TableShape& shape = Shape(newImage);
    int items = 0;
    for (size_t i = 0; i < n; ++i) {
      const SDB2LogRecordDataField& before = oldImage[i];
      const SDB2LogRecordDataField& after = newImage[i];
      const TableShape::Column& c = shape.columns[i];
      if (!Changed(before, after, c.kind, c.number, setPost, wherePost)) continue;
      m_out.Ascii(items++ == 0 ? m_frame.firstSet : m_frame.laterSet);
      Name(c.delimited);
      m_out.Ascii(" = ");
      Value(after, c.kind, c.number, setPost, Place::Set);
    }
    return items > 0;
  }

  // The WHERE clause identifying the row of the image; false when no column
  // can take part. keyed tells whether a key chose the columns.
  bool Where(const std::vector<SDB2LogRecordDataField>& image, bool post, bool& keyed) {
    const TableShape& shape = Shape(image);
    keyed = shape.keyed;
    int predicates = 0;
    for (size_t i = 0; i < image.size(); ++i) {
      const SDB2LogRecordDataField& column = image[i];
      const TableShape::Column& c = shape.columns[i];
      if (keyed && !c.inKey) continue;
      if (IsLob(c.kind) || c.kind == Kind::Datalink) continue;
      m_out.Ascii(predicates++ == 0 ? m_frame.firstWhere : m_frame.laterWhere);
      Name(c.delimited);
      if (column.isNull()) {
        m_out.Ascii(" IS NULL");
      } else {
        m_out.Ascii(IsLongField(c.kind) ? " LIKE " : " = ");
        Literal(column, c.kind, c.number, post, Place::Where);
      }
    }
    return predicates > 0;
  }

  // The literal of a value in VALUES or SET.
  void Value(const SDB2LogRecordDataField& column, Kind kind, int number, bool post, Place place) {
    if (column.isGeneratedAlways())
      m_out.Ascii("DEFAULT");
    else if (column.isNull())
      m_out.Ascii("NULL");
    else
      Literal(column, kind, number, post, place);
  }

  // Whether the UPDATE must set the column: its value text or comment
  // changed, or, for a long value shown cut, its stored value.
  bool Changed(const SDB2LogRecordDataField& before, const SDB2LogRecordDataField& after, Kind kind, int number,
               bool afterPost, bool beforePost) {
    if (before.getValue() != after.getValue() || before.getComment() != after.getComment() ||
        before.getLiteral() != after.getLiteral())
      return true;
    if (!(IsLob(kind) || IsLongField(kind)) || !m_report.m_bLongStoresOpen || IsPlaceholder(after.getValue()))
      return false;
    DataManager<LongDataKey>& store = StoreOf(kind);
    const LongDataKey afterKey = Key(afterPost, number);
    const LongDataKey beforeKey = Key(beforePost, number);
    const uint32_t afterSize = Size(store, afterKey);
    const uint32_t beforeSize = Size(store, beforeKey);
    if (!IsCut(kind, afterSize) && !IsCut(kind, beforeSize)) return false;
    if (afterSize != beforeSize) return true;
    enum { PIECE = 65536 };
    std::string a, b;
    for (uint32_t offset = 0; offset < afterSize; offset += PIECE) {
      Read(store, afterKey, offset, PIECE, a);
      Read(store, beforeKey, offset, PIECE, b);
      if (a != b) return true;
    }
    return false;
  }

  // Closes the statement with ";" and puts in front of it its parameter
  // block (whose files are written now) and, without a key, the comment
  // saying so.
  void Finish(bool keyed) {
    m_out.Ascii(";");
    StatementText& head = m_report.CurrentLane().sqlHead;
    head.Clear(m_out.IsByteMode());
    if (!m_params.empty()) {
      head.Ascii("-- BEGIN PARAMETERS\n");
      // Named after the script as well as the record: a redo and an undo
      // script written into one directory must not share value files.
      const std::string base = m_report.GetSQLFilePath() + "/" + ScriptBaseName() + "." + m_record.GetLSN() + ".";
      for (size_t k = 0; k < m_params.size(); ++k) {
        const std::string path = base + std::to_string(k);
        WriteParameter(m_params[k], path);
        const SDB2LogRecordDataField& column = *m_params[k].column;
        const bool binary = column.isBinary() || KindOf(column) == Kind::BinaryLob;
        head.Ascii("-- ");
        head.Ascii(binary ? "BFILE " : "UFILE ");
        head.Text(OneLine(ConverterManager::toUnicodeString(ConverterManager::SYSTEM, path)));
        head.Ascii("\n");
      }
      head.Ascii("-- END PARAMETERS\n");
    }
    // A CSV field holds the statement alone, on one line.
    if (!keyed && !m_report.IsCSVMode()) head.Ascii(c_noKeyComment);
    if (m_bCut && m_layout != LAYOUT_PARTIAL) {
      // A cut value would write other data than the log holds: the
      // statement is kept for the reader, every line of it a comment.
      m_report.CurrentLane().statementLeftOut = true;
      m_out.ReplaceNewlines("\n-- ");
      head.Ascii("-- STATEMENT LEFT OUT, A VALUE OF THE LOG RECORD AT LSN ");
      head.Utf8(m_record.GetLSN());
      head.Ascii(" WAS CUT: ");
    }
    if (!head.IsEmpty()) m_out.Prepend(head);
  }

  // The script's file name without its directory ("redo.sql").
  std::string ScriptBaseName() const {
    const std::string& name = m_report.GetSQLFileName();
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
  }

 private:
  struct Parameter {
    const SDB2LogRecordDataField* column;
    int number;  // long-data column number; -1 for a binary character value
    bool post;
    bool like;  // the value is a LIKE pattern
  };

  // Between two items of an INSERT list.
  void Separator() {
    m_out.Ascii(m_frame.afterItem);
    m_out.Ascii(m_frame.laterItem);
  }

  // Text from the log; inside a commented-out statement every line it
  // starts stays a comment.
  void Dynamic(const icu::UnicodeString& text) { m_out.Text(text, 0, m_newline); }
  void Name(const NamePiece& name) {
    if (name.isAscii && !(m_newline != nullptr && name.newline))
      m_out.Ascii(name.ascii);
    else
      Dynamic(name.text);
  }

  // The value between string delimiters (after open), the delimiters in it
  // doubled when twice.
  void PutQuoted(const icu::UnicodeString& value, bool twice, const char* open = nullptr) {
    if (m_quote != 0) {
      if (open) m_out.Ascii(open);
      m_out.Ascii(std::string_view(m_quoteText, 1));
      m_out.Text(value, twice ? m_quote : 0, m_newline);
      m_out.Ascii(std::string_view(m_quoteText, 1));
      return;
    }
    const icu::UnicodeString& q = m_report.m_ustrStringDelimiter;
    if (twice) {
      icu::UnicodeString o;
      if (open) o = icu::UnicodeString(open, -1, US_INV);
      Dynamic(Quoted(value, o.isEmpty() ? nullptr : o.getTerminatedBuffer()));
    } else {
      Dynamic(icu::UnicodeString(q).append(value).append(q));
    }
  }

  icu::UnicodeString Quoted(const icu::UnicodeString& value, const char16_t* open = nullptr) const {
    const icu::UnicodeString& q = m_report.m_ustrStringDelimiter;
    icu::UnicodeString doubled(value);
    DoubleSeparator(doubled, q);
    icu::UnicodeString out;
    if (open) out.append(open);
    return out.append(q).append(doubled).append(q);
  }

  void Cut(const SDB2LogRecordDataField& column, icu::UnicodeString& literal) {
    if (!m_report.IsCSVMode()) return;
    const int32_t length = literal.length();
    m_report.GetTruncateFieldValue(m_record, column, literal);
    if (literal.length() != length) m_bCut = true;
  }

  icu::UnicodeString AddParameter(const SDB2LogRecordDataField& column, int number, bool post, bool like) {
    m_params.push_back({&column, number, post, like});
    return u"?";
  }

  void Literal(const SDB2LogRecordDataField& column, Kind kind, int number, bool post, Place place) {
    const icu::UnicodeString& value = column.getValue();
    switch (kind) {
      case Kind::DateTime: PutQuoted(value, false); return;
      case Kind::Character: {
        if (!column.isBinary()) {
          PutQuoted(value, true);
          return;
        }
        if (m_layout != LAYOUT_CSV && static_cast<uint64_t>(value.length()) > uint64_t{m_L} + 3) {
          Dynamic(AddParameter(column, -1, post, false));
          return;
        }
        if (!m_report.IsCSVMode() || value.length() <= std::max(m_report.m_nMaxLiteralLength, 2)) {
          Dynamic(value);
          return;
        }
        icu::UnicodeString literal(value);
        Cut(column, literal);
        Dynamic(literal);
        return;
      }
      case Kind::Graphic: PutQuoted(value, true, "G"); return;
      case Kind::Datalink: {
        m_out.Ascii("DLVALUE(");
        PutQuoted(value, true);
        if (!column.getComment().isEmpty()) {
          m_out.Ascii(", ");
          PutQuoted(u"URL", true);
          m_out.Ascii(", ");
          PutQuoted(column.getComment(), true);
        }
        m_out.Ascii(")");
        return;
      }
      case Kind::LongCharacter:
      case Kind::LongGraphic: Dynamic(LongLiteral(column, kind, number, post, place)); return;
      case Kind::BinaryLob:
      case Kind::CharacterLob:
      case Kind::GraphicLob: Dynamic(LobLiteral(column, kind, number, post, place)); return;
      case Kind::Number: break;
    }
    Dynamic(column.getLiteral().isEmpty() ? value : column.getLiteral());
  }

  icu::UnicodeString LongLiteral(const SDB2LogRecordDataField& column, Kind kind, int number, bool post, Place place) {
    const icu::UnicodeString& value = column.getValue();
    const bool binary = kind == Kind::LongCharacter && column.isBinary();
    const bool like = place == Place::Where;
    const icu::UnicodeString escape = like ? EscapeClause(kind, binary) : icu::UnicodeString();
    const LongDataKey key = Key(post, number);
    const uint32_t size = Size(m_report.m_lfDM, key);
    const uint32_t threshold = binary ? m_L / 2 : m_L;
    if (m_layout != LAYOUT_CSV && size > threshold) return AddParameter(column, number, post, like) + escape;
    // A value the log could not give stays the marker it is, unquoted, so
    // the statement fails instead of writing the marker as data.
    if (size == 0 && IsPlaceholder(value)) return value;
    icu::UnicodeString text(value);
    const bool rebuilt = IsCut(kind, size);
    if (rebuilt) text = StoredText(m_report.m_lfDM, key, kind, binary, column, size);
    icu::UnicodeString literal;
    if (binary)
      literal = like ? EscapeLikeHex(text) : text;
    else
      literal = Quoted(like ? EscapeLike(text) : text, kind == Kind::LongGraphic ? u"G" : nullptr);
    if (place != Place::Values || kind == Kind::LongGraphic || (binary && !rebuilt)) Cut(column, literal);
    return literal + escape;
  }

  icu::UnicodeString LobLiteral(const SDB2LogRecordDataField& column, Kind kind, int number, bool post, Place place) {
    const icu::UnicodeString& value = column.getValue();
    if (IsPlaceholder(value)) return value;
    const LongDataKey key = Key(post, number);
    const uint32_t size = Size(m_report.m_lobDM, key);
    const uint32_t threshold = kind == Kind::BinaryLob ? m_L / 2 : m_L;
    if (m_layout != LAYOUT_CSV && size > threshold) return AddParameter(column, number, post, false);
    icu::UnicodeString text(value);
    if (IsCut(kind, size)) text = StoredText(m_report.m_lobDM, key, kind, kind == Kind::BinaryLob, column, size);
    icu::UnicodeString literal;
    if (kind == Kind::BinaryLob)
      literal = icu::UnicodeString(u"BLOB( ").append(text).append(u")");
    else
      literal = Quoted(text, kind == Kind::GraphicLob ? u"G" : nullptr);
    if (place == Place::Set || kind != Kind::BinaryLob) Cut(column, literal);
    return literal;
  }

  DataManager<LongDataKey>& StoreOf(Kind kind) const { return IsLob(kind) ? m_report.m_lobDM : m_report.m_lfDM; }

  LongDataKey Key(bool post, int number) const {
    return LongDataKey(m_record.GetRawURID(), m_record.GetRawLSN(), post, static_cast<unsigned short>(number));
  }

  // Size of the stored value; 0 when the stores are not open (long values
  // not asked for) or the value is not there.
  uint32_t Size(DataManager<LongDataKey>& store, const LongDataKey& key) const {
    if (!m_report.m_bLongStoresOpen) return 0;
    store.SetCurrentKey(key);
    return store.GetDataSize();
  }

  void Read(DataManager<LongDataKey>& store, const LongDataKey& key, uint32_t offset, uint32_t length,
            std::string& out) const {
    store.SetCurrentKey(key);
    out.resize(length);
    uint32_t read = 0;
    store.GetData(out.data(), offset, length, read);
    out.resize(read);
  }

  // Whether the log decoding showed the value cut at the long-output size.
  bool IsCut(Kind kind, uint32_t size) const {
    if (!m_report.m_bLongOut || m_report.m_nLongOutSize <= 0) return false;
    uint64_t limit = static_cast<uint64_t>(m_report.m_nLongOutSize);
    if (IsGraphicKind(kind)) limit *= 2;
    return size > limit;
  }

  // The stored value as the text of its literal: X'hex' for binary data,
  // characters otherwise. Only as much is read as a literal can hold.
  icu::UnicodeString StoredText(DataManager<LongDataKey>& store, const LongDataKey& key, Kind kind, bool binary,
                                const SDB2LogRecordDataField& column, uint32_t size) const {
    const uint64_t most = std::min<uint64_t>(4 * uint64_t{m_L} + 4, 0xFFFFFFFFu);
    std::string bytes;
    Read(store, key, 0, static_cast<uint32_t>(std::min<uint64_t>(size, most)), bytes);
    if (binary) return icu::UnicodeString(u"X'").append(icu::UnicodeString::fromUTF8(Hex(bytes))).append(u"'");
    if (IsGraphicKind(kind)) return m_report.GraphicConverter(column.getCodepage())->toUnicodeString(bytes);
    return ConverterManager::toUnicodeString(ConverterManager::DATABASE, bytes);
  }

  void WriteParameter(const Parameter& p, const std::string& path) {
    const SDB2LogRecordDataField& column = *p.column;
    if (p.number < 0) {
      // A binary character value: the bytes of its X'...' text.
      icu::UnicodeString digits(column.getValue());
      if (digits.startsWith(u"X'")) digits.remove(0, 2);
      if (digits.endsWith(u"'")) digits.truncate(digits.length() - 1);
      std::string bytes;
      HexToString(ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, digits), bytes);
      WriteBytes(path, bytes);
    } else {
      const Kind kind = KindOf(column);
      const bool binary = column.isBinary() || kind == Kind::BinaryLob;
      const std::string codepage = column.getCodepage();
      StoreOf(kind).ExtractData(path, binary || codepage.empty() ? nullptr : codepage.c_str(), Key(p.post, p.number));
    }
    if (p.like) EscapeLikeFile(path);
  }

  DB2DetLogReport& m_report;
  const DB2LogRecord& m_record;
  Layout m_layout;
  const Frame& m_frame;
  const char* m_newline;  // what a line break of log text becomes: null, or "\n --" when commented out
  uint32_t m_L;           // the longest literal
  StatementText& m_out;
  char16_t m_quote = 0;   // the string delimiter when it is one ASCII character
  char m_quoteText[1] = {0};
  const icu::UnicodeString* m_schema = nullptr;
  const icu::UnicodeString* m_table = nullptr;
  bool m_bCut = false;  // a literal of the statement was cut
  std::vector<Parameter> m_params;
};

// --- The builders ---

namespace {

// The comment standing for a statement that cannot be built; leftOut
// tells the report so.
void NotEnoughData(StatementText& out, const char* statement, bool& leftOut) {
  leftOut = true;
  out.Clear();
  out.Ascii("-- NOT ENOUGH DATA TO GENERATE ");
  out.Ascii(statement);
  out.Ascii(" STATEMENT");
}

}  // namespace

void DB2DetLogReport::MakeSQLComment(StatementText& out, const icu::UnicodeString& label,
                                     const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                     const DB2LogRecord& record) const {
  out.Clear();
  out.Ascii("-- ");
  out.Text(label);
  out.Ascii(" ");
  const NamePiece& name = ShapeOf(schema, table).commentName;
  if (name.isAscii)
    out.Ascii(name.ascii);
  else
    out.Text(name.text);
  out.Ascii(" IN URID ");
  out.Utf8(record.GetURID());
  out.Ascii(" AT LSN ");
  out.Utf8(record.GetLSN());
}

void DB2DetLogReport::MakeDeleteStatement(StatementText& out, const icu::UnicodeString& schema,
                                          const icu::UnicodeString& table,
                                          const std::vector<SDB2LogRecordDataField>* image, const DB2LogRecord& record,
                                          bool partial) {
  bool& leftOut = CurrentLane().statementLeftOut;
  leftOut = false;
  if (image == nullptr || image->empty()) return NotEnoughData(out, "DELETE", leftOut);
  StatementBuilder b(*this, record, partial, out);
  b.Start("DELETE FROM ", schema, table);
  bool keyed = false;
  if (!b.Where(*image, IsUndoMode(), keyed)) return NotEnoughData(out, "DELETE", leftOut);
  b.Finish(keyed);
}

void DB2DetLogReport::MakeInsertStatement(StatementText& out, const icu::UnicodeString& schema,
                                          const icu::UnicodeString& table,
                                          const std::vector<SDB2LogRecordDataField>* image, const DB2LogRecord& record,
                                          bool partial) {
  bool& leftOut = CurrentLane().statementLeftOut;
  leftOut = false;
  if (image == nullptr || image->empty()) return NotEnoughData(out, "INSERT", leftOut);
  StatementBuilder b(*this, record, partial, out);
  b.Start("INSERT INTO ", schema, table);
  b.InsertLists(*image, IsRedoMode());
  b.Finish(true);
}

void DB2DetLogReport::MakeUpdateStatement(StatementText& out, const icu::UnicodeString& schema,
                                          const icu::UnicodeString& table,
                                          const std::vector<SDB2LogRecordDataField>* oldImage,
                                          const std::vector<SDB2LogRecordDataField>* newImage,
                                          const DB2LogRecord& record, bool partial) {
  bool& leftOut = CurrentLane().statementLeftOut;
  leftOut = false;
  const size_t n = oldImage && newImage ? std::min(oldImage->size(), newImage->size()) : 0;
  if (n == 0) return NotEnoughData(out, "UPDATE", leftOut);
  StatementBuilder b(*this, record, partial, out);
  b.Start("UPDATE ", schema, table);
  // The SET values are those after the operation in the redo modes.
  const bool setPost = IsRedoMode();
  const bool wherePost = IsUndoMode();
  // An update that changed nothing needs no statement; an UPDATE without
  // SET is not SQL.
  if (!b.SetList(*oldImage, *newImage, n, setPost, wherePost)) {
    out.Clear();
    out.Ascii("-- NO COLUMN CHANGED: NOTHING TO UPDATE");
    return;
  }
  bool keyed = false;
  if (!b.Where(*oldImage, wherePost, keyed)) return NotEnoughData(out, "UPDATE", leftOut);
  b.Finish(keyed);
}

icu::UnicodeString DB2DetLogReport::CreateSQLComment(const icu::UnicodeString& label, const icu::UnicodeString& schema,
                                                     const icu::UnicodeString& table,
                                                     const DB2LogRecord& record) const {
  StatementText text;
  text.Clear(false);
  MakeSQLComment(text, label, schema, table, record);
  return OneLine(text.ToUnicode());
}

icu::UnicodeString DB2DetLogReport::CreateDeleteStatement(const icu::UnicodeString& schema,
                                                          const icu::UnicodeString& table,
                                                          const std::vector<SDB2LogRecordDataField>* image,
                                                          const DB2LogRecord& record, bool partial) {
  StatementText text;
  text.Clear(false);
  MakeDeleteStatement(text, schema, table, image, record, partial);
  return text.ToUnicode();
}

icu::UnicodeString DB2DetLogReport::CreateInsertStatement(const icu::UnicodeString& schema,
                                                          const icu::UnicodeString& table,
                                                          const std::vector<SDB2LogRecordDataField>* image,
                                                          const DB2LogRecord& record, bool partial) {
  StatementText text;
  text.Clear(false);
  MakeInsertStatement(text, schema, table, image, record, partial);
  return text.ToUnicode();
}

icu::UnicodeString DB2DetLogReport::CreateUpdateStatement(const icu::UnicodeString& schema,
                                                          const icu::UnicodeString& table,
                                                          const std::vector<SDB2LogRecordDataField>* oldImage,
                                                          const std::vector<SDB2LogRecordDataField>* newImage,
                                                          const DB2LogRecord& record, bool partial) {
  StatementText text;
  text.Clear(false);
  MakeUpdateStatement(text, schema, table, oldImage, newImage, record, partial);
  return text.ToUnicode();
}

void DB2DetLogReport::GetTruncateFieldValue(const DB2LogRecord& record, const SDB2LogRecordDataField& column,
                                            icu::UnicodeString& literal) const {
  const int32_t L = std::max(m_nMaxLiteralLength, 2);
  if (literal.length() <= L) return;
  // Cuts to length characters without ending inside a doubled delimiter
  // or a surrogate pair.
  const auto cut = [&](int32_t length) {
    literal.truncate(length);
    if (literal.length() > 0 && U16_IS_LEAD(literal.charAt(literal.length() - 1)))
      literal.truncate(literal.length() - 1);
    const int32_t open = literal.indexOf(m_ustrStringDelimiter);
    if (open < 0 || m_ustrStringDelimiter.isEmpty()) return;
    int32_t quotes = 0;
    for (int32_t i = literal.length() - 1; i > open && literal.charAt(i) == m_ustrStringDelimiter.charAt(0); --i)
      ++quotes;
    if (quotes % 2 != 0) literal.truncate(literal.length() - 1);
  };
  // Cuts hexadecimal text to whole bytes: an odd digit left at the end
  // would make the literal invalid, or a byte of its own.
  const auto cutHex = [&](int32_t length) {
    cut(length);
    const int32_t open = literal.indexOf(u"X'");
    if (open >= 0 && (literal.length() - (open + 2)) % 2 != 0) literal.truncate(literal.length() - 1);
  };
  switch (static_cast<uint16_t>(column.getTypeCode())) {
    case 264:
      cutHex(L - 2);
      literal.append(u"')");
      break;
    case 256:
    case 257:
      if (column.isBinary()) {
        cutHex(L - 1);
        literal.append(u"'");
      }
      break;
    case 260:
    case 265:
    case 514:
    case 515:
      if (column.isBinary())
        cutHex(L - 1);
      else
        cut(L - 1);
      literal.append(m_ustrStringDelimiter);
      break;
    default: return;
  }
  SendTruncateWarning(record, column);
}

UnicodeConverter* DB2DetLogReport::GraphicConverter(const std::string& codepage) const {
  ConverterManager* cm = ConverterManager::getInstance();
  UnicodeConverter* converter = cm->getConverter("IBM-" + codepage);
  if (converter->getConverter() != nullptr) return converter;
  const bool known = m_pConnection != nullptr && !m_pConnection->GetCodeset().empty();
  return cm->getConverter(known ? m_pConnection->GetCodeset() : std::string(ConverterManager::DATABASE));
}
