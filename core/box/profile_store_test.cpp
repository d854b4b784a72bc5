/*
 * Exercises ProfileStore and CProfileRecord against real files in a folder made for each test. A
 * test writes a profile, loads it, works through records and then looks at the result codes or,
 * once the store has closed, at the bytes on disk. Many stores live in an inner block for that
 * reason: the closing brace runs the destructor, which saves, and only then is the file read or
 * replaced.
 */
#include "core/box/profile_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/value_cipher.h"
#include "common/cipher/cipher_key.h"

namespace ox {
namespace {

const wchar_t kDenId[] = L"{11111111-2222-3333-4444-555555555555}";

class ProfileStoreTest : public ::testing::Test {
 protected:
  // COM has to be up before a store can create its XML document. The GUID in the folder name keeps
  // tests and parallel runs out of each other's files.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"oxprofile-" + NewGuidString();
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    path_ = folder_ + L"\\OXProfile.xml";
  }
  void TearDown() override {
    // The cipher key set by one test would otherwise carry over into the next.
    ResetCipherKey();
    // RemoveDirectoryW only removes an empty folder, so the files go first. Stores are locals of
    // the test bodies and are destroyed before this runs, while COM is still initialised.
    for (const std::wstring& name : FileNames()) DeleteFileW((folder_ + L"\\" + name).c_str());
    RemoveDirectoryW(folder_.c_str());
    CoUninitialize();
  }

  void Write(const std::string& text) {
    // Binary mode keeps line ends as given, so Read can be compared byte for byte. The temporary
    // stream closes at the end of the statement, and the text is on disk before a Load follows.
    std::ofstream(std::filesystem::path(path_), std::ios::binary) << text;
  }
  std::string Read() {
    std::ifstream in(std::filesystem::path(path_), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int FilesInFolder() { return static_cast<int>(FileNames().size()); }
  std::vector<std::wstring> FileNames() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      // Leaves out the "." and ".." entries, which would spoil the file count.
      if (data.cFileName[0] != L'.') names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }
  // Loads the file into store and finds the device called "Den" in it.
  void LoadDen(ProfileStore& store, ComPtr<CProfileRecord>* device) {
    // A failed ASSERT leaves only this helper, so the tests call it inside ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_EQ(store.Load(path_.c_str()), S_OK);
    std::wstring id = kDenId;
    ASSERT_EQ(store.FindDevice(id, device, false), S_OK);
  }

  std::wstring folder_, path_;
};

// Each oddity serves a test: a number with trailing letters, text that is no number, a plain value
// that looks like a secret, an input in lower case, a comment among the devices, and one device
// each with a missing and an empty dbid.
const char kTwoDevices[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<OXProfile><DeviceDB>"
    "<Device dbid=\"{11111111-2222-3333-4444-555555555555}\" name=\"Den\" port=\"12abc\" "
    "useaddress=\"abc\" title=\"E1:not a secret\">"
    "<input id=\"Two\" AspectRatio=\"3\"/></Device>"
    "<!-- a comment between devices -->"
    "<Device name=\"NoId\"/>"
    "<Device dbid=\"\" name=\"EmptyId\"/>"
    "</DeviceDB></OXProfile>";

TEST_F(ProfileStoreTest, SkeletonLoadsAndWalkGivesMissingIdsNewOnes) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(path_.c_str()), S_OK);
  EXPECT_NE(ProfileStore::WriteSkeleton(path_.c_str()), S_OK);  // never over a file
  {
    ProfileStore store;
    ASSERT_EQ(store.Load(path_.c_str()), S_OK);
    ComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(store.GetDeviceList(&list), S_OK);
    ComPtr<CProfileRecord> record;
    // The skeleton's list is empty, so the first step is already the end.
    EXPECT_EQ(store.NextDevice(list.Get(), &record, nullptr), S_FALSE);
  }

