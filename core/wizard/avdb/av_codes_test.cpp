/*
 * Pins down the rules of av_codes.h with fixed tables and hand-traced values: parsing and printing
 * of codes, merging of code lists, model records, device type keys, blob names and key capacities.
 * Most tests walk a table of cases and stream the row's text or index into the failure message, so
 * a broken row can be found. Output variables often start from a recognisable value, which tells
 * "left alone" apart from "set to empty". The tests share no state beyond the Narrow helper, so
 * they can run in any order.
 */
#include "core/wizard/avdb/av_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// Cuts each character to one byte, enough for the ASCII texts compared here and readable in gtest
// messages. A pointer argument becomes a view up to its terminating zero, so it must not be null.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(AvCodeTest, ParsesAndPrints) {
  struct Case {
    const char16_t* text;
    bool ok;
    uint16_t number, kind;
    const char* printed;
  } cases[] = {
      {u"C0123", true, 123, 1, "C0123"},
      {u"c0123", true, 123, 1, "C0123"},  // lower case like upper case
      {u"  y0042 tail", true, 42, 6, "Y0042"},
      {u"C70000", true, 4464, 1, "C4464"},  // kept in 16 bits
      {u"#0000", true, 0, 32, "#0000"},
      {u"@0001", true, 1, 33, "@0001"},
      {u"*0007", true, 7, 2, "*0007"},
      {u"r65535", true, 65535, 11, "R65535"},
      {u"   ", true, 9999, 0xFF, ""},  // blanks only: the empty code
      {u"", true, 9999, 0xFF, ""},
      {u"C123", false, 0, 0, nullptr},    // too short
      {u"X0123", false, 0, 0, nullptr},   // no such letter
      {u"C 123", false, 0, 0, nullptr},   // no number right after the letter
      {u"C-123", false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Starts from a code that no row expects, so a blank text has to overwrite it with 9999 and
    // 0xFF, while a refused text has to leave it alone.
    CAVIRCode code(77, 4);
    EXPECT_EQ(code.Parse(c.text), c.ok) << Narrow(c.text);
    // Rows that fail have a null printed text and unused numbers, so the loop must move on before
    // the checks below read them.
    if (!c.ok) {
      EXPECT_EQ(code.Word(), CAVIRCode(77, 4).Word()) << "a failure keeps the value";
      continue;
    }
    EXPECT_EQ(code.number, c.number) << Narrow(c.text);
    EXPECT_EQ(code.kind, c.kind) << Narrow(c.text);
    EXPECT_EQ(Narrow(code.ToString()), c.printed);
  }
}

TEST(AvCodeTest, EmptyCodeAndWords) {
  CAVIRCode empty;
  // 9999 is 0x270F and goes into the low half, the kind 0xFF into the high half.
  EXPECT_EQ(empty.Word(), 0x00FF270Fu);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.ToString()[0], 0);
  EXPECT_EQ(Narrow(CAVIRCode(7, 1).ToString()), "C0007");
  EXPECT_EQ(Narrow(CAVIRCode(7, 0).ToString()), "");  // a TV has no letter
  CAVIRCode a(5, 3), b(5, 3);
  // Fills the text buffer of a only, so the two objects differ in their bytes but not in number
  // and kind.
  a.ToString();
  EXPECT_TRUE(a.SameCode(b));  // the text does not count
  EXPECT_FALSE(a.SameCode(CAVIRCode(5, 4)));
}

TEST(AvCodeTest, CodeListsSkipDuplicatesLongTokensAndBlanks) {
  std::vector<CAVIRCode> codes;
  // Of the five tokens two survive: the second C0123 is a duplicate once its blank is skipped,
  // C01234567890 has twelve characters where nine are allowed, and the last comma leaves an empty
  // token.
  EXPECT_TRUE(AppendCodeList(u"C0123, C0123,S0001,C01234567890,", codes));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Word(), CAVIRCode(123, 1).Word());
  EXPECT_EQ(codes[1].Word(), CAVIRCode(1, 3).Word());
  // Nothing new: false, the array as it was; a blank token is no code.
  EXPECT_FALSE(AppendCodeList(u"s0001,   ,X0001,c123", codes));
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_TRUE(AppendCodeList(u" V0009 ", codes));  // nine characters
  EXPECT_EQ(codes.back().Word(), CAVIRCode(9, 4).Word());
  EXPECT_FALSE(AppendCodeList(u"", codes));
}

