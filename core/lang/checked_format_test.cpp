#include "core/lang/checked_format.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(CheckedFormatTest, SuppliedArgumentsByType) {
  struct Case {
    const char16_t* format;
    std::u16string expected;
  } cases[] = {
      {u"%s and %s", u"one and two"},
      {u"%ws|%S|%ls|%hs", u"one|two|%ls|%hs"},  // only two texts supplied
      {u"%-5s|%5s|%.2s", u"one  |  two|%.2s"},
      {u"100%% %s", u"100% one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatChecked(c.format, {u"one", u"two"}), c.expected);
  }
}

TEST(CheckedFormatTest, Numbers) {
  EXPECT_EQ(FormatChecked(u"%d %i %u", {-5, 7, -1}), u"-5 7 4294967295");
  EXPECT_EQ(FormatChecked(u"%08X %x %#x %o", {0x93260013u, 255, 255, 8}), u"93260013 ff 0xff 10");
  EXPECT_EQ(FormatChecked(u"[%5d|%-5d|%05d|%+d|% d]", {42, 42, -42, 3, 3}),
            u"[   42|42   |-0042|+3| 3]");
  EXPECT_EQ(FormatChecked(u"%.3d %lld %I64u %hd", {7, -4000000000LL, 5000000000ULL, 70000}),
            u"007 -4000000000 5000000000 4464");
  EXPECT_EQ(FormatChecked(u"%c%c", {u'O', 'K'}), u"OK");
  EXPECT_EQ(FormatChecked(u"%*d|%.*s", {4, 9, 2, u"abc"}), u"   9|ab");
}

TEST(CheckedFormatTest, NeverReadsWhatTheCallerDidNotGive) {
  struct Case {
    const char16_t* format;
    std::u16string expected;
  } cases[] = {
      // More conversions than arguments: the rest is written literally.
      {u"%s %s %s %d", u"only %s %s %d"},
      // A number conversion where a text was given, and the reverse.
      {u"%d:%s", u"%d:only"},
      // Conversions that would read memory or write through a pointer.
      {u"%n%p%f%e%g%a %s", u"%n%p%f%e%g%a only"},
      // A '*' width without a number argument.
      {u"%*s", u"%*s"},
      {u"trailing %", u"trailing %"},
      {u"%-", u"%-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatChecked(c.format, {u"only"}), c.expected) << "case";
  }
  EXPECT_EQ(FormatChecked(u"%s %d", {}), u"%s %d");
}

}  // namespace
}  // namespace ox
