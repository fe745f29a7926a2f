// The random-access face of a backup image: the initial data (table-space
// list and definition blocks), pages of SMS objects and DMS table spaces,
// the page-0 cache, table names of version 7 images, and look-ups made in
// the middle of a walk. The sample instance's two disk backups give back
// every page their table spaces were written with.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BackupTestUtil.h"
#include "ExceptionKey.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2Page.h"

namespace fs = std::filesystem;
using namespace backuptest;
using qevtest::KeyOf;

namespace {

// The tests check DB2BackupImage from two sides: the sample instance's own backups are compared
// with content generated separately in memory, and small images are put together object by object
// to reach the edge cases. Page and table-space look-ups work on an image that was never opened by
// the caller, while a walk needs Open, then GetNextObject until it stops returning 21, then Close.
// Both can run on one image at the same time. Look-ups load the initial data on demand and keep
// it, so several tests repeat a call to see that nothing is loaded twice.
constexpr uint32_t kBuffer = 17 * 4096;

// The sample's backups and, beside them, the table spaces they were
// written from.
class SampleBackups : public ::testing::Test {
 protected:
  // The expected content is generated into a directory of its own, so a test can move the backup
  // files without touching what it compares against.
  void SetUp() override { m_content = SampleContent(m_expectedDir.path()); }

  // The session count has to fit the backup: the offline sample backup has 2 sessions and the
  // online one has 1.
  std::vector<std::string> Files(const std::string& timestamp, int sessions) const {
    return SampleBackupFiles(m_env.Layout().clientHome, timestamp, sessions);
  }

