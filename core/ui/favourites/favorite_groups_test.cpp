// Favourites groups in the program folder's "Favorites\" under Wine: group
// packages of every writable kind made here from the entries of
// tests/packages/make_favourites.py, a zip group, hostile libraries, the
// device profile with old favourites, thumbnails and logo libraries, with
// the program's settings (the package password), language file and log.
#include "core/ui/favourites/favorite_groups.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/log/testing/text_log.h"
#include "core/box/profile_store.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/testing/test_images.h"
#include "core/ui/favourites/logo_library.h"
#include "core/ui/favourites/logo_list.h"
#include "core/skin/controls/testing/repaint_and_save.h"
#include "framework/gdi/gdi.h"
#include "framework/app/testing/program_folder.h"
#include "framework/com/bstr.h"
#include "framework/seams/seams.h"
#include "tests/support/test_support.h"

namespace ox::test {
// SetUp rewrites the ini before each test but only loads the language, so the language files have
// to be put in place here. The ini is an empty [Main] section, which leaves settings such as the
// package password unset unless a test writes them.
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
}
}  // namespace ox::test

namespace ox {
namespace {

// AddDevice writes this as the id of its second Device. SetInput is given this id, while FvrName
// and LegacyRecords look the same device up by its dbid, so the two must go on naming one record.
constexpr wchar_t kBoxId[] = L"00112233445566778899AABBCCDDEEFF";
constexpr wchar_t kPackagePassword[] = L"Qp6iTc6UkE4hYa5IgR2g";
// Written as the PackagePassword setting by the log test. With it wrongpw.tql opens and
// protected.tql does not, the reverse of what happens with the ini as SetUp leaves it.
constexpr wchar_t kOtherPassword[] = L"Other-Pw-7";

// Each byte becomes one wide character with no decoding, so only ASCII comes through unchanged.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// Everything past 0x7F turns into '?'. That is harmless in a failure message, but the result is
// also used as a path for ReadFile, so the folders the tests run in need ASCII names.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}
// The path comes back without a trailing backslash; callers that go on to name a file inside the
// folder add it themselves.
std::wstring Data(const char* name) { return Wide(test::DataPath(std::string("favourites\\") + name)); }
// Without a name this is the favourites folder itself, ending in a backslash.
std::wstring Favorites(const wchar_t* name = L"") { return test::InProgramFolder(L"Favorites\\") + name; }
// True for a folder as well as a file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Lists plain files only and does not descend into subfolders. A folder that is missing gives an
// empty list rather than a failure, so a mistyped fixture name would lead MakePackage to build a
// package without entries.
std::vector<std::wstring> FilesOf(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// A package of a kind at target holding the files of a fixture folder.
void MakePackage(const std::wstring& source, const std::wstring& target, CabinetType kind) {
  // Only the folder kind is a directory on disk, and it is made before the package is opened; the
  // other kinds get no such step.
  if (kind == CabinetFolder) test::CreateFolders(target + L"\\");
  ComPtr<IVXCabinet> cabinet;
  // A failed ASSERT returns from this helper alone. The calling test is marked as failed but goes
  // on running with whatever package was made so far.
  ASSERT_EQ(S_OK, OpenCabinet(target.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, kind, nullptr, 0, 0,
                              nullptr));
  for (const std::wstring& name : FilesOf(source)) {
    std::string bytes = test::ReadFile(Narrow(source + L"\\" + name));
    // Declared inside the loop so that each entry's stream is released before the next one is
    // opened, and all of them before the Commit below.
    ComPtr<IStream> entry;
    ASSERT_EQ(S_OK, cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_WRITE));
    ULONG written = 0;
    ASSERT_EQ(S_OK, entry->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  }
  ASSERT_EQ(S_OK, cabinet->Commit());
}

// Stands in for the window and its dialogs: every question is answered at once from fields a test
// can set, so nothing waits for a user, and what was shown or proposed is kept for the test to
// check.
class TestView : public IFavoriteGroupsView {
 public:
  void OnFavoritesChanged() override { ++changes; }
  void OnGroupOpened(bool open) override { opened = open; }
  // Every message gets the same reply whatever its type, so a test counts the messages to learn
  // whether one was shown.
  int ShowMessage(const std::wstring& text, UINT type) override {
    messages.push_back(text);
    return answer;
  }
  bool EditGroupProperties(bool create, std::wstring* name, std::wstring* description) override {
    // Kept before the overwrite below, so that a test can see the name the dialog would have
    // opened with and not the one it gave back.
    edited.push_back(*name);
    *name = groupName;
    *description = groupDescription;
    return true;
  }
  bool ChooseImportFile(std::wstring* path) override {
    *path = importFile;
    // An empty path reports that no file was chosen, as when the dialog is cancelled.
    return !importFile.empty();
  }
  // Input 1 gives "Tuner 1" and "RF", from which a new group for that input is expected to get the
  // name "Tuner 1" and the description "RF: Tuner 1".
  bool GetInputNames(int input, std::wstring* displayName, std::wstring* connector) override {
    *displayName = L"Tuner " + std::to_wstring(input);
    *connector = L"RF";
    return true;
  }

  int changes = 0;
  bool opened = false;
  int answer = IDYES;
  std::vector<std::wstring> messages, edited;
  std::wstring groupName = L"News", groupDescription, importFile;
};

// Gives each test an empty favourites folder, a fresh ini and a skeleton profile. The profile
// reaches CFavoriteGroups through a callback that returns the address of profile_, so AddDevice
// can close and reload that same object while groups_ lives on.
class FavoritesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Rewritten each time because a test may store settings, such as the package password, that
    // would otherwise carry over into the next one.
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"), L"[Main]\r\n", test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    // The pointer is to a member of this fixture, so TearDown has to clear it before the fixture
    // goes.
    SetApp(&app_);
    CoInitialize(nullptr);
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    ASSERT_TRUE(LoadLanguageDB());
    // File names are given out by what is already there, so leftovers would shift them: with an
    // old Favorites.tqf in the folder the first new group would be Favorites(2).tqf and the path
    // checks would fail.
    test::DeleteFolderTree(Favorites());
    test::CreateFolders(Favorites());
    const std::wstring profile = test::InProgramFolder(L"OXProfile.xml");
    DeleteFileW(profile.c_str());
    ASSERT_EQ(S_OK, ProfileStore::WriteSkeleton(profile.c_str()));
    ASSERT_EQ(S_OK, profile_.Load(profile.c_str()));
    groups_ = std::make_unique<CFavoriteGroups>(&view_, [this] { return &profile_; });
  }
  // The order matters. The groups go first, while the profile and the view they refer to still
  // exist; GDI+ is shut down only after them, since its objects must be gone by then; COM is
  // released last.
  void TearDown() override {
    groups_.reset();
    profile_.Close();
    Gdiplus::GdiplusShutdown(gdiplus_);
    SetApp(nullptr);
    CoUninitialize();
  }

