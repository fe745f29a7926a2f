// Masked-update reconstruction: the choice of base and the forward and
// backward replays over scripted logs, with the base row scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "StandinState.h"
#include "TraceFile.h"
#include "ScriptedLog.h"
#include "WorkloadRecords.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Tables.h"
#include "foundation/Exception.h"
#include "history/MetaInformer.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReplayPlan.h"

using testkit::Bytes;
using testkit::LogHeader;
using testkit::LogRecordBuilder;
using testkit::RowTarget;

namespace {

// Used as a base time, this stands for the live table; as the end of a time window it sets no
// practical limit.
constexpr long kNow = 0x7fffffff;

// --- Choice of base ---

struct PlanCase {
  const char* name;
  int direction;
  // A is the time of the earlier base, with 0 for a replay that starts from an empty table; B is
  // the time of the later base, with kNow for the live table.
  long A, B;
  bool forwardBarred, backwardBarred;
  // The record counts the callback reports: nF between the earlier base and the update, nB between
  // the update and the later base.
  int nF, nB;
  // The attempts in the order they are to be tried, each as forward or not and the base time.
  std::vector<ReplayPlan::Attempt> expected;
  const char* key;  // thrown instead
};

// Direction 0 is automatic, 1 forward only, 2 backward only. Automatic lists both replays, the one
// with fewer records first, and a tie goes forward: 10 against 3 starts backward, 5 against 5
// forward. Without an earlier base backward comes first even at 1 against 100, and if backward is
// barred as well the choice fails, although an explicit forward from 0 is accepted.
TEST(ReplayPlanTest, ChoosesTheReplaysOrTheirKey) {
  const long R = 1000;
  const std::vector<PlanCase> cases = {
      {"backward only", 2, 500, 2000, false, false, 1, 1, {{false, 2000}}, nullptr},
      {"backward only barred", 2, 500, 2000, false, true, 1, 1, {}, "QEV0147E"},
      {"forward only", 1, 500, 2000, false, false, 1, 1, {{true, 500}}, nullptr},
      {"forward only from nothing", 1, 0, 2000, false, false, 1, 1, {{true, 0}}, nullptr},
      {"forward only barred", 1, 500, 2000, true, false, 1, 1, {}, "QEV0146E"},
      {"automatic both barred", 0, 500, 2000, true, true, 1, 1, {}, "QEV0145E"},
      {"automatic backward barred no earlier base", 0, 0, 2000, false, true, 1, 1, {}, "QEV0145E"},
      {"automatic backward barred", 0, 500, 2000, false, true, 1, 1, {{true, 500}}, nullptr},
      {"automatic forward barred", 0, 500, 2000, true, false, 1, 1, {{false, 2000}}, nullptr},
      {"fewer records behind", 0, 500, 2000, false, false, 10, 3, {{false, 2000}, {true, 500}}, nullptr},
      {"fewer records ahead", 0, 500, 2000, false, false, 3, 10, {{true, 500}, {false, 2000}}, nullptr},
      {"a tie goes forward", 0, 500, 2000, false, false, 5, 5, {{true, 500}, {false, 2000}}, nullptr},
      {"no earlier base", 0, 0, 2000, false, false, 1, 100, {{false, 2000}, {true, 0}}, nullptr},
      {"live table, fewer behind", 0, 500, kNow, false, false, 10, 3, {{false, kNow}, {true, 500}}, nullptr},
      {"live table, fewer ahead", 0, 500, kNow, false, false, 3, 10, {{true, 500}, {false, kNow}}, nullptr},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    long askedEnd = -1;
    auto count = [&](long from, long to) {
      // A range that starts at the update itself belongs to the backward side. This tells the
      // sides apart because no case has an earlier base at 1000.
      if (from == R) {
        askedEnd = to;
        return c.nB;
      }
      return c.nF;
    };
    if (c.key != nullptr) {
      EXPECT_EQ(qevtest::KeyOf([&] {
                  ReplayPlan::Choose(c.direction, R, c.A, c.B, c.forwardBarred, c.backwardBarred, count, 5000, 2,
                                     4, "U");
                }),
                c.key);
      continue;
    }
    EXPECT_EQ(ReplayPlan::Choose(c.direction, R, c.A, c.B, c.forwardBarred, c.backwardBarred, count, 5000, 2, 4,
                                 "U"),
              c.expected);
    // Against the live table the records up to now count.
    if (c.B == kNow && c.A != 0 && c.direction == 0 && !c.forwardBarred && !c.backwardBarred) {
      // 5000 is the present time handed to Choose; it replaces kNow as the end of the counted
      // range.
      EXPECT_EQ(askedEnd, 5000);
    }
  }
}

// --- Replays over a scripted row history ---

Bytes Row(uint8_t fill) {
  // A 24-byte row: the first five bytes are set apart, with the row's size in bytes 2 and 3, and
  // the fill value takes up the rest. Masks in these tests start at offset 8 or later and leave
  // those bytes alone.
  Bytes r(24, fill);
  r[0] = 0;
  r[1] = 1;
  testkit::PutU16(r, 2, static_cast<uint16_t>(r.size()));
  r[4] = 1;
  return r;
}

// XOR is its own inverse, so one mask serves both directions: 0x11 with 0x0F gives 0x1E, and 0x1E
// with 0x0F gives 0x11 again. Offset plus mask length must stay within the row, as nothing checks
// it here.
Bytes Xor(Bytes row, uint16_t offset, const Bytes& mask) {
  for (size_t i = 0; i < mask.size(); ++i) row[offset + i] ^= mask[i];
  return row;
}

// A reconstructor whose base rows are scripted: an image row (with its
// page LSN) and a live row.
class ScriptedReconstructor : public Reconstructor {
 public:
  using Reconstructor::Reconstructor;