TEST(AvCodeTest, SeveralListsIntoOneArrayKeepTheFirstOfEachCode) {
  std::vector<CAVIRCode> codes;
  codes.push_back(CAVIRCode(7, 1));  // already in the array: never again
  // Traced by list: the first adds only S0001, since C0007 is in the array and s0001 is the same
  // code in lower case; the second and third add nothing; the last adds C0002 and V0009.
  const std::u16string_view lists[] = {u"S0001,C0007,s0001", u"", u"  ,X0001", u"C0002,S0001,V0009,C0002"};
  EXPECT_TRUE(AppendCodeLists(lists, codes));
  std::vector<uint32_t> words;
  for (const CAVIRCode& c : codes) words.push_back(c.Word());
  EXPECT_EQ(words, (std::vector<uint32_t>{CAVIRCode(7, 1).Word(), CAVIRCode(1, 3).Word(),
                                          CAVIRCode(2, 1).Word(), CAVIRCode(9, 4).Word()}));
  // The same as one list after the other.
  std::vector<CAVIRCode> one{CAVIRCode(7, 1)};
  // Runs the simple one-list function as the reference, so the merged version must agree with it
  // in content and in order.
  for (std::u16string_view list : lists) AppendCodeList(list, one);
  ASSERT_EQ(one.size(), codes.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i].SameCode(codes[i])) << i;
  // The array now holds all the codes, so this call only finds duplicates if the merge takes the
  // array's earlier contents into account.
  EXPECT_FALSE(AppendCodeLists(lists, codes)) << "nothing new";
  EXPECT_EQ(codes.size(), 4u);

  // A brand with every number of a kind: each once, in the list's order.
  std::u16string big;
  // Counts down so that the expected order differs from a sorted one; a merge that sorted its
  // result would fail the front and back checks.
  for (int n = 65535; n >= 0; --n) {
    std::string digits = std::to_string(n);
    // Pads to four digits because Parse wants at least five characters: 7 becomes "C0007,".
    const std::string token = "C" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits + ",";
    big.append(token.begin(), token.end());
  }
  std::vector<CAVIRCode> all;
  const std::u16string_view twice[] = {big, big};
  EXPECT_TRUE(AppendCodeLists(twice, all));
  // The second copy of the list adds nothing. C9999 is among the 65,536, because the empty code
  // needs the kind 0xFF as well as the number 9999.
  ASSERT_EQ(all.size(), 65536u);
  EXPECT_EQ(all.front().Word(), CAVIRCode(65535, 1).Word());
  EXPECT_EQ(all.back().Word(), CAVIRCode(0, 1).Word());
}

