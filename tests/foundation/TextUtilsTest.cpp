// Text helpers: LIKE and file-name masks, table-name filters, SQL-name
// quoting, type-name maps, code pages, blanks, numbers and hexadecimal text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TestUtil.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"

namespace {

using icu::UnicodeString;

// U and Utf8 let the tables below stay in UTF-8 literals: U builds the UTF-16 argument and Utf8
// turns a result back, so one row can check both the UnicodeString and the byte-string form of a
// helper.
UnicodeString U(const char* utf8) { return UnicodeString::fromUTF8(utf8); }

std::string Utf8(const UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

TEST(Like, TableOfCases) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"ABC", "A%", true},
      {"ABC", "a_c", false},  // exact case
      {"ABC", "A_C", true},
      {"ABC", "%B%", true},
      {"ABC", "%", true},
      {"", "%", true},
      {"", "", true},
      {"", "_", false},
      {"A", "", false},
      {"AB", "A_", true},
      {"AB", "A__", false},
      {"ABC", "ABC", true},
      {"ABC", "AB", false},
      {"ABC", "ABCD", false},
      {"ABC", "%%%C", true},
      {"ABC", "A%%", true},
      {"ABC", "%A%B%C%", true},
      {"ABC", "%C%B%", false},
      {"AXBXC", "A%B%C", true},
      {"AXBXD", "A%B%C", false},
      {"MISSISSIPPI", "M%SS%PI", true},
      {"MISSISSIPPI", "%SIP%", true},
      {"MISSISSIPPI", "%SSIPS%", false},
      {"SYSIBM.SYSTABLES", "SYS%.SYS%", true},
      {"T1", "_%_", true},
      {"T", "_%_", false},
      // a backslash is skipped and the next character keeps its meaning
      {"ABC", "A\\%C", true},
      {"ABC", "A\\_C", true},
      {"A%C", "A\\%C", true},
      {"A\\C", "A\\\\C", true},  // two backslashes match one
      {"AXC", "A\\\\C", false},
      {"ABC", "\\A\\B\\C", true},
      {"A", "A\\%", true},   // an escaped '%' at the end still matches the empty run
      {"AB", "A\\%", true},
      {"A", "A\\", false},   // a lone backslash at the end matches nothing
      {"A\\", "A\\", false},
      {"A\\", "A%\\\\", true},
  };
  // Each row runs through the code-page overload and the UnicodeString overload, which must agree.
  // The message prints text and pattern because a bare true or false would not tell which row
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(like(c.text, c.pattern, "UTF-8"), c.match) << '"' << c.text << "\" LIKE \"" << c.pattern << '"';
    EXPECT_EQ(like(U(c.text), U(c.pattern)), c.match) << '"' << c.text << "\" LIKE \"" << c.pattern << '"';
  }
}

TEST(Like, WorksOnUtf16CodeUnits) {
  // "_" takes one UTF-16 unit; text in a single-byte code page is read in it.
  EXPECT_TRUE(like(U("M\xC3\xBC" "LLER"), U("M_LLER")));
  // Byte FC is one character in ISO-8859-1 and becomes one UTF-16 unit, so a single "_" covers it.
  // Read as UTF-8 the same byte would be malformed.
  EXPECT_TRUE(like("M\xFCLLER", "M_LLER", "ISO-8859-1"));
  // This overload takes no length, so the arrays carry their own terminating zero.
  const unsigned short text[] = {'A', 0x00E9, 'B', 0};
  const unsigned short pattern[] = {'A', '_', 'B', 0};
  // The "%" here could take the B, so the false result comes from the second unit alone: 00E8
  // against 00E9.
  const unsigned short other[] = {'A', 0x00E8, '%', 0};
  EXPECT_TRUE(like(text, pattern));
  EXPECT_FALSE(like(text, other));
}