  // The images are not owned; a test keeps them alive for as long as it runs the reconstructor.
  DB2BackupImage* before = nullptr;
  DB2BackupImage* after = nullptr;
  Bytes imageRow;
  SQLU_LSN imageLSN = ZeroLSN;
  bool live = false;
  Bytes liveRow;
  SQLU_LSN liveLSN = ZeroLSN;

 protected:
  bool ReadImageRow(DB2BackupImage*, char* buffer, uint16_t& size, SQLU_LSN& pageLSN, bool& found,
                    const char*) override {
    // The image argument is ignored, so an earlier and a later image would both deliver this one
    // scripted row.
    found = true;
    std::memcpy(buffer, imageRow.data(), imageRow.size());
    size = static_cast<uint16_t>(imageRow.size());
    pageLSN = imageLSN;
    return !imageRow.empty();
  }
  int ReadLiveRow(char* buffer, uint16_t& size, SQLU_LSN& pageLSN) override {
    // Without a scripted live row the read reports -1, so a backward replay has no live base to
    // start from.
    if (!live) return -1;
    std::memcpy(buffer, liveRow.data(), liveRow.size());
    size = static_cast<uint16_t>(liveRow.size());
    pageLSN = liveLSN;
    return 1;
  }
  void CacheImageSlots(DB2BackupImage*) override {}
  DB2BackupImage* LocateBefore(long t, unsigned char) const override {
    // The comparison is strict so that a search stepping back from a rejected image ends: with an
    // image at 150, asking before 300 returns it and asking before 150 returns none.
    return before != nullptr && before->GetStartTimestamp() < t ? before : nullptr;
  }
  DB2BackupImage* LocateAfter(long t) const override {
    return after != nullptr && after->GetStartTimestamp() > t ? after : nullptr;
  }
  bool TableInImage(DB2BackupImage*, unsigned short, unsigned short) override { return tableInImages; }

