/*
 * Checks the favourite rules on literal inputs; files on disk and entries in a package are played
 * by sets and lambdas, so nothing is opened. Expected texts are compared exactly, case included,
 * even where the rule itself ignores case. The id test walks the whole chain of NextFavoriteId and
 * holds it against FavoriteIdCapacity. Its numbers come from the ranges in the command table, so
 * moving a range means changing them here.
 */
#include "core/ui/favourites/favorite_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace ox {
namespace {

// The trailing backslash is needed: the function joins folder and file name without adding one.
const std::wstring kFolder = L"C:\\Program\\Favorites\\";

TEST(FavoriteRules, GroupFilesAreFavoritesThenNumberedAndEmptyOnesAreReusedExceptByImport) {
  auto none = [](const std::wstring&) { return false; };
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, {}, {}, false, none), kFolder + L"Favorites.tqf");
  // The capitals show that a listed path blocks a candidate whatever its case; (2) is listed too,
  // so 3 is the first free number.
  std::vector<std::wstring> listed = {kFolder + L"FAVORITES.tqf", kFolder + L"Favorites(2).tqf"};
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, listed, {}, false, none), kFolder + L"Favorites(3).tqf");
  std::vector<std::wstring> empty = {kFolder + L"Favorites(3).tqf"};
  // The same empty file gives two answers: it is reused as (3) here, and passed over for (4) when
  // keepEmpty is true.
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, listed, empty, false, none), kFolder + L"Favorites(3).tqf");
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, listed, empty, true, none), kFolder + L"Favorites(4).tqf");
}

TEST(FavoriteRules, AFileThatIsThereButNoGroupIsNeverChosen) {
  // A zip or any other file named like a group: the next free name.
  std::set<std::wstring> onDisk = {kFolder + L"Favorites.tqf", kFolder + L"Favorites(2).tqf"};
  auto taken = [&](const std::wstring& path) { return onDisk.count(path) != 0; };
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, {}, {}, true, taken), kFolder + L"Favorites(3).tqf");
  // Every name taken: none, never a listed group's file.
  EXPECT_EQ(MakeUniqueGroupFileName(kFolder, {}, {}, true, [](const std::wstring&) { return true; }), L"");
}

TEST(FavoriteRules, GroupNamesGetCopyAndACounterAndARenameKeepsItsOwnName) {
  std::vector<std::wstring> names = {L"News"};
  EXPECT_EQ(MakeUniqueGroupName(L"Sport", nullptr, names), L"Sport");
  // The new name keeps the case it was asked for in, although the clash was with "News".
  EXPECT_EQ(MakeUniqueGroupName(L"news", nullptr, names), L"news Copy");
  names.push_back(L"News Copy");
  EXPECT_EQ(MakeUniqueGroupName(L"News", nullptr, names), L"News Copy(2)");
  const std::wstring self = L"News";
  // Without exclude this would give "News Copy", since the only entry is the group's own name.
  EXPECT_EQ(MakeUniqueGroupName(L"News", &self, {L"News"}), L"News");
}

TEST(FavoriteRules, LineBreaksAreStoredEscapedAndComeBack) {
  const std::wstring text = L"Line one\r\nline two\\x";
  EXPECT_EQ(EscapeText(text, true), L"Line one\\r\\nline two\\x");
  EXPECT_EQ(EscapeText(EscapeText(text, true), false), text);
  EXPECT_EQ(EscapeText(L"a\\", false), L"a\\");
}

TEST(FavoriteRules, TypeAndIsImageReadings) {
  EXPECT_EQ(ParseFavoriteType(L"channel"), kFavoriteChannel);
  EXPECT_EQ(ParseFavoriteType(L"control"), kFavoriteControl);
  EXPECT_EQ(ParseFavoriteType(L"Channel"), kFavoriteUnknown);
  EXPECT_EQ(ParseFavoriteType(L""), kFavoriteUnknown);
  EXPECT_FALSE(ParseIsImage(std::nullopt));
  // The search is for a lower-case "false" anywhere in the text: "TRUE", an empty text and even
  // "FALSE" count as true, while "isfalse" does not.
  EXPECT_TRUE(ParseIsImage(L"TRUE"));
  EXPECT_TRUE(ParseIsImage(L""));
  EXPECT_TRUE(ParseIsImage(L"FALSE"));
  EXPECT_FALSE(ParseIsImage(L"isfalse"));
}