  // The box's record in the profile, with old favourites when given.
  void AddDevice(const std::wstring& channels = L"") {
    // The store is closed before its file is replaced and loaded again below; otherwise it would
    // go on holding the old document.
    profile_.Close();
    const std::wstring path = test::InProgramFolder(L"OXProfile.xml");
    test::WriteTextFile(path,
                        L"<?xml version=\"1.0\"?>\r\n<OXProfile><DeviceDB>"
                        L"<Device dbid=\"{11111111-2222-3333-4444-555555555555}\" name=\"Other\" "
                        L"id=\"FFEEDDCCBBAA99887766554433221100\"/>"
                        L"<Device dbid=\"{A0A0A0A0-2222-3333-4444-555555555555}\" name=\"Box\" id=\"" +
                            std::wstring(kBoxId) + L"\">" + channels + L"</Device></DeviceDB></OXProfile>\r\n",
                        test::TextEncoding::kAnsi);
    ASSERT_EQ(S_OK, profile_.Load(path.c_str()));
  }
  std::wstring FvrName(int input) {
    std::wstring dbid = L"{A0A0A0A0-2222-3333-4444-555555555555}", name = L"<none>";
    ComPtr<CProfileRecord> record;
    if (SUCCEEDED(profile_.FindDeviceInput(dbid, input, &record, false)) && record)
      record->ExchangeString(false, L"FvrName", name);
    return name;
  }
  // Counts the old favourites still in the profile. The query "Channel" is relative to the device
  // element, so it finds only direct children of that name and passes over elements such as Other.
  size_t LegacyRecords() {
    std::wstring dbid = L"{A0A0A0A0-2222-3333-4444-555555555555}";
    ComPtr<CProfileRecord> device;
    EXPECT_EQ(S_OK, profile_.FindDevice(dbid, &device, false));
    ComPtr<IXMLDOMNodeList> list;
    Bstr query(L"Channel");
    // If the query fails this stays -1, which becomes a huge size_t on return, so a failed query
    // cannot pass for a profile with 0 records left.
    long count = -1;
    if (SUCCEEDED(device->element()->selectNodes(query.Get(), list.Put())) && list) list->get_length(&count);
    return static_cast<size_t>(count);
  }
  // The type is left at FavoriteItem's default; tests that want a control favourite set the type
  // and the id themselves.
  static FavoriteItem Channel(const wchar_t* caption, const wchar_t* number) {
    FavoriteItem item;
    item.caption = caption;
    item.number = number;
    item.isImage = false;
    return item;
  }
  std::vector<std::wstring> Captions() const {
    std::vector<std::wstring> out;
    for (const auto& item : groups_->Items()) out.push_back(item->caption);
    return out;
  }

  CAppBase app_;
  ULONG_PTR gdiplus_ = 0;
  ProfileStore profile_;
  TestView view_;
  // Declared last, so that even without the reset in TearDown it would be destroyed before the
  // profile and the view it refers to.
  std::unique_ptr<CFavoriteGroups> groups_;
};

TEST_F(FavoritesTest, GroupsOfEveryWritableKindLoadChangeAndSave) {
  for (CabinetType kind : {CabinetStorage, CabinetFolder, CabinetCustom}) {
    SCOPED_TRACE(kind);
    // The kind's number goes into the file name, so each round works on a package of its own.
    const std::wstring path = Favorites((L"Kind" + std::to_wstring(kind) + L".tqf").c_str());
    MakePackage(Data("group"), path, kind);
    {
      // Lives in an inner scope so that it is gone before a second object opens the same path.
      // What that second object finds then has to come from the package and not from this one's
      // memory.
      CFavoriteGroups groups(&view_, [this] { return &profile_; });
      ASSERT_EQ(S_OK, groups.LoadGroup(path));
      EXPECT_TRUE(view_.opened);
      // The item of an unknown type is dropped.
      ASSERT_EQ(groups.Items().size(), 2u);
      const FavoriteItem& bbc = *groups.Items()[0];
      EXPECT_EQ(bbc.commandId, kFavoriteIdFirst);
      EXPECT_EQ(bbc.type, kFavoriteChannel);
      EXPECT_EQ(bbc.caption, L"BBC One");
      EXPECT_EQ(bbc.number, L"101");
      EXPECT_TRUE(bbc.isImage);
      auto picture = groups.LoadPicture(bbc.image);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->GetWidth(), 32u);
      const FavoriteItem& power = *groups.Items()[1];
      // Ids run on without gaps over the favourites that were kept, starting at kFavoriteIdFirst
      // in list order.
      EXPECT_EQ(power.commandId, kFavoriteIdFirst + 1);
      EXPECT_EQ(power.type, kFavoriteControl);
      EXPECT_FALSE(power.isImage);

      // A new favourite goes to the end, here index 2, and is then moved to index 0. The order to
      // be found after reopening is therefore Added, BBC One, power.
      ASSERT_TRUE(groups.AddFavorite(Channel(L"Added", L"12-1")));
      ASSERT_TRUE(groups.MoveFavorite(groups.Items()[2]->commandId, 0));
      if (kind == CabinetFolder) {
        // An order made by dragging is kept when another group is opened.
        MakePackage(Data("hostile"), Favorites(L"Other.tqf"), CabinetFolder);
        ASSERT_EQ(S_OK, groups.LoadGroup(Favorites(L"Other.tqf")));
      } else {
        // Without a box the group is saved but given to no input.
        EXPECT_EQ(E_FAIL, groups.CloseGroup());
        EXPECT_FALSE(view_.opened);
      }
    }
    // Three favourites are expected: the two from the fixture and the added one, in the moved
    // order.
    CFavoriteGroups again(&view_, [this] { return &profile_; });
    ASSERT_EQ(S_OK, again.LoadGroup(path));
    ASSERT_EQ(again.Items().size(), 3u);
    EXPECT_EQ(again.Items()[0]->caption, L"Added");
    EXPECT_EQ(again.Items()[1]->caption, L"BBC One");
    EXPECT_EQ(again.Items()[2]->id, L"id.remote.power");
    EXPECT_EQ(again.IsGroupEmpty(path), FALSE);
  }
}

TEST_F(FavoritesTest, AZipGroupIsNeverOpenedAndChoosingItMakesANewGroup) {
  const std::wstring zip = Favorites(L"Favorites.tqf");
  ASSERT_TRUE(CopyFileW(Data("group.zip").c_str(), zip.c_str(), FALSE));
  // The bytes are kept for a comparison at the end, which shows that no step along the way wrote
  // to the zip.
  const std::string before = test::ReadFile(Narrow(zip));
  groups_->ScanGroups();
  ASSERT_EQ(groups_->groupPaths().size(), 1u);  // its properties say it is a group
  // Refused both when the kind is found out from the file and when the caller states a different
  // kind.
  EXPECT_EQ(groups_->GetPackage(zip, GENERIC_READ | GENERIC_WRITE, CabinetSniff), nullptr);
  EXPECT_EQ(groups_->GetPackage(zip, GENERIC_READ | GENERIC_WRITE, CabinetStorage), nullptr);
  EXPECT_EQ(E_FAIL, groups_->LoadGroup(zip));
  // FALSE reports that the chosen group was not opened, although a group is open afterwards: the
  // new default one checked below.
  EXPECT_EQ(groups_->SwitchGroup(zip), FALSE);
  // A new default group under the next free name; the zip is as it was.
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites(2).tqf"));
  EXPECT_EQ(test::ReadFile(Narrow(zip)), before);
}

