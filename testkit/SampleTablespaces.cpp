#include "SampleTablespaces.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "DmsTablespaceWriter.h"
#include "LobWriter.h"
#include "LongFieldWriter.h"
#include "SampleCatalog.h"
#include "SmsTablespaceWriter.h"
#include "StandinCatalog.h"
#include "StandinState.h"

namespace fs = std::filesystem;
using db2standin::Stmt;

namespace testkit {

std::string TablespaceFile(const SampleDatabase& database, int partition) {
  // The file name is appended without a separator, so the partition's path has to end in one.
  return database.Path(partition) + "SQLSPCS.1";
}

// Works in three steps: rows in the instance state, rows in the database's catalog, blocks in the
// table-space files. Only the first step is a transaction, and it is committed before the other
// two begin, so an exception from the catalog or a file leaves the state rows in place.
void AddTablespaces(SampleInstance& instance, const SampleDatabase& database, const std::vector<PoolBlockSpec>& blocks) {
  db2standin::Db& state = instance.Db();
  state.Exec("BEGIN");
  try {
    for (const PoolBlockSpec& b : blocks) {
      uint32_t pages = 0;
      // The table space's total is the sum over its containers; three containers of 20 pages give
      // 60. Without containers it stays 0.
      for (const PoolContainerSpec& c : b.containers) pages += c.totalPages;
      // The extent size is bound to both extent_size and prefetch, just as the catalog row below
      // gives the two one value.
      Stmt(state.Handle(),
           "INSERT OR REPLACE INTO tablespaces (dbname, tid, name, flags, page_size, extent_size, prefetch, "
           "total_pages) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .Bind(1, database.name)
          .Bind(2, std::int64_t{b.id})
          .Bind(3, b.name)
          .Bind(4, std::int64_t{b.dms ? 2 : 1})
          .Bind(5, std::int64_t{b.pageSize})
          .Bind(6, std::int64_t{b.extentSize})
          .Bind(7, std::int64_t{b.extentSize})
          .Bind(8, std::int64_t{pages})
          .Run();
      // Replacing the table space's row does not touch its containers. Without this delete, a
      // space registered first with three containers and later with two would keep the old third
      // one.
      Stmt(state.Handle(), "DELETE FROM containers WHERE dbname = ? AND tid = ?")
          .Bind(1, database.name)
          .Bind(2, std::int64_t{b.id})
          .Run();
      for (size_t i = 0; i < b.containers.size(); ++i) {
        Stmt(state.Handle(),
             "INSERT INTO containers (dbname, tid, seq, name, type, total_pages) VALUES (?, ?, ?, ?, ?, ?)")
            .Bind(1, database.name)
            .Bind(2, std::int64_t{b.id})
            .Bind(3, static_cast<std::int64_t>(i))
            .Bind(4, b.containers[i].path)
            .Bind(5, std::int64_t{b.dms ? 2 : 0})
            .Bind(6, std::int64_t{b.containers[i].totalPages})
            .Run();
      }
    }
  } catch (...) {
    // Undoes the blocks already handled, so either the whole list is registered or none of it. The
    // bare throw passes the original exception on to the caller.
    state.Exec("ROLLBACK");
    throw;
  }
  state.Exec("COMMIT");

  StandinCatalog catalog(database.CatalogFile(), database.codepage);
  for (const PoolBlockSpec& b : blocks) {
    CatalogTablespace ts;
    ts.name = b.name;
    ts.id = b.id;
    ts.type = b.dms ? 'D' : 'S';
    ts.pageSize = static_cast<int>(b.pageSize);
    ts.extentSize = ts.prefetchSize = static_cast<int>(b.extentSize);
    // Identifier 0 is the catalog table space, which DB2 keeps in the catalog partition group;
    // user table spaces go to the default group.
    ts.ngname = b.id == 0 ? "IBMCATGROUP" : "IBMDEFAULTGROUP";
    catalog.AddTablespace(ts);
  }

  for (int partition : database.partitions) {
    const std::string path = TablespaceFile(database, partition);
    // Starts from the file's present content so that blocks of other table spaces survive the
    // rewrite. A partition without the file starts from an empty buffer.
    Bytes file = fs::exists(path) ? ReadBytes(path) : Bytes();
    for (const PoolBlockSpec& b : blocks) {
      // A block's place depends on its identifier alone: table space 3 begins at three block
      // sizes, whatever the order of the list. Writing the same identifier again therefore
      // overwrites its own block and no other.
      const size_t at = size_t{b.id} * PoolBlock::kSize;
      PutBytes(file, at, TablespaceFileWriter::Block(b));
    }
    WriteBytes(path, file);
  }
}

void SetLogPositions(SampleInstance& instance, const SampleDatabase& database, const std::string& initial,
                     const std::string& current) {
  // The positions are stored as the text given, without a check, so the caller has to supply the
  // twelve-digit form.
  Stmt(instance.Db().Handle(),
       "INSERT OR REPLACE INTO log_positions (dbname, initial_lsn, current_lsn) VALUES (?, ?, ?)")
      .Bind(1, database.name)
      .Bind(2, initial)
      .Bind(3, current)
      .Run();
}

void ArrangeResult(SampleInstance& instance, const std::string& api, int action, int sqlcode, int times) {
  Stmt(instance.Db().Handle(),
       "INSERT OR REPLACE INTO arranged_results (api, action, sqlcode, times) VALUES (?, ?, ?, ?)")
      .Bind(1, api)
      .Bind(2, std::int64_t{action})
      .Bind(3, std::int64_t{sqlcode})
      .Bind(4, std::int64_t{times})
      .Run();
}

std::vector<JournalEntry> ReadJournal(SampleInstance& instance) {
  // The explicit order matters: SQL promises no row order without it, and callers read the entries
  // as a sequence.
  Stmt query(instance.Db().Handle(), "SELECT api, dbname, args FROM journal ORDER BY seq");
  std::vector<JournalEntry> entries;
  while (query.Step()) entries.push_back({query.Text(0), query.Text(1), query.Text(2)});
  return entries;
}

void ClearJournal(SampleInstance& instance) { instance.Db().Exec("DELETE FROM journal"); }

namespace {

Bytes Row(const RowWriter& layout, std::vector<Value> values) { return layout.Normal(values); }

Value Text(const std::string& s) { return Value::Data(RowWriter::Text(s)); }
Value Fixed(const std::string& s, size_t n) { return Value::Data(RowWriter::Char(s, n)); }
Value Small(int16_t v) { return Value::Data(RowWriter::Int16(v)); }
// v holds the digits without a decimal point, as the scale belongs to the column and is not passed
// here. 2000000 reads as 20000.00 in a column of scale 2.
Value Dec(int64_t v, uint8_t precision) { return Value::Data(RowWriter::Packed(v, precision)); }


// The rows of ALLTYPES: SampleRow's values (NULL in a nullable column of
// every seventh row, the even rows value-compressed), with LONG VARCHAR,
// LONG VARGRAPHIC and LOB values of their own in the table's long-field and
// LOB objects, and DATALINK values of every link type.
SampleTable AllTypes(SampleTable t) {
  using namespace FieldType;
  RowWriter w(t.columns);
  LongFieldWriter longField;
  LobWriter lob;
  // Gathers the maximum lengths in column order. WriteSampleTablespaces also takes a non-empty
  // list as the sign that the table needs LOB descriptors.
  for (const Column& c : t.columns)
    if (IsLob(c.type)) t.lobMaxLengths.push_back(c.length);
  const int16_t linkTypes[] = {0, 1, 3, 5};
  const size_t longLengths[] = {0, 5, 100, 700, 4500};  // the longest cross page boundaries
  for (uint32_t n = 0; n < 120; ++n) {
    std::vector<Value> values;
    std::map<size_t, Bytes> longs;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const Column& c = t.columns[i];
      // Adding the column index shifts the NULLs from column to column: a nullable column 2 is
      // NULL in rows 5, 12 and 19, and column 3 in rows 4, 11 and 18.
      if (c.nullable && (n + i) % 7 == 0) {
        values.push_back(Value::Null());
        continue;
      }
      Bytes value;
      switch (c.type) {
        case kLongVarchar: {
          std::string text;
          while (text.size() < longLengths[n % 5]) text += "long varchar " + std::to_string(n) + ". ";
          // The text is built past the wanted length and then cut to it exactly. Row 3 gets 700
          // bytes; rows 0, 5, 10 and so on get an empty value, which is not the same as NULL.
          value = RowWriter::Text(text.substr(0, longLengths[n % 5]));
          break;
        }
        case kLongVargraphic:
          // Gives 0 to 150 characters in steps of 30. Row 5 has 150 times U+3047, which is 300
          // bytes, as each of these characters takes one UCS-2 unit.
          value = RowWriter::Ucs2(std::u16string(n % 6 * 30, static_cast<char16_t>(0x3042 + n % 40)));
          break;
        case kBlob:
          // The modulus is one more than the maximum, so a length from 0 up to c.length can occur
          // but never a longer one. Bytes keep the low eight bits: row 10, byte 3 is 310 + 21 =
          // 331, stored as 75.
          for (uint32_t b = 0; b < n % (c.length + 1u); ++b) value.push_back(static_cast<uint8_t>(n * 31 + b * 7));
          break;
        case kClob: value = RowWriter::Text(("clob value " + std::to_string(n)).substr(0, c.length)); break;
        case kDbclob:
          // The length is halved because each character takes two bytes, which keeps the value
          // within c.length bytes. At least one character is written. The column's length must be
          // 2 or more, or the modulus would be zero.
          value = RowWriter::Ucs2(std::u16string(1 + n % (c.length / 2u), static_cast<char16_t>(u'a' + n % 26)));
          break;
        case kDatalink:
          // Link types repeat every four rows and comments every three, so twelve rows in a row
          // cover each type both with and without a comment.
          value = RowWriter::Datalink(linkTypes[n % 4], "host/f" + std::to_string(n) + ".txt",
                                      n % 3 == 0 ? "note " + std::to_string(n) : "");
          break;
        default: value = SampleValue(c, n); break;
      }
      // The row itself holds only the descriptor that Add returns, while the value goes into the
      // separate object. The plain value is also kept under its column index, so a reader of the
      // table can be compared with it; a NULL column has no entry.
      if (IsLongField(c.type)) {
        longs[i] = value;
        values.push_back(Value::Data(longField.Add(value)));
      } else if (IsLob(c.type)) {
        longs[i] = value;
        values.push_back(Value::Data(lob.Add(value)));
      } else {
        values.push_back(Value::Data(value));
      }
    }
    t.rows.push_back(n % 2 == 0 ? w.Compressed(values) : w.Normal(values));
    // Pushed for each row, even when the map is empty, so that longValues[n] belongs to rows[n].
    t.longValues.push_back(std::move(longs));
  }
  // Taken after the last row, when the objects hold all the values that the descriptors refer to.
  t.longField = longField.Content();
  t.lob = lob.Content();
  return t;
}

}  // namespace

SampleTable FromCatalog(const CatalogTable& t) {
  SampleTable s;
  s.creator = t.creator;
  s.name = t.name;
  s.tablespace = t.tbspace;
  s.tid = static_cast<uint16_t>(t.tid);
  s.fid = static_cast<uint16_t>(t.fid);
  // Columns keep their catalog order, and the rows' values have to be given in that same order.
  // The ids above are narrowed to 16 bits, so they must lie below 65536.
  for (const CatalogColumn& c : t.columns) s.columns.push_back(c.Layout());
  return s;
}

// The result depends on creator and fixed formulas only, so a second call can serve as the
// expected content of the first. AddSampleTarget also calls it and picks rows by table name.
std::vector<SampleTable> SampleTablespaceTables(const std::string& creator) {
  const SampleCatalogContent user = SampleCatalog(creator);
  const SampleCatalogContent dms = SampleDmsCatalog(creator);
  std::vector<SampleTable> tables;

  SampleTable department = FromCatalog(FindTable(user, "DEPARTMENT"));
  {
    RowWriter w(department.columns);
    // A null pointer stands for NULL: department D01 has no manager.
    const char* rows[][4] = {{"A00", "SPIFFY COMPUTER SERVICE DIV.", "000010", "A00"},
                             {"B01", "PLANNING", "000020", "A00"},
                             {"C01", "INFORMATION CENTER", "000030", "A00"},
                             {"D01", "DEVELOPMENT CENTER", nullptr, "A00"},
                             {"E01", "SUPPORT SERVICES", "000050", "A00"}};
    for (const auto& r : rows)
      department.rows.push_back(
          Row(w, {Fixed(r[0], 3), Text(r[1]), r[2] ? Fixed(r[2], 6) : Value::Null(), Fixed(r[3], 3)}));
  }
  tables.push_back(department);

  SampleTable employee = FromCatalog(FindTable(user, "EMPLOYEE"));
  {
    RowWriter w(employee.columns);
    for (uint32_t i = 0; i < 400; ++i) {
      char no[8];
      std::snprintf(no, sizeof no, "%06u", 10 * (i + 1));
      // Row 27 shows the cycles: number 000280, a NULL department because 27 is a multiple of 9,
      // the date 1997-04-01 and the packed digits 2003699.
      employee.rows.push_back(Row(w, {Fixed(no, 6), Text("FIRST" + std::to_string(i)), Text("LAST" + std::to_string(i)),
                                      i % 9 == 0 ? Value::Null() : Fixed("D11", 3),
                                      Value::Data(RowWriter::Date(1990 + static_cast<int>(i % 20), 1 + static_cast<int>(i % 12), 1)),
                                      Dec(2000000 + 137 * static_cast<int64_t>(i), 9)}));
    }
  }
  tables.push_back(employee);

  SampleTable staff = FromCatalog(FindTable(user, "STAFF"));
  {
    RowWriter w(staff.columns);
    const char* names[] = {"Sanders", "Pernal", "Marenghi", "O'Brien", "Hanes", "Quigley", "Rothman", "James"};
    for (int16_t i = 0; i < 35; ++i) {
      // Row 5 is 60, Quigley, 35, Sales, 5, 1817855, 12155. Rows whose index is a multiple of 4
      // are even too, so they have NULL in both nullable columns at once.
      staff.rows.push_back(Row(w, {Small(static_cast<int16_t>(10 * (i + 1))), Text(names[i % 8]),
                                   Small(static_cast<int16_t>(10 + 5 * (i % 8))), Fixed(i % 3 ? "Sales" : "Mgr", 5),
                                   i % 4 ? Small(static_cast<int16_t>(i % 12)) : Value::Null(),
                                   Dec(1800000 + 3571 * i, 7), i % 2 ? Dec(12000 + 31 * i, 7) : Value::Null()}));
    }
  }
  tables.push_back(staff);

  SampleTable orders = FromCatalog(FindTable(dms, "ORDERS"));
  {
    RowWriter w(orders.columns);
    for (uint32_t i = 0; i < 700; ++i) orders.rows.push_back(SampleRow(w, i, false));
  }
  tables.push_back(orders);

  tables.push_back(AllTypes(FromCatalog(FindTable(dms, "ALLTYPES"))));

  SampleTable orderlog = FromCatalog(FindTable(dms, "ORDERLOG"));
  {
    RowWriter w(orderlog.columns);
    for (uint32_t i = 0; i < 300; ++i) orderlog.rows.push_back(SampleRow(w, i * 3, true));
  }
  tables.push_back(orderlog);

  SampleTable parts = FromCatalog(FindTable(dms, "PARTS"));
  {
    RowWriter w(parts.columns);
    // The two NULL cycles meet in rows 11, 23 and 35, where only the number is left.
    for (int32_t i = 0; i < 40; ++i)
      parts.rows.push_back(Row(w, {Value::Data(RowWriter::Int32(100 + i)),
                                   i % 6 == 5 ? Value::Null() : Text("part " + std::to_string(i)),
                                   i % 4 == 3 ? Value::Null() : Dec(1999 + 250 * i, 7)}));
  }
  tables.push_back(parts);
  return tables;
}

SampleTablespaceContent WriteSampleTablespaces(const SampleDatabase& database, const std::string& creator) {
  const std::string dir = database.Path(database.catalogNode);
  SmsTablespaceSpec sms;
  sms.tid = 2;
  sms.name = "USERSPACE1";
  sms.extentSize = 2;
  sms.containers = {dir + "USERSPACE1.C0", dir + "USERSPACE1.C1"};
  SmsTablespaceWriter smsWriter(sms);
  DmsTablespaceSpec dms;
  dms.tid = 3;
  dms.name = "DMSSPACE1";
  dms.extentSize = 2;
  dms.seed = database.seed;
  dms.objtabV8 = true;
  dms.objectTableControl = true;
  dms.containers = {dir + "DMSSPACE1.C0", dir + "DMSSPACE1.C1", dir + "DMSSPACE1.C2"};
  DmsTablespaceWriter dmsWriter(dms);

  SampleTablespaceContent content;
  content.tables = SampleTablespaceTables(creator);
  for (const SampleTable& t : content.tables) {
    TableImageOptions o;
    o.tid = t.tid;
    o.fid = t.fid;
    o.seed = database.seed;
    // Switches the flag by file id so that both settings occur: ids 5 and 33 have it, ids 4 and 6
    // do not.
    o.consistencyFlag = t.fid % 2 == 1;
    o.lobDescriptors = !t.lobMaxLengths.empty();
    o.lobMaxLengths = t.lobMaxLengths;
    content.images.push_back(TableImageWriter::Build(o, RowWriter(t.columns), t.rows));
    // This reference is good only until the next push_back into images, which may move the
    // elements; it is not used beyond this pass of the loop.
    TableObjects& objects = content.images.back().objects;
    // The long-field and LOB pages have to be attached before AddTable, which is handed the
    // finished set of objects. They are cut to the page size used for the table's own pages.
    if (!t.longField.empty()) objects.longField = TableImageWriter::RawPages(t.longField, o.pageSize);
    if (!t.lob.empty()) objects.lob = TableImageWriter::RawPages(t.lob, o.pageSize);
    if (t.tid == 2)
      smsWriter.AddTable(content.images.back().objects);
    else
      dmsWriter.AddTable(content.images.back().objects);
  }
  // Write comes after the last AddTable, so that the containers and blocks cover all tables. A
  // braced list is evaluated from left to right, which puts the SMS block first.
  content.blocks = {smsWriter.Write(), dmsWriter.Write()};
  content.dmsPool = dmsWriter.Pool();
  return content;
}

SampleTablespaceContent AddSampleTablespaces(SampleInstance& instance, const SampleDatabase& database) {
  // The creator is the instance name in upper case: db2inst1 becomes DB2INST1. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  const std::string creator = [&] {
    std::string c = instance.Name();
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c;
  }();
  SampleTablespaceContent content = WriteSampleTablespaces(database, creator);
  AddTablespaces(instance, database, content.blocks);
  // DEPARTMENT, EMPLOYEE and STAFF have their catalog rows already.
  StandinCatalog catalog(database.CatalogFile(), database.codepage);
  AddToCatalog(catalog, SampleDmsCatalog(creator));
  return content;
}

}  // namespace testkit
