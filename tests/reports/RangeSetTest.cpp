// The LSN and URID range sets: the list grammar, membership at the bounds,
// the text form, and texts that are refused without touching the set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "foundation/Exception.h"
#include "reports/Key_LSN.h"
#include "reports/Set.h"

namespace {

using LSNSet = Set<Key_LSN>;

// Lets the tests write keys as plain integers; ToLSN turns the number into the form that Key_LSN
// takes.
Key_LSN K(uint64_t n) { return Key_LSN(ToLSN(n)); }

// The largest key: six bytes, so twelve hex digits, all set.
const uint64_t kMax = 0xFFFFFFFFFFFFull;

// The in and out lists are probes on and next to the bounds, not the full membership.
struct GrammarCase {
  const char* text;
  const char* asText;  // ToString after Assign
  std::vector<uint64_t> in;
  std::vector<uint64_t> out;
};

// Both bounds of a region belong to it: for "10..20" the keys 0x10 and 0x20 are in, 0xF and 0x21
// are out. A missing bound leaves that side open, and blank items between commas add no region.
const GrammarCase kGrammar[] = {
    {"", "", {}, {0, 0x10, kMax}},
    {" , ,, ", "", {}, {0, kMax}},
    {"1A", "00000000001A", {0x1A}, {0x19, 0x1B}},
    {"1a2b", "000000001A2B", {0x1A2B}, {0x1A2A, 0x1A2C}},
    {"FFFFFFFFFFFF", "FFFFFFFFFFFF", {kMax}, {kMax - 1}},
    {"..", "..", {0, 0x1234, kMax}, {}},
    {"1A..", "00000000001A..", {0x1A, 0x1B, kMax}, {0, 0x19}},
    {"..FF", "..0000000000FF", {0, 0xFF}, {0x100, kMax}},
    {"10..20, 30", "000000000010..000000000020,000000000030", {0x10, 0x15, 0x20, 0x30}, {0xF, 0x21, 0x25, 0x31}},
    {" 10 .. 20 ", "000000000010..000000000020", {0x10, 0x20}, {0xF, 0x21}},
    {"10..10", "000000000010..000000000010", {0x10}, {0xF, 0x11}},
    // Overlapping and touching regions hold their union; the text keeps them as given.
    {"10..20,15..30,31", "000000000010..000000000020,000000000015..000000000030,000000000031",
     {0x10, 0x1F, 0x25, 0x30, 0x31}, {0xF, 0x32}},
    {"5,", "000000000005", {5}, {4, 6}},
    {"100000000..", "000100000000..", {0x100000000ull, kMax}, {0xFFFFFFFF}},
};

TEST(RangeSet, GrammarRegionsTextAndMembership) {
  for (const auto& c : kGrammar) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    LSNSet set;
    set.Assign(c.text);
    EXPECT_EQ(set.ToString(), c.asText);
    // Only a text without regions prints as nothing, so ".." counts as not empty although it names
    // no bound.
    EXPECT_EQ(set.empty(), std::string(c.asText).empty());
    for (uint64_t k : c.in) EXPECT_TRUE(set(K(k))) << std::hex << k;
    for (uint64_t k : c.out) EXPECT_FALSE(set(K(k))) << std::hex << k;
  }
}

struct RefusedCase {
  const char* text;
  const char* key;
  const char* named;  // the item the message names
};

// QEV0710E stands for an item that does not parse, QEV0711E for one that parses but has its bounds
// reversed. Rows with a valid first item check that the later, bad one is named.
const RefusedCase kRefused[] = {
    {"1G", "QEV0710E", "1G"},
    {"10..2x", "QEV0710E", "10..2x"},
    {"10...20", "QEV0710E", "10...20"},
    {"...", "QEV0710E", "..."},
    {"10..20..30", "QEV0710E", "10..20..30"},
    {"1 0", "QEV0710E", "1 0"},
    {"-5", "QEV0710E", "-5"},
    {"0x10", "QEV0710E", "0x10"},
    {"1234567890ABC", "QEV0710E", "1234567890ABC"},    // 13 digits: more than six bytes
    {"00000000001A2B", "QEV0710E", "00000000001A2B"},  // 14 digits
    {"10\t", "QEV0710E", "10\t"},
    {"20..10", "QEV0711E", "20..10"},
    {"5, 20..10", "QEV0711E", "20..10"},
    {"1..2, zz..", "QEV0710E", "zz.."},
};

TEST(RangeSet, MalformedTextIsRefusedNamingTheItemAndKeepsTheSet) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    LSNSet set;
    // Starting from a filled set makes both a lost region and a half-applied text show in
    // ToString.
    set.Assign("1..5");
    try {
      set.Assign(c.text);
      ADD_FAILURE() << "accepted";
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), c.key);
      EXPECT_NE(std::string(e.GetErrorMessage()).find(c.named), std::string::npos) << e.GetErrorMessage();
    }
    EXPECT_EQ(set.ToString(), "000000000001..000000000005");
    // Append must be all or nothing too: with "1..2, zz.." the valid 1..2 may not stay behind.
    EXPECT_EQ(qevtest::KeyOf([&] { set.Append(c.text); }), c.key);
    EXPECT_EQ(set.ToString(), "000000000001..000000000005");
  }
}

TEST(RangeSet, AssignReplacesAppendAddsClearEmpties) {
  LSNSet set;
  set.Assign("1,2");
  set.Assign("3");
  EXPECT_EQ(set.ToString(), "000000000003");
  EXPECT_FALSE(set(K(1)));
  set.Append("7..8");
  EXPECT_EQ(set.ToString(), "000000000003,000000000007..000000000008");

  const char* text = "9,AB..CD";
  set.AppendValue(text + 2, nullptr);  // to the end of the text
  // The end pointer is exclusive, so this reads just "9". It lands after AB..CD because the text
  // form keeps the order of adding, not of value.
  set.AppendValue(text, text + 1);
  EXPECT_EQ(set.ToString(), "000000000003,000000000007..000000000008,0000000000AB..0000000000CD,000000000009");
  EXPECT_TRUE(set(K(0xAC)));

  // With true the region runs upward from its bound, so 0x5000 is a member.
  set.Add(new LSNSet::OpenedRegion(K(0x1000), true));
  EXPECT_TRUE(set(K(0x5000)));
  set.Clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.ToString(), "");
  EXPECT_FALSE(set(K(3)));
}

TEST(RangeSet, KeysCompareAsBigEndianNumbers) {
  // In bytes this is 00 FF against 01 00 at the low end; comparing from the last byte first would
  // give the opposite answer.
  EXPECT_TRUE(K(0xFF) < K(0x100));
  // The upper key needs more than 32 bits; cut to 32 it would be 0 and sort first.
  EXPECT_TRUE(K(0xFFFFFFFF) < K(0x100000000ull));
  EXPECT_FALSE(K(5) < K(5));
  EXPECT_EQ(Key_LSN("0000000000ff").ToString(), "0000000000FF");
  EXPECT_EQ(Key_LSN().ToString(), "000000000000");
  EXPECT_EQ(qevtest::KeyOf([] { Key_LSN bad("12345G"); }), "QEV0710E");
  // A single key needs digits, whereas an empty list text is a valid, empty set.
  EXPECT_EQ(qevtest::KeyOf([] { Key_LSN bad(""); }), "QEV0710E");
  EXPECT_EQ(qevtest::KeyOf([] { Key_LSN bad(nullptr); }), "QEV0710E");
}

}  // namespace
