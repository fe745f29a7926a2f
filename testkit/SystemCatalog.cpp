/*
 * Turns described tables, columns, indexes and table spaces into catalog rows, and those rows into
 * the byte images DB2 logs. One static list of table descriptions drives everything: the ids,
 * column positions, row layouts and SQL schema are derived from it, so changing its column order
 * moves them all together. The row functions fill a RowBuilder by column name, which looks each
 * position up in that list and leaves unnamed columns NULL. Image then pairs the finished row with
 * the same columns by position and encodes it through RowWriter. Unknown names, wrong value counts
 * and values of the wrong kind throw std::invalid_argument.
 */
#include "SystemCatalog.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace testkit {
namespace {

// One SQL type of a column: the catalog's type name, the row-format code
// and the short form SYSCOLUMNS.COLTYPE holds.
struct TypeInfo {
  const char* typeName;
  uint16_t code;
  // COLTYPE is a CHAR(8) column, so longer type names are cut to at most eight characters here, as
  // in TIMESTMP or LONGVARG.
  const char* coltype;
};

// Order matters where two names share a code: the lookup by code returns the first match, so kChar
// gives "CHARACTER", the name the rest of the catalog code compares against. "CHAR" below it is
// accepted only as input by name.
const TypeInfo kTypes[] = {
    {"SMALLINT", FieldType::kSmallint, "SMALLINT"},
    {"INTEGER", FieldType::kInteger, "INTEGER"},
    {"BIGINT", FieldType::kBigint, "BIGINT"},
    {"REAL", FieldType::kReal, "REAL"},
    {"DOUBLE", FieldType::kDouble, "DOUBLE"},
    {"DECIMAL", FieldType::kDecimal, "DECIMAL"},
    {"DATE", FieldType::kDate, "DATE"},
    {"TIME", FieldType::kTime, "TIME"},
    {"TIMESTAMP", FieldType::kTimestamp, "TIMESTMP"},
    {"CHARACTER", FieldType::kChar, "CHAR"},
    {"CHAR", FieldType::kChar, "CHAR"},
    {"VARCHAR", FieldType::kVarchar, "VARCHAR"},
    {"LONG VARCHAR", FieldType::kLongVarchar, "LONGVAR"},
    {"GRAPHIC", FieldType::kGraphic, "GRAPHIC"},
    {"VARGRAPHIC", FieldType::kVargraphic, "VARGRAPH"},
    {"LONG VARGRAPHIC", FieldType::kLongVargraphic, "LONGVARG"},
    {"BLOB", FieldType::kBlob, "BLOB"},
    {"CLOB", FieldType::kClob, "CLOB"},
    {"DBCLOB", FieldType::kDbclob, "DBCLOB"},
    {"DATALINK", FieldType::kDatalink, "DATALINK"},
};

// Matches the exact spelling, upper case included. The reference points into the static table, so
// it stays valid for the whole run.
const TypeInfo& TypeOf(const std::string& typeName) {
  for (const TypeInfo& t : kTypes) {
    if (typeName == t.typeName) return t;
  }
  throw std::invalid_argument("testkit: unknown column type " + typeName);
}

// A code shared by two names yields the earlier entry.
const TypeInfo& TypeOf(uint16_t code) {
  for (const TypeInfo& t : kTypes) {
    if (code == t.code) return t;
  }
  throw std::invalid_argument("testkit: unknown column type code " + std::to_string(code));
}

// Length the catalog gives the fixed-size types.
int FixedLength(uint16_t code) {
  // The result is in bytes. -1 tells the callers, which test for a value above 0, to take the
  // length from the column itself. DECIMAL also lands in the default, but both callers handle it
  // before they ask, because its length is a precision and not a byte count.
  switch (code) {
    case FieldType::kSmallint: return 2;
    case FieldType::kInteger: case FieldType::kReal: case FieldType::kDate: return 4;
    case FieldType::kBigint: case FieldType::kDouble: return 8;
    case FieldType::kTime: return 3;
    case FieldType::kTimestamp: return 10;
    default: return -1;
  }
}

// These helpers fill CatalogColumn by position (name, typeName, length, scale, nullable), so they
// depend on the field order of that struct. The fields after nullable keep their defaults. Columns
// are NOT NULL unless the caller says otherwise, the reverse of the struct's own default.
CatalogColumn Varchar(const char* name, int length, bool nullable = false) {
  return {name, "VARCHAR", length, 0, nullable};
}
CatalogColumn Char(const char* name, int length, bool nullable = false) {
  return {name, "CHARACTER", length, 0, nullable};
}
CatalogColumn Smallint(const char* name, bool nullable = false) { return {name, "SMALLINT", 2, 0, nullable}; }
CatalogColumn Integer(const char* name) { return {name, "INTEGER", 4, 0, false}; }
CatalogColumn Bigint(const char* name) { return {name, "BIGINT", 8, 0, false}; }
CatalogColumn Double(const char* name) { return {name, "DOUBLE", 8, 0, false}; }
CatalogColumn Timestamp(const char* name, bool nullable = false) { return {name, "TIMESTAMP", 10, 0, nullable}; }
// Nullable without a choice, because the row functions never set these columns.
CatalogColumn Blob(const char* name) { return {name, "BLOB", 32700, 0, true}; }

struct TableDescription {
  std::string name;
  // Table id within table space 0; also the FID value of the table's own SYSTABLES row.
  int fid;
  std::vector<CatalogColumn> columns;
  std::vector<std::string> key;    // the stand-in's primary key
  std::vector<std::string> unique;  // a further unique key, or none
};

// DB2's column order of each table (see the header for the positions
// readers rely on). Descriptor columns are BLOBs the stand-in leaves NULL.
const std::vector<TableDescription>& Descriptions() {
  // Built once on first use and kept until the program ends, so references to entries and their
  // columns can be handed out freely. The order of the tables is the order in which TableNames,
  // Tables and SchemaSql present them. Inserting or moving a column shifts the position of each
  // later one in the logged image as well as in the SQL table.
  static const std::vector<TableDescription> tables = {
      {"SYSTABLES",
       2,
       {Varchar("NAME", 128), Varchar("CREATOR", 128), Char("TYPE", 1), Timestamp("CTIME"),
        Varchar("REMARKS", 254, true), Blob("PACKED_DESC"), Blob("VIEW_DESC"), Smallint("COLCOUNT"),
        Smallint("FID"), Smallint("TID"), Bigint("CARD"), Integer("NPAGES"), Integer("FPAGES"),
        Integer("OVERFLOW"), Smallint("PARENTS"), Smallint("CHILDREN"), Smallint("SELFREFS"),
        Smallint("KEYCOLUMNS"), Smallint("KEYOBID"), Blob("REL_DESC"), Varchar("BASE_NAME", 128, true),
        Varchar("BASE_SCHEMA", 128, true), Varchar("TBSPACE", 18, true), Varchar("INDEX_TBSPACE", 18, true),
        Varchar("LONG_TBSPACE", 18, true), Varchar("DEFINER", 128), Char("DATA_CAPTURE", 1), Char("STATUS", 1),
        Char("CONST_CHECKED", 32), Smallint("PMAP_ID", true), Char("PARTITION_MODE", 1), Smallint("CHECKCOUNT"),
        Char("LOG_ATTRIBUTE", 1)},
       {"CREATOR", "NAME"},
       {}},
      {"SYSCOLUMNS",
       3,
       {Varchar("NAME", 128), Varchar("TBNAME", 128), Varchar("TBCREATOR", 128), Varchar("REMARKS", 254, true),
        Char("COLTYPE", 8), Char("NULLS", 1), Smallint("CODEPAGE"), Smallint("DBCSCODEPG"), Smallint("LENGTH"),
        Smallint("SCALE"), Smallint("COLNO"), Bigint("COLCARD"), Varchar("HIGH2KEY", 254, true),
        Varchar("LOW2KEY", 254, true), Integer("AVGCOLLEN"), Smallint("KEYSEQ", true), Varchar("TYPENAME", 18),
        Varchar("TYPESCHEMA", 128), Varchar("DEFAULT", 254, true), Integer("LONGLENGTH"), Char("LOGGED", 1),
        Char("COMPACT", 1), Smallint("NQUANTILES"), Smallint("NMOSTFREQ"), Smallint("COMPOSITE_CODEPAGE"),
        Smallint("PARTKEYSEQ", true), Varchar("SOURCE_TABSCHEMA", 128, true), Varchar("SOURCE_TABNAME", 128, true),
        Char("HIDDEN", 1), Char("GENERATED", 1), Integer("INLINE_LENGTH"), Bigint("NUMNULLS"), Integer("DATAMODEL"),
        Smallint("SUB_COUNT"), Smallint("SUB_DELIM_LENGTH"), Char("IDENTITY", 1), Char("COMPRESS", 1)},
       {"TBCREATOR", "TBNAME", "NAME"},
       {}},
      {"SYSINDEXES",
       4,
       {Varchar("NAME", 128), Varchar("CREATOR", 128), Varchar("TBNAME", 128), Varchar("TBCREATOR", 128),
        Varchar("COLNAMES", 640), Char("UNIQUERULE", 1), Smallint("COLCOUNT"), Smallint("IID"), Integer("NLEAF"),
        Smallint("NLEVELS"), Bigint("FIRSTKEYCARD"), Bigint("FULLKEYCARD"), Smallint("CLUSTERRATIO"),
        Double("CLUSTERFACTOR"), Integer("SEQUENTIAL_PAGES"), Integer("DENSITY"), Smallint("USER_DEFINED"),
        Smallint("SYSTEM_REQUIRED"), Timestamp("CREATE_TIME"), Timestamp("STATS_TIME", true),
        Varchar("PAGE_FETCH_PAIRS", 254, true), Varchar("DEFINER", 128), Varchar("REMARKS", 254, true),
        Char("MADE_UNIQUE", 1), Smallint("UNIQUE_COLCOUNT"), Char("INDEXTYPE", 4), Smallint("PCTFREE")},
       {"CREATOR", "NAME"},
       {}},
      {"SYSINDEXCOLUSE",
       5,
       {Varchar("INDSCHEMA", 128), Varchar("INDNAME", 128), Varchar("COLNAME", 128), Smallint("COLSEQ"),
        Char("COLORDER", 1)},
       {"INDSCHEMA", "INDNAME", "COLNAME"},
       {}},
      {"SYSTABLESPACES",
       6,
       {Varchar("TBSPACE", 18), Varchar("DEFINER", 128), Timestamp("CREATE_TIME"), Integer("TBSPACEID"),
        Char("TBSPACETYPE", 1), Char("DATATYPE", 1), Integer("EXTENTSIZE"), Integer("PREFETCHSIZE"),
        Double("OVERHEAD"), Double("TRANSFERRATE"), Varchar("REMARKS", 254, true), Varchar("NGNAME", 18),
        Integer("BUFFERPOOLID"), Integer("PAGESIZE"), Char("DROP_RECOVERY", 1)},
       {"TBSPACEID"},
       {"TBSPACE"}},
  };
  return tables;
}

// Common lookup behind Fid and Columns, and so behind Position, Layout and Image; a misspelt table
// name stops here with an exception.
const TableDescription& Describe(const std::string& table) {
  for (const TableDescription& d : Descriptions()) {
    if (d.name == table) return d;
  }
  throw std::invalid_argument("testkit: not a catalog table of table space 0: " + table);
}

// Quoting is needed because some catalog column names are SQL keywords: SYSCOLUMNS has one called
// DEFAULT, which would be a syntax error unquoted.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SqlType(const CatalogColumn& c) {
  const std::string& t = c.typeName;
  // Only these two types carry their length into the SQL, so CHARACTER of length 8 becomes
  // CHAR(8). The other types go out by name alone, and the 32700 of a BLOB column is dropped.
  if (t == "VARCHAR" || t == "CHARACTER") {
    return (t == "CHARACTER" ? "CHAR(" : "VARCHAR(") + std::to_string(c.length) + ")";
  }
  return t;
}