  qevtest::SampleEnv m_env;
  qevtest::TempDir m_expectedDir;
  testkit::SampleTablespaceContent m_content;
};

TEST_F(SampleBackups, EveryPageComesBackAsItWasWritten) {
  const struct {
    const char* timestamp;
    int sessions;
    bool online;
  } backups[] = {{testkit::kSampleOfflineBackup, 2, false}, {testkit::kSampleOnlineBackup, 1, true}};
  for (const auto& b : backups) {
    SCOPED_TRACE(b.timestamp);
    // The start time is given in seconds converted from the local timestamp string; further down
    // it must equal the time stored in the media header.
    DB2BackupImage image = DiskImage(Files(b.timestamp, b.sessions), testkit::LocalSeconds(b.timestamp));
    EXPECT_EQ(image.IsOnline(), b.online);
    EXPECT_EQ(image.GetMediaHeader().GetDatabaseSeed(), testkit::DatabaseOptions{}.seed);
    EXPECT_EQ(image.GetMediaHeader().GetSessions(), static_cast<uint32_t>(b.sessions));
    EXPECT_EQ(image.GetMediaHeader().GetStartTimestamp(), image.GetStartTimestamp());

    ASSERT_TRUE(image.LoadInitialData()) << image.GetError();
    const std::vector<DB2BackupTablespaceEntry>& list = image.GetTablespaceList();
    // This has to be fatal, because the checks below index the list and the names up to position
    // 2.
    ASSERT_EQ(list.size(), 3u);
    const std::vector<std::string> names = testkit::SampleBackupTablespaceNames();
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].GetName(), icu::UnicodeString(names[i].c_str()));
      EXPECT_EQ(image.GetTablespaceNames().at(i), list[i].GetName());
    }
    // Positions in the list are not table-space ids: the DMS table space is at position 2, but its
    // id is 3.
    EXPECT_TRUE(list[1].IsSMS());
    EXPECT_TRUE(list[2].IsDMS());
    EXPECT_EQ(list[2].GetUsedPages(), m_content.dmsPool.size());
    EXPECT_EQ(list[2].GetNumberOfContainers(), 3u);
    EXPECT_TRUE(image.ContainsTablespace(3));
    EXPECT_FALSE(image.ContainsTablespace(7));
    ASSERT_NE(image.GetTablespaceInfo("DMSSPACE1"), nullptr);
    EXPECT_EQ(image.GetTablespaceInfo("DMSSPACE1")->GetId(), 3);
    // Names are compared with case, so the lower-case spelling finds nothing and yields a null
    // pointer.
    EXPECT_EQ(image.GetTablespaceInfo("dmsspace1"), nullptr);
    ASSERT_NE(image.GetTablespaceInfo(2), nullptr);
    EXPECT_EQ(image.GetTablespaceInfo(2)->GetPageSize(), 4096u);
    EXPECT_EQ(image.GetTablespaceBlocks().size(), 3u);

    DB2Page page;
    size_t pages = 0;
    // The images run parallel to the tables, so index t selects both. Tables outside table space 2
    // are skipped here.
    for (size_t t = 0; t < m_content.tables.size(); ++t) {
      const testkit::SampleTable& table = m_content.tables[t];
      if (table.tid != 2) continue;
      const std::vector<Bytes>& written = m_content.images[t].objects.data;
      for (uint32_t p = 0; p < written.size(); ++p, ++pages) {
        ASSERT_TRUE(image.ReadPage(2, table.fid, 0, p, page)) << table.name << " page " << p;
        ASSERT_EQ(PageBytes(page), AsRead(written[p])) << table.name << " page " << p;
      }
      // Page numbers start at 0, so the page count itself is the first number past the end. It
      // must give false, not an exception.
      EXPECT_FALSE(image.ReadPage(2, table.fid, 0, static_cast<uint32_t>(written.size()), page));
    }
    // Pool pages are looked up by table space and pool page number alone, without a table id. The
    // expected bytes also depend on whether the page was written with a header, hence the extra
    // argument to AsRead.
    for (const auto& [poolPage, written] : m_content.dmsPool) {
      ASSERT_TRUE(image.ReadPage(3, poolPage, page)) << "pool page " << poolPage;
      ASSERT_EQ(PageBytes(page), AsRead(written.bytes, written.headered)) << "pool page " << poolPage;
      ++pages;
    }
    // Guards against loops that compare nothing: with empty expected content all the page checks
    // above would pass unnoticed.
    EXPECT_GT(pages, 30u);
    EXPECT_TRUE(image.ReadPage(0, 2, 0, 0, page)) << "the catalog table space holds SYSTABLES";
    EXPECT_FALSE(image.ReadPage(0, 3, 0, 0, page)) << "and no other table";
    EXPECT_FALSE(image.ReadPage(9, 0, page)) << "no such table space";
    EXPECT_FALSE(image.ReadPage(2, 99, 0, 0, page)) << "no such table";
  }
}

TEST_F(SampleBackups, PageZeroOfATableIsReadFromTheImageOnce) {
  const std::vector<std::string> files = Files(testkit::kSampleOfflineBackup, 2);
  DB2BackupImage image = DiskImage(files, testkit::LocalSeconds(testkit::kSampleOfflineBackup));
  DB2Page first, again, other;
  ASSERT_TRUE(image.ReadPage(2, 5, 0, 0, first));
  // Page 1 is read once while the files are in place, so its failure later can only come from the
  // files being gone.
  ASSERT_TRUE(image.ReadPage(2, 5, 0, 1, other));
  // With the files renamed, a page that is still returned must come from memory.
  for (const std::string& f : files) fs::rename(f, f + ".away");
  ASSERT_TRUE(image.ReadPage(2, 5, 0, 0, again)) << "from the cache";
  EXPECT_EQ(PageBytes(again), PageBytes(first));
  EXPECT_FALSE(image.ReadPage(2, 5, 0, 1, other)) << "other pages come from the image every time";
  // A file that cannot be read is reported by a false result and a keyed error text, not by an
  // exception.
  EXPECT_NE(image.GetError().find("QEV0693E"), std::string::npos) << image.GetError();
  // The cache is kept per table: page 0 of table 6 was not read before, so the cached page 0 of
  // table 5 must not be handed out for it.
  EXPECT_FALSE(image.ReadPage(2, 6, 0, 0, other)) << "page 0 of another table";
  for (const std::string& f : files) fs::rename(f + ".away", f);
}