// Failures are reported as false plus a warning line, not by an exception, so the trace text is
// part of what callers can observe. Three null cases and one unknown code page run, yet the
// expected text must match what each overload writes.
TEST(Like, NullArgumentsWarnInTheTrace) {
  qevtest::TempDir dir;
  std::string trace = dir / "trace.txt";
  Reg.WriteTo(trace.c_str(), nullptr);
  EXPECT_FALSE(like(nullptr, "%", nullptr));
  EXPECT_FALSE(like("A", nullptr, nullptr));
  EXPECT_FALSE(like(static_cast<const unsigned short*>(nullptr), nullptr));
  // The two texts are equal, so false can only come from the code page that cannot be opened.
  // Callers cannot tell this from a plain mismatch without the trace.
  EXPECT_FALSE(like("A", "A", "no-such-code-page"));
  // Reg is shared by the whole test program, so its target is moved off this file before the
  // comparison; later tests would otherwise go on tracing into it.
  Reg.WriteTo(nullptr, nullptr);
  EXPECT_EQ(qevtest::ReadFile(trace),
            "*warning* like - one of args is NULL\n*warning* like - one of args is NULL\n"
            "*warning* like(\"A\", \"A\") failed!\n");
}

TEST(Like, PatternsThatDefeatBacktrackingStayCorrect) {
  // Each '%' of such a pattern multiplies the work of a backtracking
  // matcher; this one keeps to one pass per '%' position.
  std::string text(2000, 'a');
  std::string pattern;
  // Thirty repeats of "%a" can be laid over 2000 letters in a vast number of ways, and each "%" is
  // a place where a naive matcher would try again.
  for (int i = 0; i < 30; ++i) pattern += "%a";
  // The text has no b, so a matcher must rule out every placement before it may answer false. This
  // is the costly direction; the next line, with a b added at the end, has a match.
  EXPECT_FALSE(like(text.c_str(), (pattern + "%b").c_str(), "UTF-8"));
  EXPECT_TRUE(like((text + "b").c_str(), (pattern + "%b").c_str(), "UTF-8"));
  // Mixing "_" between the "%" signs adds runs that need at least one character each, so the retry
  // logic is also tested where a "%" is not followed by a fixed letter.
  EXPECT_FALSE(like(text.c_str(), (pattern + "_%_%_%b").c_str(), "UTF-8"));
}

TEST(Mask, TableOfCases) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"S0000123.LOG", "S#######.LOG", true},
      {"XS0000123.LOG", "S#######.LOG", false},  // the mask must cover the whole name
      {"S0000123.LOG", "*S#######.LOG", true},
      {"X_S0000123.LOG", "*S#######.LOG", true},
      {"/db/NODE0000/S0000123.LOG", "*S#######.LOG", true},
      {"S000012.LOG", "*S#######.LOG", false},
      {"S000012A.LOG", "*S#######.LOG", false},  // '#' wants a digit
      {"S0000123.log", "*S#######.LOG", false},  // case counts
      {"1.LOG", "*S#######.LOG", false},
      {".LOG", "*.LOG", true},
      {"A.LOG", "*.LOG", true},
      {"anything", "*", true},
      {"ABC", "A?C", true},
      {"ABC", "??", false},          // the mask runs out first
      {"BC", "A?C", false},          // the name runs out first
      {"ABCDEF", "AB*EF", true},     // only the part right of the last '*' counts
      {"ZZCDEF", "AB*EF", true},
  };
  for (const Case& c : cases) {
    // The two functions take their arguments in opposite order: MaskCompliant wants the name
    // first, match wants the mask first. Swapping them compiles without a warning, since both are
    // plain character pointers.
    EXPECT_EQ(MaskCompliant(c.name, c.mask), c.match) << c.name << " / " << c.mask;
    EXPECT_EQ(match(c.mask, c.name), c.match) << c.name << " / " << c.mask;
  }
}

// Unlike the LIKE tests, where "%" matches an empty text, an empty name here fails even against
// "*". Null and empty arguments have different messages, so the trace shows which one a caller
// passed.
TEST(Mask, EmptyAndNullArgumentsAreTraced) {
  qevtest::TempDir dir;
  std::string trace = dir / "trace.txt";
  Reg.WriteTo(trace.c_str(), nullptr);
  EXPECT_FALSE(MaskCompliant(nullptr, "*"));
  EXPECT_FALSE(MaskCompliant("A", nullptr));
  EXPECT_FALSE(MaskCompliant("", "*"));
  EXPECT_FALSE(MaskCompliant("A", ""));
  // With both arguments null only the name is reported, because the name is tested first and the
  // function returns at once. That is why five calls give exactly five lines.
  EXPECT_FALSE(MaskCompliant(nullptr, nullptr));
  Reg.WriteTo(nullptr, nullptr);
  EXPECT_EQ(qevtest::ReadFile(trace),
            "MaskCompliant(NULL, ...)! return false\n"
            "MaskCompliant(..., NULL)! return false\n"
            "MaskCompliant(\"\", ...)! return false\n"
            "MaskCompliant(..., \"\")! return false\n"
            "MaskCompliant(NULL, ...)! return false\n");
}

