// Data pages: slots and records, storing, replacing, deleting and compacting,
// the free space control record and the control-record finders.
#include "db2access/DB2TablePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DataPageWriter.h"
#include "PageTestUtil.h"
#include "RowWriter.h"

using namespace testkit;
using pagetest::BytesOf;
using pagetest::Chars;

namespace {

constexpr uint32_t kPage = 4096;

// A record of the given length whose body bytes are all `fill`.
Bytes Record(int length, uint8_t fill) { return DataPageWriter::ControlRecord(Bytes(length - 4, fill), 0); }

// Slot lengths (0: empty slot); records are filled with slot number + 1.
Bytes BuildPage(const std::vector<int>& lengths, const std::vector<int>& deleted, uint32_t objectPage = 3) {
  // Records are laid down from the end of the page towards the front, in slot order. Deleting only
  // after all are in place leaves a real gap between records, which the compaction cases rely on.
  DataPageWriter w(kPage);
  w.Header().objectPage = objectPage;
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] == 0)
      w.AddEmptySlot();
    else
      w.AddRecord(Record(lengths[i], static_cast<uint8_t>(i + 1)));
  }
  for (int d : deleted) w.DeleteRecord(static_cast<uint16_t>(d));
  return w.BuildOnDisk();
}

// Slot entries are signed 16-bit values starting at byte 68, and they are offsets from that same
// byte, with -1 for an empty slot. A first record of 1000 bytes starts at 4096 - 1000 = 3096, so
// its entry reads 3096 - 68 = 3028.
std::vector<int> Entries(DB2TablePage& page) {
  std::vector<int> e;
  for (unsigned i = 0; i < page.GetSlotCount(); ++i) {
    int16_t v;
    std::memcpy(&v, page.GetPage() + 68 + 2 * i, 2);
    e.push_back(v);
  }
  return e;
}

struct SlotCase {
  const char* name;
  std::vector<int> lengths;
  std::vector<int> deleted;
  // Works on readable bytes: the test deciphers the page before the call and enciphers it again
  // afterwards.
  std::function<void(Bytes&)> tamper;  // applied to the on-disk page
  char op;                             // 'S' store, 'D' delete
  int slot;
  int length;  // of the stored record
  bool result;
  std::vector<int> entries;
  int freeBytes, top, largest;
};

