#ifndef QEV_TESTS_BACKUP_EXPORTDRIVERSUPPORT_H
#define QEV_TESTS_BACKUP_EXPORTDRIVERSUPPORT_H

// Fixtures of the export driver tests: tables whose rows, LONG VARCHAR and
// LOB values testkit writes into SMS and DMS table spaces of a backup
// image; and the export file the same rows give when they are handed to a
// fresh writer directly, parsed by the engine's row parser with their long
// values in place, which the driver's output must equal.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "BackupTestUtil.h"
#include "DmsTablespaceWriter.h"
#include "ExportTestSupport.h"
#include "IxfReader.h"
#include "LobWriter.h"
#include "LongFieldWriter.h"
#include "RowWriter.h"
#include "SampleInstance.h"
#include "SampleTablespaces.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"
#include "TestUtil.h"
#include "backup/DELFile.h"
#include "backup/IXFFile.h"
#include "db2access/RowFormat.h"

namespace exportdriver {

using testkit::Bytes;
using testkit::Column;
using testkit::Value;

inline bool IsLongField(uint16_t type) { return type == testkit::FieldType::kLongVarchar || type == testkit::FieldType::kLongVargraphic; }
inline bool IsLob(uint16_t type) { return exporttest::IsLOBType(type); }

// One table: its layout and rows, and the long values behind the
// descriptors of its rows.
struct GenTable {
  uint16_t tid = 0, fid = 0;
  std::vector<Column> columns;
  std::vector<uint32_t> lobMax;
  std::vector<Bytes> records;                  // the rows, in table order
  std::vector<std::map<size_t, Bytes>> longs;  // per row: column -> its long value
  testkit::LongFieldWriter lf;
  testkit::LobWriter lob;
  testkit::TableImageOptions options;
  testkit::TableImage image;

  GenTable(uint16_t t, uint16_t f, std::vector<Column> c) : tid(t), fid(f), columns(std::move(c)) {
    for (const Column& col : columns)
      if (IsLob(col.type)) lobMax.push_back(1u << 20);
    options.tid = tid;
    options.fid = fid;
    options.seed = backuptest::kSeed;
    options.lobDescriptors = !lobMax.empty();
    options.lobMaxLengths = lobMax;
  }

  // A row: per column its bytes (the long value itself for LONG VARCHAR
  // and LOB columns), nothing for NULL.
  void Add(const std::vector<std::optional<Bytes>>& cells) {
    std::vector<Value> values;
    std::map<size_t, Bytes> rowLongs;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!cells.at(c)) {
        values.push_back(Value::Null());
        continue;
      }
      const Bytes& b = *cells[c];
      if (IsLongField(columns[c].type)) {
        values.push_back(Value::Data(lf.Add(b)));
        rowLongs[c] = b;
      } else if (IsLob(columns[c].type)) {
        values.push_back(Value::Data(lob.Add(b)));
        rowLongs[c] = b;
      } else {
        values.push_back(Value::Data(b));
      }
    }
    AddRecord(testkit::RowWriter(columns).Normal(values), rowLongs);
  }
  void AddRecord(const Bytes& record, std::map<size_t, Bytes> rowLongs = {}) {
    records.push_back(record);
    longs.push_back(std::move(rowLongs));
  }

  // Lays the rows out; the long-field and LOB objects as pages of the
  // given size.
  testkit::TableObjects& Build(uint32_t pageSize = 4096) {
    options.pageSize = pageSize;
    image = testkit::TableImageWriter::Build(options, testkit::RowWriter(columns), records);
    if (!lf.Content().empty()) image.objects.longField = lf.Pages(pageSize);
    if (!lob.Content().empty()) image.objects.lob = lob.Pages(pageSize);
    return image.objects;
  }

  // Rows in the order of their places (page, then slot).
  std::vector<size_t> Order() const {
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const auto& pa = image.places[a];
      const auto& pb = image.places[b];
      return pa.page != pb.page ? pa.page < pb.page : pa.slot < pb.slot;
    });
    return order;
  }
};