TEST_F(FavoritesTest, PictureNamesLeavingThePackageLoseThePictureNeverTheGroup) {
  const std::wstring path = Favorites(L"Hostile.tqf");
  // Made as a folder package so that the relative picture names would lead to real places on disk,
  // which is what the next steps prepare.
  MakePackage(Data("hostile"), path, CabinetFolder);
  // What the names point at: beside the package and in the program folder.
  ASSERT_TRUE(CopyFileW(Data("outside.bmp").c_str(), Favorites(L"outside.bmp").c_str(), FALSE));
  // Both copies must exist. Without them LoadPicture would return null merely because there was no
  // file, and the checks below would prove nothing about the names.
  ASSERT_TRUE(CopyFileW(Data("outside.bmp").c_str(), test::InProgramFolder(L"outside.bmp").c_str(), FALSE));
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  ASSERT_EQ(groups_->Items().size(), 6u);
  // Favourites 0 to 4 lose their picture but stay in the list; favourite 5 names a file inside the
  // package and keeps it.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(groups_->Items()[i]->image, L"") << i;
    EXPECT_FALSE(groups_->Items()[i]->isImage) << i;
  }
  EXPECT_EQ(groups_->Items()[5]->image, L"own.bmp");
  EXPECT_EQ(groups_->Items()[5]->caption, L"\"Quoted\" & <b> 'single'");
  // The names are refused here too, not just while the library is read. From Favorites\Hostile.tqf
  // the first would reach the copy in Favorites and the second the copy in the program folder.
  EXPECT_EQ(groups_->LoadPicture(L"..\\outside.bmp"), nullptr);
  EXPECT_EQ(groups_->LoadPicture(L"..\\..\\outside.bmp"), nullptr);
  EXPECT_NE(groups_->LoadPicture(L"own.bmp"), nullptr);

  // Removing every favourite deletes only the group's own picture.
  ASSERT_TRUE(groups_->RemoveAll());
  EXPECT_TRUE(Exists(Favorites(L"outside.bmp")));
  EXPECT_TRUE(Exists(test::InProgramFolder(L"outside.bmp")));
  EXPECT_FALSE(Exists(path + L"\\own.bmp"));
  // Loaded again to show that the emptied list was stored in the package.
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  EXPECT_TRUE(groups_->Items().empty());
}

// A group's pictures are bounded before they are decoded: a picture whose
// header declares 12000 x 12000 is refused at once, with a line naming it;
// pictures within a button's limit share the group's budget of decoded
// pixels, which a rebuild of the buttons and another group start again.
TEST_F(FavoritesTest, AGroupsPicturesAreBoundedByTheirHeadersAndTheGroupsBudget) {
  const std::wstring path = Favorites(L"Pictures.tqf");
  MakePackage(Data("group"), path, CabinetFolder);
  // A folder package takes files written straight into its directory. No favourite has to mention
  // them, since LoadPicture is called with the entry name.
  test::WriteWholeFile(path + L"\\huge.png", skintest::EncodeSolidPng(12000, 12000, 3));
  // Each picture takes about 1/2.5 of the budget, so two fit and the third does not. With a budget
  // of 10,000,000 pixels the side is 2000, each picture has 4,000,000 pixels, and 10,000,000 /
  // 4,000,000 rounds down to a fit of 2.
  const int side = int(std::sqrt(double(PictureBudgetPixels()) / 2.5));
  const int64_t each = int64_t(side) * side;
  const int fit = int(PictureBudgetPixels() / each);
  ASSERT_GE(fit, 1);
  // At least one of the four pictures has to be refused, because the log check below looks for the
  // line about picture number fit.
  ASSERT_LT(fit, 4);
  for (int i = 0; i < 4; ++i)
    test::WriteWholeFile(path + L"\\p" + std::to_wstring(i) + L".png", skintest::EncodeSolidPng(side, side, 5));
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // Measured around the one call only, so that the memory for encoding the test pictures above is
  // not counted.
  const test::MemoryUse before = test::StartMemoryMeasure();
  EXPECT_EQ(groups_->LoadPicture(L"huge.png"), nullptr);
  const size_t peak = test::PeakGrowth(before, test::ProcessMemory());
  EXPECT_NE(groups_->LoadPicture(L"bbc.bmp"), nullptr);
  std::vector<std::unique_ptr<Gdiplus::Bitmap>> shown;
  // The second round shows that the budget starts again. After the first, two pictures have used
  // about 0.8 of it, so without a reset p0 with its 0.4 would already be refused. The reset before
  // round 0 also takes bbc.bmp out of the count.
  for (int round = 0; round < 2; ++round) {
    // A rebuild of the buttons drops what they showed.
    groups_->ForgetPictures();
    shown.clear();
    for (int i = 0; i < 4; ++i) {
      shown.push_back(groups_->LoadPicture(L"p" + std::to_wstring(i) + L".png"));
      // Pictures below fit must load and the rest must not, in both rounds.
      EXPECT_EQ(i < fit, shown.back() != nullptr) << round << " " << i;
    }
  }
  // Unhooked before the local log object goes out of scope.
  SetDebugLog(nullptr);
  std::printf("a group picture declaring 12000 x 12000: %.1f MB at most\n", double(peak) / 1e6);
  // The limit is 32 MiB. Decoding 12000 x 12000 pixels at 4 bytes each would take 576 MB, so
  // staying below it shows that the picture was turned down before its pixels were unpacked.
  EXPECT_LT(peak, size_t(32) << 20);
  EXPECT_NE(std::string::npos, log->Text().find("picture \"huge.png\" declares 12000 x 12000 pixels, past "))
      << log->Text();
  EXPECT_NE(std::string::npos, log->Text().find("picture \"p" + std::to_string(fit) + ".png\" of " +
                                                std::to_string(side) + " x " + std::to_string(side) +
                                                " pixels would pass the package's budget"))
      << log->Text();
}

TEST_F(FavoritesTest, APictureTwoFavouritesShowGoesWithTheLastOfThem) {
  const std::wstring path = Favorites(L"Shared.tqf");
  MakePackage(Data("group"), path, CabinetFolder);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // A second favourite naming the entry bbc.bmp, which the fixture's first favourite already
  // shows; no new file is added for it.
  FavoriteItem twin = Channel(L"Twin", L"9");
  twin.image = L"bbc.bmp";
  twin.isImage = true;
  ASSERT_TRUE(groups_->AddFavorite(twin));
  // Removes BBC One. The twin still names the picture, so the file has to stay and still load.
  ASSERT_TRUE(groups_->RemoveFavorite(groups_->Items()[0]->commandId));
  EXPECT_TRUE(Exists(path + L"\\bbc.bmp"));
  EXPECT_NE(groups_->LoadPicture(L"bbc.bmp"), nullptr);
  // The twin was added last and so is at the back; with it goes the last use of the picture, and
  // the file too.
  ASSERT_TRUE(groups_->RemoveFavorite(groups_->Items().back()->commandId));
  EXPECT_FALSE(Exists(path + L"\\bbc.bmp"));
}

