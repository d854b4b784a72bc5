/*
 * Copies pixels from the screen or a window into top-down 32-bit arrays, writes such arrays as
 * bitmap files, and sends real mouse and keyboard input. CaptureScreen and PrintWindowPixels
 * differ only in the drawing step they hand to Picture, which does the GDI set-up and clean-up.
 * The input functions add button and key events to one shared counter, which InputInFront compares
 * with the events its hooks saw taken.
 */
#include "tests/support/screenshot.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace ox::test {

namespace {

// Draws into a top-down 32-bit picture of width x height; its pixels.
template <class Draw>
std::vector<uint32_t> Picture(int width, int height, Draw draw) {
  std::vector<uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  // The negative height puts the top row first, so the pixel at (x, y) is at index y * width + x.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture) {
    HGDIOBJ old = SelectObject(memory, picture);
    draw(memory, screen);
    // GDI may still hold the drawing in its batch; it must be finished before the bits are read
    // directly.
    GdiFlush();
    pixels.assign(static_cast<const uint32_t*>(bits),
                  static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * height);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(picture);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace

// Takes what the screen shows in the rectangle, including other windows that cover it.
std::vector<uint32_t> CaptureScreen(const RECT& rect) {
  return Picture(rect.right - rect.left, rect.bottom - rect.top, [&](HDC memory, HDC screen) {
    BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left,
           rect.top, SRCCOPY);
  });
}

// The window is asked to paint its client area into the picture, so windows lying over it do not
// show. An area larger than the client area is not filled by it.
std::vector<uint32_t> PrintWindowPixels(HWND window, int width, int height) {
  return Picture(width, height,
                 [&](HDC memory, HDC) { PrintWindow(window, memory, PW_CLIENTONLY); });
}

std::vector<HWND> FindVideoWindows(HWND top) {
  std::vector<HWND> found;
  EnumChildWindows(
      top,
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // Wine's class, and the one of the renderers of Windows.
        if (!wcscmp(name, L"wine_quartz_window") || !wcscmp(name, L"VideoRenderer"))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        // Going on after a match collects every such window, nested children included.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void LiftToTopLevel(HWND window, const RECT& place) {
  SetParent(window, nullptr);
  // The whole style is replaced after the parent is gone, which drops WS_CHILD along with the old
  // frame bits. SWP_FRAMECHANGED below makes the new style take effect.
  SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS);
  SetWindowPos(window, HWND_TOPMOST, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  std::printf("video window %p lifted to the top level at (%ld,%ld)-(%ld,%ld)\n", static_cast<void*>(window),
              place.left, place.top, place.right, place.bottom);
}

bool SaveBitmap(const char* path, int width, int height, const std::vector<uint32_t>& pixels) {
  const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
  // More pixels than the picture needs are accepted and the rest ignored; fewer are refused before
  // a file is created.
  if (pixels.size() * 4 < size) return false;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + size;
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = -height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  // Opaque, so that viewers reading the fourth byte as alpha show it.
  std::vector<uint32_t> opaque(pixels.begin(), pixels.begin() + size / 4);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
            fwrite(opaque.data(), size, 1, f) == 1;
  // fclose comes first so that the file is closed even after a failed write, and an error while
  // flushing counts as a failure too.
  return fclose(f) == 0 && ok;
}

bool SaveSideBySide(const char* path, int width, int height, const std::vector<uint32_t>& left,
                    const std::vector<uint32_t>& right) {
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || left.size() != size || right.size() != size) return false;
  std::vector<uint32_t> both(2 * size);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y)
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      // A joined row is 2 * width long. With width 3, the pixel x = 2, y = 1 goes to index 8 from
      // the left picture and to 11 from the right one.
      both[y * 2 * width + x] = left[y * width + x];
      both[y * 2 * width + width + x] = right[y * width + x];
    }
  return SaveBitmap(path, 2 * width, height, both);
}

namespace {
// Atomic because the thread of StartMouseDrag counts its button events while other threads may
// send or read.
std::atomic<unsigned long long> g_inputSent{0};
constexpr DWORD kButtons = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN |
                           MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP;
}  // namespace

