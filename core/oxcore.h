// The exports of OXCore.dll that other programs call.
#pragma once

#include <windows.h>

#ifdef OX_BUILDING_OXCORE
#define OXCORE_API extern "C"
#else
#define OXCORE_API extern "C" __declspec(dllimport)
#endif

// Runs the application on the calling thread until its last run ends (a
// change of language or skin runs it again inside this call). 0 after a
// normal end, 1 when another instance runs or the device profile cannot be
// read, otherwise a failure HRESULT.
OXCORE_API int __cdecl OstrelBoxRun(const wchar_t* commandLine, int showCommand);