 public:
  // When false, every image is found by time but passed over for lack of the table.
  bool tableInImages = true;
};

// One row's history on page 70,001 (slot 3) and, interleaved, changes of
// the row with the same slot on page 4,465 (70,001 cut to 16 bits):
//   t=100 insert X0; t=200 masked 114 -> X1; t=300 target 108 -> X2;
//   t=400 full update X2 -> X3.
struct History {
  // A RID is the page number times 256 plus the slot, here 17,920,259. The alias differs only
  // above the low 16 bits of the page number, so a replay that cuts the page to 16 bits would
  // apply the alias's changes to this row and spoil its bytes.
  static constexpr uint32_t kRid = 70001u * 256 + 3;
  static constexpr uint32_t kAlias = 4465u * 256 + 3;
  RowTarget row{2, 4, kRid};
  RowTarget alias{2, 4, kAlias};
  Bytes x0 = Row(0x11);
  Bytes m1 = {0x0F, 0xF0, 0x33};
  // Each image is computed from members declared above it, so the declaration order of x0 to x3
  // and the masks must be kept.
  Bytes x1 = Xor(x0, 9, m1);
  Bytes m2 = Bytes(16, 0x5A);  // 108: offset 8, the rest of the body
  Bytes x2 = Xor(x1, 8, m2);
  Bytes x3 = Row(0x77);
  // Records in log order, addressed by index in the tests: 0 and 1 the inserts, 2 their commit, 3
  // the alias's masked update, 4 the row's, 5 the commit, 6 the target, 7 its commit, 8 the
  // alias's full update, 9 the row's, 10 the last commit. Adding a record in between shifts these
  // numbers.
  std::vector<std::pair<LogHeader, Bytes>> records;
  LogHeader target;
  uint64_t lsn = 0x1000;

  // Writes one transaction: its bodies 0x10 apart in LSN, each linked to the one before, then the
  // commit. The time is stored only in the commit, so a change is dated by the commit that follows
  // it.
  void Tx(uint64_t urid, uint32_t time, std::vector<Bytes> bodies, LogHeader* keep = nullptr) {
    LogHeader h;
    h.urid = testkit::LsnOf(urid);
    for (Bytes& b : bodies) {
      h.lsn = testkit::LsnOf(lsn += 0x10);
      // Overwritten for every body, so the caller ends up with the header of the last one.
      if (keep != nullptr) *keep = h;
      records.push_back({h, b});
      // Set after the record is stored, so that the next record, or the commit copied from this
      // header, points back to it.
      h.prevTranLsn = h.lsn;
    }
    LogHeader c = h;
    c.type = testkit::LogType::kNormalCommit;
    c.lsn = testkit::LsnOf(lsn += 0x10);
    records.push_back({c, LogRecordBuilder::CommitBody(c.type, time, "TESTER")});
  }

  History() {
    Tx(0xA1, 100, {LogRecordBuilder::Insert(row, x0), LogRecordBuilder::Insert(alias, Row(0x22))});
    Tx(0xA2, 200, {LogRecordBuilder::PartialMaskedUpdate(alias, 9, {1, 2, 3}),
                   LogRecordBuilder::PartialMaskedUpdate(row, 9, m1)});
    Tx(0xA3, 300, {LogRecordBuilder::FullMaskedUpdate(row, m2)}, &target);
    Tx(0xA4, 400, {LogRecordBuilder::Update(alias, Row(0x22), Row(0x23)), LogRecordBuilder::Update(row, x2, x3)});
  }
  void Script(qevtest::ScriptedLog& log) const {
    for (const auto& [h, b] : records) log.Add(h, b, 0);
  }
  // Combines the header kept from record 6 with the same body, so that LSN and URID match the
  // record in the log. If the body changes in the constructor it must change here too.
  DB2LogRecord Target() const {
    Bytes raw = LogRecordBuilder::Raw(target, LogRecordBuilder::FullMaskedUpdate(row, m2));
    DB2LogRecord rec;
    rec.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
    return rec;
  }
  // An index beyond the records throws instead of giving a wrong LSN. LSNs start at 0x1010, so
  // index 4 is 0x1050 and index 6 is 0x1070.
  SQLU_LSN LsnOfRecord(size_t index) const {
    SQLU_LSN out;
    std::memcpy(&out, records.at(index).first.lsn.data(), 6);
    return out;
  }
};

Bytes Image(const char* p, uint16_t n) { return Bytes(p, p + n); }

class MaskedUpdateTest : public ::testing::Test {
 protected:
  // Declared ahead of target, which is built from it when the fixture is constructed.
  History h;
  qevtest::ScriptedLogFactory logs{[this](qevtest::ScriptedLog& log) { h.Script(log); }};
  qevtest::SampleEnv env;
  DB2CLIConnection conn{"SAMPLE", nullptr, nullptr};
  MetaInformer meta;
  std::vector<long> cached;
  DB2LogRecord target = h.Target();