TEST_F(FavoritesTest, QuotesAndMarkupInTextsComeBackAsTheyWere) {
  const std::wstring path = Favorites(L"Texts.tqf");
  MakePackage(Data("group"), path, CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // Holds what XML gives a meaning to: both quotes, &, a tag and the sequence "]]>", which may not
  // stand unescaped in element text. The é checks that characters beyond ASCII survive as well.
  const std::wstring text = L"\"a\" & 'b' <c/> ]]> \u00e9";
  FavoriteItem item = Channel(text.c_str(), L"7+");
  item.description = text;
  item.type = kFavoriteControl;
  // Quotes and brackets that would end a query predicate early if the id were pasted into one as
  // it is.
  item.id = L"x\"]/Item[@id=\"";
  ASSERT_TRUE(groups_->AddFavorite(item));
  // The reload replaces the list in memory, so the texts compared below have been through the
  // stored library.
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  const FavoriteItem& back = *groups_->Items().back();
  EXPECT_EQ(back.caption, text);
  EXPECT_EQ(back.description, text);
  EXPECT_EQ(back.id, item.id);
  EXPECT_EQ(back.number, L"7+");
}

TEST_F(FavoritesTest, TenThousandFavouritesAreKeptAndOnlyTheIdsThereAreAreGiven) {
  const std::wstring path = Favorites(L"Big.tqf");
  MakePackage(Data("big"), path, CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  ASSERT_EQ(groups_->Items().size(), 10000u);
  // Favourites beyond the supply of ids carry 0 and are left out of the set. Its size then says
  // both how many ids were given and that none was given twice.
  std::set<uint32_t> ids;
  for (const auto& item : groups_->Items())
    if (item->commandId) ids.insert(item->commandId);
  EXPECT_EQ(ids.size(), FavoriteIdCapacity());
  // The ids form one range, so the last is kFavoriteIdFirst + FavoriteIdCapacity() - 1, which is
  // 42999.
  EXPECT_EQ(*ids.rbegin(), 42999u);
  EXPECT_EQ(groups_->Items()[FavoriteIdCapacity()]->commandId, 0u);
  // No favourite can be added; the refusal says so.
  EXPECT_FALSE(groups_->AddFavorite(Channel(L"One more", L"1")));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find(L"1303"), std::wstring::npos) << Narrow(view_.messages[0]);
  // A change saves every favourite, those without an id included.
  ASSERT_TRUE(groups_->RemoveFavorite(kFavoriteIdFirst));
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // 10000 less the one removed. The last favourite, C9999, was beyond the range of ids and is
  // still there, so saving does not depend on having an id.
  EXPECT_EQ(groups_->Items().size(), 9999u);
  EXPECT_EQ(groups_->Items().back()->caption, L"C9999");
}

TEST_F(FavoritesTest, IdsAreRenumberedWhenTheFreeOnesRunOut) {
  // A group holding as many favourites as there are ids.
  const std::wstring source = test::InProgramFolder(L"full\\");
  test::CreateFolders(source);
  std::wstring library = L"<VXFavorites>";
  // Built from FavoriteIdCapacity() rather than a fixed count, so the group is exactly full
  // whatever size the range has.
  for (size_t i = 0; i < FavoriteIdCapacity(); ++i)
    library += L"<Item type=\"channel\" caption=\"C" + std::to_wstring(i) + L"\" number=\"1\"/>";
  test::WriteTextFile(source + L"library.xml", library + L"</VXFavorites>", test::TextEncoding::kAnsi);
  ASSERT_TRUE(CopyFileW((Data("group") + L"\\property.xml").c_str(), (source + L"property.xml").c_str(), FALSE));
  const std::wstring path = Favorites(L"Full.tqf");
  MakePackage(source, path, CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // Free two ids at the start: the next ids are past the end.
  EXPECT_EQ(groups_->Items().back()->commandId, 42999u);
  // Both removals are at the low end, so 42999 stays in use and counting on from the highest id
  // finds nothing. Only giving all favourites new ids makes the two gaps usable.
  ASSERT_TRUE(groups_->RemoveFavorite(kFavoriteIdFirst));
  ASSERT_TRUE(groups_->RemoveFavorite(kFavoriteIdFirst + 1));
  // Taken after the removals, so the increase checked below belongs to the add alone. The view has
  // to be told, because the ids it may be showing have changed.
  const int changes = view_.changes;
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"Last but one", L"2")));
  EXPECT_GT(view_.changes, changes);
  // After the renumbering every id must be in range, none may occur twice, and the first favourite
  // must be back at kFavoriteIdFirst.
  std::set<uint32_t> ids;
  for (const auto& item : groups_->Items()) {
    EXPECT_TRUE(IsFavoriteId(item->commandId)) << item->commandId;
    ids.insert(item->commandId);
  }
  EXPECT_EQ(ids.size(), groups_->Items().size());
  EXPECT_EQ(groups_->Items().front()->commandId, kFavoriteIdFirst);
  // With a capacity of N the two removals left N - 2 favourites and the previous add made N - 1.
  // This one takes the last id, 42999, and the next has to be refused with a message.
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"Last", L"3")));
  EXPECT_EQ(groups_->Items().back()->commandId, 42999u);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(groups_->AddFavorite(Channel(L"Too many", L"4")));
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST_F(FavoritesTest, GroupFilesAndNames) {
  view_.groupName = L"News";
  ASSERT_EQ(S_OK, groups_->NewGroup());
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites.tqf"));
  // The same name as before, so this group is listed as "News Copy", and its file gets the next
  // free number.
  ASSERT_EQ(S_OK, groups_->NewGroup());
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites(2).tqf"));
  view_.groupName = L"Two\r\nlines";
  ASSERT_EQ(S_OK, groups_->NewGroup());
  // Favorites(2).tqf comes before Favorites.tqf because "(" sorts before ".". Line breaks in names
  // are listed as the visible characters \r\n, so each name stays on one line.
  groups_->ScanGroups();
  // In the order of the file names: Favorites(2), Favorites(3), Favorites.
  EXPECT_EQ(groups_->groupNames(), (std::vector<std::wstring>{L"News Copy", L"Two\\r\\nlines", L"News"}));
  // The properties dialog shows the name with its line break; keeping the
  // name keeps it.
  view_.groupName = L"Two\r\nlines";
  // Works on the open group, Favorites(3).tqf, which is at index 1 in the list. The view hands
  // back the same text it was given, and the stored form must not change through that round trip.
  ASSERT_EQ(S_OK, groups_->EditGroupProperties());
  EXPECT_EQ(view_.edited.back(), L"Two\r\nlines");
  groups_->ScanGroups();
  EXPECT_EQ(groups_->groupNames()[1], L"Two\\r\\nlines");

  // A deleted group's file is reused by the next new group, never by import.
  view_.answer = IDYES;
  // Deletes the open group, Favorites(3).tqf. Its file stays on disk marked as empty, so it drops
  // out of the list and two groups remain.
  ASSERT_EQ(S_OK, groups_->DeleteGroup());
  groups_->ScanGroups();
  EXPECT_EQ(groups_->groupPaths().size(), 2u);
  // The default group made after the deletion took the emptied file.
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites(3).tqf"));
  EXPECT_EQ(groups_->IsGroupEmpty(groups_->currentPath()), TRUE);
  // FALSE allows the file of an emptied group to be taken again, which gives number 3. TRUE
  // accepts only a name no file has, and as Favorites.tqf, (2) and (3) all exist it gives number
  // 4.
  EXPECT_EQ(groups_->MakeUniqueGroupFileName(FALSE), Favorites(L"Favorites(3).tqf"));
  EXPECT_EQ(groups_->MakeUniqueGroupFileName(TRUE), Favorites(L"Favorites(4).tqf"));
}

