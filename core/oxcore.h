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

// The register debugger, for an engineering tool; every call on the thread
// that called UrdOpen.
// Brings up the core's box model and the "Ostrelbox URD Control Panel" in
// which the user picks a box: non-zero on success, 1 when it was open
// already.
OXCORE_API int __cdecl UrdOpen(void);
// Closes the panel and takes the box model down again. 1.
OXCORE_API int __cdecl UrdClose(void);
// Copies the status text (ANSI, at most 59 characters, terminated) into
// buffer, which must be writable for 60 bytes: the low 32 bits of buffer's
// address; for a buffer that is not writable, E_POINTER and nothing copied.
OXCORE_API int __cdecl UrdGetStatus(char* buffer);
// UrdGetReg reads dataLength (1..4) bytes of the chosen box's register at
// the addressLength (1..4) address bytes into data; UrdSetReg writes them
// from data. Both wait for the box while the thread's messages flow: 1 on
// success, else 0 with the reason in the status text.
OXCORE_API int __cdecl UrdGetReg(int addressLength, int dataLength, const BYTE* address, BYTE* data);
OXCORE_API int __cdecl UrdSetReg(int addressLength, int dataLength, const BYTE* address,
                                 const BYTE* data);