  Write(kTwoDevices);
  std::vector<std::wstring> ids;
  {
    ProfileStore store;
    ASSERT_EQ(store.Load(path_.c_str()), S_OK);
    ComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(store.GetDeviceList(&list), S_OK);
    ComPtr<CProfileRecord> record;
    std::wstring id;
    while (store.NextDevice(list.Get(), &record, &id) == S_OK) ids.push_back(id);
  }
  // Three devices, not four nodes: the comment is skipped.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], L"{11111111-2222-3333-4444-555555555555}");
  // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(ids[1].size(), 38u);
  EXPECT_NE(ids[1], ids[2]);
  // The new ids were saved and are found again; no temporary file is left.
  ProfileStore store;
  ASSERT_EQ(store.Load(path_.c_str()), S_OK);
  ComPtr<CProfileRecord> record;
  // Finding the third id in a fresh store shows that it went through the file, and the name shows
  // that it was given to the right device.
  ASSERT_EQ(store.FindDevice(ids[2], &record, false), S_OK);
  std::wstring name;
  EXPECT_EQ(record->ExchangeString(false, L"name", name), S_OK);
  EXPECT_EQ(name, L"EmptyId");
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ProfileStoreTest, FindDeviceCreatesOnlyWhenAsked) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(path_.c_str()), S_OK);
  ProfileStore store;
  ASSERT_EQ(store.Load(path_.c_str()), S_OK);
  std::wstring id;
  ComPtr<CProfileRecord> record;
  // The empty id is replaced by a GUID, but without create no element may be added; the count of 0
  // below checks the document itself.
  EXPECT_TRUE(FAILED(store.FindDevice(id, &record, false)));
  EXPECT_FALSE(record);
  ComPtr<IXMLDOMNodeList> list;
  store.GetDeviceList(&list);
  long count = -1;
  list->get_length(&count);
  EXPECT_EQ(count, 0);

  // The failed call above has filled id, so it is emptied to ask for a new one again.
  id.clear();
  ASSERT_EQ(store.FindDevice(id, &record, true), S_OK);
  EXPECT_EQ(id.size(), 38u);
  std::wstring again = id;
  ComPtr<CProfileRecord> same;
  ASSERT_EQ(store.FindDevice(again, &same, false), S_OK);
  // record and same were obtained separately but wrap the same element, so what is written through
  // one is read through the other.
  std::wstring mark = L"same", seen;
  ASSERT_EQ(record->ExchangeString(true, L"mark", mark), S_OK);
  ASSERT_EQ(same->ExchangeString(false, L"mark", seen), S_OK);
  EXPECT_EQ(seen, L"same");

  ComPtr<CProfileRecord> input;
  ASSERT_EQ(store.FindDeviceInput(id, 2, &input, true), S_OK);
  int aspect = 4;
  ASSERT_EQ(input->ExchangeInt(true, L"AspectRatio", aspect), S_OK);
  store.Close();
  // The attributes stand in the order they were set: ID when the child was created, AspectRatio
  // afterwards.
  EXPECT_NE(Read().find("<Input ID=\"2\" AspectRatio=\"4\""), std::string::npos);
}

TEST_F(ProfileStoreTest, IdsFromTheFileAreComparedNeverRunAsAQuery) {
  Write(kTwoDevices);
  ProfileStore store;
  ASSERT_EQ(store.Load(path_.c_str()), S_OK);
  // Read as a path expression, this id would select the first device.
  std::wstring id = L"x\" or @name=\"Den";
  ComPtr<CProfileRecord> record;
  // The id must match no device, although its text contains the name of an existing one.
  EXPECT_TRUE(FAILED(store.FindDevice(id, &record, false)));
  ASSERT_EQ(store.FindDevice(id, &record, true), S_OK);
  std::wstring stored;
  ASSERT_EQ(record->ExchangeString(false, L"dbid", stored), S_OK);
  EXPECT_EQ(stored, id);
  std::wstring lower = kDenId;
  EXPECT_EQ(store.FindDevice(lower, &record, false), S_OK);
}

TEST_F(ProfileStoreTest, ChildrenMatchIgnoringCase) {
  Write(kTwoDevices);
  ProfileStore store;
  ComPtr<CProfileRecord> device;
  ASSERT_NO_FATAL_FAILURE(LoadDen(store, &device));
  ComPtr<CProfileRecord> input;
  // "Input" and "two" find the file's input with id "Two". The attribute name is given in lower
  // case, as in the file, because that part has to match exactly.
  ASSERT_EQ(device->FindOrCreateChild(L"Input", L"id", L"two", &input, false), S_OK);
  int aspect = 0;
  EXPECT_EQ(input->ExchangeInt(false, L"AspectRatio", aspect), S_OK);
  EXPECT_EQ(aspect, 3);
  EXPECT_EQ(device->FindOrCreateChild(L"Input", L"id", L"three", &input, false), E_FAIL);
}

