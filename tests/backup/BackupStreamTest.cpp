// The object stream of a backup image: sessions read in order from disk
// files and through the vendor library stand-in, the codes and keys of
// sessions that cannot be opened, compressed and damaged headers, the raw
// buffer stream, and the image's identity from a file name, a history entry
// or a description.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BackupTestUtil.h"
#include "ExceptionKey.h"
#include "SampleEnv.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/TimeStamps.h"

namespace fs = std::filesystem;
using namespace backuptest;
using qevtest::KeyOf;

namespace {

// Small backup images are written with the testkit writer, some of them are then altered byte by
// byte, and DB2BackupImage reads them back as objects, raw buffers or pages. The writer doubles as
// the reference: Written lists the objects it put down, and Walk has to deliver the same list.
// Failures surface in two ways, as a return code with a message key in GetError, or as an
// exception whose key KeyOf returns, with an empty string when nothing was thrown. The identity
// tests build images from a file name, a history entry or locations and check the fields taken
// from them.
constexpr uint32_t kBuffer = 17 * 4096;  // room for one definition block

// An image of three sessions: the initial data and the SMS table in
// session 1, nothing but the media header in session 2, the DMS table
// space and the tail in session 3.
std::unique_ptr<testkit::BackupImageWriter> ThreeSessions(const SmallDatabase& db, bool v7 = false) {
  // Objects go into the current session until NextSession starts another. Two NextSession calls in
  // a row leave session 2 with nothing after its header, so the reader has to step over a session
  // without objects.
  auto w = std::make_unique<testkit::BackupImageWriter>(Header(v7), kBuffer);
  w->AddInitialData(db.spaces);
  w->AddTablespaceData(db.spaces[0], 3);
  w->NextSession();
  w->NextSession();
  w->AddTablespaceData(db.spaces[1], 5);
  w->AddTail();
  return w;
}

// The same image is written with the last buffer of a session filled up and with it cut short, and
// both forms must give the same objects. The code 22 marks a walk that reached the end of the last
// session.
TEST(BackupStream, ThreeSessionsWalkedObjectByObject) {
  for (bool padLast : {true, false}) {
    SCOPED_TRACE(padLast ? "whole buffers" : "short last buffers");
    qevtest::TempDir dir;
    SmallDatabase db(dir.path(), 500, 300);
    auto writer = ThreeSessions(db);
    std::vector<std::string> files = writer->WriteDisk({dir.path()}, 3, padLast);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::file_size(files[1]), 4096u) << "session 2 holds only its header";

    DB2BackupImage image = DiskImage(files);
    const Walked walked = Walk(image);
    EXPECT_EQ(walked.rc, 22) << image.GetError();
    EXPECT_EQ(walked.objects, Written(*writer));
    EXPECT_GE(walked.objects.size(), 12u);
    // After the walk the image is closed, yet it still tells which session was read last.
    EXPECT_EQ(image.GetCurrentSession(), 3u);
    EXPECT_FALSE(image.IsOpen());
  }
}