  // The 300 is the commit time of the target. The parameters point to the fixture's cached list,
  // so the reconstructor must not outlive the fixture.
  std::unique_ptr<ScriptedReconstructor> Make() {
    auto r = std::make_unique<ScriptedReconstructor>(&conn, nullptr, 0, nullptr, 300);
    SReconParams p;
    p.pCachedBackups = &cached;
    r->SetReconParams(p);
    return r;
  }
  // The expected images are the same whichever base and direction a test uses: X1 before the
  // target and X2 after it.
  void ExpectImages(const Reconstructor& r) {
    EXPECT_EQ(Image(r.GetPreUpdateRowImage(), r.GetPreUpdateSize()), h.x1);
    EXPECT_EQ(Image(r.GetPostUpdateRowImage(), r.GetPostUpdateSize()), h.x2);
  }
};

// Forward starts with no row, so it takes X0 from the insert and applies both masks. Backward
// starts with X3, goes back to X2 through the before image of the full update, and then removes
// the target's mask to reach X1.
TEST_F(MaskedUpdateTest, ForwardFromAnEmptyTableAndBackwardFromTheLiveTableAgree) {
  auto forward = Make();
  ASSERT_TRUE(forward->ReconstructMaskedUpdate(&target, meta, rd_Forward)) << forward->GetError();
  ExpectImages(*forward);
  EXPECT_EQ(forward->GetBaseTime(), 0);

  auto backward = Make();
  backward->live = true;
  backward->liveRow = h.x3;
  // The LSN of the last commit says that the live page holds every change in the log.
  backward->liveLSN = h.LsnOfRecord(h.records.size() - 1);
  ASSERT_TRUE(backward->ReconstructMaskedUpdate(&target, meta, rd_Backward)) << backward->GetError();
  ExpectImages(*backward);
  EXPECT_NE(backward->GetBaseTime(), kNow);  // the moment the live table was read
}

TEST_F(MaskedUpdateTest, OnlineBackupPageHoldingALaterChangeIsNotReplayedTwice) {
  // Taken at 150, the image's page already holds the masked update of the
  // transaction that commits at 200.
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, 150, 'D', {});
  auto r = Make();
  r->before = &image;
  r->imageRow = h.x1;
  // The transaction committed at 200 lies behind the image time and is read again, but its change
  // is not newer than this page LSN and must be skipped. Applying the mask a second time would
  // turn X1 back into X0.
  r->imageLSN = h.LsnOfRecord(4);  // the row's 114
  ASSERT_TRUE(r->ReconstructMaskedUpdate(&target, meta, rd_Forward)) << r->GetError();
  ExpectImages(*r);
  EXPECT_EQ(r->GetBaseTime(), 150);
}

TEST_F(MaskedUpdateTest, BackwardFromALaterOnlineImageUndoesOnlyWhatItsPageHolds) {
  // Taken at 350; its page was copied before the full update of 400 was
  // written, and the transaction of 400 is inside the window.
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, 450, 'D', {});
  auto r = Make();
  // A file range of our own: the image names no log files to check.
  SReconParams p = r->GetReconParams();
  p.strLFIDs = "0:";
  r->SetReconParams(p);
  r->after = &image;
  r->imageRow = h.x2;
  // The row's full update is record 9, above this LSN, so the page does not hold it and there is
  // nothing to undo; only the target's own mask is removed, from X2 to X1.
  r->imageLSN = h.LsnOfRecord(6);  // the target itself
  ASSERT_TRUE(r->ReconstructMaskedUpdate(&target, meta, rd_Backward)) << r->GetError();
  ExpectImages(*r);
}