TEST_F(FavoritesTest, ImportTakesAFreeNameAndStopsWhenTheCopyFailsOrIsNoGroup) {
  const std::wstring source = test::InProgramFolder(L"export\\News.tqf");
  // Outside the favourites folder, so the source itself is not listed by ScanGroups.
  test::CreateFolders(test::InProgramFolder(L"export\\"));
  MakePackage(Data("group"), source, CabinetCustom);
  // A file that is no group holds the first name.
  test::WriteTextFile(Favorites(L"Favorites.tqf"), L"my notes", test::TextEncoding::kAnsi);
  view_.importFile = source;
  ASSERT_EQ(S_OK, groups_->ImportGroup());
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites(2).tqf"));
  EXPECT_EQ(groups_->Items().size(), 2u);
  EXPECT_EQ(test::ReadFile(Narrow(Favorites(L"Favorites.tqf"))), "my notes");
  // Imported twice: the name gets a copy mark, the first import stays.
  ASSERT_EQ(S_OK, groups_->ImportGroup());
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites(3).tqf"));
  // Only the two imports are listed. The text file is passed over, although its name ends in .tqf.
  groups_->ScanGroups();
  EXPECT_EQ(groups_->groupNames(), (std::vector<std::wstring>{L"News", L"News Copy"}));

  // Both failed imports below must leave this group open.
  const std::wstring open = groups_->currentPath();
  view_.importFile = test::InProgramFolder(L"export\\missing.tqf");
  EXPECT_EQ(E_FAIL, groups_->ImportGroup());
  EXPECT_EQ(groups_->currentPath(), open);
  view_.importFile = Data("group.zip");
  EXPECT_EQ(E_FAIL, groups_->ImportGroup());
  EXPECT_EQ(groups_->currentPath(), open);
  // One message for each failed import, naming the file that was chosen; the two imports that
  // worked showed none.
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_NE(view_.messages[0].find(L"missing.tqf"), std::wstring::npos);
  EXPECT_NE(view_.messages[1].find(L"group.zip"), std::wstring::npos);
  // The refused copy is gone, nothing else changed.
  EXPECT_FALSE(Exists(Favorites(L"Favorites(4).tqf")));
  EXPECT_EQ(test::ReadFile(Narrow(Favorites(L"Favorites.tqf"))), "my notes");
}

TEST_F(FavoritesTest, ExportProposesTheNameWithoutInvalidCharactersAndCopiesTheGroup) {
  const std::wstring path = Favorites(L"Favorites.tqf");
  MakePackage(Data("group"), path, CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  // The backslash, colon, quotes, slash, angle brackets and question mark are dropped while dots
  // and spaces stay, which turns this into "..Sport liveall" for the proposed file name.
  view_.groupName = L"..\\Sport: \"live\"/<all>?";
  ASSERT_EQ(S_OK, groups_->EditGroupProperties());
  // Changed just before the export, so the copy must hold this favourite as well: two from the
  // fixture and this one make the three counted at the end.
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"Added", L"5")));
  groups_->SetExportFolder(test::InProgramFolder(L"out\\"));
  test::CreateFolders(test::InProgramFolder(L"out\\"));
  FileDialogRequest asked{};
  const std::wstring chosen = test::InProgramFolder(L"out\\Chosen.tqf");
  // The hook refers to local variables, so the previous one has to be put back before they go out
  // of scope. The export is checked with EXPECT for that reason: a failure does not skip the
  // restore.
  FileDialogHook previous = SetFileDialogHook([&](const FileDialogRequest& r) {
    asked = r;
    return chosen;
  });
  EXPECT_EQ(S_OK, groups_->ExportGroup());
  SetFileDialogHook(previous);
  EXPECT_FALSE(asked.open);
  EXPECT_EQ(asked.initialPath, test::InProgramFolder(L"out\\..Sport liveall.tqf"));
  EXPECT_EQ(asked.flags & OFN_OVERWRITEPROMPT, DWORD(OFN_OVERWRITEPROMPT));
  CFavoriteGroups other(&view_, [this] { return &profile_; });
  ASSERT_EQ(S_OK, other.LoadGroup(chosen));
  EXPECT_EQ(other.Items().size(), 3u);
}

TEST_F(FavoritesTest, EachInputKeepsItsGroupWhenTheInputChanges) {
  AddDevice();
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 0));
  // Remembered to show that input 1 gets a different file.
  const std::wstring first = groups_->currentPath();
  // The first favourite is what ties the group to the input: after it FvrName holds the file name,
  // while input 1 below still has none after merely being switched to.
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"Zero", L"0")));
  EXPECT_EQ(FvrName(0), L"Favorites.tqf");
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 1));
  EXPECT_NE(groups_->currentPath(), first);
  // An input's new group is named after it and stays unlisted until used.
  EXPECT_EQ(FvrName(1), L"<none>");
  ComPtr<CVXProperty> properties;
  // Read directly from the package on disk, not through groups_.
  ASSERT_EQ(S_OK, OpenCabinetProperties(groups_->currentPath().c_str(), &properties, nullptr));
  EXPECT_EQ(properties->GetValue(L"Name"), L"Tuner 1");
  EXPECT_EQ(properties->GetValue(L"Description"), L"RF: Tuner 1");
  EXPECT_EQ(properties->GetValue(L"State"), L"empty");
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"One", L"1")));
  EXPECT_EQ(FvrName(1), L"Favorites(2).tqf");
  EXPECT_EQ(FvrName(0), L"Favorites.tqf");
  // Switching back opens the group recorded for input 0 and leaves the record of input 1 as it
  // was.
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 0));
  EXPECT_EQ(Captions(), (std::vector<std::wstring>{L"Zero"}));
  EXPECT_EQ(FvrName(1), L"Favorites(2).tqf");
  // Outside 0 to 9 nothing is shown.
  EXPECT_EQ(E_FAIL, groups_->SetInput(kBoxId, 10));
  EXPECT_TRUE(groups_->Items().empty());
  EXPECT_FALSE(view_.opened);
  // An "FvrName" leaving the favourites folder is not followed.
  std::wstring dbid = L"{A0A0A0A0-2222-3333-4444-555555555555}";
  ComPtr<CProfileRecord> record;
  // Passing true here, unlike in FvrName, gets a record for an input that has none yet, so that a
  // name can be written to it.
  ASSERT_EQ(S_OK, profile_.FindDeviceInput(dbid, 2, &record, true));
  std::wstring name = L"..\\export\\News.tqf";
  record->ExchangeString(true, L"FvrName", name);
  // The name is ignored, so the input is treated as having no group and gets a new one:
  // Favorites.tqf and (2) are in use, which leaves number 3.
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 2));
  EXPECT_EQ(groups_->groupByInput(2), L"");
  EXPECT_EQ(FileNamePart(groups_->currentPath()), L"Favorites(3).tqf");
}