TEST(DB2TablePage, SlotStoreReplaceDeleteAndCompaction) {
  // The count of free bytes is the 16-bit value at byte 50 of the page. Overstating it shows that
  // a store also checks the room really there.
  auto setFree = [](uint16_t v) { return [v](Bytes& b) { PutU16(b, 50, v); }; };
  // Free bytes are the 4028 behind the header, less the records and two bytes per slot: lengths
  // 1000 and 500 in three slots leave 2522, and storing 300 leaves 2222. The top of free space is
  // one below the lowest record offset, here 2228 - 1 = 2227. Deleting returns the record's bytes
  // but keeps its slot, and the largest record length is not lowered.
  const std::vector<SlotCase> cases = {
      {"store into an empty slot", {1000, 0, 500}, {}, nullptr, 'S', 1, 300, true, {3028, 2228, 2528}, 2222, 2227, 1000},
      {"too few free bytes", {2000, 0, 2000}, {}, nullptr, 'S', 1, 30, false, {2028, -1, 28}, 22, 27, 2000},
      {"shorter replacement keeps its offset", {1000, 500}, {}, nullptr, 'S', 1, 400, true, {3028, 2528}, 2624, 2527, 1000},
      {"longer replacement below the records", {1000, 500}, {}, nullptr, 'S', 1, 600, true, {3028, 1928}, 2424, 1927, 1000},
      {"longer replacement after compaction", {1000, 1500, 1500}, {}, nullptr, 'S', 2, 1510, true, {3028, 1528, 18}, 12, 17, 1510},
      {"compaction moves records in descending offset order", {1000, 500, 1000, 1400}, {1}, nullptr, 'S', 1, 600, true,
       {3028, 28, 2028, 628}, 20, 27, 1400},
      {"longer replacement that cannot fit", {1000, 1500, 1500}, {}, nullptr, 'S', 2, 1523, false, {3028, 1528, 28}, 22, 27, 1500},
      {"free bytes overstating the room", {2000, 0, 2000}, {}, setFree(500), 'S', 1, 100, false, {2028, -1, 28}, 500, 27, 2000},
      {"record shorter than its header", {1000, 0}, {}, nullptr, 'S', 1, 3, false, {3028, -1}, 3024, 3027, 1000},
      {"delete a record", {1000, 500}, {}, nullptr, 'D', 0, 0, true, {-1, 2528}, 3524, 2527, 1000},
      {"delete an empty slot", {1000, 0}, {}, nullptr, 'D', 1, 0, false, {3028, -1}, 3024, 3027, 1000},
      {"delete beyond the slot count", {1000}, {}, nullptr, 'D', 4, 0, false, {3028}, 3026, 3027, 1000},
      {"slot entry 0 reads as empty", {1000, 500}, {}, [](Bytes& b) { PutU16(b, 70, 0); }, 'D', 1, 0, false, {3028, 0}, 2524, 2527, 1000},
      {"slot outside the page is never changed", {1000, 500}, {}, [](Bytes& b) { PutU16(b, 70, 4020); }, 'S', 1, 40, false,
       {3028, 4020}, 2524, 2527, 1000},
      {"record running past the page is never deleted", {1000, 500}, {}, [](Bytes& b) { PutU16(b, 68 + 3028 + 2, 1001); }, 'D',
       0, 0, false, {3028, 2528}, 2524, 2527, 1000},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes disk = BuildPage(c.lengths, c.deleted);
    if (c.tamper) {
      // The damage has to be done on deciphered bytes and the page enciphered again, because Open
      // expects it as it lies on disk. Changing it directly would garble more than the field
      // meant.
      PageWriter::Decipher(disk);
      c.tamper(disk);
      PageWriter::Encipher(disk);
    }
    DB2TablePage page;
    ASSERT_TRUE(page.Open(Chars(disk), kPage, true));
    const Bytes before = BytesOf(page.GetPage(), kPage);
    // What each slot should hold afterwards.
    std::vector<Bytes> model;
    // The model holds copies, not pointers, as a compaction moves the records within the page. An
    // empty vector stands for a slot that yields no record.
    for (unsigned i = 0; i < page.GetSlotCount(); ++i) {
      char* r = page.GetSlotImage(static_cast<unsigned short>(i));
      model.push_back(r ? BytesOf(r, page.GetSlotSize(static_cast<unsigned short>(i))) : Bytes());
    }
    bool result;
    if (c.op == 'S') {
      // A record cannot be built shorter than its four-byte header, so for the case of length 3 a
      // four-byte buffer is made while the call is still given 3.
      Bytes rec = Record(c.length < 4 ? 4 : c.length, 0xEE);
      result = page.SetSlotImage(static_cast<unsigned short>(c.slot), Chars(rec), static_cast<uint32_t>(c.length));
      // The model changes only when the page says it did, so a refused call must also leave every
      // slot reading as before.
      if (result) model[static_cast<size_t>(c.slot)] = rec;
    } else {
      result = page.DeleteSlot(static_cast<unsigned short>(c.slot));
      if (result) model[static_cast<size_t>(c.slot)].clear();
    }
    EXPECT_EQ(result, c.result);
    if (!result) {
      EXPECT_EQ(BytesOf(page.GetPage(), kPage), before) << "a refused change leaves the page as it was";
    }
    EXPECT_EQ(Entries(page), c.entries);
    SQLD_DPG_DATA* dh = page.GetDataPageHeader();
    EXPECT_EQ(dh->freeBytes, c.freeBytes);
    EXPECT_EQ(dh->topOfFreeSpace, c.top);
    EXPECT_EQ(dh->largestRecord, c.largest);
    // Goes over all slots, not just the changed one: records moved by a compaction must come out
    // with the same bytes and length at their new place.
    for (unsigned i = 0; i < model.size(); ++i) {
      char* r = page.GetSlotImage(static_cast<unsigned short>(i));
      EXPECT_EQ(r ? BytesOf(r, page.GetSlotSize(static_cast<unsigned short>(i))) : Bytes(), model[i]) << "slot " << i;
    }
  }
}