TEST_F(MaskedUpdateTest, AnUnreadableSideFallsBackToTheOther) {
  // The live page is older than the update: backward fails, forward runs.
  auto r = Make();
  r->live = true;
  r->liveRow = h.x0;
  // Page LSN 0x1010 is below the target's 0x1070, so the live row lacks the update and cannot
  // serve as a backward base. Forward then rebuilds the row from its insert.
  r->liveLSN = h.LsnOfRecord(0);  // before the update
  EXPECT_TRUE(r->ReconstructMaskedUpdate(&target, meta, rd_Automatic)) << r->GetError();
  ExpectImages(*r);
}

// The texts appear in the trace in this order.
void ExpectInOrder(const std::string& trace, const std::vector<std::string>& texts) {
  // Each search starts behind the previous hit, so a text listed twice has to occur twice.
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = trace.find(t, at);
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(found, std::string::npos) << "\"" << t << "\" missing after offset " << at << " in:\n" << trace;
    at = found + t.size();
  }
}

// The choice of the base images tells in the trace what it looked at:
// images found and taken, images passed over, and no image at all.
TEST_F(MaskedUpdateTest, TheChoiceOfTheBaseImagesIsTraced) {
  // The two images lie on either side of the update at 300, so each search finds one.
  DB2BackupImage earlier("db2inst1", "SAMPLE", 0, 0, 0, 150, 'D', {});
  DB2BackupImage later("db2inst1", "SAMPLE", 0, 0, 0, 450, 'D', {});
  {
    qevtest::ScopedTrace trace;
    auto r = Make();
    r->before = &earlier;
    r->after = &later;
    r->imageRow = h.x1;
    r->imageLSN = h.LsnOfRecord(4);
    // Only a forward replay is asked for, yet the later image is looked up as well and both
    // directions are reported as allowed.
    ASSERT_TRUE(r->ReconstructMaskedUpdate(&target, meta, rd_Forward)) << r->GetError();
    ExpectInOrder(trace.Text(), {"Before for(;;)", "Before LocateBefore", "After LocateBefore: pBImage = ",
                                 "found backup image ", " at ", "found our tablespace in this backup image. Good",
                                 "After \"for(;;){...}\" pRollForwardImage = ", "search for backup after this record...",
                                 "got backup image ", ", tstamp=",
                                 "... and found our tablespace. assign time and image for rolling back",
                                 "After while (pBImage...) pRollBackImage = ", "ROLLFORWARD: is allowed",
                                 "ROLLBACK: is allowed"});
  }
  {
    // Images without the table space: each passed over, and the search for
    // an earlier one ends with none.
    qevtest::ScopedTrace trace;
    auto r = Make();
    r->before = &earlier;
    r->after = &later;
    r->tableInImages = false;
    // Just the trace is checked here, not the result of the replay.
    r->ReconstructMaskedUpdate(&target, meta, rd_Forward);
    ExpectInOrder(trace.Text(), {"found backup image ", "but our tablespace is not found", "Before LocateBefore",
                                 "warning: LocateBefore(", ") returned NULL",
                                 "After \"for(;;){...}\" pRollForwardImage = 0", "got backup image ",
                                 "tspace not found. may be next attempt will be more lucky?",
                                 "After while (pBImage...) pRollBackImage = 0"});
  }
  {
    // No image at all, the scope not traced: the warnings are written all
    // the same.
    qevtest::ScopedTrace trace(false);
    auto r = Make();
    ASSERT_TRUE(r->ReconstructMaskedUpdate(&target, meta, rd_Forward)) << r->GetError();
    const std::string text = trace.Text();
    ExpectInOrder(text, {"warning: LocateBefore(", ") returned NULL", "we just not found backup earlier than ",
                         "ROLLFORWARD: is allowed"});
    // The step-by-step line is missing while the warnings above are present, which shows that the
    // warnings do not depend on the traced scope.
    EXPECT_EQ(text.find("Before LocateBefore"), std::string::npos);
  }
}