TEST_F(FavoritesTest, OldProfileFavouritesBecomeAGroupAndGoOnlyOnceItIsSaved) {
  const std::wstring pictures = Data("pictures") + L"\\";
  // Three old favourites with an unrelated Other element between them, which must neither be
  // converted nor end the search for the rest.
  AddDevice(L"<Channel Text=\"BBC\" Description=\"News\" Command=\"101\" FrgdImage=\"" + pictures +
            L"tall.bmp\"/><Other/><Channel Text=\"Thin\" Command=\"102\" FrgdImage=\"" + pictures +
            L"thin.bmp\"/><Channel Text=\"Plain\" Command=\"103-1\" FrgdImage=\"\"/>");
  // The favourites folder cannot be made: nothing is converted or removed.
  test::DeleteFolderTree(Favorites());
  // A plain file of that name keeps the folder from being created. It is deleted again further
  // down, so that the next attempt can succeed.
  test::WriteTextFile(test::InProgramFolder(L"Favorites"), L"not a folder", test::TextEncoding::kAnsi);
  EXPECT_TRUE(FAILED(groups_->ImportLegacyFavorites(kBoxId)));
  EXPECT_EQ(LegacyRecords(), 3u);
  DeleteFileW(test::InProgramFolder(L"Favorites").c_str());

  // No separate import call is needed: setting the input converts the old favourites, and with the
  // group saved their records are gone from the profile.
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 1));
  EXPECT_EQ(LegacyRecords(), 0u);
  // The conversion gives the one new group to inputs 0, 1 and 2, not just to the input that was
  // asked for; input 3 gets nothing.
  for (int input : {0, 1, 2}) EXPECT_EQ(FvrName(input), L"Favorites.tqf");
  EXPECT_EQ(FvrName(3), L"<none>");
  EXPECT_EQ(groups_->currentPath(), Favorites(L"Favorites.tqf"));
  EXPECT_EQ(groups_->IsGroupEmpty(groups_->currentPath()), FALSE);
  ASSERT_EQ(Captions(), (std::vector<std::wstring>{L"BBC", L"Thin", L"Plain"}));
  const auto& items = groups_->Items();
  EXPECT_EQ(items[0]->image, L"tall.bmp");
  EXPECT_TRUE(items[0]->isImage);
  EXPECT_EQ(items[0]->description, L"News");
  EXPECT_EQ(items[0]->number, L"101");
  // The 1 x 1000 picture makes no thumbnail: no picture, the favourite stays.
  EXPECT_EQ(items[1]->image, L"");
  // Scaled to a height of 64 the width would be 1 x 64 / 1000, which is less than one pixel.
  EXPECT_FALSE(items[1]->isImage);
  EXPECT_FALSE(items[2]->isImage);
  // Converted once.
  ASSERT_EQ(S_OK, groups_->SetInput(kBoxId, 1));
  groups_->ScanGroups();
  EXPECT_EQ(groups_->groupPaths().size(), 1u);
}

TEST_F(FavoritesTest, ThumbnailsAreBitmapsWithTheLongerSideAt64) {
  const std::wstring path = Favorites(L"Pictures.tqf");
  ComPtr<IVXCabinet> cabinet;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, CabinetStorage, nullptr, 0, 0,
                              nullptr));
  const std::wstring pictures = Data("pictures") + L"\\";
  // An empty entry means the picture is expected to be refused. The order of the cases counts:
  // tall.bmp comes a second time when its name is already taken in the package, and is therefore
  // stored as copy1_tall.bmp.
  struct Case {
    const wchar_t* file;
    const wchar_t* entry;
    UINT width, height;
  } cases[] = {{L"tall.bmp", L"tall.bmp", 21, 64},     {L"wide.bmp", L"wide.bmp", 64, 16},
               {L"square.png", L"square.png", 64, 64}, {L"tall.bmp", L"copy1_tall.bmp", 21, 64},
               {L"thin.bmp", L"", 0, 0},               {L"broken.png", L"", 0, 0},
               {L"missing.bmp", L"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.file));
    const std::wstring entry = CFavoriteGroups::StoreThumbnail(cabinet.Get(), pictures + c.file);
    EXPECT_EQ(entry, c.entry);
    if (entry.empty()) continue;
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, cabinet->OpenStream(entry.c_str(), stream.Put(), GENERIC_READ));
    char magic[2] = {};
    ULONG read = 0;
    ASSERT_EQ(S_OK, stream->Read(magic, 2, &read));
    EXPECT_EQ(std::string(magic, 2), "BM");  // the BMP encoder, whatever the list's order
    // Released before the same entry is opened again to be decoded.
    stream.Reset();
    auto picture = LoadPackagePicture(cabinet.Get(), entry);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), c.width);
    EXPECT_EQ(picture->GetHeight(), c.height);
  }
  // Nothing left behind by the refused pictures.
  for (const wchar_t* name : {L"thin.bmp", L"broken.png", L"missing.bmp", L"copy1_thin.bmp"})
    EXPECT_FALSE(cabinet->Exists(name)) << Narrow(name);
}