TEST(DB2TablePage, MisuseOfTheSlotOperationsIsAnInternalError) {
  // Two slots, so index 2 is the first one that does not exist. Missing slots and null pointers
  // throw here, while a store that merely lacks room returns false.
  Bytes disk = BuildPage({100, 0}, {});
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(disk), kPage, true));
  Bytes rec = Record(10, 1);
  EXPECT_THROW_KEY(page.SetSlotImage(2, Chars(rec), 10), "QEV0181E");  // room, but no such slot
  EXPECT_THROW_KEY(page.SetSlotImage(1, nullptr, 10), "QEV0181E");
  EXPECT_THROW_KEY(page.GetSlotImage(0, nullptr), "QEV0181E");
  char buf[100];
  // The copying form returns the record's length, 100, which is exactly what the buffer holds, and
  // 0 for the empty slot.
  EXPECT_EQ(page.GetSlotImage(0, buf), 100);
  EXPECT_EQ(page.GetSlotImage(1, buf), 0);
}

TEST(DB2TablePage, StoringARecordOfTheSamePageTakesACopyFirst) {
  // Slot 2's record copied into slot 1; the compaction this needs moves slot
  // 3's record over the place slot 2's record is copied from.
  Bytes disk = BuildPage({1000, 500, 600, 1400}, {1});
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(disk), kPage, true));
  // Copied out beforehand, since the pointer GetSlotImage returns lies inside the page and the
  // bytes behind it are about to change.
  const Bytes second = BytesOf(page.GetSlotImage(2), 600);
  // Before the call the records sit at 3028, 1928 and 528, leaving too little room below 528 for
  // 600 bytes. Compaction puts slot 3 at 1028 to 2427, across the source at 1928. Without a copy
  // made first, slot 1 would receive bytes of slot 3.
  ASSERT_TRUE(page.SetSlotImage(1, page.GetSlotImage(2), 600));
  EXPECT_EQ(Entries(page), (std::vector<int>{3028, 428, 2428, 1028}));
  EXPECT_EQ(BytesOf(page.GetSlotImage(1), page.GetSlotSize(1)), second);
  EXPECT_EQ(BytesOf(page.GetSlotImage(2), page.GetSlotSize(2)), second);
}

// Object page 0 of a table: header control, free space control, table
// directory and table description records, then rows.
DataPageWriter FirstPage(const RowWriter& rows) {
  DataPageWriter w(kPage);
  w.Header().objectPage = 0;
  w.Header().objectType = 0x25;
  // The order of these calls decides the slots: header control in 0, free space in 1, directory in
  // 2 and description in 3. The finders look for them there, and the free space tracking below
  // names slot 1.
  w.AddRecord(DataPageWriter::DataObjectHeaderRecord(12));
  // All 500 entries start with the same odd value, so a test can see at once which entry was
  // written and that its neighbours were not.
  w.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(500, 0x7777)));
  w.AddRecord(DataPageWriter::ControlRecord(Bytes(68, 0x22)));
  w.AddRecord(rows.DescriptionRecord());
  w.TrackFreeSpaceIn(1);
  return w;
}