TEST(BackupStream, SessionsThatCannotBeOpened) {
  qevtest::TempDir dir;
  SmallDatabase db(dir.path(), 10, 0, false);
  const std::vector<std::string> files = WholeImage(db, Header(), kBuffer)->WriteDisk({dir.path()}, 2);
  // The intact bytes of session 1 are kept, so that each case starts from a good file and damages
  // that alone.
  const std::string good = qevtest::ReadFile(files[0]);

  struct Case {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    unsigned long session;
    int rc;
    const char* key;  // in the image's error text
  };
  // A missing file gives code 6 and the other failures share code 11, so the key in the error text
  // is what tells those apart.
  const Case cases[] = {
      {"a missing session file", [](const std::string& p) { fs::remove(p); }, 1, 6, "QEV0692E"},
      {"a directory in place of the file",
       [](const std::string& p) {
         // The file has to go first, because a directory cannot be created under a name that is
         // taken.
         fs::remove(p);
         fs::create_directory(p);
       },
       1, 11, "QEV0693E"},
      {"a file that ends inside the media header",
       [&](const std::string& p) { qevtest::WriteFile(p, good.substr(0, 4095)); }, 1, 11, "QEV0694E"},
      {"a header naming session 3 of 2",
       [&](const std::string& p) {
         std::string bytes = good;
         // The byte at 0x34 belongs to the session number. The count stays at 2, so the header now
         // claims a session beyond its own total.
         bytes[0x34] = 3;
         qevtest::WriteFile(p, bytes);
       },
       1, 11, "QEV0691E"},
      {"a header naming no session count",
       [&](const std::string& p) {
         // The four bytes at 0x1d8 hold the session count, and zeroing them leaves a header that
         // names no total.
         std::string bytes = good;
         bytes.replace(0x1d8, 4, 4, '\0');
         qevtest::WriteFile(p, bytes);
       },
       1, 11, "QEV0691E"},
      {"a session above the image's count", [](const std::string&) {}, 3, 11, "QEV0696E"},
      {"session 0", [](const std::string&) {}, 0, 11, "QEV0696E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory case leaves a directory under this name, and the good bytes cannot be written
    // until it is removed. It is empty, so a plain remove is enough.
    if (fs::is_directory(files[0])) fs::remove(files[0]);
    qevtest::WriteFile(files[0], good);
    c.arrange(files[0]);
    DB2BackupImage image = DiskImage(files);
    unsigned long session = c.session;
    EXPECT_EQ(image.Open(session, true), c.rc);
    EXPECT_NE(image.GetError().find(c.key), std::string::npos) << image.GetError();
    image.Close();
    // The cases that ask for session 1 are the ones that damage its file. For sessions 3 and 0 the
    // file is whole, so a failing header read is not expected there.
    if (c.session == 1) {
      EXPECT_EQ(KeyOf([&] { image.GetMediaHeader(); }), "QEV0103E");
    }
  }
}

// These failures leave the walk as exceptions, unlike those of Open above, which come back as
// codes. Case by case either the header spec is changed before writing or the buffer size is
// patched into the finished file.
TEST(BackupStream, CompressedAndDamagedHeadersStopTheWalk) {
  qevtest::TempDir dir;
  SmallDatabase db(dir.path(), 10, 0, false);
  struct Case {
    const char* name;
    bool v7;
    std::function<void(testkit::MediaHeaderSpec&)> header;
    uint32_t bufferSize;  // written into the header instead of the real one (0: the real one)
    const char* key;      // "" when the walk reaches its end
  };
  const Case cases[] = {
      {"a compressed version 8 image", false, [](testkit::MediaHeaderSpec& h) { h.compressed = 1; }, 0, "QEV0180E"},
      {"version 7 knows no compression", true, [](testkit::MediaHeaderSpec& h) { h.compressed = 1; }, 0, ""},
      {"a buffer that holds no object", false, [](testkit::MediaHeaderSpec&) {}, 512, "QEV0690E"},
      {"a buffer of 4 GiB", false, [](testkit::MediaHeaderSpec&) {}, 0xFFFFFFF0u, "QEV0690E"},
      {"a buffer smaller than the objects", false, [](testkit::MediaHeaderSpec&) {}, 4096, "QEV0695E"},
      {"a buffer larger than the file", false, [](testkit::MediaHeaderSpec&) {}, 64u << 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::MediaHeaderSpec h = Header(c.v7);
    c.header(h);
    auto writer = WholeImage(db, h, kBuffer);
    const std::vector<std::string> files = writer->WriteDisk({dir.path()});
    if (c.bufferSize != 0) {
      std::string bytes = qevtest::ReadFile(files[0]);
      // The size is patched after writing, because the writer lays out its objects by the size it
      // is given. The header then disagrees with the layout, which is the point of these cases.
      bytes.replace(0x1d4, 4, reinterpret_cast<const char*>(&c.bufferSize), 4);
      qevtest::WriteFile(files[0], bytes);
    }
    DB2BackupImage image = DiskImage(files);
    EXPECT_EQ(image.GetMediaHeader().GetBufferSize(), c.bufferSize ? c.bufferSize : kBuffer);
    // Declared outside the lambda so that the result outlives it; when Walk throws, it keeps its
    // default values.
    Walked walked;
    const std::string key = KeyOf([&] { walked = Walk(image); });
    EXPECT_EQ(key, c.key);
    if (key.empty()) {
      EXPECT_EQ(walked.rc, 22);
      // The object lists are compared where the header still states the size the writer used; with
      // a patched size the end code has to do.
      if (c.bufferSize == 0) {
        EXPECT_EQ(walked.objects, Written(*writer));
      }
    }
    // An exception may have ended the walk halfway, so the image is closed here and not left to
    // the walk.
    image.Close();
  }
}

TEST(BackupStream, RawBuffersOfASession) {
  qevtest::TempDir dir;
  SmallDatabase db(dir.path(), 5000, 0, false);
  const std::vector<std::string> files = WholeImage(db, Header(), kBuffer)->WriteDisk({dir.path()}, 1, false);
  const std::string bytes = qevtest::ReadFile(files[0]);
  // Rounds up, so that a short last buffer counts as one. With 150,000 bytes after the header,
  // (150,000 + 69,631) / 69,632 gives 3: two full buffers and one of 10,736 bytes.
  const size_t buffers = (bytes.size() - 4096 + kBuffer - 1) / kBuffer;
  ASSERT_GE(buffers, 3u);

  DB2BackupImage image = DiskImage(files);
  std::vector<char> buffer(kBuffer);
  std::string got;
  for (size_t i = 0; i < buffers; ++i) {
    // The size goes in as the room available and comes back as the bytes delivered, so it is set
    // anew for every read.
    int size = static_cast<int>(buffer.size());
    const int rc = image.GetNextBuffer(1, size, buffer.data());
    const bool last = i + 1 == buffers;
    // The last buffer comes with its own code, 23, and still carries data; a caller that stopped
    // at anything but 21 without taking the bytes would lose the tail of the session.
    EXPECT_EQ(rc, last ? 23 : 21) << "buffer " << i;
    // The remainder is the length of the short last buffer as long as the data is not an exact
    // multiple of kBuffer; for a multiple it would be 0.
    EXPECT_EQ(static_cast<size_t>(size), last ? (bytes.size() - 4096) % kBuffer : kBuffer);
    got.append(buffer.data(), static_cast<size_t>(size));
  }
  EXPECT_EQ(got, bytes.substr(4096));
  int size = 0;
  // Once the session is used up, a further read answers 30, here with no room and no buffer given.
  // The next call offers 100 bytes, fewer than the 69,632 of a buffer, and is refused with an
  // exception.
  EXPECT_EQ(image.GetNextBuffer(1, size, nullptr), 30);
  size = 100;
  EXPECT_EQ(KeyOf([&] { image.GetNextBuffer(1, size, buffer.data()); }), "QEV0181E")
      << "a buffer smaller than the image's buffers";
  image.Close();
}

// The same image served by the vendor library stand-in, read on a
// connection attached to the instance.
class VendorStream : public ::testing::Test {
 protected:
  // The configuration values are put into the client before the connection is made. Attach matters
  // as well: sessions read through a library need an attached connection, as
  // LibrarySessionsNeedAnAttachedConnection shows.
  void SetUp() override {
    auto client = m_env.Client();
    client->SetDbmConfig(19, "u32", "17");
    for (int token : {305, 306, 307, 501}) client->SetDbConfig("SAMPLE", token, "str", "", 64);
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
    m_connection->Attach();
  }

  qevtest::SampleEnv m_env;
  qevtest::TempDir m_store;
  // Declared after m_store because its initializer uses that path. Members are destroyed in
  // reverse order, so the variable's guard goes before the directory it names.
  qevtest::ScopedEnv m_storeEnv{"QEV_VENDOR_DIR", m_store.path().c_str()};
  std::unique_ptr<DB2CLIConnection> m_connection;
};

TEST_F(VendorStream, WalkedThroughTheLibrary) {
  qevtest::TempDir dir;
  SmallDatabase db(dir.path(), 500, 300);
  auto writer = ThreeSessions(db);
  writer->WriteVendor(m_store.path(), 3);
  const std::string library = QEV_BINARY_DIR "/lib/libqevvendor.so";
  struct Case {
    const char* name;
    const char* codes;  // the stand-in's answers to the reads of each session
    int rc;
    size_t objects;  // delivered before the end (0: all of them)
  };
  // In the last case three reads answer 0 and the fourth answers 18. The walk ends with that same
  // 18 and keeps the six objects it had delivered by then.
  const Case cases[] = {
      {"data, then the end of each session", nullptr, 22, 0},
      {"more data announced on every read", "21,21,21,21", 22, 0},
      {"an error after two buffers", "0,0,0,18", 18, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::ScopedEnv codes("QEV_VENDOR_GET_CODES", c.codes);
    DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, testkit::LocalSeconds(Header().timestamp), 'O', {library});
    // For a library each location stands for one session, even when the path repeats: one from the
    // constructor and two added here make the three sessions that were written.
    image.AddLocation(library.c_str());
    image.AddLocation(library.c_str());
    ASSERT_EQ(image.GetSessions(), 3u);
    const Walked walked = Walk(image);
    EXPECT_EQ(walked.rc, c.rc) << image.GetError();
    const std::vector<std::string> all = Written(*writer);
    if (c.objects == 0) {
      EXPECT_EQ(walked.objects, all);
    } else {
      EXPECT_EQ(walked.objects, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(c.objects)));
      EXPECT_NE(image.GetError().find("QEV0699E"), std::string::npos) << image.GetError();
    }
  }
  // Pages come through the library too.
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, testkit::LocalSeconds(Header().timestamp), 'O', {library});
  image.AddLocation(library.c_str());
  image.AddLocation(library.c_str());
  DB2Page page;
  // An SMS page is addressed by table space, table, object and page within the object, while the
  // DMS call below takes a page number of the pool. A pool page the image does not hold gives
  // false, not an exception.
  ASSERT_TRUE(image.ReadPage(kSmsTid, kSmsFid, 0, 2, page));
  EXPECT_EQ(PageBytes(page), AsRead(db.sms.objects.data[2]));
  ASSERT_TRUE(image.ReadPage(kDmsTid, 1, page));
  EXPECT_EQ(PageBytes(page), AsRead(db.pool.at(1).bytes));
  EXPECT_FALSE(image.ReadPage(kDmsTid, 100000, page));
  EXPECT_EQ(KeyOf([&] { image.AddLocation("/another/library.so"); }), "QEV0102E");
}

