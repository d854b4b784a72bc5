#include "framework/app/app.h"

#include <mutex>

namespace ox {
namespace {

std::mutex g_handler_lock;
MessageBoxHandler g_handler;
CAppBase* g_app = nullptr;
thread_local IMainWindow* t_main_window = nullptr;

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_lock);
  std::swap(g_handler, handler);
  return handler;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
                   UINT helpId) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_lock);
    handler = g_handler;
  }
  if (handler) {
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text ? text : L"";
    request.caption = caption ? caption : L"";
    request.type = type;
    request.help_id = helpId;
    return handler(request);
  }
  return MessageBoxW(owner, text, caption, type);
}

void SetThreadMainWindow(IMainWindow* window) { t_main_window = window; }
IMainWindow* GetThreadMainWindow() { return t_main_window; }

CAppBase::CAppBase() = default;
CAppBase::~CAppBase() {
  if (g_app == this) g_app = nullptr;
}

void CAppBase::UseProgramFolderProfile(const wchar_t* fileName) {
  profile_path_ = GetProgramFolder() + fileName;
}

UINT CAppBase::GetProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue) const {
  if (profile_path_.empty()) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileIntW(section, key, defaultValue, profile_path_.c_str());
}

std::wstring CAppBase::GetProfileString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* defaultValue) const {
  if (!defaultValue) defaultValue = L"";
  if (profile_path_.empty() || !section || !key) return defaultValue;
  std::wstring buffer(4096, L'\0');
  for (;;) {
    DWORD n = GetPrivateProfileStringW(section, key, defaultValue, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), profile_path_.c_str());
    if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CAppBase::WriteProfileInt(const wchar_t* section, const wchar_t* key, int value) const {
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  return WriteProfileString(section, key, text);
}

BOOL CAppBase::WriteProfileString(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* value) const {
  if (profile_path_.empty() || !section) return FALSE;
  return WritePrivateProfileStringW(section, key, value, profile_path_.c_str());
}

bool CAppBase::GetProfileBinary(const wchar_t* section, const wchar_t* key,
                                std::vector<uint8_t>* out) const {
  std::wstring text = GetProfileString(section, key, L"");
  if (text.empty() || text.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    wchar_t low = text[2 * i], high = text[2 * i + 1];
    if (low < L'A' || low > L'P' || high < L'A' || high > L'P') return false;
    bytes[i] = static_cast<uint8_t>((high - L'A') << 4 | (low - L'A'));
  }
  *out = std::move(bytes);
  return true;
}

BOOL CAppBase::WriteProfileBinary(const wchar_t* section, const wchar_t* key, const void* data,
                                  size_t size) const {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::wstring text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(static_cast<wchar_t>(L'A' + (bytes[i] & 0x0F)));
    text.push_back(static_cast<wchar_t>(L'A' + (bytes[i] >> 4)));
  }
  return WriteProfileString(section, key, text.c_str());
}

HMODULE CAppBase::GetResourceHandle() const {
  return resources_ ? resources_ : GetModuleHandleW(nullptr);
}

int CAppBase::DoMessageBox(const wchar_t* text, UINT type, UINT helpId) {
  IMainWindow* main = GetThreadMainWindow();
  return ShowMessageBox(main ? main->GetHwnd() : nullptr, text, title_.c_str(), type, helpId);
}

bool CAppBase::OnIdle(LONG count) {
  if (count <= 0) {
    IMainWindow* main = GetThreadMainWindow();
    HWND hwnd = main ? main->GetHwnd() : nullptr;
    if (hwnd && IsWindowVisible(hwnd)) {
      SendMessageW(hwnd, WM_IDLEUPDATECMDUI, TRUE, 0);
      EnumChildWindows(
          hwnd,
          [](HWND child, LPARAM) -> BOOL {
            SendMessageW(child, WM_IDLEUPDATECMDUI, TRUE, 0);
            return TRUE;
          },
          0);
    }
  }
  return count < 1;
}

bool CAppBase::IsIdleMessage(const MSG& msg) {
  if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
    if (msg.message == lastMouseMove_.message && msg.pt.x == lastMouseMove_.pt.x &&
        msg.pt.y == lastMouseMove_.pt.y)
      return false;
    lastMouseMove_ = msg;
    return true;
  }
  constexpr UINT kSystemTimer = 0x0118;
  return msg.message != WM_PAINT && msg.message != kSystemTimer;
}

int CAppBase::RunMessageLoop() {
  bool idle = true;
  LONG count = 0;
  MSG msg;
  for (;;) {
    while (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(count++)) idle = false;
    }
    do {
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (IsIdleMessage(msg)) {
        idle = true;
        count = 0;
      }
    } while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

void SetApp(CAppBase* app) { g_app = app; }
CAppBase* GetApp() { return g_app; }

int AppDefaultMessageBox(const wchar_t* text, UINT type, UINT helpId) {
  if (CAppBase* app = GetApp()) return app->DoMessageBox(text, type, helpId);
  return ShowMessageBox(nullptr, text, L"", type, helpId);
}

std::wstring GetProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done && done();
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (done && done()) return true;
    }
    if (done && done()) return true;
    ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs - elapsed),
                              QS_ALLINPUT);
  }
}

void PumpMessagesFor(DWORD ms) { PumpMessagesUntil(nullptr, ms); }

}  // namespace ox