TEST(DB2TablePage, ControlRecordFindersOnTheFirstPages) {
  RowWriter rows({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20, true)});
  Bytes first = FirstPage(rows).BuildOnDisk();
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(first), kPage, true));
  // The header's byte 0x25 is read as two parts, type 5 and class 0x20.
  EXPECT_EQ(page.GetObjectType(), 5);
  EXPECT_EQ(page.GetObjectClass(), 0x20);
  ASSERT_NE(page.GetDataObjectHeaderControl(0), nullptr);
  EXPECT_EQ(page.GetDataObjectHeaderControl(0)->pageCount, 12u);
  // The finders return pointers into the page itself, so they must equal the address of the slot's
  // record and are good only while the record stays where it is.
  EXPECT_EQ(reinterpret_cast<char*>(page.GetFreeSpaceControlRecord()), page.GetSlotImage(1));
  EXPECT_EQ(reinterpret_cast<char*>(page.GetTableDirectoryRecord()), page.GetSlotImage(2));
  SQLD_TDESCREC* tdesc = page.GetTableDescriptionRecord(0, 3);
  ASSERT_NE(tdesc, nullptr);
  EXPECT_EQ(tdesc->numColumns, 2);
  EXPECT_EQ(page.GetTableDescriptionRecord(7, 9), tdesc) << "the first record found is kept";

  // A free space record is found only on object pages that are multiples of 500, in slot 0 except
  // on page 0. Pages 250 and 5 hold the same bytes in slot 0 and still give null, and the
  // description record in slot 1 is not found on any of these pages.
  struct Case {
    uint32_t objectPage;
    bool fscr;
    int fscrSlot;
  } cases[] = {{500, true, 0}, {1500, true, 0}, {250, false, 0}, {5, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objectPage);
    DataPageWriter w(kPage);
    w.Header().objectPage = c.objectPage;
    w.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(500, 0)));
    w.AddRecord(rows.DescriptionRecord());
    Bytes b = w.BuildOnDisk();
    DB2TablePage other;
    ASSERT_TRUE(other.Open(Chars(b), kPage, true));
    EXPECT_EQ(reinterpret_cast<char*>(other.GetFreeSpaceControlRecord()), c.fscr ? other.GetSlotImage(0) : nullptr);
    EXPECT_EQ(other.GetTableDescriptionRecord(0, 1), nullptr);
    EXPECT_EQ(other.GetTableDirectoryRecord(), nullptr);
  }
}

TEST(DB2TablePage, ControlRecordsTooShortForTheirFieldsAreNotFound) {
  DataPageWriter w(kPage);
  w.Header().objectPage = 0;
  w.AddRecord(DataPageWriter::ControlRecord(Bytes(2, 0)));  // header control without its page count
  // The two empty slots keep the description record in slot 3, where it is looked for. They also
  // leave slot 1 without a free space record, so that finder has to cope with an empty slot.
  w.AddEmptySlot();
  w.AddEmptySlot();
  Bytes tdesc = RowWriter({Column::Of(FieldType::kInteger)}).DescriptionRecord();
  PutU16(tdesc, 6, 40);  // counts 40 columns, holds one
  w.AddRecord(tdesc);
  Bytes b = w.BuildOnDisk();
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(b), kPage, true));
  EXPECT_EQ(page.GetDataObjectHeaderControl(0), nullptr);
  EXPECT_EQ(page.GetFreeSpaceControlRecord(), nullptr);
  EXPECT_EQ(page.GetTableDescriptionRecord(0, 3), nullptr);
}

// The entries follow the record's four-byte header, two bytes each. The index is the data page's
// number less the number of the page that holds the record.
uint16_t FscrEntry(DB2TablePage& fscrPage, unsigned index) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<char*>(fscrPage.GetFreeSpaceControlRecord()) + 4 + 2 * index, 2);
  return v;
}