TEST(BackupStream, LibrarySessionsNeedAnAttachedConnection) {
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, 0, 'A', {"lib/libtsm.a"});
  EXPECT_EQ(KeyOf([&] { image.Open(true); }), "QEV0210E");
}

TEST(BackupImageIdentity, FromTheNameOfItsFirstSessionFile) {
  // The timestamp in the name is local time, so the zone is fixed to make the expected seconds
  // hold on every machine.
  qevtest::ScopedZone zone("UTC");
  const DB2BackupImage image("/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.001");
  EXPECT_EQ(image.GetDatabase(), "SAMPLE");
  EXPECT_EQ(image.GetInstance(), "db2inst1");
  EXPECT_EQ(image.GetNode(), 0);
  EXPECT_EQ(image.GetCatalogNode(), 0);
  EXPECT_EQ(image.GetType(), 0);
  EXPECT_EQ(image.GetStartTimestamp(), 1119368355L);
  EXPECT_EQ(image.GetEndTimestamp(), TIME_END_UNIX_EPOCH);
  EXPECT_EQ(image.Locations(), std::vector<std::string>{"/bk"});
  EXPECT_EQ(image.GetMediaType(), 'D');

  // The database name may itself contain points, so the fixed fields have to be told off from the
  // end of the name; what is left in front, here A.B, is the database.
  const DB2BackupImage dotted("/d/A.B.3.inst.NODE0002.CATN0001.20050621153915.001");
  EXPECT_EQ(dotted.GetDatabase(), "A.B");
  EXPECT_EQ(dotted.GetType(), 3);
  EXPECT_EQ(dotted.GetNode(), 2);
  EXPECT_EQ(dotted.GetCatalogNode(), 1);
  EXPECT_EQ(dotted.GetInstance(), "inst");

  for (const char* refused : {"/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.002",
                              "SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.001",
                              "/bk/SAMPLE.5.db2inst1.NODE0000.CATN0000.20050621153915.001",
                              "/bk/SAMPLE.0.db2inst1.NOD0000.CATN0000.20050621153915.001", "/bk/.001", "001"}) {
    // The braces matter: with parentheses this line would declare a function with a parameter
    // called refused, and no image would be built.
    EXPECT_EQ(KeyOf([&] { DB2BackupImage bad{std::string(refused)}; }), "QEV0213E") << refused;
  }
}

