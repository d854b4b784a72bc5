/*
 * Checks macro expansion with a small provider that knows a single name: which texts count as
 * expanded, what stays as written, and where names and output are limited.
 */
#include "core/lang/text_macros.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

std::optional<std::u16string> AppOnly(std::u16string_view name) {
  std::u16string n(name);
  for (char16_t& c : n) {
    // Lowers ASCII letters only, which is enough to match the name in any letter case.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  if (n == u"appname") return u"Ostrelbox Player";
  return std::nullopt;
}

TEST(ExpandMacroTextTest, Cases) {
  // expanded means that a name was asked, not that the text changed: "a $(Unknown) b" comes back
  // the same but expects true. For false, out is not compared.
  struct Case {
    const char16_t* in;
    bool expanded;
    std::u16string out;
  } cases[] = {
      {u"$(AppName) rocks", true, u"Ostrelbox Player rocks"},
      {u"[$(appname)][$(APPNAME)]", true, u"[Ostrelbox Player][Ostrelbox Player]"},
      {u"a $(Unknown) b", true, u"a $(Unknown) b"},
      {u"a $() b $(AppName)", true, u"a $() b Ostrelbox Player"},
      {u"a $() b", false, u""},
      {u"open $(AppName", false, u""},
      {u"$(AppName) then $(open", true, u"Ostrelbox Player then $(open"},
      {u"no macros", false, u""},
  };
  for (const Case& c : cases) {
    std::u16string out;
    EXPECT_EQ(ExpandMacroText(c.in, AppOnly, &out), c.expanded);
    if (c.expanded) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST(ExpandMacroTextTest, LongNamesAreKeptAndOutputIsCut) {
  // 64 characters is one more than kMacroNameMax, so the lookup must not run at all.
  std::u16string long_name = u"$(" + std::u16string(64, u'x') + u")";
  std::u16string out;
  EXPECT_FALSE(ExpandMacroText(long_name, [](std::u16string_view) -> std::optional<std::u16string> {
    ADD_FAILURE() << "a 64-character name must not be asked";
    return std::nullopt;
  }, &out));

  // The value has 16 characters, so the full result would be 5016 long and is cut to 4095.
  std::u16string text = u"$(AppName)" + std::u16string(5000, u'y');
  ASSERT_TRUE(ExpandMacroText(text, AppOnly, &out));
  EXPECT_EQ(out.size(), kFormatTextMax);
  EXPECT_TRUE(out.starts_with(u"Ostrelbox Player yyy") || out.starts_with(u"Ostrelbox Playeryyy"));
}

TEST(ExpandMacroTextTest, WithoutProviderNothingHappens) {
  std::u16string out;
  // An empty std::function throws when called, so the check for it has to come before any lookup.
  EXPECT_FALSE(ExpandMacroText(u"$(AppName)", MacroLookup(), &out));
}

}  // namespace
}  // namespace ox
