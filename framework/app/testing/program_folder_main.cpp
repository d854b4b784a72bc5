// main() of the test programs that run inside a program folder. A program
// adds its base files by defining PopulateProgramFolder.
#include <gtest/gtest.h>

#include "framework/app/testing/program_folder.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder);
}

int main(int argc, char** argv) {
  int relaunched = ox::test::RunInProgramFolder(ox::test::PopulateProgramFolder);
  if (relaunched >= 0) return relaunched;
  testing::InitGoogleTest(&argc, argv);
  ox::SetMessageBoxHandler(ox::test::FailOnMessageBox);
  return RUN_ALL_TESTS();
}