TEST_F(SampleBackups, LookUpsDuringAWalkLeaveItWhereItIs) {
  const std::vector<std::string> files = Files(testkit::kSampleOfflineBackup, 2);
  const long start = testkit::LocalSeconds(testkit::kSampleOfflineBackup);
  // The reference walk uses an image object of its own, so it shares no position or cached data
  // with the walk under test.
  DB2BackupImage undisturbed = DiskImage(files, start);
  const Walked expected = Walk(undisturbed);
  ASSERT_EQ(expected.rc, 22);

  DB2BackupImage image = DiskImage(files, start);
  ASSERT_EQ(image.Open(true), 0);
  DB2BackupObject cursor(&image);
  std::vector<std::string> walked;
  DB2Page page;
  int rc;
  // 21 means that the cursor holds another object. Any other code leaves the loop, so the check
  // for 22 afterwards tells the regular end from an error.
  while ((rc = image.GetNextObject(cursor, false)) == 21) {
    walked.push_back(Describe(cursor));
    // The first call loads the initial data, the first page read indexes
    // the image: both through streams of their own.
    if (cursor.GetType() == 0) {
      EXPECT_EQ(image.GetPageSize(cursor), 4096u);
    }
    // The file offset of a type 12 object is a pool page number, so this look-up asks for a page
    // of the very object the cursor stands on.
    if (cursor.GetType() == 12) {
      EXPECT_TRUE(image.ReadPage(3, cursor.GetFileOffset(), page));
    }
    EXPECT_TRUE(image.ReadPage(2, 5, 0, 1, page));
    EXPECT_TRUE(image.ContainsTablespace(2));
  }
  EXPECT_EQ(rc, 22);
  EXPECT_EQ(walked, expected.objects);
  image.Close();

  // A walker reading the initial data itself finds the lists filled once.
  ASSERT_EQ(image.Open(true), 0);
  DB2BackupObject own(&image);
  EXPECT_TRUE(image.ReadInitialData(own));
  EXPECT_EQ(own.GetType(), 31) << "the cursor stays on the end of the initial data";
  // The look-ups during the walk had already filled both lists; a second reading that appended
  // would leave 6 entries instead of 3.
  EXPECT_EQ(image.GetTablespaceList().size(), 3u);
  EXPECT_EQ(image.GetTablespaceBlocks().size(), 3u);
  image.Close();
}

// Small images of crafted objects.
class CraftedImages : public ::testing::Test {
 protected:
  // m_files holds the files of the latest call only; a test that removes files relies on that.
  DB2BackupImage Image(testkit::BackupImageWriter& writer) {
    m_files = writer.WriteDisk({m_dir.path()});
    return DiskImage(m_files);
  }
  qevtest::TempDir m_dir;
  std::vector<std::string> m_files;
};

