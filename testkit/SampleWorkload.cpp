/*
 * Scripts one fixed day of work on six tables for a log writer. SampleWorkload hands out Script
 * together with its options, and Script then drives the WorkloadWriter through DDL, interleaved
 * transactions, rollbacks, an online backup and a table that is dropped and created again. Insert
 * returns a row id that later updates and deletes use, so the steps depend on their order. Nothing
 * here is random or read from the clock, so each run makes the same calls.
 */
#include "SampleWorkload.h"

#include <stdexcept>

namespace testkit {
namespace {

constexpr uint32_t kStart = 1078905600;  // 2004-03-10 08:00:00 UTC

// For DECIMAL the length is the precision: length 11 with scale 2 describes DECIMAL(11,2).
CatalogColumn Col(const char* name, const char* type, int length, bool nullable, int scale = 0) {
  CatalogColumn c;
  c.name = name;
  c.typeName = type;
  c.length = length;
  c.scale = scale;
  c.nullable = nullable;
  return c;
}

// Takes and returns the column by value, so it can be wrapped around Col inside a column list.
CatalogColumn BitData(CatalogColumn c) {
  c.forBitData = true;
  return c;
}

CatalogColumn NotLogged(CatalogColumn c) {
  c.logged = false;
  return c;
}

CatalogIndex PrimaryKey(const std::string& schema, const std::string& name, const std::string& column) {
  CatalogIndex k;
  k.schema = schema;
  k.name = name;
  // P is DB2's code for a primary key, and A below for an ascending column.
  k.uniqueRule = 'P';
  k.columns = {{column, 'A'}};
  return k;
}

// Sets no table-space id, only the name; Script has to create the table space of that name first.
WorkloadTableSpec Spec(const std::string& creator, const std::string& name, const std::string& tablespace, int fid,
                       std::vector<CatalogColumn> columns) {
  WorkloadTableSpec s;
  s.table.creator = creator;
  s.table.name = name;
  s.table.tbspace = tablespace;
  s.table.fid = fid;
  s.table.columns = std::move(columns);
  return s;
}

Cell I(int64_t v) { return Cell::Int(v); }
Cell R(double v) { return Cell::Real(v); }
Cell T(std::string v) { return Cell::Text(std::move(v)); }
Cell N() { return Cell::Null(); }

// Deterministic text of a given length.
std::string Prose(const std::string& seed, size_t length) {
  static const char* words[] = {"log", "record", "page", "table", "space", "backup", "row", "value",
                                "commit", "undo", "redo", "image", "slot", "extent", "field"};
  std::string out = seed;
  for (size_t i = 0; out.size() < length; ++i) {
    out += ' ';
    // 7 and 15 share no factor, so all fifteen words come up before one repeats. The seed's length
    // picks the start: "notes" has 5 bytes, which gives the indexes 5, 12 and 4, or "backup slot
    // space".
    out += words[(i * 7 + seed.size()) % 15];
  }
  // Cuts the last word to reach the exact length in bytes; a seed longer than that is cut as well.
  out.resize(length);
  return out;
}

std::string Binary(size_t length, uint8_t seed) {
  std::string out(length, '\0');
  // Without the i >> 8 term the bytes would repeat every 256. With seed 7, byte 0 is 7, byte 1 is
  // 20 and byte 256 is 8.
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(seed + i * 13 + (i >> 8));
  return out;
}

// The slot takes the low eight bits and must stay below 256, or it would change the page number.
// Page 4465, slot 2 gives 1143042.
constexpr uint32_t Rid(uint32_t page, uint32_t slot) { return page << 8 | slot; }

const char* const kCustomer = "APP.CUSTOMER";
const char* const kOrders = "APP.ORDERS";
const char* const kDocs = "APP.DOCS";
const char* const kEmpname = "HR.EMPNAME";
const char* const kAudit = "APP.AUDIT";
const char* const kBigpage = "APP.BIGPAGE";

// A null pointer for city or opened and a negative rating become NULL. The balance is a whole
// number of cents, the digits of a DECIMAL with scale 2. The row has six cells, so it fits
// CUSTOMER only until Script adds the EMAIL column.
CellRow Customer(int id, const std::string& name, const char* city, int64_t cents, const char* opened, int rating) {
  return {I(id), T(name), city ? T(city) : N(), I(cents), opened ? T(opened) : N(), rating < 0 ? N() : I(rating)};
}

// The id decides which columns are NULL. Order 5000 for 1999 cents and quantity 1 has the price
// 19.99, but neither weight nor note, as 5000 is divisible by 4 and by 5. The quantity must not be
// 0, since the price is divided by it. New orders start with status N and no shipping time.
CellRow Order(int64_t id, int customer, int64_t cents, int qty, int minute) {
  char created[40];
  // The fraction reaches at most 999 * 250 = 249750, so it stays within its six digits.
  std::snprintf(created, sizeof created, "2004-03-10-08.%02d.%02d.%06d", minute % 60, (minute * 7) % 60,
                static_cast<int>(id % 1000) * 250);
  return {I(id), I(customer), T("N"), I(cents), I(qty), id % 3 ? R(static_cast<double>(cents) / 100.0 / qty) : N(),
          id % 4 ? R(0.25 * static_cast<double>(qty)) : N(), T(created), N(),
          id % 5 ? T("order " + std::to_string(id) + " for customer " + std::to_string(customer)) : N()};
}

void Script(WorkloadWriter& w) {
  uint32_t now = kStart;
  // Moves the clock forward and returns the new time, so each call counts from the one before. The
  // table spaces come at 08:00:00 and 08:00:30, the last of the six tables at 08:02:30 and the
  // first commit at 08:03:15.
  auto at = [&](uint32_t seconds) { return now += seconds; };

  // --- DDL ---
  w.CreateTablespace({"APPSMS", 4, false, 4096, 2, 2}, "DB2INST1", at(0));
  w.CreateTablespace({"APPDMS", 5, true, 4096, 2, 2}, "DB2INST1", at(30));
  for (const char* name : {kCustomer, kOrders, kDocs, kEmpname, kAudit, kBigpage})
    w.CreateTable(SampleWorkloadTable(name), "DB2INST1", at(20));

  // --- The day's first data ---
  size_t alice = w.Begin("ALICE");
  const char* cities[] = {"Zürich", "Boston", nullptr, "Łódź", "Osaka", "Lyon"};
  std::vector<uint32_t> customers;
  for (int i = 1; i <= 16; ++i) {
    char opened[32];
    std::snprintf(opened, sizeof opened, "19%02d-%02d-%02d", 90 + i % 10, 1 + i % 12, 1 + (i * 3) % 28);
    // customers[k] is the customer with id 101 + k. For i = 7 the row is 107, Boston, -162883
    // cents, opened 1997-08-22, rating 1: the only negative balance. Customers 102, 108 and 114
    // have no city.
    customers.push_back(w.Insert(alice, kCustomer,
                                 Customer(100 + i, "Customer " + std::to_string(i) + (i == 4 ? " O'Brien" : ""),
                                          cities[i % 6], 125000 + i * 1731 - (i == 7 ? 300000 : 0),
                                          i % 5 ? opened : nullptr, i % 4 ? i % 6 : -1)));
  }
  w.Commit(alice, at(45));

  // Orders and documents arrive side by side.
  size_t bob = w.Begin("BOB");
  // Both transactions stay open over the next inserts, so their records alternate in the log. Bob
  // commits while Carol still has two documents to insert.
  size_t carol = w.Begin("CAROL");
  std::vector<uint32_t> orders;
  std::vector<uint32_t> docs;
  // orders[k] is the order with id 5000 + k, which the later steps rely on.
  for (int i = 0; i < 8; ++i) orders.push_back(w.Insert(bob, kOrders, Order(5000 + i, 101 + i % 12, 1999 + i * 250, 1 + i % 4, i)));
  docs.push_back(w.Insert(carol, kDocs,
                          {I(1), T("Backup notes"), T(Prose("Body of the first document", 2500)),
                           T(Prose("notes", 100)), T(Prose("Summary one", 300)), T(Binary(1500, 7)),
                           T(Binary(200, 99))}));
  for (int i = 8; i < 16; ++i) orders.push_back(w.Insert(bob, kOrders, Order(5000 + i, 101 + i % 12, 1999 + i * 250, 1 + i % 4, i)));
  // Mixes NULL with empty values in one row: BODY, SUMMARY and THUMB are NULL, while NOTES and
  // PHOTO have length zero. The two cases must stay distinct.
  docs.push_back(w.Insert(carol, kDocs, {I(2), T("Empty and null values"), N(), T(""), N(), T(""), N()}));
  w.Commit(bob, at(20));
  docs.push_back(w.Insert(carol, kDocs,
                          {I(3), T("Two long fields"), T(Prose("Second body", 3000)), T(Prose("Second notes", 640)),
                           T(Prose("Short summary", 50)), N(), N()}));
  docs.push_back(w.Insert(carol, kDocs, {I(4), T("Nothing long"), N(), N(), N(), N(), N()}));
  w.Commit(carol, at(15));

  size_t dave = w.Begin("DAVE");
  std::vector<uint32_t> staff;
  const char* names[] = {"やまだ", "すずき", "たなか", "Müller", "García", "Smith", "Chen", "Ito"};
  for (int i = 0; i < 8; ++i) {
    char no[16], hired[32];
    // E and five digits fill the CHARACTER(6) key exactly.
    std::snprintf(no, sizeof no, "E%05d", 10 + i);
    std::snprintf(hired, sizeof hired, "2001-%02d-%02d", 1 + i, 10 + i);
    // The NULLs follow different cycles: KANA in rows 0, 3 and 6, TOKEN in the even rows, SALARY
    // in row 5 only.
    staff.push_back(w.Insert(dave, kEmpname,
                             {T(no), T(names[i]), i % 3 ? T(i < 3 ? "ヤマ" : "AB") : N(),
                              i % 2 ? T(Binary(8, static_cast<uint8_t>(i))) : N(), T(hired),
                              i == 5 ? N() : I(420000 + i * 1250)}));
  }
  w.Commit(dave, at(25));

  size_t audit = w.Begin("ALICE");
  for (int i = 1; i <= 3; ++i) {
    char when[40];
    std::snprintf(when, sizeof when, "2004-03-10-08.1%d.00.000000", i);
    w.Insert(audit, kAudit, {I(i), T("load step " + std::to_string(i)), T(when)});
  }
  std::vector<uint32_t> big;
  big.push_back(w.Insert(audit, kBigpage, {I(1), T("first"), I(100)}));
  // The explicit row ids place these rows on far pages. Page 70,001 does not fit in 16 bits, so a
  // reader that keeps only two bytes of the page number would find the wrong page.
  big.push_back(w.Insert(audit, kBigpage, {I(2), T("on page 4,465"), I(4465)}, Rid(4465, 2)));
  big.push_back(w.Insert(audit, kBigpage, {I(3), T("on page 70,001"), I(70001)}, Rid(70001, 2)));
  w.Commit(audit, at(30));

  // --- Changes ---
  alice = w.Begin("ALICE");
  w.Set(alice, kCustomer, customers[0], {{"BALANCE", I(99950)}, {"CITY", T("Genève")}});
  w.Set(alice, kCustomer, customers[2], {{"NAME", T("Customer 3 (renamed)")}});
  w.Set(alice, kCustomer, customers[5], {{"RATING", N()}, {"BALANCE", N()}});
  // The vector keeps the id of the deleted row, so index 11 must not be used from here on. The
  // same holds for the other rows deleted in committed transactions.
  w.Delete(alice, kCustomer, customers[11]);
  w.Commit(alice, at(40));

  bob = w.Begin("BOB");
  // The three updates differ in how they are logged: a partial mask, the writer's default and a
  // full mask.
  w.Set(bob, kOrders, orders[0], {{"STATUS", T("S")}}, UpdateLogging::kPartialMask);
  w.Set(bob, kOrders, orders[1], {{"STATUS", T("S")}, {"SHIPPED", T("09.15.00")}, {"NOTE", N()}});
  w.Set(bob, kOrders, orders[2], {{"AMOUNT", I(2500)}, {"QTY", I(9)}, {"PRICE", R(2.5)}}, UpdateLogging::kFullMask);
  w.Delete(bob, kOrders, orders[15]);
  w.Commit(bob, at(35));

  // A transaction that is rolled back, long fields included.
  carol = w.Begin("CAROL");
  // This row exists only until the rollback, so its id may be used only inside this transaction.
  const uint32_t lost = w.Insert(carol, kOrders, Order(6000, 101, 77700, 3, 40));
  w.Set(carol, kCustomer, customers[1], {{"BALANCE", I(1)}});
  w.Set(carol, kOrders, lost, {{"STATUS", T("X")}});
  // The rollback has to bring this document back, because docs[2] is updated again after the
  // backup.
  w.Delete(carol, kDocs, docs[2]);
  w.Rollback(carol, at(20));

  // A rollback to a savepoint inside a transaction that commits.
  bob = w.Begin("BOB");
  w.Set(bob, kOrders, orders[3], {{"STATUS", T("P")}});
  // Only the insert, the update and the delete that follow are undone. The status P of orders[3]
  // was set before the savepoint and is committed together with the later change to orders[6].
  const size_t savepoint = w.Savepoint(bob);
  w.Insert(bob, kOrders, Order(6001, 102, 100, 1, 41));
  w.Set(bob, kOrders, orders[4], {{"QTY", I(7)}});
  w.Delete(bob, kOrders, orders[5]);
  w.RollbackTo(bob, savepoint);
  w.Set(bob, kOrders, orders[6], {{"STATUS", T("S")}});
  w.Commit(bob, at(25));

  // --- The online backup ---
  w.BackupStart(at(30));
  bob = w.Begin("BOB");
  w.Set(bob, kOrders, orders[7], {{"STATUS", T("B")}});  // committed after the start, in the backup's pages
  w.Commit(bob, at(10));
  // Divides the two transactions around it. The order of start, capture and end has to stay as it
  // is, or the remarks on these updates no longer hold.
  w.BackupCapture();
  alice = w.Begin("ALICE");
  w.Set(alice, kCustomer, customers[3], {{"RATING", I(5)}});
  w.Set(alice, kOrders, orders[8], {{"STATUS", T("C")}});  // after the capture, before the end
  w.Commit(alice, at(10));
  w.BackupEnd(at(20));

  // --- After the backup: masked updates to rebuild, long values ---
  bob = w.Begin("BOB");
  w.Set(bob, kOrders, orders[7], {{"STATUS", T("S")}});
  w.Set(bob, kOrders, orders[9], {{"AMOUNT", I(123456)}});
  w.Set(bob, kOrders, orders[9], {{"STATUS", T("S")}});  // a second masked update of the same row
  w.Set(bob, kBigpage, big[1], {{"VAL", T("page 4,465 updated")}});
  w.Set(bob, kBigpage, big[2], {{"VAL", T("page 70,001 updated")}});
  w.Commit(bob, at(30));

  carol = w.Begin("CAROL");
  {
    // Row gives the row's present cells, so the cells left alone keep their values in the update.
    // The indexes are column positions: 2 is BODY, 4 is SUMMARY and 5 is PHOTO.
    CellRow d1 = w.Row(kDocs, docs[0]);
    d1[2] = T(Prose("Body of the first document, second edition", 2600));  // a new LONG value
    // Adds 80 bytes to the 300 already there, well inside the 4000 of the column.
    d1[4] = T(d1[4].text + Prose(" appended", 80));                      // grows in place
    d1[5] = T(Binary(600, 42));                                           // replaced, one segment now
    w.Update(carol, kDocs, docs[0], d1);
    CellRow d3 = w.Row(kDocs, docs[2]);
    d3[2] = T(Prose("Second body, rewritten", 3100));  // the descriptors keep their size: a masked update
    d3[4] = T(Prose("A new summary", 90));             // replaced
    w.Update(carol, kDocs, docs[2], d3);
  }
  w.Delete(carol, kDocs, docs[1]);
  w.Commit(carol, at(40));
  carol = w.Begin("CAROL");
  w.Set(carol, kDocs, docs[2], {{"NOTES", N()}});  // a LONG value given up
  w.Commit(carol, at(20));

  // A transaction that runs on into the active log.
  const size_t longRunning = w.Begin("CAROL");
  w.Set(longRunning, kOrders, orders[10], {{"STATUS", T("H")}});

  // --- ALTER TABLE ADD COLUMN ---
  w.AddColumn(kCustomer, Col("EMAIL", "VARCHAR", 60, true), "DB2INST1", at(60));
  alice = w.Begin("ALICE");
  w.Set(alice, kCustomer, customers[0], {{"EMAIL", T("c101@example.com")}});
  w.Set(alice, kCustomer, customers[4], {{"BALANCE", I(0)}});  // an old row rewritten whole, EMAIL NULL
  w.Delete(alice, kCustomer, customers[6]);                    // an old, short row deleted
  customers.push_back(w.Insert(alice, kCustomer,
                               {I(113), T("Customer 13"), T("Berlin"), I(500), T("2004-03-10"), I(3),
                                T("c113@example.com")}));
  w.Commit(alice, at(30));

  dave = w.Begin("DAVE");
  w.Set(dave, kEmpname, staff[1], {{"SALARY", I(433300)}, {"NAME_G", T("すずき はなこ")}});
  w.Delete(dave, kEmpname, staff[6]);
  w.Delete(dave, kEmpname, staff[7]);
  w.Commit(dave, at(20));

  // --- The active log: the DBA archives the log file (ARCHIVE LOG), then
  // DAVE begins a transaction that is still open when the log ends ---
  w.EndFile(at(30));
  // This handle is used once more below and is neither committed nor rolled back.
  const size_t open = w.Begin("DAVE");
  w.Insert(open, kCustomer, {I(114), T("Customer 14"), N(), I(4200), N(), N(), T("c114@example.com")});

  // --- DROP TABLE and CREATE TABLE of the same name and ids ---
  w.DropTable(kAudit, "DB2INST1", at(60));
  // Starts from the first table's description, so schema, table space and file id stay the same
  // and only the columns are exchanged. Log records of the two tables can then be told apart only
  // by their place before or after the drop.
  WorkloadTableSpec audit2 = SampleWorkloadTable(kAudit);
  audit2.table.columns = {Col("ID", "BIGINT", 8, false), Col("CODE", "CHARACTER", 4, false),
                          Col("MSG", "VARCHAR", 100, true), Col("SEVERITY", "SMALLINT", 2, true)};
  w.CreateTable(audit2, "DB2INST1", at(30));
  audit = w.Begin("BOB");
  // The id is larger than 32 bits can hold, so it needs the new BIGINT column; the old ID was an
  // INTEGER.
  const uint32_t a1 = w.Insert(audit, kAudit, {I(9000000001), T("A001"), T("recreated"), I(1)});
  w.Insert(audit, kAudit, {I(9000000002), T("A002"), N(), N()});
  w.Set(audit, kAudit, a1, {{"SEVERITY", I(3)}});
  w.Commit(audit, at(20));

  bob = w.Begin("BOB");
  for (int i = 11; i < 14; ++i) w.Set(bob, kOrders, orders[i], {{"STATUS", T("S")}});
  w.Commit(bob, at(25));
  // This change lies in a later log file than the transaction's first one, so following the
  // transaction means reading across the file boundary.
  w.Set(longRunning, kOrders, orders[10], {{"STATUS", T("S")}, {"NOTE", T("held, then shipped")}});
  w.Commit(longRunning, at(15));
  w.Insert(open, kEmpname, {T("E00099"), T("Nguyen"), N(), N(), T("2004-03-10"), I(390000)});

  alice = w.Begin("ALICE");
  w.Set(alice, kCustomer, customers[8], {{"CITY", T("Paris")}});
  w.Insert(alice, kOrders, Order(6002, 113, 4999, 2, 59));
  w.Commit(alice, at(20));

  carol = w.Begin("CAROL");
  w.Insert(carol, kDocs,
           {I(5), T("Closing report"), T(Prose("The day in the log", 3000)), N(), T(Prose("Closing summary", 500)),
            T(Binary(2000, 5)), T(Binary(300, 17))});
  w.Commit(carol, at(30));
  bob = w.Begin("BOB");
  for (int i = 0; i < 6; ++i) w.Insert(bob, kOrders, Order(6010 + i, 101 + i, 1000 + 99 * i, 1 + i % 3, 50 + i));
  // Status S was set on this order in an earlier transaction, so both changes have to be applied
  // in order to reach its final row.
  w.Set(bob, kOrders, orders[12], {{"QTY", I(4)}, {"AMOUNT", I(8888)}});
  w.Commit(bob, at(25));
}

}  // namespace

// Names are compared exactly and with their schema, so ORDERS alone is not found. The column order
// must match the cells that Customer, Order and Script supply. File ids repeat between the table
// spaces: CUSTOMER and ORDERS both have 4, so an id names a table only together with its table
// space.
WorkloadTableSpec SampleWorkloadTable(const std::string& name) {
  if (name == kCustomer) {
    WorkloadTableSpec s = Spec("APP", "CUSTOMER", "APPSMS", 4,
                               {Col("ID", "INTEGER", 4, false), Col("NAME", "VARCHAR", 40, false),
                                Col("CITY", "CHARACTER", 12, true), Col("BALANCE", "DECIMAL", 11, true, 2),
                                Col("OPENED", "DATE", 4, true), Col("RATING", "SMALLINT", 2, true)});
    s.table.dataCapture = true;
    s.keys = {PrimaryKey("APP", "PK_CUSTOMER", "ID")};
    return s;
  }
  if (name == kOrders) {
    WorkloadTableSpec s =
        Spec("APP", "ORDERS", "APPDMS", 4,
             {Col("ORDER_ID", "BIGINT", 8, false), Col("CUST_ID", "INTEGER", 4, false),
              Col("STATUS", "CHARACTER", 1, false), Col("AMOUNT", "DECIMAL", 9, false, 2),
              Col("QTY", "SMALLINT", 2, false), Col("PRICE", "DOUBLE", 8, true), Col("WEIGHT", "REAL", 4, true),
              Col("CREATED", "TIMESTAMP", 10, false), Col("SHIPPED", "TIME", 3, true), Col("NOTE", "VARCHAR", 80, true)});
    s.keys = {PrimaryKey("APP", "PK_ORDERS", "ORDER_ID")};
    s.pageBudget = 900;
    return s;
  }
  if (name == kDocs) {
    WorkloadTableSpec s = Spec("APP", "DOCS", "APPDMS", 6,
                               {Col("DOC_ID", "INTEGER", 4, false), Col("TITLE", "VARCHAR", 60, false),
                                Col("BODY", "LONG VARCHAR", 32700, true), Col("NOTES", "LONG VARCHAR", 32700, true),
                                Col("SUMMARY", "CLOB", 4000, true), Col("PHOTO", "BLOB", 8000, true),
                                NotLogged(Col("THUMB", "BLOB", 2000, true))});
    s.keys = {PrimaryKey("APP", "PK_DOCS", "DOC_ID")};
    return s;
  }
  if (name == kEmpname) {
    WorkloadTableSpec s = Spec("HR", "EMPNAME", "APPDMS", 5,
                               {Col("EMP_NO", "CHARACTER", 6, false), Col("NAME_G", "VARGRAPHIC", 20, true),
                                Col("KANA", "GRAPHIC", 4, true), BitData(Col("TOKEN", "CHARACTER", 8, true)),
                                Col("HIRED", "DATE", 4, false), Col("SALARY", "DECIMAL", 9, true, 2)});
    s.table.dataCapture = true;
    s.compressed = true;
    s.emptyPageRecords = true;
    s.pageBudget = 150;
    s.keys = {PrimaryKey("HR", "PK_EMPNAME", "EMP_NO")};
    return s;
  }
  if (name == kAudit) {
    return Spec("APP", "AUDIT", "APPSMS", 6,
                {Col("ID", "INTEGER", 4, false), Col("EVENT", "VARCHAR", 30, false), Col("AT", "TIMESTAMP", 10, false)});
  }
  if (name == kBigpage) {
    return Spec("APP", "BIGPAGE", "APPSMS", 7,
                {Col("ID", "INTEGER", 4, false), Col("VAL", "CHARACTER", 20, false),
                 Col("AMOUNT", "DECIMAL", 7, true, 2)});
  }
  // Throws instead of returning an empty description, so a misspelled name shows up at once.
  throw std::invalid_argument("testkit: the sample workload has no table " + name);
}

Workload SampleWorkload() {
  Workload w;
  w.options.pagesPerFile = 2;
  // The script is only stored here; it runs when it is called with a writer.
  w.script = Script;
  return w;
}

}  // namespace testkit
