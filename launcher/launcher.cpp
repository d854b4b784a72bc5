// OstrelPlayer: hands its command line (without the program name) and its
// show command to the core's run entry and ends when that returns. A
// restart inside the core (a change of language or skin) is looped there, so
// this process never starts again.
#include <windows.h>

#include "core/oxcore.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int showCommand) {
  OstrelBoxRun(commandLine ? commandLine : L"", showCommand);
  return 0;
}