unsigned long long InputSent() { return g_inputSent.load(); }

std::string DescribeWindow(HWND window) {
  if (!window) return "no window";
  auto one = [](HWND w) {
    char cls[64] = {}, text[64] = {}, out[256] = {};
    GetClassNameA(w, cls, sizeof(cls));
    GetWindowTextA(w, text, sizeof(text));
    snprintf(out, sizeof(out), "%p %s id %d \"%s\"%s%s", static_cast<void*>(w), cls, GetDlgCtrlID(w), text,
             IsWindowVisible(w) ? "" : " hidden", IsWindowEnabled(w) ? "" : " disabled");
    return std::string(out);
  };
  std::string described = one(window);
  if (HWND parent = GetParent(window)) described += ", in " + one(parent);
  return described;
}

void SendMouse(POINT screen, DWORD flags) {
  // Plain moves are not counted, as TakenMouse does not count them either; otherwise InputInFront
  // would wait for events that are never reported as taken.
  if (flags & kButtons) ++g_inputSent;
  INPUT in = {};
  in.type = INPUT_MOUSE;
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Absolute positions run from 0 to 65535 over the primary screen: at a width of 1920, x = 1919
  // becomes 65535.
  in.mi.dx = MulDiv(screen.x, 65535, w - 1);
  in.mi.dy = MulDiv(screen.y, 65535, h - 1);
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

// The drag takes about 1.3 seconds on its own thread, so the caller can run messages meanwhile.
// The caller must join or detach the returned thread before destroying it.
std::thread StartMouseDrag(POINT from, POINT to) {
  return std::thread([from, to] {
    SendMouse(from, 0);
    Sleep(200);
    SendMouse(from, MOUSEEVENTF_LEFTDOWN);
    Sleep(150);
    for (int i = 1; i <= 20; ++i) {
      // Multiplying before dividing keeps short drags moving and makes step 20 land exactly on the
      // target: from 10 to 60, step 1 gives 12 and step 20 gives 60.
      SendMouse({from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20}, 0);
      Sleep(40);
    }
    Sleep(150);
    SendMouse(to, MOUSEEVENTF_LEFTUP);
  });
}

void ClickWindowAt(HWND window, POINT client) {
  HWND top = GetAncestor(window, GA_ROOT);
  SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(top);
  POINT screen = client;
  ClientToScreen(window, &screen);
  SendMouse(screen, 0);
  SendMouse(screen, MOUSEEVENTF_LEFTDOWN);
  SendMouse(screen, MOUSEEVENTF_LEFTUP);
}

void ClickWindow(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  ClickWindowAt(window, {r.right / 2, r.bottom / 2});
}

namespace {
INPUT Key(WORD key, DWORD flags, WCHAR unicode = 0) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  // With KEYEVENTF_UNICODE the scan code field carries the character and the virtual key must be
  // 0.
  in.ki.wScan = unicode ? unicode : static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = flags;
  return in;
}
}  // namespace

void SendKey(WORD key, std::initializer_list<WORD> modifiers) {
  std::vector<INPUT> keys;
  for (WORD modifier : modifiers) keys.push_back(Key(modifier, 0));
  keys.push_back(Key(key, 0));
  keys.push_back(Key(key, KEYEVENTF_KEYUP));
  // Modifiers are released in reverse order. Ctrl and Shift with S give Ctrl down, Shift down, S
  // down, S up, Shift up, Ctrl up: six events, sent in one call so that no other input falls
  // between them.
  for (auto m = modifiers.end(); m != modifiers.begin();) keys.push_back(Key(*--m, KEYEVENTF_KEYUP));
  g_inputSent += keys.size();
  SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

void TypeText(const std::wstring& text) {
  // Each UTF-16 unit gets its own press and release, so a character made of a surrogate pair
  // counts as four events.
  for (wchar_t c : text) {
    INPUT keys[2] = {Key(0, KEYEVENTF_UNICODE, c), Key(0, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, c)};
    g_inputSent += 2;
    SendInput(2, keys, sizeof(INPUT));
  }
}

}  // namespace ox::test