std::string Names(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes in front of each name but the first, so {CREATOR, NAME} becomes "CREATOR",
  // "NAME" with no trailing comma.
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + Quoted(n);
  return out;
}

// Fills a catalog row column by column name; a column left out is NULL.
class RowBuilder {
 public:
  // Sizes the row to the full column count at once. A default CatalogValue is NULL, which is what
  // makes unset columns NULL and gives the row the length Image demands.
  explicit RowBuilder(const std::string& table)
      : m_table(table), m_row(SystemCatalog::Columns(table).size()) {}
  // Setting a column twice keeps the later value. The column name is resolved on each call, so a
  // name the table lacks throws instead of shifting values.
  RowBuilder& Set(const char* column, CatalogValue value) {
    m_row[SystemCatalog::Position(m_table, column)] = std::move(value);
    return *this;
  }
  RowBuilder& Set(const char* column, int64_t number) { return Set(column, CatalogValue::Int(number)); }
  // Without this overload an int argument would be ambiguous, since it converts equally well to
  // int64_t and to char. For the same reason callers cast a size_t to int64_t and wrap
  // floating-point numbers in CatalogValue::Real.
  RowBuilder& Set(const char* column, int number) { return Set(column, CatalogValue::Int(number)); }
  RowBuilder& Set(const char* column, const std::string& text) { return Set(column, CatalogValue::Text(text)); }
  RowBuilder& Set(const char* column, const char* text) { return Set(column, CatalogValue::Text(text)); }
  // Stores the flag as a one-character text. Without this overload a char would be promoted to
  // int, and 'Y' would enter the row as the number 89.
  RowBuilder& Set(const char* column, char flag) { return Set(column, CatalogValue::Text(std::string(1, flag))); }
  // Returns a copy, so the row outlives the temporary builder at the end of a call chain.
  CatalogRow Row() const { return m_row; }

