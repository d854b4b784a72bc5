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

// The same control registered under the programme guide player's class id
// stands in for it: it records what the host asks (open a movie, call a
// movie function) and raises the guide's call-out event on request.
inline constexpr CLSID kClsidGuideStandIn = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID kDiidGuideStandInEvents = {
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr DISPID kDispidGuideOpenMovie = 0x8E;     // (long layer, string path)
inline constexpr DISPID kDispidGuideCallFunction = 0xC6;  // (string request) -> string
inline constexpr DISPID kEventGuideCall = 0xC5;           // (string request)
inline constexpr DISPID kDispidGuideFireCall = 0x300;     // (string request): raises the event
inline constexpr DISPID kDispidGuideLog = 0x301;          // get: "open:" and "call:" lines

inline constexpr DISPID kEventClicked = 1;
inline constexpr DISPID kEventCaptionChanged = 2;
// The ambient property the control reads besides user mode (the browser's
// download-control one).
inline constexpr DISPID kDispidAmbientDownloadFlags = -5512;

}  // namespace ox