TEST(AvModelTest, Records) {
  struct Case {
    const char16_t* value;
    bool valid;
  } cases[] = {
      {u"Brand:Acme,Name:A|B,Code:C0123,Digits:3", true},
      {u"Brand:Acme,Name:A,Code:C0123,Digits:5", false},     // digits 1 to 4
      {u"Brand:Acme,Name:A,Code:C0123,Digits:0", false},
      {u"Brand:Acme,Name:A,Code:C9999,Digits:2", false},     // the empty number
      {u"Name:A,Code:C0123,Digits:2", false},                // no brand
      {u"Brand:Acme,Name:,Code:C0123,Digits:2", false},      // empty name stops
      {u"Brand:Acme,Name: ,Code:C0123,Digits:2", false},     // empty after trimming
      {u"Brand:Acme,Name:A,Digits:2", true},                 // no code: word 0
      {u"Brand:Acme,Name:A,Digits:x", false},                // does not parse: 0
      {u"Brand:Acme,Name:A,Digits:2,Odd,Code:C9999", true},  // "Odd,Code" is no name
      {u"Brand:Acme,Name:A,Digits:2,Odd", true},             // stops at "Odd"
      {u"Brand:Acme,Name:A,Colour:red,Digits:2", true},      // unknown names ignored
      {u"", false},
  };
  for (const Case& c : cases) {
    CAVModel m;
    EXPECT_EQ(m.Parse(u"m1", c.value), c.valid) << Narrow(c.value);
  }

  CAVModel m;
  // Names match in any case and blanks around names and values are dropped. The numbers cover the
  // accepted forms: 0x3 is 3, #10 is hexadecimal and gives 16, yes gives 1, and a sign is kept.
  ASSERT_TRUE(m.Parse(u"key", u" bRaNd : Acme , NAME:One|Two| ,picture:p.png,code: y0042 ,"
                              u"digits:0x3,delay:#10,Enter:yes,TestCmd:-5"));
  EXPECT_EQ(Narrow(m.id), "key");
  EXPECT_EQ(Narrow(m.brand), "Acme");
  // Parse keeps the bars in the name; splitting it is left to AppendModelsOfRecord.
  EXPECT_EQ(Narrow(m.name), "One|Two|");
  EXPECT_EQ(Narrow(m.picture), "p.png");
  EXPECT_EQ(m.code.Word(), CAVIRCode(42, 6).Word());
  EXPECT_EQ(m.digits, 3);
  EXPECT_EQ(m.delay, 16);
  EXPECT_EQ(m.enter, 1);
  EXPECT_EQ(m.testCommand, -5);

  // A record without a code keeps word 0; a parse empties what was there.
  ASSERT_TRUE(m.Parse(u"k2", u"Brand:B,Name:N,Digits:1"));
  // Word 0 is number 0 of kind 0, not the empty code. Its number differs from 9999, which is why a
  // record without a code still counts as valid.
  EXPECT_EQ(m.code.Word(), 0u);
  EXPECT_TRUE(m.picture.empty());
  EXPECT_EQ(m.delay, 0);
}

TEST(AvModelTest, NamesBetweenBarsGiveOneModelEach) {
  CAVModel record;
  ASSERT_TRUE(record.Parse(u"m1", u"Brand:Acme,Name:A|B|,Code:C0123,Digits:3"));
  std::vector<CAVModel> models;
  AppendModelsOfRecord(record, u"CABLEBOX", models);
  ASSERT_EQ(models.size(), 2u);  // the trailing bar adds nothing
  EXPECT_EQ(Narrow(models[0].id), "m1.A");
  EXPECT_EQ(Narrow(models[0].name), "A");
  EXPECT_EQ(Narrow(models[1].id), "m1.B");
  EXPECT_EQ(Narrow(models[1].deviceType), "CABLEBOX");
  EXPECT_EQ(models[1].digits, 3);
  ASSERT_TRUE(record.Parse(u"m2", u"Brand:Acme,Name:Solo,Digits:1"));
  // Appends behind the two models already there, and a name without a bar counts as a single part,
  // so the id still gets its ".Solo".
  AppendModelsOfRecord(record, u"VCR", models);
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(Narrow(models[2].id), "m2.Solo");
}