 private:
  std::string m_table;
  CatalogRow m_row;
};

// "yyyy-mm-dd hh:mm:ss.ffffff" into the 10 BCD bytes of a row.
Bytes TimestampBytes(const std::string& text) {
  int y, mo, d, h, mi, s, micro;
  char tail;
  // The length test forces all six digits of the fraction: "2004-03-01 10:00:00.5" would otherwise
  // parse with 5 microseconds. The final %c matches only if characters are left after the seven
  // numbers, which raises the count to 8 and rejects the text.
  if (text.size() != 26 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%6d%c", &y, &mo, &d, &h, &mi, &s, &micro, &tail) != 7) {
    throw std::invalid_argument("testkit: not a timestamp in the CLI's layout: " + text);
  }
  return RowWriter::Timestamp(y, mo, d, h, mi, s, micro);
}

Value ImageValue(const CatalogColumn& c, const CatalogValue& v) {
  // NULL is settled before the type is looked at, so it passes for a column of any type, including
  // those the switch below does not encode.
  if (v.kind == CatalogValue::Kind::kNull) return Value::Null();
  const uint16_t code = TypeOf(c.typeName).code;
  // The kind is checked only when a case asks for the value, so each column type states what it
  // accepts by calling number or text.
  auto number = [&] {
    if (v.kind == CatalogValue::Kind::kInt) return v.number;
    throw std::invalid_argument("testkit: column " + c.name + " needs a number");
  };
  // The explicit return type keeps this a reference to the caller's text; a deduced one would copy
  // the string on each call.
  auto text = [&]() -> const std::string& {
    if (v.kind == CatalogValue::Kind::kText) return v.text;
    throw std::invalid_argument("testkit: column " + c.name + " needs a text");
  };
  switch (code) {
    case FieldType::kSmallint: return Value::Data(RowWriter::Int16(static_cast<int16_t>(number())));
    case FieldType::kInteger: return Value::Data(RowWriter::Int32(static_cast<int32_t>(number())));
    case FieldType::kBigint: return Value::Data(RowWriter::Int64(number()));
    case FieldType::kDouble:
      // A DOUBLE column takes a real or an integer value; number() runs only when the value is not
      // a real, and then rejects a text.
      return Value::Data(RowWriter::Double(v.kind == CatalogValue::Kind::kReal ? v.real : static_cast<double>(number())));
    case FieldType::kChar: return Value::Data(RowWriter::Char(text(), static_cast<size_t>(c.length)));
    case FieldType::kVarchar:
    case FieldType::kBlob:
      // The limit is counted in bytes, and a value of exactly the column length still passes.
      if (text().size() > static_cast<size_t>(c.length)) {
        throw std::invalid_argument("testkit: value longer than column " + c.name);
      }
      return Value::Data(RowWriter::Text(text()));
    case FieldType::kTimestamp: return Value::Data(TimestampBytes(text()));
    default: throw std::invalid_argument("testkit: no catalog column of type " + c.typeName);
  }
}

}  // namespace

