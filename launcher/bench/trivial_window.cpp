// The start-up benchmark's reference: the least a Windows program does to
// put a window on the screen (a class, a top-level window shown and painted,
// a message loop), so that the player's start is compared with Wine's own
// cost of starting a program with a window. Each word of its command line
// names a DLL loaded before the window: run with the player's DLLs, it
// gives what loading them costs on its own.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
  for (wchar_t* word = commandLine; word && *word;) {
    while (*word == L' ') ++word;
    wchar_t* end = word;
    while (*end && *end != L' ') ++end;
    const bool last = !*end;
    *end = L'\0';
    if (*word && !LoadLibraryW(word)) return 1;
    word = last ? end : end + 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TrivialWindow";
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Trivial window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, showCommand);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