TEST(AvDeviceTypeTest, FlagsAndDefaultCodes) {
  struct Case {
    const char16_t* key;
    uint32_t flags;
    const char* code;  // null: no default
  } cases[] = {
      {u"ANTENNA", 0x40000, "#0000"},   {u"cableant", 0x40000, "@0000"},
      {u"CableBox", 0xF0001, "C9999"},  {u"SATELLITE", 0xF0001, "S9999"},
      {u"VCR", 0xF0001, "V9999"},       {u"PVR", 0xF0009, "V9999"},
      {u"DVDP", 0xB0001, "Y9999"},      {u"dvdr", 0xB0001, "Y9999"},
      {u"CD", 0x30001, "D9999"},        {u"OTHER", 0xF0001, "*0000"},
      {u"TV", 0, nullptr},              {u"VCRX", 0, nullptr},
      {u"", 0, nullptr},
  };
  // The flags read bit by bit: 0xF0009 is all four connectors plus recorder and offered, 0xB0001
  // lacks RF (bit 18), 0x30001 has only S-Video and Composite, and 0x40000 is RF alone and not
  // offered. VCRX shows that a key must match as a whole, not by its beginning.
  for (const Case& c : cases) {
    EXPECT_EQ(GetDeviceTypeFlags(c.key), c.flags) << Narrow(c.key);
    // Prints as C0001, which is what the check below expects when a key has no default and the
    // code must stay untouched.
    CAVIRCode code(1, 1);
    EXPECT_EQ(GetDefaultIrSetupCode(c.key, &code), c.code != nullptr) << Narrow(c.key);
    EXPECT_EQ(Narrow(code.ToString()), c.code ? c.code : "C0001") << Narrow(c.key);
    // The same table answers the box record's narrow keys.
    std::string narrow = Narrow(c.key);
    // Read as a code this is kind 0x1234, which has no letter, so an untouched word prints as an
    // empty text.
    uint32_t word = 0x12345678;
    EXPECT_EQ(LookupAvdbDevice(narrow, word), c.code != nullptr);
    CAVIRCode fromWord;
    fromWord.SetWord(word);
    EXPECT_EQ(Narrow(fromWord.ToString()), c.code ? c.code : "") << Narrow(c.key);
  }
  EXPECT_EQ(DeviceTypeHasFlags(u"PVR", kDeviceTypeRecorder), kDeviceTypeRecorder);
  EXPECT_EQ(DeviceTypeHasFlags(u"VCR", kDeviceTypeRecorder), 0u);
  EXPECT_EQ(DeviceTypeHasFlags(u"CD", kDeviceTypeOnRf), 0u);
  uint32_t word = 0;
  // The length is given so that the view covers exactly the three bytes. A byte outside ASCII must
  // make the key unknown rather than be dropped and leave "CD".
  EXPECT_FALSE(LookupAvdbDevice(std::string_view("CD\xE9", 3), word));
}

TEST(AvBlobTest, SuffixesAndNames) {
  const char* suffixes[] = {nullptr, "XA", "XB", "XC", "XD", "XB", nullptr, nullptr,
                            nullptr, nullptr, "XE", nullptr};
  // Boards 2 and 5 share the suffix XB, so a suffix does not identify a board.
  for (int board = 0; board < 12; ++board) {
    const char16_t* s = IrBlobSuffix(board);
    // Null is turned into "-" on both sides, as neither Narrow nor the string comparison may be
    // given a null pointer.
    EXPECT_EQ(s ? Narrow(s) : "-", suffixes[board] ? suffixes[board] : "-") << board;
  }
  EXPECT_EQ(IrBlobSuffix(-1), nullptr);
  // 257 would turn into board 1 if the board code were cut to 8 bits.
  EXPECT_EQ(IrBlobSuffix(256 + 1), nullptr);
  EXPECT_EQ(Narrow(IrBlobName(2, CAVIRCode(123, 1))), "C0123_XB.bin");
  EXPECT_EQ(Narrow(IrBlobName(7, CAVIRCode(123, 1))), "");  // board 7 has no blobs
  EXPECT_EQ(Narrow(IrBlobName(2, CAVIRCode())), "");        // nor the empty code
}

TEST(AvListTest, OnlyWholeKeysFitTheCapacity) {
  const std::vector<std::u16string> keys = {u"VCR", u"CABLEBOX", u"DVDP"};
  // "VCR\0CABLEBOX\0DVDP\0\0" takes 19 characters.
  struct Case {
    size_t capacity, fit;
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {13, 1}, {14, 2}, {18, 2}, {19, 3}, {0xFFFFF, 3}};
  // The keys take 4, 9 and 5 characters and the end one more. So VCR alone needs 5, two keys need
  // 14 and all three 19; one character less loses the last key.
  for (const Case& c : cases) EXPECT_EQ(KeysThatFit(keys, c.capacity), c.fit) << c.capacity;
  EXPECT_EQ(KeysThatFit({}, 1), 0u);
}

}  // namespace
}  // namespace ox