TEST_F(MaskedUpdateTest, OneSharedPassRebuildsEveryMaskedUpdateOfTheRow) {
  const Bytes rawFirst = LogRecordBuilder::Raw(h.records.at(4).first, h.records.at(4).second);
  DB2LogRecord first;
  first.Open(reinterpret_cast<const char*>(rawFirst.data()), static_cast<unsigned>(rawFirst.size()));
  auto r = Make();
  // RollForwardMany is called directly, without the choice of a base, so the test sets the base
  // time itself: 0 and no image mean an empty table.
  r->SetBaseTime(0);
  const auto results = r->RollForwardMany(nullptr, {&first, &target});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].known);
  EXPECT_EQ(Bytes(results[0].before.begin(), results[0].before.end()), h.x0);
  EXPECT_EQ(Bytes(results[0].after.begin(), results[0].after.end()), h.x1);
  EXPECT_TRUE(results[1].known);
  EXPECT_EQ(Bytes(results[1].before.begin(), results[1].before.end()), h.x1);
  EXPECT_EQ(Bytes(results[1].after.begin(), results[1].after.end()), h.x2);
  // The pass stops once the last target is met.
  EXPECT_EQ(r->GetRecordsRead(), 8);
}

// The shortened log ends with record 5, so the target is never met in it. The live row and its LSN
// come from the full history, which gives the backward replay a usable base and leaves the log as
// the reason for failure.
TEST(MaskedUpdateLogEndTest, ALogEndingBeforeTheUpdateFailsBothWays) {
  History h;
  History cut = h;
  cut.records.resize(6);  // up to the masked 114's commit
  qevtest::ScriptedLogFactory logs([&cut](qevtest::ScriptedLog& log) { cut.Script(log); });
  qevtest::SampleEnv env;
  DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
  MetaInformer meta;
  DB2LogRecord target = h.Target();
  for (ReconstructionDirection d : {rd_Forward, rd_Backward}) {
    ScriptedReconstructor r(&conn, nullptr, 0, nullptr, 300);
    r.live = true;
    r.liveRow = h.x3;
    r.liveLSN = h.LsnOfRecord(h.records.size() - 1);
    EXPECT_FALSE(r.ReconstructMaskedUpdate(&target, meta, d));
    // The failure comes back as false with the error text, whose first eight characters are the
    // message key, and not as an exception.
    EXPECT_EQ(r.GetError().substr(0, 8), "QEV0880E") << r.GetError();
  }
}

// Before any replay the sizes are 0, both image buffers are zero over their full length, and the
// base time is kNow.
TEST(ReconstructorTest, NewObjectAndTrim) {
  Reconstructor r(nullptr, nullptr, 0, nullptr, 10);
  EXPECT_EQ(r.GetPreUpdateSize(), 0);
  EXPECT_EQ(r.GetPostUpdateSize(), 0);
  const std::string zeros(Reconstructor::IMAGE_SIZE, '\0');
  EXPECT_EQ(std::memcmp(r.GetPreUpdateRowImage(), zeros.data(), zeros.size()), 0);
  EXPECT_EQ(std::memcmp(r.GetPostUpdateRowImage(), zeros.data(), zeros.size()), 0);
  EXPECT_EQ(r.GetBaseTime(), kNow);
}

