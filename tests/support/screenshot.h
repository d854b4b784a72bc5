// Test support (Windows): pictures of the screen for tests that paint on a
// real display, saved as BMP files for a person to look at, and the real
// mouse input such tests send.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace ox::test {

// The pixels (top-down rows, 32-bit) of a rectangle of the screen.
std::vector<uint32_t> CaptureScreen(const RECT& rect);
// The pixels of the top-left width x height of a window's client area as
// the window prints itself (PrintWindow; no display needed).
std::vector<uint32_t> PrintWindowPixels(HWND window, int width, int height);
// The video windows of the media framework's renderers under top (their
// class names them), in the order of the window tree.
std::vector<HWND> FindVideoWindows(HWND top);
// Wine 8 shows no Direct3D picture in a child window: the renderer presents
// through an off-screen GL window whose frames are copied into the child's
// device context, and the X11 driver gives a child's device context no X
// drawable, so every copy fails (BadDrawable) and the screen keeps what was
// there before. A top-level window presents straight to its own X window.
// Makes a video window a top-level popup over place (screen coordinates),
// so that the renderer's picture can be seen and captured.
void LiftToTopLevel(HWND window, const RECT& place);
// Writes top-down 32-bit pixels as a BMP file.
bool SaveBitmap(const char* path, int width, int height, const std::vector<uint32_t>& pixels);
// Two pictures of width x height side by side in one BMP file (false also
// when a picture has another size).
bool SaveSideBySide(const char* path, int width, int height, const std::vector<uint32_t>& left,
                    const std::vector<uint32_t>& right);

// One real mouse input at a screen point: a move, with flags (a button
// going down or up) if given.
void SendMouse(POINT screen, DWORD flags);
// A real drag with the left button from one screen point to another, in
// twenty steps, sent from the thread returned: the system's move, sizing or
// drag loop runs in the caller's thread while the button is down, so the
// caller pumps messages (about 2.5 s) and then joins the thread.
std::thread StartMouseDrag(POINT from, POINT to);

// A real click with the left button in the middle of a window (a control),
// after its top-level window was put above every other window of the shared
// desktop (made topmost) and activated: other test programs' windows never
// take the click. The click is handled once the caller pumps messages.
void ClickWindow(HWND window);
// The same at a point of the window's client area (a tab of a tab control).
void ClickWindowAt(HWND window, POINT client);
// A real key pressed and released, with the modifier keys given (VK_MENU
// for Alt+key, VK_SHIFT ...) held around it; goes to the focus of the
// foreground window once the caller pumps messages.
void SendKey(WORD key, std::initializer_list<WORD> modifiers = {});
// Real typing: each character of text as a key of its own.
void TypeText(const std::wstring& text);
// How many key events (each press and each release) and mouse button
// events the functions above have sent so far, from any thread.
unsigned long long InputSent();
// A window named for a failure's message: its handle, class, control id and
// text, and the same of its parent.
std::string DescribeWindow(HWND window);

}  // namespace ox::test