TEST(BackupImageIdentity, FromARecoveryHistoryEntry) {
  // Pairs a text with the db2Char that points into it. The pointer is set once, in the
  // constructor, so a copied or moved Field could point at the wrong buffer; the fields here stay
  // where they are built.
  struct Field {
    std::string text;
    db2Char member;
    explicit Field(std::string t) : text(std::move(t)) {
      member.pioData = text.data();
      member.iLength = static_cast<db2Uint32>(text.size());
      member.oLength = member.iLength;
    }
  };
  // The object part is 17 characters, the 14 of the start time followed by the sequence 001; the
  // start time expected below comes from the first 14.
  Field part("20040301120000001"), end("20040301121500"), first("S0000000.LOG"), last("S0000001.LOG"),
      location("/bk"), comment("nightly"), ts1("USERSPACE1"), ts2("DMSSPACE1");
  // This copies the pointers, not the texts, so ts1 and ts2 must live as long as the entry is
  // used.
  db2Char spaces[2] = {ts1.member, ts2.member};
  db2HistoryData entry{};
  entry.oObjectPart = part.member;
  entry.oEndTime = end.member;
  entry.oFirstLog = first.member;
  entry.oLastLog = last.member;
  entry.oLocation = location.member;
  entry.oComment = comment.member;
  entry.poTablespace = spaces;
  entry.iNumTablespaces = entry.oNumTablespaces = 2;
  entry.oObject = 'D';
  // The lower-case device type is expected back as the media type 'D'.
  entry.oDeviceType = 'd';
  const struct {
    char operation;
    int mode, granularity;
  } cases[] = {{'F', 0, 0}, {'N', 1, 0}, {'I', 0, 16}, {'O', 1, 16}, {'D', 0, 48}, {'E', 1, 48}};
  for (const auto& c : cases) {
    entry.oOptype = c.operation;
    DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, entry);
    EXPECT_EQ(image.GetMode(), c.mode) << c.operation;
    EXPECT_EQ(image.GetGranularity(), c.granularity) << c.operation;
    EXPECT_EQ(image.GetStartTimestamp(), packtimestamp("20040301120000", 1));
    EXPECT_EQ(image.GetEndTimestamp(), packtimestamp("20040301121500", 1));
    EXPECT_EQ(image.GetMediaType(), 'D');
    EXPECT_EQ(image.GetFirstLog(), "S0000000.LOG");
    EXPECT_EQ(image.GetLastLog(), "S0000001.LOG");
    EXPECT_EQ(image.GetComment(), icu::UnicodeString("nightly"));
    EXPECT_EQ(image.GetTablespaceNames().size(), 2u);
    EXPECT_TRUE(image.ContainsTablespace(icu::UnicodeString("DMSSPACE1")));
    EXPECT_FALSE(image.ContainsTablespace(icu::UnicodeString("dmsspace1")));
  }
  entry.oOptype = 'B';
  // Caught by hand because the exception's parameter is checked too, which KeyOf would not give:
  // it carries the refused type as a number, 66 for 'B'.
  try {
    DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, entry);
    FAIL() << "a backup operation type";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0212E");
    EXPECT_EQ(e.GetParam(0).getLong(), 'B');
  }
}