TEST(TableFilter, TableOfCases) {
  struct Case {
    const char* name;
    const char* filter;
    bool excluded;
  } cases[] = {
      {"MYTAB", "", false},  // an empty filter excludes nothing
      {"", "", false},
      {"MYTAB", "MYTAB", false},
      {"MYTAB", "\"MYTAB\"", false},
      {"MYTAB", "'MYTAB'", false},
      {"MYTAB", "\"MYTAB'", false},
      {"MYTAB", "'MYTAB", false},  // an opening quote only
      {"MYTAB", "MYTABLE", true},
      {"MYTAB", "mytab", true},
      {"MYTAB", "\"MYTAB\"X", true},
      {"MYTAB", "\"MYTABX", true},
      {"MYTAB", "X\"MYTAB\"", true},
      {"MYTAB", "MYTAB\"", true},
      {"My Tab", "\"My Tab\"", false},
  };
  // The result is true when the name is filtered out, not when it passes. One pair of enclosing
  // quotes is ignored, of either kind and even mixed, but the comparison itself is exact: mytab
  // does not select MYTAB.
  for (const Case& c : cases) EXPECT_EQ(filteredOutBy(U(c.name), U(c.filter)), c.excluded) << c.name << " / " << c.filter;
  // A bogus filter behaves as an empty one and excludes nothing.
  UnicodeString bogus;
  bogus.setToBogus();
  EXPECT_FALSE(filteredOutBy(U("MYTAB"), bogus));
}

TEST(SqlNames, DelimitedNamesDoubleInnerQuotes) {
  struct Case {
    const char* name;
    const char* delimited;
  } cases[] = {
      {"", "\"\""},
      {"T1", "\"T1\""},
      {"My Tab", "\"My Tab\""},
      {"\"", "\"\"\"\""},
      {"A\"B", "\"A\"\"B\""},
      {"\"; DROP TABLE T; --", "\"\"\"; DROP TABLE T; --\""},
  };
  // Both forms change their argument in place and must give the same text. A name that is a single
  // quote shows the count: the quote is doubled to two, and the delimiters make four. Doubling
  // keeps a quote inside the name from ending it early, as in the DROP TABLE row.
  for (const Case& c : cases) {
    UnicodeString u = U(c.name);
    ValidateUNameForSQL(u);
    EXPECT_EQ(Utf8(u), c.delimited) << c.name;
    std::string s = c.name;
    ValidateNameForSQL(&s, "UTF-8");
    EXPECT_EQ(s, c.delimited) << c.name;
  }
  // A null pointer is accepted and nothing happens; the code page is null as well and must not be
  // needed.
  ValidateNameForSQL(nullptr, nullptr);
  EXPECT_EQ(Utf8(CreateFullName(U("SYS"), U("T1"))), "\"SYS\".\"T1\"");
  // Each part is delimited by itself before the dot is put between them. So the dot in c.d stays
  // inside its quotes and cannot be read as another qualifier.
  EXPECT_EQ(Utf8(CreateFullName(U("a\"b"), U("c.d"))), "\"a\"\"b\".\"c.d\"");
  EXPECT_EQ(CreateFullName(std::string("SYS"), std::string("T1"), nullptr), "\"SYS\".\"T1\"");
  // This one joins the parts with a dot and adds no quotes, so its result suits display or
  // comparison with plain names, while CreateFullName gives delimited ones.
  EXPECT_EQ(Utf8(getFullTableName(U("SYSIBM"), U("SYSTABLES"))), "SYSIBM.SYSTABLES");
}

