#include "core/lang/language_choice.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

std::optional<std::u16string> Choose(const std::vector<LanguageFileEntry>& entries, uint16_t wanted) {
  std::optional<size_t> i = ChooseLanguageFile(entries, wanted, 0x0409);
  if (!i) return std::nullopt;
  return entries[*i].name;
}

TEST(ChooseLanguageFileTest, RulesOfTheSearch) {
  const std::vector<LanguageFileEntry> german = {
      {u"de.rdb", 0x0407}, {u"en.rdb", 0x0409}, {u"gsw.rdb", 0x0807}};
  EXPECT_EQ(Choose(german, 0x0C07), u"gsw.rdb");  // last of the primary language
  EXPECT_EQ(Choose(german, 0x0807), u"gsw.rdb");  // exact
  EXPECT_EQ(Choose(german, 0x040C), u"en.rdb");   // nothing French: US English

  const std::vector<LanguageFileEntry> no_us = {
      {u"au.rdb", 0x0C09}, {u"fr.rdb", 0x040C}, {u"uk.rdb", 0x0809}};
  EXPECT_EQ(Choose(no_us, 0x0411), u"au.rdb");  // first of primary language 0x09

  // An exact fallback found later replaces a primary-language fallback.
  const std::vector<LanguageFileEntry> late_us = {{u"uk.rdb", 0x0809}, {u"us.rdb", 0x0409}};
  EXPECT_EQ(Choose(late_us, 0x0411), u"us.rdb");
  // Only the low 16 bits of the declared id count.
  EXPECT_EQ(Choose({{u"x.rdb", 0x10407}}, 0x0407), u"x.rdb");
  EXPECT_EQ(Choose({{u"fr.rdb", 0x040C}}, 0x0411), std::nullopt);
}

TEST(SortLanguageListingTest, OrderIgnoresCase) {
  // Whatever order the file system lists them in, the last German file of
  // the sorted listing wins, so the choice is the same everywhere.
  std::vector<std::u16string> names = {u"german_CH.rdb", u"English.rdb", u"German.rdb", u"b.rdb"};
  SortLanguageListing(names);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"b.rdb", u"English.rdb", u"German.rdb",
                                                u"german_CH.rdb"}));
}

}  // namespace
}  // namespace ox
