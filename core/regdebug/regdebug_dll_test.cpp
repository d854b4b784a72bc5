// The register-debugger exports of the deliverable OXCore.dll, loaded the
// way an engineering tool loads it: the first export called runs the
// library's load sequence, and the panel comes from the library's own
// resources.
#include <gtest/gtest.h>

#include <string>

#include "framework/app/testing/program_folder.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n[Languages]\r\nCurrent=English.rdb\r\n",
                TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXCore.dll", L"OXIL.dll"});
}
}  // namespace ox::test

namespace ox {
namespace {

using OpenFn = int(__cdecl*)();
using StatusFn = int(__cdecl*)(char*);
using GetRegFn = int(__cdecl*)(int, int, const BYTE*, BYTE*);
using SetRegFn = int(__cdecl*)(int, int, const BYTE*, const BYTE*);

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(UrdLibraryTest, FirstExportRunsTheLoadSequenceAndThePanelComesFromTheLibrary) {
  std::wstring folder = GetProgramFolder();
  std::wstring log = folder + L"OstrelPlayerLog.txt";
  HMODULE module = LoadLibraryW((folder + L"OXCore.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto open = Export<OpenFn>(module, "UrdOpen");
  auto close = Export<OpenFn>(module, "UrdClose");
  auto status = Export<StatusFn>(module, "UrdGetStatus");
  auto getReg = Export<GetRegFn>(module, "UrdGetReg");
  auto setReg = Export<SetRegFn>(module, "UrdSetReg");
  ASSERT_TRUE(open && close && status && getReg && setReg);
  // Loading ran nothing yet.
  EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);

  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {};
  EXPECT_EQ(getReg(2, 2, address, data), 0);
  EXPECT_NE(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
  char text[60] = {};
  EXPECT_EQ(status(text), static_cast<int>(reinterpret_cast<intptr_t>(text)));
  EXPECT_STREQ(text, "Not initialized.");

  ASSERT_NE(open(), 0);
  HWND panel = test::FindOwnWindow(L"#32770", L"Ostrelbox URD Control Panel");
  ASSERT_NE(panel, nullptr);
  wchar_t device[128] = {};
  GetDlgItemTextW(panel, 1089, device, 128);
  EXPECT_STREQ(device, L"<Click Connect to select the device->");
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(setReg(2, 2, address, data), 0);
  EXPECT_EQ(status(text), static_cast<int>(reinterpret_cast<intptr_t>(text)));
  EXPECT_STREQ(text, "Select the Ostrelbox and try again.");
  EXPECT_EQ(close(), 1);
  EXPECT_FALSE(IsWindow(panel));
  // The library stays loaded: the process's end takes it down.
}

}  // namespace
}  // namespace ox