TEST(ReconstructorTest, MaskedUpdateRowsPerTableWithinTheWindow) {
  std::vector<TFRT> rows = {{2, 4, 0x100, 10}, {2, 4, 0x100, 20}, {2, 5, 0x200, 30}, {2, 4, 0x300, 31}};
  Reconstructor r(nullptr, nullptr, 0, nullptr, 10);
  r.SetTFRT(&rows);
  // Both ends of the window count: times 10 and 30 are included, 31 is not.
  const auto map = r.GetMSlotData(10, 30);
  ASSERT_EQ(map.size(), 2u);
  // A row updated twice is listed twice; the RIDs are not reduced to distinct ones.
  EXPECT_EQ(map.at(TIDFID(2, 4)), (std::vector<uint32_t>{0x100, 0x100}));
  EXPECT_EQ(map.at(TIDFID(2, 5)), (std::vector<uint32_t>{0x200}));
  std::vector<TFRT> none;
  r.SetTFRT(&none);
  EXPECT_TRUE(r.GetMSlotData(0, kNow).empty());
}

}  // namespace

// --- The live table's quiesce ---

namespace {

// Uses the plain Reconstructor, so reading the live row goes through the utility calls, and the
// journal shows which ones were made and in what order.
class LiveQuiesceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    conn->Connect();
    client = env.Client();
    DB2Tables staff;
    ASSERT_TRUE(staff.Open(conn.get(), icu::UnicodeString("DB2INST1"), icu::UnicodeString("STAFF")));
    target = RowTarget{static_cast<uint16_t>(staff.GetTID()), staff.GetFID(), 70001u * 256 + 1};
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const testkit::JournalEntry& e : testkit::ReadJournal(*client))
      if (e.api == "sqluvqdp" || e.api == "sqluvtun") calls.push_back(e.api + " " + e.args);
    return calls;
  }
  qevtest::SampleEnv env;
  std::unique_ptr<DB2CLIConnection> conn;
  std::unique_ptr<testkit::SampleInstance> client;
  RowTarget target;
};

TEST_F(LiveQuiesceTest, TheQuiesceIsReleasedWhateverFails) {
  const std::string quiesce = "sqluvqdp table=DB2INST1.STAFF mode=2";
  const std::string reset = "sqluvqdp table=DB2INST1.STAFF mode=9";
  struct Case {
    // The call to make fail and the action or mode in which it fails; a null api leaves all calls
    // working.
    const char* what;
    const char* api;
    int action;
  } cases[] = {{"nothing fails", nullptr, 0},
               {"the quiesce fails", "sqluvqdp", 2},
               {"the unload fails", "sqluvtun", 0},
               {"the unload end fails", "sqluvtun", 9},
               {"the reset fails", "sqluvqdp", 9}};
  MetaInformer meta;
  History h;
  LogHeader header = h.target;
  const Bytes raw = LogRecordBuilder::Raw(header, LogRecordBuilder::FullMaskedUpdate(target, {1, 2, 3}));
  DB2LogRecord record;
  record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  // The log is empty, so the reconstruction returns false even when no utility call fails. What
  // the cases compare is the calls made on the way.
  qevtest::ScriptedLogFactory logs([](qevtest::ScriptedLog&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the failure arranged by the previous case, which could otherwise still apply to this
    // one.
    client->Db().Exec("DELETE FROM arranged_results");
    if (c.api != nullptr) testkit::ArrangeResult(*client, c.api, c.action, -3001, 1);
    // Cleared right before the run, so that the first journal entry belongs to this case.
    testkit::ClearJournal(*client);
    Reconstructor r(conn.get(), nullptr, 0, nullptr, 300);
    EXPECT_FALSE(r.ReconstructMaskedUpdate(&record, meta, rd_Backward));
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), quiesce);
    // A refused quiesce holds nothing; every other one ends with its reset.
    const bool refused = c.api != nullptr && std::string(c.api) == "sqluvqdp" && c.action == 2;
    // Exactly one reset is expected even when the reset itself fails, so it is not tried again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), reset), refused ? 0 : 1);
    // The reset has to follow the last unload call. After a refused quiesce the quiesce is also
    // the last call, so no unload is attempted.
    EXPECT_EQ(calls.back(), refused ? quiesce : reset);
  }
}

}  // namespace
