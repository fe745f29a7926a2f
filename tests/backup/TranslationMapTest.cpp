// The object translator's settings: the translation map grammar (ids,
// target ids, target names quoted and unquoted, each refusal with the text
// it names), the target node number and the source time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "ExportTestSupport.h"
#include "backup/DB2ObjTranslator.h"
#include "foundation/Exception.h"
#include "foundation/TimeStamps.h"

namespace {

// An entry without a target maps the table to itself, so "4:1" gives 4, 1, 4, 1. An entry whose
// target is a name has zero in both target ids, and one whose target is a pair of ids has two
// empty names.
struct Expected {
  uint16_t tid, fid, newTid, newFid;
  const char* schema;
  const char* table;
};

// The first dot outside quotes splits schema from table, so dev.a.b gives DEV and a.b, while a
// quoted 'a.b' stays one name. Upper-casing reaches only the first name given: a lone table
// becomes SALES, but after a schema the table keeps its case. Quotes do not preserve case, as 'my
// tab' becomes MY TAB.
TEST(TranslationMap, EntriesOfEveryForm) {
  const struct {
    const char* map;
    std::vector<Expected> entries;
  } cases[] = {
      {"2:5", {{2, 5, 2, 5, "", ""}}},
      {"2:5-3:7 4:1", {{2, 5, 3, 7, "", ""}, {4, 1, 4, 1, "", ""}}},
      {"  2:5-3:7   4:1  ", {{2, 5, 3, 7, "", ""}, {4, 1, 4, 1, "", ""}}},
      {"2:5-sales", {{2, 5, 0, 0, "", "SALES"}}},
      {"2:5-dev.sales", {{2, 5, 0, 0, "DEV", "sales"}}},
      {"2:5-'my tab'", {{2, 5, 0, 0, "", "MY TAB"}}},
      {"2:5-'a.b'.'c d'", {{2, 5, 0, 0, "A.B", "c d"}}},
      {"2:5-dev.a.b", {{2, 5, 0, 0, "DEV", "a.b"}}},
      {"2:5-o'k 3:4", {{2, 5, 0, 0, "", "OK"}, {3, 4, 3, 4, "", ""}}},
      {"0:0-65535:65535", {{0, 0, 65535, 65535, "", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    DB2ObjTranslator translator;
    translator.SetTranslationMap(c.map);
    const std::vector<SIDTableObject>& map = translator.GetTranslationMap();
    // Must be an ASSERT: the loop below indexes the expected entries by the size of the map.
    ASSERT_EQ(map.size(), c.entries.size());
    for (size_t i = 0; i < map.size(); ++i) {
      const Expected& e = c.entries[i];
      EXPECT_EQ(map[i].nSourceTablespaceId, e.tid);
      EXPECT_EQ(map[i].nSourceTableId, e.fid);
      EXPECT_EQ(map[i].nTargetTablespaceId, e.newTid);
      EXPECT_EQ(map[i].nTargetTableId, e.newFid);
      EXPECT_EQ(map[i].strSchema, e.schema);
      EXPECT_EQ(map[i].strTable, e.table);
    }
  }
}

TEST(TranslationMap, BadEntriesAreRefusedNamingThem) {
  const struct {
    const char* map;
    // The refusal names the blank-delimited piece that failed, not the whole map: "1:2-3:4 5:6x"
    // names 5:6x, and " 1 2:3" names 1, because the blank ends the piece before any colon.
    const char* named;
    size_t kept;  // entries before the bad one stay
  } cases[] = {
      {"2:", "2:", 0},
      {"2:5-", "2:5-", 0},
      {"2:5-3:", "2:5-3:", 0},
      {"2:5-3", "2:5-3", 0},
      {"2:5-dev.", "2:5-dev.", 0},
      {"2x:5", "2x:5", 0},
      {"2:5-'abc", "2:5-'abc", 0},
      {"2:5-'abc'x", "2:5-'abc'x", 0},
      {"2:5-''", "2:5-''", 0},
      {"2:5-.x", "2:5-.x", 0},
      {" 1 2:3", "1", 0},             // a blank inside a number
      {"1:2 3 :4", "3", 1},
      {"2: 5", "2:", 0},              // no table id after the colon
      {"65536:1", "65536:1", 0},      // more than 16 bits
      {"1:70000-2:3", "1:70000-2:3", 0},
      {"1:1-2:65536", "1:1-2:65536", 0},
      {"1:2-3:4 5:6x", "5:6x", 1},
      {"1:2;3:4", "1:2;3:4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    DB2ObjTranslator translator;
    try {
      translator.SetTranslationMap(c.map);
      // ADD_FAILURE only records the failure and throws nothing, so the check after the try block
      // still runs.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0149E");
      EXPECT_EQ(exporttest::ParamText(e, 0), c.named);
    }
    // Entries are taken one by one and a refusal does not roll them back. A caller that catches
    // the exception still holds the good entries before the bad one.
    EXPECT_EQ(translator.GetTranslationMap().size(), c.kept);
  }
}

// A second call adds to the map instead of replacing it, so index 1 is the entry of the second
// setting.
TEST(TranslationMap, SettingsAppend) {
  DB2ObjTranslator translator;
  translator.SetTranslationMap("1:2");
  translator.SetTranslationMap("3:4-5:6");
  ASSERT_EQ(translator.GetTranslationMap().size(), 2u);
  EXPECT_EQ(translator.GetTranslationMap()[1].nTargetTableId, 6);
}

TEST(TranslatorSettings, NodeNumberMustBeANumber) {
  for (const auto& [text, number] : std::vector<std::pair<const char*, int>>{{"0", 0}, {"-1", -1}, {"12", 12}}) {
    DB2ObjTranslator translator;
    translator.SetTargetNodeNumber(text);
    EXPECT_EQ(translator.GetTargetNodeNumber(), number) << text;
  }
  // The whole text has to be a number, so a leading blank or a trailing letter is refused, and so
  // is a value too large for a 32-bit int.
  for (const char* text : {"x", "", "abc", "1x", " 1", "1 2", "-", "99999999999"}) {
    SCOPED_TRACE(text);
    DB2ObjTranslator translator;
    try {
      translator.SetTargetNodeNumber(text);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0135E");
      EXPECT_EQ(exporttest::ParamText(e, 0), text);
    }
    // After a refusal the number reads -1, the same value the accepted text "-1" gives, so -1
    // alone does not tell the two apart.
    EXPECT_EQ(translator.GetTargetNodeNumber(), -1);
  }
}

TEST(TranslatorSettings, SourceTimeInBothLayouts) {
  DB2ObjTranslator translator;
  EXPECT_EQ(translator.SetSourceTime("20040315083000"), packtimestamp("2004/03/15 08:30:00", 2));
  EXPECT_EQ(translator.GetSourceTime(), packtimestamp("2004/03/15 08:30:00", 2));
  EXPECT_EQ(translator.SetSourceTime("2004/03/15 08:30:00"), packtimestamp("2004/03/15 08:30:00", 2));
  // The last text has a date only, with dashes, and so fits neither layout.
  for (const char* bad : {"yesterday", "", "2004-03-15"}) {
    EXPECT_EQ(qevtest::KeyOf([&] { translator.SetSourceTime(bad); }), "QEV0119E") << bad;
    // The translator held a valid 2004 time before this loop. A refused text clears it to 0 rather
    // than leaving the earlier time in force.
    EXPECT_EQ(translator.GetSourceTime(), 0);
  }
}

// A field out of its range is refused, never carried into the next day,
// hour or minute: each of these would otherwise name 2004-03-01 12:00:00.
TEST(TranslatorSettings, SourceTimeFieldsMustBeInTheirRanges) {
  const struct {
    const char* text;
    // The expected value is always written in the slash layout, so compact texts are checked
    // against the other form. That layout also takes fields of one digit, such as 2004/2/29
    // 12:0:0.
    const char* valid;  // the same time in the other layout; null: refused
  } cases[] = {
      {"20040229120000", "2004/02/29 12:00:00"},  // a leap year's last day of February
      {"2004/2/29 12:0:0", "2004/02/29 12:00:00"},
      {"20040301115959", "2004/03/01 11:59:59"},
      {"20040230120000", nullptr},
      {"20040229360000", nullptr},
      {"20040301115960", nullptr},
      {"20040301116000", nullptr},
      {"20041301120000", nullptr},
      {"20040001120000", nullptr},
      {"20040300120000", nullptr},
      {"20030229120000", nullptr},
      {"2004/02/30 12:00:00", nullptr},
      {"2004/04/31 12:00:00", nullptr},
      {"2004/03/01 24:00:00", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new translator for each case keeps a time accepted earlier from reaching the next one.
    DB2ObjTranslator translator;
    if (c.valid != nullptr) {
      EXPECT_EQ(translator.SetSourceTime(c.text), packtimestamp(c.valid, 2));
    } else {
      EXPECT_EQ(qevtest::KeyOf([&] { translator.SetSourceTime(c.text); }), "QEV0119E");
      EXPECT_EQ(translator.GetSourceTime(), 0);
    }
  }
}

TEST(TranslatorSettings, NamesAreUpperCased) {
  DB2ObjTranslator translator;
  translator.SetTargetDatabase("target");
  translator.SetExportFormat("ixf");
  // Callers may write these names in either case, but code that compares the results has to use
  // capitals, such as IXF.
  EXPECT_EQ(translator.GetTargetDatabase(), "TARGET");
  EXPECT_EQ(translator.GetExportFormat(), "IXF");
}

}  // namespace
