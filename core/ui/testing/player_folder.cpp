// The program folder of the player windows' tests and benchmark: the
// protocol library, an empty settings file, the US English language file
// and the skins the build ships.
#include "framework/app/testing/program_folder.h"

namespace ox::test {

void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  InstallDefaultSkin(folder);
}

}  // namespace ox::test
