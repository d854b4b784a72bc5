// TQTuning.exe: the video tuning wizard.
#include <windows.h>

#include "tuning/tuning_sheet.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t* commandLine, int) {
  ox::tuning::CSystemTuningHost host;
  return ox::tuning::RunTuningWizard(commandLine, host);
}