// The sample row of a table of a number and a text.
inline std::vector<std::optional<Bytes>> NumberAndText(int32_t n, const std::string& text) {
  return {testkit::RowWriter::Int32(n), testkit::RowWriter::Text(text)};
}

inline std::string ExportName(uint16_t tid, uint16_t fid, const std::string& format) {
  return "[" + std::to_string(tid) + "].[" + std::to_string(fid) + "]." + (format == "IXF" ? "ixf" : "del");
}

// Writes the export file that the table's rows give, in place order,
// leaving out the rows named in skip, into dir (its LOB values go to files
// beside dir).
inline void WriteExpected(const GenTable& t, const std::string& format, const std::string& dir,
                          const std::vector<size_t>& skip = {}) {
  const testkit::RowWriter writer(t.columns);
  Bytes description = t.lobMax.empty() ? writer.DescriptionRecord() : writer.DescriptionRecord(1, t.lobMax);
  const Bytes descriptors = writer.Descriptors();
  std::unique_ptr<ExportFile> file;
  if (format == "IXF")
    file = std::make_unique<IXFFile>();
  else
    file = std::make_unique<DELFile>();
  const std::string name = ExportName(t.tid, t.fid, format);
  if (!file->Create(dir, name, false, false)) throw std::runtime_error("cannot create the expected file");
  file->AddTable(reinterpret_cast<const SQLD_TDESCREC*>(description.data()), "UTF-8",
                 SIDTableObject(t.tid, t.fid, 0, 0));
  for (size_t i : t.Order()) {
    if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
    std::vector<char> record(t.records[i].begin(), t.records[i].end());
    exporttest::Row row;
    if (!ParseSlot(static_cast<unsigned short>(t.columns.size()),
                   reinterpret_cast<const SQLD_COLUMN*>(descriptors.data()), record.data(), record.size(), row.v))
      throw std::runtime_error("a generated row does not parse");
    for (const auto& [c, value] : t.longs[i]) {
      SFieldValue& v = row[c];
      if (IsLob(t.columns[c].type)) {
        // The value files lie beside the export directory, not in it.
        const std::string path = dir + ".value." + std::to_string(i) + "." + std::to_string(c);
        qevtest::WriteFile(path, exporttest::S(value));
        std::memcpy(v.Allocate(path.size() + 1), path.c_str(), path.size() + 1);
      } else {
        char* bytes = v.Allocate(value.size() + 1);
        if (!value.empty()) std::memcpy(bytes, value.data(), value.size());
        v.nSize = static_cast<unsigned short>(value.size());
      }
    }
    file->AddData(row.v);
  }
  file->Flush();
}

// The names of a directory's entries, sorted.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The export directories hold the same files with the same contents; IXF
// files are compared record for record as a PC/IXF reader reads them (their
// H records carry the time they were written).
inline void ExpectSameExport(const std::string& actual, const std::string& expected) {
  ASSERT_EQ(Entries(actual), Entries(expected));
  for (const std::string& name : Entries(expected)) {
    SCOPED_TRACE(name);
    const std::string a = qevtest::ReadFile(actual + "/" + name);
    const std::string e = qevtest::ReadFile(expected + "/" + name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ixf") == 0) {
      const ixf::File fa = ixf::Read(a), fe = ixf::Read(e);
      EXPECT_TRUE(fa.errors.empty()) << fa.errors.front();
      EXPECT_EQ(fa.recordTypes, fe.recordTypes);
      ASSERT_EQ(fa.columns.size(), fe.columns.size());
      for (size_t c = 0; c < fe.columns.size(); ++c) {
        EXPECT_EQ(fa.columns[c].type, fe.columns[c].type);
        EXPECT_EQ(fa.columns[c].length, fe.columns[c].length);
        EXPECT_EQ(fa.columns[c].record, fe.columns[c].record);
        EXPECT_EQ(fa.columns[c].position, fe.columns[c].position);
      }
      EXPECT_TRUE(fa.rows == fe.rows);
    } else {
      EXPECT_TRUE(a == e) << "the files differ; " << a.size() << " and " << e.size() << " bytes";
    }
  }
}