// One record covers 500 pages starting with its own. Page 503 is entry 503 - 500 = 3 in the record
// of page 500, and 1499 is the last entry, 499, of page 1000. Page 600 lies beyond the group of
// page 0, and page 499 before that of page 500.
TEST(DB2TablePage, PageToPageChangesKeepTheFreeSpaceRecordCurrent) {
  struct Case {
    const char* name;
    uint32_t dataPage, fscrPage;
    char op;
    unsigned short slot;
    const char* error;  // null: success
    unsigned entry;
  } cases[] = {
      {"store, group of page 0", 3, 0, 'S', 1, nullptr, 3},
      {"delete, group of page 0", 3, 0, 'D', 0, nullptr, 3},
      {"store, group of page 500", 503, 500, 'S', 1, nullptr, 3},
      {"delete, group of page 1000", 1499, 1000, 'D', 0, nullptr, 499},
      {"delete of an empty slot is true", 3, 0, 'E', 1, nullptr, 3},
      {"page outside the record's group", 600, 0, 'S', 1, "QEV0181E", 0},
      {"page before the record's page", 499, 500, 'D', 0, "QEV0181E", 0},
      {"no free space record on the page given", 3, 250, 'S', 1, "QEV0181E", 0},
  };
  RowWriter rows({Column::Of(FieldType::kInteger)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataPageWriter fw(kPage);
    fw.Header().objectPage = c.fscrPage;
    if (c.fscrPage % 500 == 0) {
      // On object page 0 the header control record takes slot 0 and pushes the free space record
      // into slot 1, so it must be added first here.
      if (c.fscrPage == 0) fw.AddRecord(DataPageWriter::DataObjectHeaderRecord(10));
      fw.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(500, 0x7777)));
    } else {
      fw.AddRecord(Record(20, 1));
    }
    Bytes fb = fw.BuildOnDisk();
    DB2TablePage fscr;
    ASSERT_TRUE(fscr.Open(Chars(fb), kPage, true));
    Bytes db = BuildPage({600, 0}, {}, c.dataPage);
    DB2TablePage data;
    ASSERT_TRUE(data.Open(Chars(db), kPage, true));
    // Both pages are saved because a change that is refused must touch neither: data page and free
    // space record may not drift apart.
    const Bytes dataBefore = BytesOf(data.GetPage(), kPage);
    const Bytes fscrBefore = BytesOf(fscr.GetPage(), kPage);
    Bytes rec = Record(100, 9);
    auto run = [&]() {
      // No length is passed in this form; it comes from the record's own header. The two-page
      // delete also differs from the simple one in returning true for a slot that is already
      // empty.
      if (c.op == 'S') return data.SetSlotImage(fscr, c.slot, reinterpret_cast<const SQLD_REC_HDR*>(rec.data()));
      return data.DeleteSlot(fscr, c.slot);
    };
    if (c.error) {
      EXPECT_THROW_KEY(run(), c.error);
      EXPECT_EQ(BytesOf(data.GetPage(), kPage), dataBefore);
      EXPECT_EQ(BytesOf(fscr.GetPage(), kPage), fscrBefore);
      continue;
    }
    EXPECT_TRUE(run());
    // Deleting from an empty slot changes nothing, so the entry keeps its starting value.
    // Otherwise it must equal the new free byte count: storing 100 bytes next to the 600 leaves
    // 4028 - 700 - 4 = 3324.
    uint16_t expected = c.op == 'E' ? 0x7777 : data.GetDataPageHeader()->freeBytes;
    EXPECT_EQ(FscrEntry(fscr, c.entry), expected);
    EXPECT_EQ(FscrEntry(fscr, c.entry == 0 ? 1 : c.entry - 1), 0x7777) << "only this page's entry changes";
  }
  Bytes db = BuildPage({600}, {}, 3);
  DB2TablePage data, fscr;
  data.Open(Chars(db), kPage, true);
  Bytes fb = FirstPage(rows).BuildOnDisk();
  fscr.Open(Chars(fb), kPage, true);
  EXPECT_THROW_KEY(data.SetSlotImage(fscr, 0, nullptr), "QEV0181E");
}

TEST(DB2TablePage, FirstPageKeepsItsControlRecordsWhenCompactionMovesThem) {
  // Page 0 filled with rows so that a longer header control record in slot 0
  // fits only after every other record moved up into its old place.
  RowWriter rows({Column::Of(FieldType::kChar, 209)});
  DataPageWriter w = FirstPage(rows);
  // The thirteen rows use up the page, so the longer header record cannot simply be placed below
  // the others and the store is forced to compact.
  for (int i = 0; i < 13; ++i) w.AddRecord(rows.Normal({Value::Data(RowWriter::Char("row", 209))}));
  Bytes disk = w.BuildOnDisk();
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(disk), kPage, true));
  ASSERT_NE(page.GetDataObjectHeaderControl(0), nullptr);
  ASSERT_NE(page.GetTableDescriptionRecord(0, 3), nullptr);
  const char* fscrBefore = reinterpret_cast<char*>(page.GetFreeSpaceControlRecord());
  ASSERT_NE(fscrBefore, nullptr);
  Bytes header = DataPageWriter::DataObjectHeaderRecord(13, 60);
  // The page is its own free space page here. The compaction moves the free space record before
  // its entry is written, so a pointer to it kept from before would write into the wrong bytes.
  ASSERT_TRUE(page.SetSlotImage(page, 0, reinterpret_cast<const SQLD_REC_HDR*>(header.data())));
  // Asked for again after the store; the earlier pointer still shows the old place and serves only
  // for comparing the addresses.
  const char* fscrAfter = reinterpret_cast<char*>(page.GetFreeSpaceControlRecord());
  EXPECT_EQ(fscrAfter, fscrBefore + 48) << "the record moved up by the old header's length";
  EXPECT_EQ(fscrAfter, page.GetSlotImage(1));
  // Page 0 is the first page of its own group, so its free bytes belong in entry 0. Entries 1 and
  // 499 are checked to show that the record moved whole.
  EXPECT_EQ(FscrEntry(page, 0), page.GetDataPageHeader()->freeBytes);
  EXPECT_EQ(FscrEntry(page, 1), 0x7777);
  EXPECT_EQ(FscrEntry(page, 499), 0x7777);
  EXPECT_EQ(page.GetDataObjectHeaderControl(0)->pageCount, 13u);
  // The description record was already found once before the move, so the kept pointer must have
  // been renewed to match slot 3.
  EXPECT_EQ(reinterpret_cast<char*>(page.GetTableDescriptionRecord(0, 3)), page.GetSlotImage(3));
  EXPECT_EQ(page.GetTableDescriptionRecord(0, 3)->numColumns, 1);
}

