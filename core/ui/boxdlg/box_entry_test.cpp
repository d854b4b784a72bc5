/*
 * Calls the window-free rules of the box dialogs with literal input and compares their results, so
 * no window, network or program folder is needed. The tests are independent of one another; they
 * share only kGrouped, which ties the finder id edit and the information page to one way of
 * writing an id. Finder ids and addresses run through tables in which a row holds the input and
 * the full expected answer. The information row test fills one configuration, reads it, changes it
 * and reads it again, so its second half builds on what the first half left in place.
 */
#include "core/ui/boxdlg/box_entry.h"

#include <gtest/gtest.h>

namespace ox::boxdlg {
namespace {

// The sixteen bytes 00, 11 to FF in groups of 8-4-8-4-8 digits. Upper case is part of the expected
// form, also for ids typed in lower case.
const char16_t kGrouped[] = u"00112233-4455-66778899-AABB-CCDDEEFF";

// Separators do not count, only the bytes the digits make: 30 digits give 15 bytes and 34 give 17,
// and both are refused.
TEST(FinderIdTest, ThirtyTwoDigitsWithOrWithoutSeparatorsAreTakenAndGrouped) {
  struct Case {
    const char16_t* text;
    // Decides the error key of a refusal, and whether a text without digits is accepted.
    bool direct;
    bool ok;
    const char* error;
    // Bytes expected in the id, compared for accepted rows only.
    size_t size;
  } cases[] = {
      {u"00112233445566778899aabbccddeeff", false, true, nullptr, 16},
      {u"00112233-4455-66778899-AABB-CCDDEEFF", false, true, nullptr, 16},
      {u" 00 11 22 33:44 55 66 77 88 99 AA BB CC DD EE FF ", false, true, nullptr, 16},
      {u"00112233445566778899AABBCCDDEE", false, false, "ids.err.binid", 0},  // 30 digits
      {u"00112233445566778899AABBCCDDEE", true, false, "ids.err.binid.empty", 0},
      {u"00112233445566778899AABBCCDDEEFF00", false, false, "ids.err.binid", 0},
      {u"", false, false, "ids.err.binid", 0},
      {u"", true, true, nullptr, 0},  // an address-only entry
      {u"  - -", true, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    ByteBlob id;
    const char* error = nullptr;
    EXPECT_EQ(ParseFinderId(c.text, c.direct, &id, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(id.size(), c.size);
    } else {
      // Compares the characters, since equal literals need not share one address.
      EXPECT_STREQ(error, c.error);
    }
  }
  EXPECT_EQ(GroupFinderId(u"00112233445566778899aabbccddeeff"), kGrouped);
  // Grouping starts from the parsed bytes, so separators typed in odd places do not survive.
  EXPECT_EQ(GroupFinderId(u"0011-2233 4455:66778899AABBCCDDEEFF"), kGrouped);
  EXPECT_EQ(GroupFinderId(u""), u"");
}

TEST(DirectAddressTest, CharactersModesAndPorts) {
  struct Case {
    const char16_t* text;
    AddressCheck::Kind kind;
    // Counted from 1 in the trimmed text: " my box" becomes "my box", whose blank is character 3.
    int position;
    uint32_t mode;
    uint32_t ipv4;
  } cases[] = {
      {u"192.168.1.20", AddressCheck::kOk, 0, 1, 0xC0A80114},
      {u"  10.0.0.1  ", AddressCheck::kOk, 0, 1, 0x0A000001},
      {u"127.1", AddressCheck::kOk, 0, 1, 0x7F000001},  // as inet_addr reads it
      {u"0x7f.0.0.1", AddressCheck::kOk, 0, 1, 0x7F000001},
      {u"box.example.net", AddressCheck::kOk, 0, 2, 0xFFFFFFFF},
      {u"my_box-2", AddressCheck::kOk, 0, 2, 0xFFFFFFFF},
      {u"1.2.3.256", AddressCheck::kOk, 0, 2, 0xFFFFFFFF},  // not dotted: a name
      {u"1.2.3.4.5", AddressCheck::kOk, 0, 2, 0xFFFFFFFF},
      {u"1..2", AddressCheck::kOk, 0, 2, 0xFFFFFFFF},
      {u"box:5001", AddressCheck::kInvalidChar, 4, 0, 0xFFFFFFFF},
      {u" my box", AddressCheck::kInvalidChar, 3, 0, 0xFFFFFFFF},  // after the trim
      {u"b\u00f6x", AddressCheck::kInvalidChar, 2, 0, 0xFFFFFFFF},
      {u"%s%n", AddressCheck::kInvalidChar, 1, 0, 0xFFFFFFFF},
      {u"   ", AddressCheck::kEmpty, 0, 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    AddressCheck check = CheckDirectAddress(c.text);
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.position, c.position);
    // A refused address has no meaningful mode, so only its kind and position are compared.
    if (c.kind == AddressCheck::kOk) {
      EXPECT_EQ(check.mode, c.mode);
      EXPECT_EQ(check.ipv4, c.ipv4);
    }
  }
  // Both edges of the range from either side. The parameter is a long long, so 65536 arrives as
  // typed; cut to 16 bits it would be 0.
  EXPECT_FALSE(IsValidPort(0));
  EXPECT_TRUE(IsValidPort(1));
  EXPECT_TRUE(IsValidPort(65535));
  EXPECT_FALSE(IsValidPort(65536));
  EXPECT_FALSE(IsValidPort(-1));
}

TEST(DeviceListOrderTest, NetworkBoxesFirstThenNamesWithoutCase) {
  BoxSortKey foundZ{true, u"zebra"}, foundA{true, u"Alpha"}, storedA{false, u"aardvark"},
      storedB{false, u"Bison"};
  EXPECT_TRUE(SortsBefore(foundZ, storedA)) << "a stored box sorts after every network box";
  EXPECT_FALSE(SortsBefore(storedA, foundZ));
  EXPECT_TRUE(SortsBefore(foundA, foundZ));
  EXPECT_TRUE(SortsBefore(storedA, storedB));
  // Names that differ only in case are equal, so neither may sort before the other. Both
  // directions are checked because an ordering that is true both ways is no ordering.
  EXPECT_FALSE(SortsBefore(BoxSortKey{true, u"ALPHA"}, foundA));
  EXPECT_FALSE(SortsBefore(foundA, BoxSortKey{true, u"alpha"}));

  std::vector<std::optional<BoxSortKey>> items = {foundA, foundZ, storedA, storedB};
  // Alpha sorts before "m", so the search passes index 0 and stops at zebra, index 1.
  EXPECT_EQ(InsertPosition(items, BoxSortKey{true, u"m"}), 1u);
  // A found box passes both found ones and stops at the first stored one, whatever its name.
  EXPECT_EQ(InsertPosition(items, BoxSortKey{true, u"zz"}), 2u);
  EXPECT_EQ(InsertPosition(items, BoxSortKey{false, u"zz"}), 4u);
  EXPECT_EQ(InsertPosition(items, BoxSortKey{true, u"alpha"}), 0u) << "before its equal";
  // The list is now Alpha, an item without a box, zebra and the stored two; the empty item ends
  // the search at index 1.
  items.insert(items.begin() + 1, std::nullopt);
  EXPECT_EQ(InsertPosition(items, BoxSortKey{true, u"m"}), 1u) << "before an item without a box";

  EXPECT_EQ(OverlayIndex(0x03), 3);
  EXPECT_EQ(OverlayIndex(0x01), 1);
  EXPECT_EQ(OverlayIndex(0x02), 2);
  EXPECT_EQ(OverlayIndex(0x10), 0);
  // 0x13 is 0x10 with both low bits, so other flags must be masked off before the choice.
  EXPECT_EQ(OverlayIndex(0x13), 3);
}

TEST(OutsideTextTest, ConflictPartsFillOnlyPercentS) {
  const std::u16string format = u"Viewer %s at %s (%s).";
  EXPECT_EQ(FormatConflictInfo(format, u"Ann|10.0.0.9|home"), u"Viewer Ann at 10.0.0.9 (home).");
  EXPECT_EQ(FormatConflictInfo(format, u"Ann"), u"Viewer Ann at  ().") << "missing parts empty";
  EXPECT_EQ(FormatConflictInfo(format, u"Ann|b|c|d|e"), u"Viewer Ann at b (c).") << "extra ignored";
  // "%5s" is not "%s" and uses up no part, so the first part goes to the last conversion. "%%"
  // shrinks to one "%", and the inserted "%s%n" is not scanned again.
  EXPECT_EQ(FormatConflictInfo(u"%d %n %x %5s 100%% %s", u"%s%n|x"), u"%d %n %x %5s 100% %s%n")
      << "only %s takes a part; the parts are never formats";
  // A "%" at the very end has no following character to look at and stays as it is.
  EXPECT_EQ(FormatConflictInfo(u"ends %", u"a"), u"ends %");
}

TEST(OutsideTextTest, BufferCopiesAreCutToTheirCapacity) {
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(CopyToBuffer(u"a very long box name", buffer, 5), 4u);
  EXPECT_EQ(std::u16string(buffer), u"a ve");
  // Capacity 5 covers the indexes 0 to 4, four characters and the terminator, so index 5 must
  // still hold the fill.
  EXPECT_EQ(buffer[5], u'#') << "nothing written past the capacity";
  EXPECT_EQ(CopyToBuffer(u"abc", buffer, 8), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(CopyToBuffer(u"abc", buffer, 0), 0u);
  // Capacity 1 has room for the terminator alone: nothing counts as copied, yet the 'a' of the
  // earlier copy must be gone.
  EXPECT_EQ(CopyToBuffer(u"abc", buffer, 1), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(TrimBlanks(u" \t pass word \t"), u"pass word");
  EXPECT_EQ(TrimBlanks(u"   "), u"");
}

TEST(InfoRowsTest, ValuesComeFromTheConfiguration) {
  BoxConfig c;
  const uint8_t id[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  c.boxId.Assign(id, 16);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  c.mac.Assign(mac, 6);
  // Conversions in a name must reach row 3 unchanged, so the name may not serve as a format.
  c.name = u"Den %s%n";
  c.firmwareVersion[0] = 2, c.firmwareVersion[1] = 1, c.firmwareVersion[2] = 7;
  c.ipAddress = 0xC0A80114;
  c.routerAddress = 0xC0A80101, c.routerPort = 5000;
  c.sessionFlags = 0xAB;
  c.wanAccess = 1;
  c.inputCount = 2;
  c.GetInput(0).set_inputType(3);
  c.GetInput(0).set_deviceType(32);
  c.GetInput(0).channels.push_back(OXChannel(5));
  c.GetInput(0).channels.push_back(OXChannel(12));
  c.GetInput(1).set_inputType(2);
  c.GetInput(1).set_deviceType(3);
  c.currentInput = 0;
  // widen stays unset. Calling an empty std::function throws, so none of the values read here may
  // need it.
  InfoTextSources texts;
  texts.ipTypeText = [](uint32_t t) { return t == 1 ? u"Default" : u"?"; };
  auto v = BoxInfoValues(c, texts);
  ASSERT_EQ(v.size(), static_cast<size_t>(kInfoRowCount));
  EXPECT_EQ(v[1], kGrouped);
  EXPECT_EQ(v[2], u"00:1A:2B:3C:4D:5E");
  EXPECT_EQ(v[3], u"\"Den %s%n\"");
  EXPECT_EQ(v[7], u"2.1.7");
  EXPECT_EQ(v[10], u"000000AB");
  EXPECT_EQ(v[12], u"Default");
  EXPECT_EQ(v[13], u"192.168.1.20");
  EXPECT_EQ(v[18], u"192.168.1.1:5000");
  EXPECT_EQ(v[21], u"Yes");
  EXPECT_EQ(v[22], u"No");
  EXPECT_EQ(v[30], u"2");
  EXPECT_EQ(v[31], u"RF, Composite, ");
  EXPECT_EQ(v[34], u"RF");
  EXPECT_EQ(v[42], u"N/A") << "a tuner input";
  EXPECT_EQ(v[48], u"N/A");
  EXPECT_EQ(v[49], u"2");
  EXPECT_EQ(v[50], u"5 12 ");

  // An out-of-range current input shows the first; a set-top box has IR rows.
  c.currentInput = 7;
  c.GetInput(0).set_inputType(2);
  c.GetInput(0).set_deviceType(3);
  c.GetInput(0).descriptor[44] = 3;
  // Three codes are marked below but the count is 2, so the list ends after 4 and 9 and leaves out
  // 200.
  c.irCodeCount = 2;
  c.irCodes[4] = c.irCodes[9] = c.irCodes[200] = 1;
  v = BoxInfoValues(c, texts);
  EXPECT_EQ(v[34], u"Composite");
  EXPECT_EQ(v[44], u"3");
  EXPECT_EQ(v[47], u"2");
  EXPECT_EQ(v[48], u"4 9 ") << "at most the count";
  // Input 0 still has its channels 5 and 12, but it is no tuner any more, so the channel rows show
  // nothing of them.
  EXPECT_EQ(v[49], u"N/A");
  EXPECT_EQ(v[50], u"N/A");
}

}  // namespace
}  // namespace ox::boxdlg