// --- Catalog objects ---

CatalogColumn CatalogColumn::Of(const std::string& name, const Column& layout) {
  CatalogColumn c;
  c.name = name;
  // Set first, because IsGraphic below works from the type name.
  c.typeName = TypeOf(layout.type).typeName;
  c.nullable = layout.nullable;
  if (layout.type == FieldType::kDecimal) {
    // For DECIMAL(9,2) length becomes the precision 9 and scale 2.
    c.length = layout.precision;
    c.scale = layout.scale;
  } else if (FixedLength(layout.type) > 0) {
    c.length = FixedLength(layout.type);
  } else {
    c.length = layout.length;
    // The layout counts bytes while the catalog counts two-byte characters, so a 20-byte
    // VARGRAPHIC is described with length 10. Layout doubles it again.
    if (c.IsGraphic()) c.length /= 2;
  }
  return c;
}

// Reverse of Of: it turns catalog units back into the bytes of a row layout.
Column CatalogColumn::Layout() const {
  const uint16_t code = TypeOf(typeName).code;
  if (code == FieldType::kDecimal) {
    return Column::Decimal(static_cast<uint8_t>(length), static_cast<uint8_t>(scale), nullable);
  }
  const int bytes = IsGraphic() ? 2 * length : length;
  // Fixed-size types pass 0, as their size follows from the type code. A graphic length of 10
  // characters becomes 20 bytes.
  return Column::Of(code, static_cast<uint16_t>(FixedLength(code) > 0 ? 0 : bytes), nullable);
}