TEST(DB2TablePage, OpenNeedsAPageHeader) {
  Bytes disk = BuildPage({100}, {});
  DB2Page plain(Chars(disk), kPage, true);
  DB2TablePage page;
  EXPECT_TRUE(page.Open(plain));
  EXPECT_EQ(page.GetSlotSize(0), 100);
  Bytes junk(kPage, 0);
  // A failed Open also drops the page opened before it: there are no slots any more, and storing
  // or deleting is refused with false, while asking for a page number throws.
  EXPECT_FALSE(page.Open(Chars(junk), kPage, true));
  EXPECT_EQ(page.GetDataPageHeader(), nullptr);
  EXPECT_EQ(page.GetSlotCount(), 0);
  EXPECT_EQ(page.GetSlotImage(0), nullptr);
  EXPECT_FALSE(page.DeleteSlot(0));
  Bytes rec = Record(8, 1);
  EXPECT_FALSE(page.SetSlotImage(0, Chars(rec), 8));
  EXPECT_THROW_KEY(page.GetObjectPageNumber(), "QEV0272E");
  EXPECT_THROW_KEY(page.GetPoolPageNumber(), "QEV0272E");
  // A page too small for a data-page header has none.
  Bytes tiny(60, 0);
  // The value 48 at byte 0 is enough for the page to open, but 60 bytes end before byte 68, where
  // the data-page header would be complete. The page opens, yet has no such header and no slots.
  PutU16(tiny, 0, 48);
  EXPECT_TRUE(page.Open(Chars(tiny), 60, true));
  EXPECT_EQ(page.GetDataPageHeader(), nullptr);
  EXPECT_EQ(page.GetSlotSize(0), 0);
}

}  // namespace

namespace {

TEST(DB2TablePage, AssigningAPlainPageDropsTheKeptRecords) {
  RowWriter rows({Column::Of(FieldType::kInteger)});
  Bytes first = FirstPage(rows).BuildOnDisk();
  DB2TablePage page;
  ASSERT_TRUE(page.Open(Chars(first), kPage, true));
  ASSERT_NE(page.GetTableDescriptionRecord(0, 3), nullptr);
  Bytes other = BuildPage({100}, {}, 0);  // another page 0, in a buffer of another size
  other.resize(8192, 0);
  // The header's size field has to agree with the enlarged buffer; it counts the bytes behind the
  // 48-byte page header.
  PutU16(other, 2, 8192 - 48);
  DB2Page plain(Chars(other), 8192, true);
  // Assigning through the base type is the path on which the records kept by DB2TablePage could
  // outlive the page they point into. The new page is also an object page 0, so the page number
  // alone would not reveal the change; its only slot is 0, so the finder must return null.
  DB2Page& base = page;
  base = plain;
  EXPECT_EQ(page.GetSize(), 8192);
  EXPECT_EQ(page.GetTableDescriptionRecord(0, 3), nullptr);
  EXPECT_EQ(page.GetSlotSize(0), 100);
}

}  // namespace