TEST_F(CraftedImages, InitialDataListsAndBlocks) {
  SmallDatabase db(m_dir.path(), 10, 20);
  struct Case {
    const char* name;
    bool v7;
    std::function<void(testkit::BackupImageWriter&)> write;
    bool loads;
    // The counts hold after a failed load too: the case without an end does not load, yet the 2
    // entries read up to then stay in the list.
    size_t entries, blocks;
  };
  // The extra bytes follow two whole entries. With 47 of them the remainder is too short for a
  // third entry and must be dropped without failing the load.
  auto list = [&](bool v7, size_t extra) {
    testkit::BackupObjectSpec o;
    o.type = 9;
    o.data = testkit::BackupImageWriter::TablespaceList(v7, {db.spaces[0].entry, db.spaces[1].entry});
    o.data.resize(o.data.size() + extra, 0x77);
    return o;
  };
  auto object = [](uint8_t type, Bytes data = {}) {
    testkit::BackupObjectSpec o;
    o.type = type;
    o.data = std::move(data);
    return o;
  };
  const Case cases[] = {
      {"version 8", false, [&](testkit::BackupImageWriter& w) { w.AddInitialData(db.spaces); }, true, 2, 2},
      {"version 7", true, [&](testkit::BackupImageWriter& w) { w.AddInitialData(db.spaces); }, true, 2, 2},
      {"a list with a partial entry", false,
       [&](testkit::BackupImageWriter& w) {
         // Type 19 starts the initial data and type 31 ends it; between them, type 9 carries the
         // table-space list and type 11 the definition blocks.
         w.Add(object(19));
         w.Add(list(false, 47));
         w.Add(object(31));
       },
       true, 2, 0},
      {"two blocks and a rest in one object", false,
       [&](testkit::BackupImageWriter& w) {
         Bytes blocks = db.spaces[0].definitionBlock;
         testkit::Append(blocks, db.spaces[1].definitionBlock);
         // Zero padding up to 150000 bytes still fits the buffer of 160 * 1024 = 163840 bytes. The
         // rest must not be taken for a third block.
         blocks.resize(150000, 0);
         w.Add(object(19));
         w.Add(object(11, blocks));
         w.Add(object(31));
       },
       true, 0, 2},
      {"passed-over objects and a data object ending the initial data", false,
       [&](testkit::BackupImageWriter& w) {
         w.Add(object(19));
         // Types 7 and 27 are skipped without ending the initial data, so the list between them
         // still counts.
         w.Add(object(7, Bytes(10, 7)));
         w.Add(list(false, 0));
         w.Add(object(27));
         w.Add(object(12, Bytes(4096, 1)));
         // The type 12 object before it has ended the initial data, so this list must stay unread:
         // 2 entries are expected, not 4.
         w.Add(list(false, 0));
       },
       true, 2, 0},
      {"version 7 initial data ended by the end of their buffer", true,
       [&](testkit::BackupImageWriter& w) {
         w.Add(object(19));
         w.Add(list(true, 0));
         // The next list starts in a new buffer. In a version 7 image the initial data stops at
         // the buffer's end without a type 31 object, which again gives 2 entries and not 4.
         w.EndBuffer();
         w.Add(list(true, 0));
       },
       true, 2, 0},
      {"a first object that is not the start", false,
       [&](testkit::BackupImageWriter& w) {
         w.Add(list(false, 0));
         w.Add(object(31));
       },
       false, 0, 0},
      {"initial data without an end", false,
       [&](testkit::BackupImageWriter& w) {
         w.Add(object(19));
         w.Add(list(false, 0));
       },
       false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::BackupImageWriter writer(Header(c.v7), 160 * 1024);
    c.write(writer);
    DB2BackupImage image = Image(writer);
    EXPECT_EQ(image.LoadInitialData(), c.loads);
    EXPECT_EQ(image.GetTablespaceList().size(), c.entries);
    EXPECT_EQ(image.GetTablespaceBlocks().size(), c.blocks);
    // The second call must repeat the first result, a failure included, and append nothing.
    EXPECT_EQ(image.LoadInitialData(), c.loads) << "again";
    EXPECT_EQ(image.GetTablespaceList().size(), c.entries) << "no entry twice";
    // Blocks keep the order in which they were written, SMS first and DMS second. Look-ups by id
    // and by name return the same pointers as the list, not copies.
    if (c.blocks == 2) {
      EXPECT_EQ(image.GetTablespaceInfo(kDmsTid), image.GetTablespaceBlocks()[1]);
      EXPECT_EQ(image.GetTablespaceInfo("SMSSPACE"), image.GetTablespaceBlocks()[0]);
    }
    // After a failed load the look-ups answer with null or false and do not throw.
    if (!c.loads) {
      DB2Page page;
      EXPECT_EQ(image.GetTablespaceInfo(kSmsTid), nullptr);
      EXPECT_FALSE(image.ReadPage(kSmsTid, kSmsFid, 0, 0, page));
    }
  }
}

TEST_F(CraftedImages, PagesOfObjects) {
  SmallDatabase db(m_dir.path(), 600, 300);
  testkit::BackupImageWriter writer(Header(), kBuffer);
  writer.AddInitialData(db.spaces);
  // The SMS data object in objects of two pages, the pool pages in objects
  // of three.
  writer.AddTablespaceData(db.spaces[0], 2);
  writer.AddTablespaceData(db.spaces[1], 3);
  // A LOB object counts in kilobytes; a page far above 16 bits; an object
  // of another table in the same table space.
  testkit::BackupObjectSpec lob;
  lob.type = 16;
  lob.tid = kSmsTid;
  lob.fid = kSmsFid;
  // Three units of 1024 bytes from offset 4 cover units 4, 5 and 6, filled with 0xA0, 0xA1 and
  // 0xA2. Unit 5 therefore reads as 0xA1, while 3 and 7 lie just outside.
  lob.fileOffset = 4;
  for (int k = 0; k < 3; ++k) testkit::Append(lob.data, Bytes(1024, static_cast<uint8_t>(0xA0 + k)));
  writer.Add(lob);
  testkit::BackupObjectSpec high;
  high.type = 12;
  high.tid = kDmsTid;
  high.fid = 77;
  high.fileOffset = 70000;
  high.data = db.pool.at(1).bytes;
  // The page is stored enciphered, whereas the expectation further down is built from the plain
  // pool bytes.
  testkit::PageWriter::Encipher(high.data);
  writer.Add(high);
  testkit::BackupObjectSpec other = lob;
  other.type = 0;
  other.fid = 9;
  // Offset 0 in the same table space and with the same type as the first SMS data object leaves
  // the table id as the only difference between the two.
  other.fileOffset = 0;
  other.data = Bytes(4096, 0x99);
  writer.Add(other);
  writer.AddTail();
  DB2BackupImage image = Image(writer);

  DB2Page page;
  const std::vector<Bytes>& data = db.sms.objects.data;
  // Four pages fill two objects of two pages, so the loop crosses an object boundary and also
  // reads the second page inside an object: page 3 lies in object 3 / 2 = 1.
  ASSERT_GE(data.size(), 4u);
  for (uint32_t p = 0; p < data.size(); ++p) {
    ASSERT_TRUE(image.ReadPage(kSmsTid, kSmsFid, 0, p, page)) << p;
    EXPECT_EQ(PageBytes(page), AsRead(data[p])) << "page " << p << " lies in object " << p / 2;
  }
  ASSERT_TRUE(image.ReadPage(kSmsTid, kSmsFid, 16, 5, page));
  EXPECT_EQ(PageBytes(page), Bytes(1024, 0xA1));
  EXPECT_FALSE(image.ReadPage(kSmsTid, kSmsFid, 16, 3, page)) << "below the object's file offset";
  EXPECT_FALSE(image.ReadPage(kSmsTid, kSmsFid, 16, 7, page)) << "beyond its data";
  ASSERT_TRUE(image.ReadPage(kSmsTid, 9, 0, 0, page)) << "the table id tells two tables apart";
  EXPECT_EQ(PageBytes(page), Bytes(4096, 0x99));
  EXPECT_FALSE(image.ReadPage(kSmsTid, 10, 0, 0, page));
  ASSERT_TRUE(image.ReadPage(kDmsTid, 70000, page)) << "32-bit page numbers";
  EXPECT_EQ(PageBytes(page), AsRead(db.pool.at(1).bytes));
  // Cut to 16 bits, 70000 would become 4464; a page found under that number would mean the upper
  // bits were lost.
  EXPECT_FALSE(image.ReadPage(kDmsTid, 70000 - 65536, page));
  for (const auto& [poolPage, written] : db.pool) {
    ASSERT_TRUE(image.ReadPage(kDmsTid, 123, 12, poolPage, page)) << "DMS pages carry no table id";
    EXPECT_EQ(PageBytes(page), AsRead(written.bytes, written.headered));
  }

  // Page sizes by object type.
  ASSERT_EQ(image.Open(true), 0);
  DB2BackupObject cursor(&image);
  EXPECT_EQ(image.GetPageSize(cursor), 0u) << "no object yet";
  std::map<int, uint32_t> sizes;
  while (image.GetNextObject(cursor, false) == 21)
    if (!cursor.IsBackupTail()) sizes[cursor.GetType()] = image.GetPageSize(cursor);
  image.Close();
  // Indexing the map gives 0 for a type the walk did not meet, so a missing object fails these
  // checks as well.
  EXPECT_EQ(sizes[0], 4096u);
  EXPECT_EQ(sizes[12], 4096u);
  EXPECT_EQ(sizes[16], 1024u);
  EXPECT_EQ(sizes[9], 1u);
}

TEST_F(CraftedImages, ADefinitionBlockWithoutAPageSize) {
  SmallDatabase db(m_dir.path(), 10, 0, false);
  // The block must be changed before AddInitialData writes it into the image.
  db.spaces[0].definitionBlock[1080] = 0;
  db.spaces[0].definitionBlock[1081] = 0;
  testkit::BackupImageWriter writer(Header(), kBuffer);
  writer.AddInitialData(db.spaces);
  writer.AddTablespaceData(db.spaces[0]);
  DB2BackupImage image = Image(writer);
  DB2Page page;
  // Finding a page in a type 0 object takes the page size from the definition block. Without one
  // the call throws, whereas the type 16 look-up below works in fixed units of 1024 bytes and
  // simply finds nothing.
  EXPECT_EQ(KeyOf([&] { image.ReadPage(kSmsTid, kSmsFid, 0, 1, page); }), "QEV0697E");
  EXPECT_FALSE(image.ReadPage(kSmsTid, kSmsFid, 16, 1, page)) << "kilobyte units need no page size";
}

TEST_F(CraftedImages, TableNamesOfVersion7Images) {
  for (bool v7 : {true, false}) {
    SCOPED_TRACE(v7 ? "version 7" : "version 8");
    SmallDatabase db(m_dir.path(), 10, 10, true, "ADMIN.ORDERS");
    DB2BackupImage image = Image(*WholeImage(db, Header(v7), kBuffer));
    // The starting values serve as markers: a look-up that fails, as on the version 8 image, must
    // leave its output arguments untouched.
    icu::UnicodeString name("unchanged");
    unsigned short tid = 1, fid = 1;
    EXPECT_EQ(image.GetTableNameByIds(name, kSmsTid, kSmsFid), v7);
    EXPECT_EQ(name, icu::UnicodeString(v7 ? "ADMIN.ORDERS" : "unchanged"));
    EXPECT_EQ(image.GetTableIdsByName("ADMIN", "ORDERS", tid, fid), v7);
    EXPECT_EQ(tid, v7 ? kSmsTid : 1);
    EXPECT_EQ(fid, v7 ? kSmsFid : 1);
    EXPECT_FALSE(image.GetTableIdsByName("admin", "orders", tid, fid)) << "names match exactly";
    EXPECT_FALSE(image.GetTableIdsByName("ADMI", "ORDERS", tid, fid));
    EXPECT_FALSE(image.GetTableIdsByName("ADMIN", "ORDER", tid, fid));
    // The successful version 7 look-up has overwritten the markers, so they are set again before
    // the next check.
    tid = fid = 1;
    EXPECT_EQ(image.GetTableIdsByName("ADMIN   ", "ORDERS ", tid, fid), v7) << "trailing blanks do not count";
    EXPECT_EQ(fid, v7 ? kSmsFid : 1);
    name = "unchanged";
    EXPECT_FALSE(image.GetTableNameByIds(name, kDmsTid, kDmsFid)) << "a DMS table space";
    EXPECT_EQ(name, icu::UnicodeString("unchanged"));
    EXPECT_FALSE(image.GetTableNameByIds(name, kSmsTid, 99));
    if (v7) {
      // From the cache: the image is not read again.
      for (const std::string& f : m_files) fs::remove(f);
      // The name was reset to "unchanged" above and the failed look-ups left it so; the right name
      // here must have been filled in by this call.
      EXPECT_TRUE(image.GetTableNameByIds(name, kSmsTid, kSmsFid));
      EXPECT_EQ(name, icu::UnicodeString("ADMIN.ORDERS"));
    }
  }
}

}  // namespace