bool CatalogColumn::IsGraphic() const {
  const uint16_t code = TypeOf(typeName).code;
  return code == FieldType::kGraphic || code == FieldType::kVargraphic || code == FieldType::kLongVargraphic ||
         code == FieldType::kDbclob;
}

bool CatalogColumn::HasCodepage() const {
  const uint16_t code = TypeOf(typeName).code;
  const bool character = code == FieldType::kChar || code == FieldType::kVarchar ||
                         code == FieldType::kLongVarchar || code == FieldType::kClob;
  // FOR BIT DATA overrides the type. BLOB and DATALINK are in neither group, so they have no code
  // page here.
  return (character || IsGraphic()) && !forBitData;
}

int CatalogTable::ColumnNumber(size_t i) const {
  // An index past the end throws std::out_of_range. An explicit colno wins over the place in the
  // list, so column 2 with colno 7 is number 7.
  const int colno = columns.at(i).colno;
  return colno >= 0 ? colno : static_cast<int>(i);
}

int CatalogIndex::KeyCount() const {
  int n = 0;
  // The comparison adds 1 for each column whose order is not 'I'.
  for (const CatalogKeyColumn& k : columns) n += k.order != 'I';
  return n;
}

int CatalogIndex::KeySeq(const std::string& column) const {
  int seq = 0;
  for (const CatalogKeyColumn& k : columns) {
    // INCLUDE columns are skipped before counting, so they neither get a number nor use one up:
    // with A ascending, B included and C descending, C is 2 and B gives 0.
    if (k.order == 'I') continue;
    ++seq;
    if (k.name == column) return seq;
  }
  return 0;
}

bool CatalogValue::operator==(const CatalogValue& other) const {
  // Fields the kind does not use are compared too. The factory functions leave those at zero or
  // empty, so values made by them compare as expected; one filled by hand must do the same. Reals
  // must match exactly.
  return kind == other.kind && number == other.number && real == other.real && text == other.text;
}

// --- The catalog tables ---