TEST(FavoriteRules, PictureEntriesTakeTheFileNameThenCopyNames) {
  std::set<std::wstring> present;
  auto exists = [&](const std::wstring& n) { return present.count(n) != 0; };
  EXPECT_EQ(MakePictureEntryName(L"logo.bmp", exists), L"logo.bmp");
  present = {L"logo.bmp", L"copy1_logo.bmp"};
  EXPECT_EQ(MakePictureEntryName(L"logo.bmp", exists), L"copy2_logo.bmp");
  EXPECT_EQ(MakePictureEntryName(L"logo.bmp", [](const std::wstring&) { return true; }), L"");
}

TEST(FavoriteRules, ExportProposesTheNameWithoutCharactersAFileNameCannotHold) {
  EXPECT_EQ(MakeExportFileName(L"News", L".tqf", L"Favorites.tqf"), L"News.tqf");
  // The two pairs of dots lose their backslashes and stay as four, since only trailing dots are
  // cut; the one after "?" is such a dot.
  EXPECT_EQ(MakeExportFileName(L"..\\..\\Windows\\evil:name*?.", L".tqf", L"F.tqf"), L"....Windowsevilname.tqf");
  EXPECT_EQ(MakeExportFileName(L"a/b\"c<d>e|f\tg", L".tqf", L"F.tqf"), L"abcdefg.tqf");
  EXPECT_EQ(MakeExportFileName(L"<>:*", L".tqf", L"Favorites(2).tqf"), L"Favorites(2).tqf");
  EXPECT_EQ(MakeExportFileName(L"", L".tqf", L"Favorites.tqf"), L"Favorites.tqf");
}

TEST(FavoriteRules, ThumbnailsKeepTheLongerSideAt64) {
  struct Case {
    uint32_t w, h;
    std::optional<std::pair<uint32_t, uint32_t>> size;
  };
  for (const Case& c : std::vector<Case>{{200, 100, {{64, 32}}},
                                         {100, 300, {{21, 64}}},
                                         {64, 64, {{64, 64}}},
                                         {10, 10, {{64, 64}}},
                                         {1, 1000, std::nullopt},
                                         {1000, 1, std::nullopt},
                                         {0, 5, std::nullopt},
                                         {0xFFFFFFFF, 0xFFFFFFFE, {{64, 63}}}}) {
    // The last case needs 64-bit arithmetic: 4294967294 * 64 / 4294967295 is just under 64 and
    // rounds down to 63.
    auto size = GetThumbnailSize(c.w, c.h);
    // ASSERT leaves the test on a mismatch, so *c.size below is read only when it holds a value.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.w << "x" << c.h;
    if (size) {
      EXPECT_EQ(std::make_pair(size->width, size->height), *c.size) << c.w << "x" << c.h;
    }
  }
}

TEST(FavoriteRules, CountryMatch) {
  EXPECT_TRUE(CountryMatches({}, 826));
  EXPECT_TRUE(CountryMatches({-1}, 826));
  EXPECT_TRUE(CountryMatches({826}, 826));
  EXPECT_FALSE(CountryMatches({826}, 840));
  EXPECT_TRUE(CountryMatches({826}, -1));
  EXPECT_FALSE(CountryMatches({std::nullopt}, 826));  // an unreadable code is skipped
  EXPECT_TRUE(CountryMatches({std::nullopt, 826}, 826));
  EXPECT_EQ(ParseCountryCode(L"826"), 826);
  // Blanks around the number are allowed, other characters after it are not; the long number below
  // passes INT32_MAX at its tenth digit.
  EXPECT_EQ(ParseCountryCode(L" -1 "), -1);
  EXPECT_EQ(ParseCountryCode(L"x"), std::nullopt);
  EXPECT_EQ(ParseCountryCode(L"826x"), std::nullopt);
  EXPECT_EQ(ParseCountryCode(L"99999999999"), std::nullopt);
}