// Table spaces of an image.
inline testkit::BackupTablespace SmsSpace(uint16_t tid, uint32_t extentSize, const std::vector<GenTable*>& tables) {
  testkit::PoolBlockSpec block;
  block.id = tid;
  block.name = "SMS" + std::to_string(tid);
  block.extentSize = extentSize;
  block.containers = {testkit::PoolContainerSpec{"/nonexistent/sms", 0, 0, 0}};
  testkit::BackupTablespace s;
  s.entry = {block.name, tid, 1, 0, 0, 1};
  s.definitionBlock = testkit::TablespaceFileWriter::Block(block);
  for (GenTable* t : tables) {
    char name[16];
    std::snprintf(name, sizeof name, "SQL%05u", static_cast<unsigned>(t->fid));
    s.tables.push_back({name, t->image.objects});
    s.entry.usedPages += t->image.PageCount();
  }
  return s;
}

inline testkit::BackupTablespace DmsSpace(testkit::DmsTablespaceWriter& writer) {
  const testkit::PoolBlockSpec block = writer.Write();
  testkit::BackupTablespace s;
  s.entry = {writer.Spec().name, writer.Spec().tid, 2, 0, static_cast<uint32_t>(writer.Pool().size()), 1};
  s.definitionBlock = testkit::TablespaceFileWriter::Block(block);
  s.pageSize = writer.Spec().pageSize;
  s.poolPages = writer.Pool();
  return s;
}

inline testkit::DmsTablespaceSpec DmsSpec(const std::string& dir, uint16_t tid, uint32_t extentSize, bool v8) {
  testkit::DmsTablespaceSpec spec;
  spec.tid = tid;
  spec.name = "DMS" + std::to_string(tid);
  spec.extentSize = extentSize;
  spec.seed = backuptest::kSeed;
  spec.objtabV8 = v8;
  spec.containers = {dir + "/dms" + std::to_string(tid) + ".c0"};
  return spec;
}

// Writes a one-session image of the table spaces into dir.
inline std::vector<std::string> WriteImage(const std::vector<testkit::BackupTablespace>& spaces,
                                           const std::string& dir) {
  testkit::BackupImageWriter writer(backuptest::Header(), 128 * 1024);
  writer.AddInitialData(spaces);
  for (const testkit::BackupTablespace& space : spaces) writer.AddTablespaceData(space);
  writer.AddTail();
  return writer.WriteDisk({dir});
}

// The export file of a table of the sample database (SampleTablespaces.h)
// as its rows give it, in the order the sample's table spaces hold them,
// into dir; the table spaces are laid out below scratch to find that order.
inline void WriteSampleExpected(const std::string& name, const std::string& format, const std::string& dir,
                                const std::string& scratch) {
  testkit::SampleDatabase db;
  db.instance = "db2inst1";
  db.name = "SAMPLE";
  db.drive = scratch;
  db.dirName = "SQL00001";
  db.seed = testkit::DatabaseOptions{}.seed;
  db.partitions = {0};
  std::filesystem::create_directories(db.Path(0));
  const testkit::SampleTablespaceContent content = testkit::WriteSampleTablespaces(db, "DB2INST1");
  for (size_t i = 0; i < content.tables.size(); ++i) {
    const testkit::SampleTable& s = content.tables[i];
    if (s.name != name) continue;
    GenTable t(s.tid, s.fid, s.columns);
    if (!s.lobMaxLengths.empty()) t.lobMax = s.lobMaxLengths;
    for (size_t r = 0; r < s.rows.size(); ++r)
      t.AddRecord(s.rows[r], r < s.longValues.size() ? s.longValues[r] : std::map<size_t, Bytes>{});
    t.image = content.images[i];
    WriteExpected(t, format, dir);
    return;
  }
  FAIL() << "no sample table " << name;
}

}  // namespace exportdriver

#endif