const std::vector<std::string>& SystemCatalog::TableNames() {
  // Collected once from the descriptions, so the list of names cannot drift from them.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const TableDescription& d : Descriptions()) n.push_back(d.name);
    return n;
  }();
  return names;
}

int SystemCatalog::Fid(const std::string& table) { return Describe(table).fid; }

const std::vector<CatalogColumn>& SystemCatalog::Columns(const std::string& table) {
  return Describe(table).columns;
}

// The position is 0-based and is the same index in Columns, Layout and a CatalogRow.
size_t SystemCatalog::Position(const std::string& table, const std::string& column) {
  const std::vector<CatalogColumn>& columns = Columns(table);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == column) return i;
  }
  throw std::invalid_argument("testkit: " + table + " has no column " + column);
}

std::vector<Column> SystemCatalog::Layout(const std::string& table) {
  std::vector<Column> layout;
  // Keeps one entry per column in list order, which Image needs to match values with the layout.
  for (const CatalogColumn& c : Columns(table)) layout.push_back(c.Layout());
  return layout;
}

std::vector<CatalogTable> SystemCatalog::Tables() {
  std::vector<CatalogTable> tables;
  for (const TableDescription& d : Descriptions()) {
    // Filled by position: creator, name, type, tid, fid, then the data, index and long table
    // spaces. The catalog thus describes itself with the same objects as user tables.
    tables.push_back({"SYSIBM", d.name, "T", 0, d.fid, "SYSCATSPACE", "SYSCATSPACE", "SYSCATSPACE", kCatalogCreated,
                      d.columns});
  }
  return tables;
}

std::string SystemCatalog::SchemaSql() {
  std::string sql;
  for (const TableDescription& d : Descriptions()) {
    sql += "CREATE TABLE IF NOT EXISTS " + d.name + " (\n";
    for (const CatalogColumn& c : d.columns) {
      // Each column line can end in a comma because the PRIMARY KEY clause follows in every table.
      sql += "  " + Quoted(c.name) + " " + SqlType(c) + (c.nullable ? "" : " NOT NULL") + ",\n";
    }
    if (!d.unique.empty()) sql += "  UNIQUE (" + Names(d.unique) + "),\n";
    sql += "  PRIMARY KEY (" + Names(d.key) + "));\n";
  }
  // The row is inserted only while the table is empty, so running the whole script again on an
  // existing file adds nothing.
  sql +=
      "CREATE TABLE IF NOT EXISTS SYSDUMMY1 (\n"
      "  IBMREQD CHAR(1) NOT NULL);\n"
      "INSERT INTO SYSDUMMY1 SELECT 'Y' WHERE NOT EXISTS (SELECT 1 FROM SYSDUMMY1);\n";
  return sql;
}

// With no primary key, KEYCOLUMNS and KEYOBID are 0; otherwise they hold the number of key columns
// and the index's iid, which must already be assigned. An empty table space name becomes NULL. The
// -1 values are DB2's mark for statistics that have not been collected.
CatalogRow SystemCatalog::TableRow(const CatalogTable& t, const CatalogIndex* primaryKey) {
  return RowBuilder("SYSTABLES")
      .Set("NAME", t.name)
      .Set("CREATOR", t.creator)
      .Set("TYPE", t.type)
      .Set("CTIME", t.ctime)
      .Set("COLCOUNT", static_cast<int64_t>(t.columns.size()))
      .Set("FID", t.fid)
      .Set("TID", t.tid)
      .Set("CARD", -1)
      .Set("NPAGES", -1)
      .Set("FPAGES", -1)
      .Set("OVERFLOW", -1)
      .Set("PARENTS", 0)
      .Set("CHILDREN", 0)
      .Set("SELFREFS", 0)
      .Set("KEYCOLUMNS", primaryKey ? primaryKey->KeyCount() : 0)
      .Set("KEYOBID", primaryKey ? primaryKey->iid : 0)
      .Set("TBSPACE", CatalogValue::TextOrNull(t.tbspace))
      .Set("INDEX_TBSPACE", CatalogValue::TextOrNull(t.indexTbspace))
      .Set("LONG_TBSPACE", CatalogValue::TextOrNull(t.longTbspace))
      .Set("DEFINER", t.creator)
      .Set("DATA_CAPTURE", t.dataCapture ? 'Y' : 'N')
      .Set("STATUS", 'N')
      .Set("CONST_CHECKED", std::string(32, 'Y'))
      .Set("PARTITION_MODE", ' ')
      .Set("CHECKCOUNT", 0)
      .Set("LOG_ATTRIBUTE", '0')
      .Row();
}