TEST(SqlNames, CatalogNamesAreDelimitedWhenTheyAreNotOrdinary) {
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"MYTAB", "MYTAB"},
      {"T_1", "T_1"},
      {"SYS$X#Y@", "SYS$X#Y@"},
      {"", ""},
      {"MyTab", "\"MyTab\""},
      {"mytab", "\"mytab\""},
      {"MY TAB", "\"MY TAB\""},         // a blank needs delimiting too
      {"1TAB", "\"1TAB\""},
      {"A-B", "\"A-B\""},
      {"My\"Tab", "\"My\"\"Tab\""},     // inner quotes are doubled
      {"MY\"TAB", "\"MY\"\"TAB\""},
  };
  // A name stays bare if it consists of capitals, digits and the signs _ $ # @ and does not start
  // with a digit; the other rows each break one of these conditions. The empty name stays empty
  // here, whereas ValidateUNameForSQL turns it into a pair of quotes.
  for (const Case& c : cases) {
    UnicodeString u = U(c.name);
    QuoteMixedCase(&u);
    EXPECT_EQ(Utf8(u), c.result) << c.name;
    std::string s = c.name;
    QuoteMixedCase(&s, "UTF-8");
    EXPECT_EQ(s, c.result) << c.name;
  }
  // The casts choose the overload, and both must take a null pointer without touching it.
  QuoteMixedCase(static_cast<UnicodeString*>(nullptr));
  QuoteMixedCase(static_cast<std::string*>(nullptr), nullptr);
}

TEST(SqlNames, ValueQuotingAndCharacterMarks) {
  std::string value = "say \"hi\"";
  // Doubling must come before quoting, since QuoteString only adds the outer pair. In the other
  // order the outer quotes would be doubled too, and the result would no longer be one delimited
  // value.
  DoubleChars(&value, "\"", "UTF-8");
  EXPECT_EQ(value, "say \"\"hi\"\"");
  QuoteString(&value, "UTF-8");
  EXPECT_EQ(value, "\"say \"\"hi\"\"\"");

  UnicodeString u = U("a\"b");
  QuoteUString(u);  // no doubling here
  EXPECT_EQ(Utf8(u), "\"a\"b\"");

  std::string path = "/tmp/a b(1)";
  // A backslash goes in front of every character that occurs in the set. The path holds a blank
  // and two parentheses, so it grows by three characters.
  MaskChars(&path, " ()", nullptr);
  EXPECT_EQ(path, "/tmp/a\\ b\\(1\\)");
  UnicodeString text = U("x*y"), set = U("*");
  MaskUChars(text, set);
  EXPECT_EQ(Utf8(text), "x\\*y");
  // DoubleUChars puts a double quote before each listed character and does not repeat the
  // character itself: the apostrophes of 'q' each get a double quote in front. The two readings
  // coincide only when the listed character is a double quote.
  UnicodeString dq = U("'q'"), quote = U("'");
  DoubleUChars(dq, quote);
  EXPECT_EQ(Utf8(dq), "\"'q\"'");

  // Every double quote becomes an apostrophe, whichever name it belongs to; the length stays the
  // same.
  std::string s = "\"A\".\"B\"";
  SingularizeQuotes(&s, nullptr);
  EXPECT_EQ(s, "'A'.'B'");
  SingularizeQuotes(nullptr, nullptr);
  QuoteString(nullptr, nullptr);
  DoubleChars(nullptr, "\"", nullptr);
  MaskChars(nullptr, "\"", nullptr);
}

