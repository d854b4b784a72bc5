// The identifiers of the test control (ox_test_control.dll).
#pragma once

#include <windows.h>

namespace ox {

// {6B1C0E7A-3D0F-4F53-9C1E-8A4F0D2B7C11}
inline constexpr CLSID kClsidTestControl = {
    0x6b1c0e7a, 0x3d0f, 0x4f53, {0x9c, 0x1e, 0x8a, 0x4f, 0x0d, 0x2b, 0x7c, 0x11}};
// {6B1C0E7A-3D0F-4F53-9C1E-8A4F0D2B7C12}
inline constexpr IID kDiidTestControlEvents = {
    0x6b1c0e7a, 0x3d0f, 0x4f53, {0x9c, 0x1e, 0x8a, 0x4f, 0x0d, 0x2b, 0x7c, 0x12}};
inline constexpr wchar_t kTestControlProgId[] = L"Ox.TestControl";

inline constexpr DISPID kEventClicked = 1;
inline constexpr DISPID kEventCaptionChanged = 2;
// The ambient property the control reads besides user mode (the browser's
// download-control one).
inline constexpr DISPID kDispidAmbientDownloadFlags = -5512;

}  // namespace ox