// LENGTH is a SMALLINT, so a length above 32767 is stored there as 0 and only LONGLENGTH has the
// real one: a CLOB of 1048576 gives 0 and 1048576. LOGGED and COMPACT are blank for types other
// than LOBs.
CatalogRow SystemCatalog::ColumnRow(const std::string& creator, const std::string& table, const CatalogColumn& c,
                                    int colno, int codepage, const CatalogIndex* primaryKey) {
  const TypeInfo& type = TypeOf(c.typeName);
  const bool lob = type.code == FieldType::kBlob || type.code == FieldType::kClob || type.code == FieldType::kDbclob;
  // A graphic column takes the double-byte code page of a Unicode
  // database; other character columns the database's own.
  const int dbcs = c.IsGraphic() && c.HasCodepage() && codepage == 1208 ? 1200 : 0;
  // In a database of code page 1208 a VARCHAR gets CODEPAGE 1208 and DBCSCODEPG 0, a GRAPHIC gets
  // 1200 in both, and an INTEGER or a FOR BIT DATA column gets 0 in both. With another database
  // code page a graphic column also gets 0 in both.
  const int own = !c.HasCodepage() ? 0 : c.IsGraphic() ? dbcs : codepage;
  // 0 means the column is not in the primary key, and it is written as NULL below.
  const int keyseq = primaryKey ? primaryKey->KeySeq(c.name) : 0;
  return RowBuilder("SYSCOLUMNS")
      .Set("NAME", c.name)
      .Set("TBNAME", table)
      .Set("TBCREATOR", creator)
      .Set("COLTYPE", type.coltype)
      .Set("NULLS", c.nullable ? 'Y' : 'N')
      .Set("CODEPAGE", own)
      .Set("DBCSCODEPG", dbcs)
      .Set("LENGTH", c.length <= 32767 ? c.length : 0)
      .Set("SCALE", c.scale)
      .Set("COLNO", colno)
      .Set("COLCARD", -1)
      .Set("AVGCOLLEN", -1)
      .Set("KEYSEQ", keyseq ? CatalogValue::Int(keyseq) : CatalogValue::Null())
      .Set("TYPENAME", c.typeName)
      .Set("TYPESCHEMA", "SYSIBM")
      .Set("LONGLENGTH", c.length)
      .Set("LOGGED", lob ? (c.logged ? 'Y' : 'N') : ' ')
      .Set("COMPACT", lob ? 'N' : ' ')
      .Set("NQUANTILES", -1)
      .Set("NMOSTFREQ", -1)
      .Set("COMPOSITE_CODEPAGE", 0)
      .Set("HIDDEN", ' ')
      .Set("GENERATED", c.generated)
      .Set("INLINE_LENGTH", 0)
      .Set("NUMNULLS", -1)
      .Set("DATAMODEL", 0)
      .Set("SUB_COUNT", -1)
      .Set("SUB_DELIM_LENGTH", -1)
      .Set("IDENTITY", c.identity ? 'Y' : 'N')
      .Set("COMPRESS", 'O')
      .Row();
}

