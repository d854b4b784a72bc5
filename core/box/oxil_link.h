// The protocol library's factories, found in OXIL.dll when first used (so
// the core neither needs the library at link time nor at load time). Tests
// may install their own device factory.
#pragma once

#include "protocol/oxil.h"

namespace ox {

using CreateDeviceFn = HRESULT(__cdecl*)(IOXIL_Device** out);
using CreateDiscoveryFn = HRESULT(__cdecl*)(IOXIL_Discovery** out);

HRESULT OxilCreateDevice(IOXIL_Device** out);
HRESULT OxilCreateDiscovery(IOXIL_Discovery** out);
HRESULT OxilCopyMessage(IOXIL_Message** out, const BYTE* raw);
// Makes the INI file's cipher key and time limit the library's (section
// "OXIL"), then loads the library's settings record from it and hands it
// over when the file names a lookup server; false otherwise.
bool OxilLoadIniSettings(const wchar_t* iniPath);
// The library's settings record: a copy, a replacement, and saving it into
// an INI file (section "OXIL"); false when the library cannot be reached or
// refuses.
bool OxilGetSettings(OXILSettings* out);
bool OxilSetSettings(const OXILSettings* in);
bool OxilIniSaveSettings(const OXILSettings* in, const wchar_t* iniPath);
// Gives the library the application's log (null: none).
void OxilSetDebugLog(IDebugLog* log);
// Replaces the device factory (null: the library's).
void SetDeviceFactory(CreateDeviceFn factory);
// Replaces the discovery factory (null: the library's).
void SetDiscoveryFactory(CreateDiscoveryFn factory);

}  // namespace ox