TEST(TypeNames, ShortAndCatalogNamesMapToFieldTypes) {
  struct Case {
    int code;
    const char* shortName;
    const char* catalogName;
  } cases[] = {
      {0, "SMALLINT", "SMALLINT"},   {1, "INTEGER", "INTEGER"},     {2, "DECIMAL", "DECIMAL"},
      {3, "DOUBLE", "DOUBLE"},       {4, "REAL", "REAL"},           {5, "BIGINT", "BIGINT"},
      {256, "CHAR", "CHAR"},         {257, "VARCHAR", "VARCHAR"},   {260, "LONGVAR", "LONG VARCHAR"},
      {261, "DATE", "DATE"},         {262, "TIME", "TIME"},         {263, "TIMESTMP", "TIMESTAMP"},
      {264, "BLOB", "BLOB"},         {265, "CLOB", "CLOB"},         {270, "DATALINK", "DATALINK"},
      {512, "GRAPHIC", "GRAPHIC"},   {513, "VARGRAPH", "VARGRAPHIC"}, {514, "LONGVARG", "LONG VARGRAPHIC"},
      {515, "DBCLOB", "DBCLOB"},
  };
  // Each code has two spellings. The short one has at most eight characters, so LONG VARCHAR is
  // LONGVAR and TIMESTAMP is TIMESTMP. Each function knows only its own set, and mixing them up
  // fails for the types where the spellings differ.
  for (const Case& c : cases) {
    EXPECT_EQ(SQLTypeStringToInt(c.shortName), c.code) << c.shortName;
    EXPECT_EQ(GetFieldType(U(c.catalogName)), c.code) << c.catalogName;
  }
  // CHARACTER is a second catalog spelling of code 256; the short-name lookup below refuses it.
  EXPECT_EQ(GetFieldType(U("CHARACTER")), 256);
  // Names are compared whole, case included.
  for (const char* unknown : {"char", "CHARACTER", "LONG VARCHAR", "TIMESTAMP", "VARCHAR2", ""}) {
    EXPECT_EQ(SQLTypeStringToInt(unknown), -1) << unknown;
  }
  // An unknown catalog name gives 0xFFFF, while an unknown short name gives -1, so a caller must
  // test for the value of the function it used. The list holds shortened, lengthened and doubly
  // spaced names to catch a lookup that compares only a prefix or skips blanks.
  for (const char* unknown : {"char", "LONGVAR", "TIMESTMP", "VARGRAPH", "LONG  VARCHAR", "", "CHA", "CHARX",
                              "VARCHA", "LONG VARGRAPHICS", "LONG VARGRAPHIC X"}) {
    EXPECT_EQ(GetFieldType(U(unknown)), 0xFFFF) << unknown;
  }
  // A known name followed by more: an embedded NUL or a non-ASCII letter.
  EXPECT_EQ(GetFieldType(icu::UnicodeString(u"CHAR\0X", 6)), 0xFFFF);
  // The explicit length 5 makes the NUL part of the string. Without it the constructor would stop
  // at the NUL, the name would be plain CHAR and the answer 256.
  EXPECT_EQ(GetFieldType(icu::UnicodeString(u"CHAR\0", 5)), 0xFFFF);
  EXPECT_EQ(GetFieldType(icu::UnicodeString(u"BLOB\u00C9")), 0xFFFF);
  icu::UnicodeString bogus;
  bogus.setToBogus();
  EXPECT_EQ(GetFieldType(bogus), 0xFFFF);
}

TEST(Text, CodePagesCaseAndBlanks) {
  EXPECT_EQ(ToString(UnicodeString(), "UTF-8"), "");
  EXPECT_EQ(ToString(UnicodeString(), "ISO-8859-1"), "");
  // The same name takes seven bytes in UTF-8 and six in ISO-8859-1, because only the second has a
  // single byte for the umlaut.
  EXPECT_EQ(ToString(U("M\xC3\xBCller"), "ISO-8859-1"), "M\xFCller");
  EXPECT_EQ(ToString(U("M\xC3\xBCller"), "UTF-8"), "M\xC3\xBCller");
  EXPECT_EQ(Utf8(ToUnicode("M\xFCller", "ISO-8859-1")), "M\xC3\xBCller");
  // Aliases of the converter manager name code pages too.
  EXPECT_EQ(ToString(U("M\xC3\xBCller"), "generic:database"), "M\xC3\xBCller");
  EXPECT_EQ(ToString(U("M\xC3\xBCller"), "819"), "M\xFCller");
  EXPECT_EQ(ToUpper("m\xC3\xBCller", "UTF-8"), "M\xC3\x9CLLER");
  EXPECT_EQ(ToLower("M\xDCLLER", "ISO-8859-1"), "m\xFCller");
  EXPECT_EQ(ToUpper("stra\xC3\x9F" "e", "UTF-8"), "STRASSE");  // full case mapping

  EXPECT_EQ(Utf8(trim(U("  a b \t\n"))), "a b");
  EXPECT_EQ(Utf8(trim(U("   "))), "");
  // rtrim leaves the leading blanks alone, which matters for text whose indentation carries
  // meaning.
  EXPECT_EQ(Utf8(rtrim(U("  a b  "))), "  a b");
  EXPECT_EQ(Utf8(trim(U("\xE3\x80\x80x\xE3\x80\x80"))), "x");  // Unicode white space
  EXPECT_EQ(trim(std::string(" x "), nullptr), "x");
  EXPECT_EQ(rtrim(std::string(" x "), "UTF-8"), " x");

  EXPECT_EQ(rfill("ab", 5, nullptr), "ab   ");
  // The width is a minimum: a text that is already longer comes back whole.
  EXPECT_EQ(rfill("abcdef", 3, nullptr), "abcdef");
  // The umlaut is two bytes but one UTF-16 unit, so two blanks are added to reach three. Counting
  // bytes would add only one and break the alignment of columns.
  EXPECT_EQ(rfill("\xC3\xBC", 3, "UTF-8"), "\xC3\xBC  ");  // widths count UTF-16 units
}