TEST(FavoriteRules, LogoFilter) {
  FavoriteRecord bbc{kFavoriteChannel, L"bbc1", L"bbc1.png", true, L"BBC One", L"101", L"London news"};
  EXPECT_TRUE(IsLogoListed(bbc, kFavoriteChannel, L"", nullptr));
  EXPECT_FALSE(IsLogoListed(bbc, kFavoriteControl, L"", nullptr));
  EXPECT_TRUE(IsLogoListed(bbc, kFavoriteChannel, L"bbc o", nullptr));
  EXPECT_TRUE(IsLogoListed(bbc, kFavoriteChannel, L"london", nullptr));  // in the description
  EXPECT_FALSE(IsLogoListed(bbc, kFavoriteChannel, L"paris", nullptr));
  std::vector<std::wstring> ids = {L"BBC1"};
  EXPECT_TRUE(IsLogoListed(bbc, kFavoriteChannel, L"", &ids));
  std::vector<std::wstring> other = {L"itv"};
  EXPECT_FALSE(IsLogoListed(bbc, kFavoriteChannel, L"", &other));
  FavoriteRecord noId = bbc;
  noId.id.clear();
  EXPECT_FALSE(IsLogoListed(noId, kFavoriteChannel, L"", nullptr));
}

TEST(FavoriteRules, IdsSkipTheRangesOfOtherCommandsAndStayBelow43000) {
  EXPECT_EQ(NextFavoriteId(0), 41640u);
  EXPECT_EQ(NextFavoriteId(41640), 41641u);
  // 41800 to 41850 belong to other commands, so the search jumps over 51 ids; in the same way it
  // jumps over 5 after 42000 and 1 after 42499.
  EXPECT_EQ(NextFavoriteId(41799), 41851u);
  EXPECT_EQ(NextFavoriteId(42000), 42006u);
  EXPECT_EQ(NextFavoriteId(42499), 42501u);
  EXPECT_EQ(NextFavoriteId(42999), 0u);
  EXPECT_EQ(NextFavoriteId(42998), 42999u);
  // 160 adds no longer reach the simulator commands, 361 not the connect commands.
  uint32_t id = 0;
  std::set<uint32_t> given;
  // Each id is the start for the next, so after FavoriteIdCapacity steps the chain must be used
  // up; if the two functions disagreed about a range, this walk would show it.
  for (size_t n = 0; n < FavoriteIdCapacity(); ++n) {
    id = NextFavoriteId(id);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(IsFavoriteId(id));
    given.insert(id);
  }
  EXPECT_EQ(NextFavoriteId(id), 0u);
  // The span holds 43000 - 41640 = 1360 ids; less the 51, 5 and 1 claimed by others, 1303 remain.
  EXPECT_EQ(FavoriteIdCapacity(), 43000u - 41640u - 51u - 5u - 1u);
  for (uint32_t claimed : {41800u, 41850u, 42001u, 42005u, 42500u, 43000u, 41639u})
    EXPECT_EQ(given.count(claimed), 0u) << claimed;
}

TEST(FavoriteRules, ButtonsAreUsableByTheUpdateRule) {
  FavoriteRecord channel{kFavoriteChannel, L"", L"", false, L"", L"12-1", L""};
  std::vector<std::wstring> commands = {L"id.remote.power"};
  // A leading minus disables only with a digit other than 0 behind it: " -05" does, "-0" and an
  // empty number do not, and the minus inside "12-1" is not looked at.
  for (auto [number, usable] : std::vector<std::pair<const wchar_t*, bool>>{
           {L"12-1", true}, {L"-5", false}, {L" -05", false}, {L"-0", true}, {L"", true}, {L"7+", true}}) {
    channel.number = number;
    EXPECT_EQ(IsFavoriteUsable(channel, commands), usable) << "number " << channel.number.size();
  }
  FavoriteRecord control{kFavoriteControl, L"ID.REMOTE.POWER", L"", false, L"", L"", L""};
  EXPECT_TRUE(IsFavoriteUsable(control, commands));
  control.id = L"id.main.close";  // an imported favourite naming a command of the program
  EXPECT_FALSE(IsFavoriteUsable(control, commands));
  // An unknown type is refused before the command list is consulted.
  control.type = kFavoriteUnknown;
  EXPECT_FALSE(IsFavoriteUsable(control, commands));
}

}  // namespace
}  // namespace ox
