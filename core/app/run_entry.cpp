// The exports of OXCore that start the application.
#define OX_BUILDING_OXCORE
#include "core/oxcore.h"

#include "core/app/ostrel_app.h"

// Only records the module: everything else waits for the first export call.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) ox::SetCoreModule(instance);
  return TRUE;
}

OXCORE_API int __cdecl OstrelBoxRun(const wchar_t* commandLine, int showCommand) {
  int result = ox::EnsureCoreLoaded().app->RunLoop(commandLine, showCommand);
  // The unload work, done here where it is safe (never under the loader
  // lock): the message loop has ended and the launcher only returns.
  ox::DestroyCoreObjects();
  return result;
}