// COLCOUNT includes INCLUDE columns while UNIQUE_COLCOUNT counts only the key, or is -1 when
// duplicates are allowed. A unique index on A with B included has 2 and 1. The iid is written as
// given, so a 0 asking for the next free number has to be resolved before this call.
CatalogRow SystemCatalog::IndexRow(const CatalogIndex& ix) {
  std::string colnames;
  // Each name gets its sign in front, minus only for descending: A ascending, B descending and C
  // included give "+A-B+C".
  for (const CatalogKeyColumn& k : ix.columns) colnames += (k.order == 'D' ? "-" : "+") + k.name;
  return RowBuilder("SYSINDEXES")
      .Set("NAME", ix.name)
      .Set("CREATOR", ix.schema)
      .Set("TBNAME", ix.tableName)
      .Set("TBCREATOR", ix.tableCreator)
      .Set("COLNAMES", colnames)
      .Set("UNIQUERULE", ix.uniqueRule)
      .Set("COLCOUNT", static_cast<int64_t>(ix.columns.size()))
      .Set("IID", ix.iid)
      .Set("NLEAF", -1)
      .Set("NLEVELS", -1)
      .Set("FIRSTKEYCARD", -1)
      .Set("FULLKEYCARD", -1)
      .Set("CLUSTERRATIO", -1)
      .Set("CLUSTERFACTOR", CatalogValue::Real(-1))
      .Set("SEQUENTIAL_PAGES", -1)
      .Set("DENSITY", -1)
      .Set("USER_DEFINED", ix.schema == "SYSIBM" ? 0 : 1)
      .Set("SYSTEM_REQUIRED", ix.uniqueRule == 'P' ? 1 : 0)
      .Set("CREATE_TIME", ix.ctime)
      .Set("DEFINER", ix.tableCreator)
      .Set("MADE_UNIQUE", 'N')
      .Set("UNIQUE_COLCOUNT", ix.uniqueRule == 'D' ? -1 : ix.KeyCount())
      .Set("INDEXTYPE", "REG")
      .Set("PCTFREE", -1)
      .Row();
}

// key is the 0-based place in the index's column list and COLSEQ the 1-based one. INCLUDE columns
// have rows too, with order 'I', so COLSEQ can differ from KeySeq if one stands before a key
// column. A key past the end throws std::out_of_range.
CatalogRow SystemCatalog::IndexColumnRow(const CatalogIndex& ix, size_t key) {
  const CatalogKeyColumn& k = ix.columns.at(key);
  return RowBuilder("SYSINDEXCOLUSE")
      .Set("INDSCHEMA", ix.schema)
      .Set("INDNAME", ix.name)
      .Set("COLNAME", k.name)
      .Set("COLSEQ", static_cast<int64_t>(key + 1))
      .Set("COLORDER", k.order)
      .Row();
}

// The id, type and sizes are copied as given; only the I/O costs and DROP_RECOVERY are the same
// for each table space.
CatalogRow SystemCatalog::TablespaceRow(const CatalogTablespace& ts) {
  return RowBuilder("SYSTABLESPACES")
      .Set("TBSPACE", ts.name)
      .Set("DEFINER", ts.definer)
      .Set("CREATE_TIME", ts.ctime)
      .Set("TBSPACEID", ts.id)
      .Set("TBSPACETYPE", ts.type)
      .Set("DATATYPE", ts.dataType)
      .Set("EXTENTSIZE", ts.extentSize)
      .Set("PREFETCHSIZE", ts.prefetchSize)
      .Set("OVERHEAD", CatalogValue::Real(12.67))
      .Set("TRANSFERRATE", CatalogValue::Real(0.18))
      .Set("NGNAME", ts.ngname)
      .Set("BUFFERPOOLID", ts.bufferpoolId)
      .Set("PAGESIZE", ts.pageSize)
      .Set("DROP_RECOVERY", 'N')
      .Row();
}

Bytes SystemCatalog::Image(const std::string& table, const CatalogRow& row) {
  const std::vector<CatalogColumn>& columns = Columns(table);
  // Checked before the loop, which indexes the row by column number and would read past the end of
  // a short one.
  if (row.size() != columns.size()) throw std::invalid_argument("testkit: a value for every column of " + table);
  std::vector<Value> values;
  for (size_t i = 0; i < columns.size(); ++i) values.push_back(ImageValue(columns[i], row[i]));
  // Record format 1: a fixed part and a variable part.
  NormalOptions layout;
  layout.layout = 1;
  // The layout and the values both follow the order of Columns, which is the only thing tying a
  // value to its column at this point.
  return RowWriter(Layout(table)).Normal(values, layout);
}

}  // namespace testkit
