// Filter rules: which records a rule list allows, as a table of lists and
// records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LogTestUtil.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Function.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "logs/Rule_OldRejector.h"
#include "logs/Rule_PassREDO.h"
#include "logs/Rule_TIDFID.h"

using namespace logtest;
using testkit::LogRecordBuilder;
namespace T = testkit::LogType;

namespace {

// The record goes through Decode, so the rules judge fields read back from a log record and not
// values set by hand.
DB2LogRecord Record(uint16_t type, const Bytes& body) {
  DB2LogRecord r;
  Decode(r, Header(type), body);
  return r;
}

// The body is the data-manager header alone, with no row images after it. The third identifier is
// fixed at 1, as the cases tell records apart by function and table.
DB2LogRecord Dm(uint16_t type, uint8_t function, uint16_t tablespace, uint16_t table) {
  return Record(type, LogRecordBuilder::DmHeader(function, {tablespace, table, 1}));
}

}  // namespace

TEST(FilterRulesTest, AllowByRuleList) {
  // Records: insert (2,5), update (2,6), masked update 108 and 114, insert to
  // an empty page, function 119, a long-field record (component 3, function
  // 118), a redo insert, a commit.
  const DB2LogRecord records[] = {
      Dm(T::kNormal, 118, 2, 5),
      Dm(T::kNormal, 120, 2, 6),
      Dm(T::kNormal, 108, 2, 5),
      Dm(T::kNormal, 114, 7, 1),
      Dm(T::kNormal, 130, 2, 5),
      Dm(T::kNormal, 119, 2, 5),
      Record(T::kNormal, LogRecordBuilder::ObjectRecord(3, 118, 2, 5, 2, 5)),
      Dm(T::kRedo, 118, 2, 5),
      Record(T::kNormalCommit, LogRecordBuilder::CommitBody(0x84, 1, "A")),
  };
  using Rules = std::function<void(FilterRules&)>;
  // add fills a list that starts empty, and position i of expected belongs to records[i]. For
  // table 2/5 with default deny, a-a-aaa-- lets through records 0, 2, 4, 5 and 6: the long-field
  // record counts too, while the redo insert on the same table does not match and falls to the
  // default. An empty list allows a record even when the default is false.
  struct Case {
    const char* name;
    bool defaultVerdict;
    Rules add;
    const char* expected;  // one character per record: 'a' allowed, '-' rejected
  } cases[] = {
      {"empty list, default deny", false, [](FilterRules&) {}, "aaaaaaaaa"},
      {"normal only, then deny", true,
       [](FilterRules& f) {
         // This rule gives no match for the redo insert and the commit, so the deny behind it has
         // to catch them; without it the default of true would let both through.
         f.Add(new Rule_NormalOnly);
         f.Add(new Rule_Generic(false));
       },
       "aaaaaaa--"},
      {"table 2/5 allowed, default deny", false, [](FilterRules& f) { f.Add(new Rule_TIDFID(2, 5, true)); },
       "a-a-aaa--"},
      {"table 2/5 denied, default allow", true, [](FilterRules& f) { f.Add(new Rule_TIDFID(2, 5, false)); },
       "-a-a---aa"},
      {"function 118 allowed, default deny", false, [](FilterRules& f) { f.Add(new Rule_Function(118, true)); },
       "a-----a--"},
      {"old rejector, default allow", true, [](FilterRules& f) { f.Add(new Rule_OldRejector); }, "aaaaa----"},
      {"old rejector, default deny", false, [](FilterRules& f) { f.Add(new Rule_OldRejector); }, "---------"},
      {"redo passes, then old rejector", true,
       [](FilterRules& f) {
         // Order matters: the old rejector denies redo records, so the pass rule must stand first
         // for record 7 to be allowed.
         f.Add(new Rule_PassREDO);
         f.Add(new Rule_OldRejector);
       },
       "aaaaa--a-"},
      {"first match decides", false,
       [](FilterRules& f) {
         // Record 1 is function 120 on table 2/6 and fits both of the first two rules. The deny
         // comes first, so the allow after it is not reached and position 1 is '-'.
         f.Add(new Rule_Function(120, false));
         f.Add(new Rule_TIDFID(2, 6, true));
         f.Add(new Rule_Generic(true));
       },
       "a-aaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRules rules(c.defaultVerdict);
    c.add(rules);
    std::string got;
    for (const DB2LogRecord& r : records) got += rules.Allow(r) ? 'a' : '-';
    EXPECT_EQ(got, c.expected);
  }
}

// The redo record carries the very table and function the rules ask for, so their NO_MATCH comes
// from its type. The old rejector answers NO_MATCH on a normal insert, not ALLOW, which leaves the
// verdict to later rules or the default.
TEST(FilterRulesTest, CheckRecordGivesMatchAndVerdict) {
  const DB2LogRecord normal = Dm(T::kNormal, 118, 2, 5);
  const DB2LogRecord redo = Dm(T::kRedo, 118, 2, 5);
  EXPECT_EQ(Rule_Generic(true).CheckRecord(redo), Rule_Generic::ALLOW);
  EXPECT_EQ(Rule_Generic(false).CheckRecord(redo), Rule_Generic::DENY);
  EXPECT_EQ(Rule_NormalOnly().CheckRecord(redo), Rule_Generic::NO_MATCH);
  EXPECT_EQ(Rule_TIDFID(2, 5, true).CheckRecord(redo), Rule_Generic::NO_MATCH);
  EXPECT_EQ(Rule_Function(118, true).CheckRecord(redo), Rule_Generic::NO_MATCH);
  EXPECT_EQ(Rule_PassREDO().CheckRecord(redo), Rule_Generic::ALLOW);
  EXPECT_EQ(Rule_OldRejector().CheckRecord(normal), Rule_Generic::NO_MATCH);
  EXPECT_EQ(Rule_OldRejector().CheckRecord(redo), Rule_Generic::DENY);
}

TEST(FilterRulesTest, NullRuleIsRefusedAndTheListKept) {
  FilterRules rules(false);
  rules.Add(new Rule_NormalOnly);
  EXPECT_EQ(KeyOf([&] { rules.Add(nullptr); }), "QEV0181E");
  EXPECT_EQ(rules.GetCount(), 1u);
  rules.Clear();
  EXPECT_EQ(rules.GetCount(), 0u);
  // Reset forgets the rules without freeing them: the caller still owns this one.
  auto kept = std::make_unique<Rule_PassREDO>();
  // kept is declared after rules and so is destroyed first; the list must let go of the pointer
  // before the scope ends.
  rules.Add(kept.get());
  rules.Reset();
  EXPECT_EQ(rules.GetCount(), 0u);
}
