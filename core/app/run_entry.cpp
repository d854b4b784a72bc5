// The exports of OXCore that start the application.
#include <windows.h>

#include "core/app/ostrel_app.h"

// Only records the module: everything else waits for the first export call.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) ox::SetCoreModule(instance);
  return TRUE;
}

// Runs the application: 0 after a normal end, 1 when another instance runs
// or the device profile cannot be read, otherwise a failure HRESULT.
extern "C" int __cdecl OstrelBoxRun(const wchar_t* commandLine,
                                                          int showCommand) {
  return ox::EnsureCoreLoaded().app->RunLoop(commandLine, showCommand);
}