TEST(BackupImageIdentity, SearchesLocationsAndCopies) {
  // The images belong to this vector, and the plain pointers in the other one are good for as long
  // as it lives.
  std::vector<std::unique_ptr<DB2BackupImage>> owned;
  std::vector<DB2BackupImage*> images;
  for (long start : {100L, 200L, 300L}) {
    owned.push_back(std::make_unique<DB2BackupImage>("i", "DB", 0, 0, 0, start, 'D', std::vector<std::string>{"/x"}));
    images.push_back(owned.back().get());
  }
  EXPECT_EQ(DB2BackupImage::Find(images, 200), images[1]);
  EXPECT_EQ(DB2BackupImage::Find(images, 250), nullptr);
  // The searches before and after are strict: an image that starts at the given time is not its
  // own neighbour, so 200 finds 100 and 300.
  EXPECT_EQ(DB2BackupImage::FindBefore(images, 200), images[0]);
  EXPECT_EQ(DB2BackupImage::FindBefore(images, 100), nullptr);
  EXPECT_EQ(DB2BackupImage::FindAfter(images, 200), images[2]);
  EXPECT_EQ(DB2BackupImage::FindAfter(images, 300), nullptr);

  DB2BackupImage& disk = *images[0];
  EXPECT_EQ(disk.GetSessions(), 1u);
  // The number of locations has to match the number of sessions. Two are refused while there is
  // one session and accepted after AddLocation has raised the count to 2.
  EXPECT_EQ(KeyOf([&] { disk.SetLocations('D', {"/a", "/b"}); }), "QEV0214E");
  disk.AddLocation("/y");
  EXPECT_EQ(disk.GetSessions(), 2u);
  disk.SetLocations('D', {"/a", "/b"});
  EXPECT_EQ(disk.GetFileName(2), "/b");
  EXPECT_EQ(disk.GetFileName(3), "");
  EXPECT_EQ(KeyOf([&] { disk.SetLocations('O', {"/lib1", "/lib2"}); }), "QEV0215E");
  // Given as std::string, the path is added as a location without raising the session count. It is
  // compared in a normalized form, so /c/d is then refused as a duplicate of /c//d/.
  EXPECT_TRUE(disk.AddLocation(std::string("/c//d/")));
  EXPECT_FALSE(disk.AddLocation(std::string("/c/d")));
  EXPECT_EQ(disk.GetSessions(), 2u);

  const DB2BackupImage copy(disk);
  EXPECT_EQ(copy.Locations(), disk.Locations());
  EXPECT_EQ(copy.GetStartTimestamp(), 100);
  EXPECT_TRUE(copy.equal(disk));
  EXPECT_FALSE(copy.equal(*images[1]));
}

TEST(BackupImageIdentity, ModeAndGranularityComeFromTheHeaderWhenNotKnown) {
  qevtest::TempDir dir;
  SmallDatabase db(dir.path(), 10, 0, false);
  testkit::MediaHeaderSpec h = Header();
  h.mode = 1;
  h.granularity = 48;
  DB2BackupImage image = DiskImage(WholeImage(db, h, kBuffer)->WriteDisk({dir.path()}));
  // Nothing has opened the image yet, so this question has to fetch the header first. Mode 1 and
  // granularity 48 are the pair that an 'E' entry gives in the history test.
  EXPECT_TRUE(image.IsOnline());
  EXPECT_TRUE(image.IsDelta());
  EXPECT_EQ(image.GetMediaHeader().GetSession(), 1);
  EXPECT_FALSE(image.IsOpen()) << "the header is read through a session of its own";
}

}  // namespace