TEST(Text, NumbersTablesAndHex) {
  EXPECT_EQ(ToString(-42), "-42");
  EXPECT_EQ(ToString(7, 3), "007");
  // The sign counts towards the width, so -7 in three places gets one zero, not two.
  EXPECT_EQ(ToString(-7, 3), "-07");
  EXPECT_EQ(ToString(12345, 3), "12345");
  EXPECT_EQ(ToString(true), "true");
  EXPECT_EQ(ToString(false), "false");
  EXPECT_EQ(format("%s-%04d", "x", 7), "x-0007");
  // Results are cut without an error: of 5000 characters only 4095 come back.
  EXPECT_EQ(format("%s", std::string(5000, 'y').c_str()).size(), 4095u);

  // The entry with a null name ends the table, so no count is passed. The first entry with the key
  // wins, which is why 2 gives TWO.
  const KeyDef table[] = {{1, "ONE"}, {2, "TWO"}, {2, "DUPLICATE"}, {0, nullptr}};
  EXPECT_EQ(ToString(table, 2), "TWO");
  EXPECT_EQ(ToString(table, 99), "unknown#99");

  const int values[] = {3, 5, 8};
  EXPECT_TRUE(Exists(5, values, 3));
  // The count is 2, so the search covers 3 and 5 and must not reach the 8 that follows.
  EXPECT_FALSE(Exists(8, values, 2));

  // errno is set right before the call because GetError reports its current value, and a library
  // call in between could change it.
  errno = ENOENT;
  EXPECT_EQ(GetError(), std::string("error#2: ") + strerror(ENOENT));

  unsigned char bytes[] = {0x00, 0x1F, 0xA0};
  unsigned char out[16];
  // The caller's buffer must hold two digits per byte, the separators between them and a
  // terminator: three bytes with ":" need nine places. No separator follows the last byte, and a
  // count of 0 still writes the terminator.
  GetHexBytes(bytes, out, 3, ":");
  EXPECT_STREQ(reinterpret_cast<char*>(out), "00:1F:A0");
  GetHexBytes(bytes, out, 3, "");
  EXPECT_STREQ(reinterpret_cast<char*>(out), "001FA0");
  GetHexBytes(bytes, out, 0, ":");
  EXPECT_STREQ(reinterpret_cast<char*>(out), "");
  // Two digits and the terminator fill this array exactly. The return value is usable as a C
  // string.
  unsigned char two[3];
  EXPECT_STREQ(GetHexByte(two, 0xC3), "C3");

  char number[] = {1, 2, 3, 4, 5};
  // Only the first four bytes are reversed; the 5 behind them checks that nothing past the given
  // length changes.
  ToUniform(number, 4);
  const char reversed[] = {4, 3, 2, 1, 5};
  // The lengths are given because neither array ends in a zero.
  EXPECT_EQ(std::string(number, 5), std::string(reversed, 5));
  EXPECT_EQ(ToUniform(77L), 77L);
}

}  // namespace