TEST_F(FavoritesTest, ControlFavouritesRunOnlyTheCurrentRemotesCommands) {
  // Command names are looked up in this map, so the built-in ones have to be registered before the
  // first GetAction.
  GetCommandIdMap().RegisterBuiltIns();
  const std::wstring path = Favorites(L"Control.tqf");
  MakePackage(Data("group"), path, CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(path));
  FavoriteItem close;
  close.type = kFavoriteControl;
  close.id = L"id.bar.close";  // an imported favourite naming a command of the program
  ASSERT_TRUE(groups_->AddFavorite(close));
  FavoriteItem channelUp;
  channelUp.type = kFavoriteControl;
  channelUp.id = L"ID.REMOTE.CHANNEL.UP";
  ASSERT_TRUE(groups_->AddFavorite(channelUp));
  ASSERT_TRUE(groups_->AddFavorite(Channel(L"Minus", L"-5")));
  const std::vector<std::wstring> remote = {L"id.remote.channel.up", L"id.remote.power"};
  uint32_t command = 0;
  std::wstring number;
  // The list is referred to, not copied, so the favourite added later appears in it as items[5].
  // The order is BBC One, power, close, the upper-case channel up, and the channel -5.
  const auto& items = groups_->Items();
  EXPECT_TRUE(groups_->GetAction(items[0]->commandId, remote, &command, &number));
  EXPECT_EQ(number, L"101");
  EXPECT_FALSE(groups_->GetAction(items[1]->commandId, remote, &command, &number));  // unknown to the map
  EXPECT_FALSE(groups_->GetAction(items[2]->commandId, remote, &command, &number));  // not the remote's
  // The command map's names match exactly, the remote's ignoring case.
  EXPECT_FALSE(groups_->GetAction(items[3]->commandId, remote, &command, &number));
  EXPECT_FALSE(groups_->GetAction(items[4]->commandId, remote, &command, &number));  // -5
  FavoriteItem up;
  up.type = kFavoriteControl;
  up.id = L"id.remote.channel.up";
  ASSERT_TRUE(groups_->AddFavorite(up));
  // Accepted because the name is both in the command map and among the remote's; each refusal
  // above missed a condition of this kind or had an unusable number.
  ASSERT_TRUE(groups_->GetAction(items[5]->commandId, remote, &command, &number));
  EXPECT_EQ(command, 41140u);
}

// ---- Logo libraries ----

class LogoLibraryTest : public FavoritesTest {};

// Keeps the order in which packages were added, so a test can see what each AddPackage call
// contributed.
std::vector<std::wstring> Ids(const CLogoLibrary& library) {
  std::vector<std::wstring> out;
  for (const auto& item : library.Items()) out.push_back(item->id);
  return out;
}

TEST_F(LogoLibraryTest, FoldersAndZipsListedByCountryTypeAndSearch) {
  const std::wstring logos = Data("logos") + L"\\";
  CLogoLibrary library;
  // Each call appends the matching logos and returns whether the package gave any. Here three of
  // the six packages contribute two logos each, which makes the six ids below; the others leave
  // the list as it was.
  EXPECT_TRUE(library.AddPackage(logos + L"gb.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_TRUE(library.AddPackage(logos + L"all.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_FALSE(library.AddPackage(logos + L"us.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_TRUE(library.AddPackage(logos + L"protected.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_FALSE(library.AddPackage(logos + L"wrongpw.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_FALSE(library.AddPackage(logos + L"missing.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_EQ(Ids(library), (std::vector<std::wstring>{L"bbc1", L"itv", L"al.bbc1", L"al.itv", L"pr.bbc1",
                                                     L"pr.itv"}));
  for (size_t i = 0; i < library.Items().size(); ++i) {
    Gdiplus::Image* picture = library.GetPicture(i);
    ASSERT_NE(picture, nullptr) << i;
    EXPECT_EQ(picture->GetWidth(), 48u);
    EXPECT_EQ(library.GetPicture(i), picture);  // decoded once
  }
  library.Clear();
  // With a search text only one of the two logos of each package is left.
  EXPECT_TRUE(library.AddPackage(logos + L"us.tql", kFavoriteChannel, L"regional", nullptr, 840));
  EXPECT_TRUE(library.AddPackage(logos + L"gb.tql", kFavoriteChannel, L"bbc", nullptr, -1));
  // Upper case on purpose: the id in the package is lower case and still has to match.
  const std::vector<std::wstring> remote = {L"ID.REMOTE.POWER"};
  EXPECT_TRUE(library.AddPackage(logos + L"gb.tql", kFavoriteControl, L"", &remote, 826));
  EXPECT_EQ(Ids(library), (std::vector<std::wstring>{L"us.itv", L"bbc1", L"id.remote.power"}));
  // Logos 1 and 2 came in through separate AddPackage calls for the same file, yet share one
  // opened package.
  EXPECT_EQ(library.GetItemPackage(2), library.GetItemPackage(1));  // opened once
}

TEST_F(LogoLibraryTest, ThePackagePasswordIsTheSettingAndNeverLogged) {
  ComPtr<CLog> log = make_com<CLog>();
  const std::wstring logPath = test::InProgramFolder(L"favourites-log.txt");
  ASSERT_EQ(log->Open(logPath.c_str(), L"w"), S_OK);
  log->SetLevelAndFilter(3, nullptr);
  SetDebugLog(log.Get());
  // Stored after the log is in place, so any line this setting might cause is captured as well.
  app_.WriteProfileString(L"Defaults", L"PackagePassword", kOtherPassword);
  const std::wstring logos = Data("logos") + L"\\";
  CLogoLibrary library;
  EXPECT_FALSE(library.AddPackage(logos + L"protected.tql", kFavoriteChannel, L"", nullptr, 826));
  EXPECT_TRUE(library.AddPackage(logos + L"wrongpw.tql", kFavoriteChannel, L"", nullptr, 826));
  // The groups too: a hostile library and a zip group leave log lines.
  MakePackage(Data("hostile"), Favorites(L"Hostile.tqf"), CabinetStorage);
  ASSERT_EQ(S_OK, groups_->LoadGroup(Favorites(L"Hostile.tqf")));
  ASSERT_TRUE(CopyFileW(Data("group.zip").c_str(), Favorites(L"Zip.tqf").c_str(), FALSE));
  EXPECT_TRUE(FAILED(groups_->LoadGroup(Favorites(L"Zip.tqf"))));
  // The log is unhooked and closed before its file is read, so that the text is complete.
  SetDebugLog(nullptr);
  log->Close();
  const std::string text = test::ReadFileOrMissing(logPath);
  // Shows that lines did reach the log; in an empty file the passwords would be absent without
  // that meaning anything.
  EXPECT_NE(text.find("Favorites"), std::string::npos) << text;
  for (const wchar_t* secret : {kPackagePassword, kOtherPassword})
    EXPECT_EQ(text.find(Narrow(secret)), std::string::npos) << Narrow(secret);
}

TEST_F(LogoLibraryTest, TheListDrawsEachLogoInItsSquare) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
  CFVRTBListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, {0, 0, 300, 200}, &parent, 1288));
  const std::wstring logos = Data("logos") + L"\\";
  ASSERT_TRUE(list.AddPackage(logos + L"gb.tql", kFavoriteChannel, L"", nullptr, 826));
  // Two channel logos and one control logo from the same package make three items.
  ASSERT_TRUE(list.AddPackage(logos + L"gb.tql", kFavoriteControl, L"", nullptr, 826));
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetSelection(), -1);
  EXPECT_EQ(list.GetSelectedCaption(), L"");
  list.SetSelection(1, true);
  EXPECT_EQ(list.GetSelection(), 1);
  EXPECT_EQ(list.GetSelectedCaption(), L"ITV");
  EXPECT_EQ(list.GetSelectedId(7), L"itv");  // out of range: the selected one
  EXPECT_EQ(list.GetSelectedImage(0), L"bbc1.bmp");
  EXPECT_EQ(list.GetSelectedDescription(0), L"London");
  ASSERT_NE(list.GetSelectedPackage(2), nullptr);
  EXPECT_TRUE(list.GetSelectedPackage(2)->Exists(L"power.bmp"));

  CClientDC screen(nullptr);
  CDC memory;
  CBitmap canvas;
  ASSERT_TRUE(memory.CreateCompatibleDC(screen));
  ASSERT_TRUE(canvas.CreateCompatibleBitmap(screen, 300, 200));
  // Declared after the DC and the bitmap, so it is destroyed before either of them.
  CSelectObject select(memory, canvas);
  // The parent is never shown, so the list is asked to print itself into the memory DC instead of
  // painting on a screen.
  list.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.m_hDC), PRF_CLIENT | PRF_ERASEBKGND);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RECT bounds;
    ASSERT_TRUE(list.GetItemRect(i, &bounds, LVIR_BOUNDS));
    // Five pixels in from the corner lies outside the logo, so the square's background shows: navy
    // for the selected item 1, white for the others.
    EXPECT_EQ(GetPixel(memory, bounds.left + 5, bounds.top + 5), i == 1 ? RGB(0, 0, 128) : RGB(255, 255, 255));
    // This point is inside the logo, and each test logo is a colour of its own, so a picture drawn
    // in the wrong square would be noticed.
    const COLORREF logo = GetPixel(memory, bounds.left + 26, bounds.top + 26);
    const COLORREF expected[] = {RGB(0, 0, 200), RGB(200, 0, 0), RGB(0, 200, 0)};
    EXPECT_EQ(logo, expected[i]);
  }
  // The wheel scrolls by a line of logos.
  list.MoveWindow(0, 0, 300, 100);
  // Eight more logos in a window now 100 pixels high, so that there is something to scroll over.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(list.AddPackage(logos + L"all.tql", kFavoriteChannel, L"", nullptr, 826));
  auto top = [&] {
    RECT r = {};
    list.GetItemRect(0, &r, LVIR_BOUNDS);
    return r.top;
  };
  const LONG first = top();
  // The movement travels in the high word as a signed 16-bit number: -120 is packed as 0xFF88 and
  // read back as -120.
  list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);  // down
  EXPECT_EQ(top(), first - CFVRTBListCtrl::kLine);
  list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(top(), first);
  // Clearing the list frees its records; listing again works.
  list.DeleteAllItems();
  EXPECT_EQ(list.GetSelectedCaption(0), L"");
  ASSERT_TRUE(list.AddPackage(logos + L"gb.tql", kFavoriteChannel, L"itv", nullptr, 826));
  EXPECT_EQ(list.GetItemCount(), 1);
  list.DestroyWindow();
  parent.DestroyWindow();
}