TEST_F(ProfileStoreTest, NumbersAndSecrets) {
  Write(kTwoDevices);
  ProfileStore store;
  ComPtr<CProfileRecord> device;
  ASSERT_NO_FATAL_FAILURE(LoadDen(store, &device));

  unsigned port = 0;
  EXPECT_EQ(device->ExchangeUInt(false, L"port", port), S_OK);
  EXPECT_EQ(port, 12u);
  int mode = 7;
  // mode starts at 7 and must still be 7 after both the unreadable and the missing number.
  EXPECT_EQ(device->ExchangeInt(false, L"useaddress", mode), E_UNEXPECTED);
  EXPECT_EQ(device->ExchangeInt(false, L"missing", mode), S_FALSE);
  EXPECT_EQ(mode, 7);

  // A plain value that begins with "E1:" stays as it is.
  std::wstring title;
  ASSERT_EQ(device->ExchangeString(false, L"title", title), S_OK);
  EXPECT_EQ(title, L"E1:not a secret");

  std::wstring password = L"s3cret pass";
  ASSERT_EQ(device->ExchangeString(true, L"password", password, kProfileSecret), S_OK);
  std::wstring raw;
  // Read without the flag, the attribute shows its stored form: the prefix, and no trace of the
  // plain text.
  ASSERT_EQ(device->ExchangeString(false, L"password", raw), S_OK);
  EXPECT_EQ(raw.compare(0, 3, L"E1:"), 0);
  EXPECT_EQ(raw.find(L"s3cret"), std::wstring::npos);
  std::wstring back;
  ASSERT_EQ(device->ExchangeString(false, L"password", back, kProfileSecret), S_OK);
  EXPECT_EQ(back, password);

  // The key is the CipherKey setting's.
  uint8_t other[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  SetCipherKey(other);
  // Under another key the read still succeeds, but the text is not the password. Writing it again
  // then uses the new key, as the comparison with a directly scrambled value shows.
  ASSERT_EQ(device->ExchangeString(false, L"password", back, kProfileSecret), S_OK);
  EXPECT_NE(back, password);
  ASSERT_EQ(device->ExchangeString(true, L"password", password, kProfileSecret), S_OK);
  ASSERT_EQ(device->ExchangeString(false, L"password", raw), S_OK);
  EXPECT_EQ(raw, L"E1:" + std::wstring(reinterpret_cast<const wchar_t*>(
                              ScrambleValue(TeaKeyFromBytes(other), u"s3cret pass").c_str())));
}

TEST_F(ProfileStoreTest, DamagedFileIsLeftUntouched) {
  // Cut off in the middle of an attribute, as a torn write would leave it.
  const std::string damaged = "<?xml version=\"1.0\"?><OXProfile><DeviceDB><Device dbid=";
  Write(damaged);
  {
    ProfileStore store;
    EXPECT_TRUE(FAILED(store.Load(path_.c_str())));
    EXPECT_FALSE(store.IsLoaded());
  }
  // Checked after the store is gone, so this covers the destructor's Close as well as the failed
  // Load.
  EXPECT_EQ(Read(), damaged);
  // A well-formed file without the device list is refused the same way.
  const std::string other = "<?xml version=\"1.0\"?><Other/>";
  Write(other);
  {
    ProfileStore store;
    EXPECT_TRUE(FAILED(store.Load(path_.c_str())));
  }
  EXPECT_EQ(Read(), other);
  // The one file is the profile itself; no temporary file was left behind.
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ProfileStoreTest, RemoveTakesTheDeviceOut) {
  Write(kTwoDevices);
  {
    ProfileStore store;
    ComPtr<CProfileRecord> device;
    ASSERT_NO_FATAL_FAILURE(LoadDen(store, &device));
    // This only changes the document. The file follows at the end of the block, where device is
    // released first and the store then saves.
    EXPECT_EQ(device->Remove(), S_OK);
  }
  EXPECT_EQ(Read().find("Den"), std::string::npos);
  // The neighbour must survive, which shows that one element was removed and not the list.
  EXPECT_NE(Read().find("NoId"), std::string::npos);
}

}  // namespace
}  // namespace ox