// Many logos listed into a list already shown: the list repaints once they
// are in, decodes the pictures of the logos it draws and no other, and
// scrolls over all of them, decoding a logo when it comes into view.
TEST_F(LogoLibraryTest, AListedListRepaintsAndDecodesOnlyTheLogosInView) {
  CWnd parent;
  // Visible, unlike in the test before, because Windows keeps an update region only for a visible
  // window.
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
  CFVRTBListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, {0, 0, 300, 100}, &parent, 1288));
  // Paints what is pending now, so an update region found after the logos are added comes from
  // adding them.
  parent.UpdateWindow();
  const std::wstring logos = Data("logos") + L"\\";
  constexpr int kCopies = 20;  // two logos each: eight lines of five
  for (int i = 0; i < kCopies; ++i)
    ASSERT_TRUE(list.AddPackage(logos + L"gb.tql", kFavoriteChannel, L"", nullptr, 826));
  const int count = list.GetItemCount();
  ASSERT_EQ(count, 2 * kCopies);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(list.m_hWnd, &update, FALSE));
  // Paints at once, and it is this painting that decodes the pictures checked below.
  list.UpdateWindow();
  RECT client;
  list.GetClientRect(&client);
  auto inView = [&](int index) {
    RECT bounds, common;
    return list.GetItemRect(index, &bounds, LVIR_BOUNDS) && IntersectRect(&common, &bounds, &client);
  };
  auto decoded = [&](int index) { return list.ItemAt(index)->cachedImage != nullptr; };
  ASSERT_TRUE(inView(0));
  // Some logos must be out of view, or the loop below could not show that those are left
  // undecoded.
  ASSERT_FALSE(inView(count - 1));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded(i), inView(i));
  }
  // Scrolled to the end: the last logo comes into view and is decoded.
  ASSERT_TRUE(list.EnsureVisible(count - 1, FALSE));
  EXPECT_TRUE(inView(count - 1));
  // Scrolling only marks the area to be repainted; the last logo is decoded when this paints it.
  list.UpdateWindow();
  EXPECT_TRUE(decoded(count - 1));
  EXPECT_EQ(list.GetSelectedCaption(count - 1), L"ITV");
  list.DestroyWindow();
  parent.DestroyWindow();
}

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT_DIR): the
// logo list over three libraries (a folder, a zip, a protected zip) with
// the second logo selected.
TEST_F(LogoLibraryTest, ScreenshotOfTheLogoList) {
  const char* dir = getenv("OX_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  CWnd parent;
  // The border takes one pixel on each side, so the 300 x 180 window leaves the 298 x 178 that the
  // list fills.
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 300, 180, nullptr, nullptr));
  CFVRTBListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, {0, 0, 298, 178}, &parent, 1288));
  const std::wstring logos = Data("logos") + L"\\";
  for (const wchar_t* name : {L"gb.tql", L"all.tql", L"protected.tql"})
    ASSERT_TRUE(list.AddPackage(logos + name, kFavoriteChannel, L"", nullptr, 826));
  ASSERT_TRUE(list.AddPackage(logos + L"gb.tql", kFavoriteControl, L"", nullptr, 826));
  list.SetSelection(1, true);
  const RECT area = {0, 0, 330, 210};
  std::vector<uint32_t> pixels = test::RepaintAndSave(parent.m_hWnd, area, dir, "logo_list_screenshot.bmp");
  ASSERT_FALSE(pixels.empty());
  // Rows lie one after another, each as wide as the area, which starts at 0. The mask drops the
  // top byte and leaves 0xRRGGBB, the reverse of COLORREF's byte order: navy is 0x000080 here but
  // 0x800000 as RGB(0, 0, 128).
  auto at = [&](int x, int y) { return pixels[size_t(y) * area.right + x] & 0xFFFFFFu; };
  RECT bounds;
  ASSERT_TRUE(list.GetItemRect(1, &bounds, LVIR_BOUNDS));
  // The item's bounds are relative to the list, so the window's position of 10 and its border of 1
  // are added to get to screen pixels.
  const int left = 10 + 1 + bounds.left, top = 10 + 1 + bounds.top;  // window border
  EXPECT_EQ(at(left + 5, top + 5), 0x000080u);   // navy: selected
  EXPECT_EQ(at(left + 26, top + 26), 0xC80000u);  // the ITV logo
  ASSERT_TRUE(list.GetItemRect(0, &bounds, LVIR_BOUNDS));
  EXPECT_EQ(at(10 + 1 + bounds.left + 5, 10 + 1 + bounds.top + 5), 0xFFFFFFu);
  list.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
}  // namespace ox
