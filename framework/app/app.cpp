/*
 * Supplies the application object's services and the message loop they run in. RunUntil is the one
 * loop: the application's own loop and the timed waits call it with different options, and it
 * offers messages to the application before dispatching them. Profile reads go through a cache of
 * file sections checked against the file's attributes at each lookup, while writes go to the
 * system and then empty the cache; names or paths the cache can't answer for go to the
 * private-profile API. Message boxes end in one function, where an installed handler replaces the
 * system's box. The application pointer and the handler are process-wide, but the main window and
 * frame list belong to the thread that set them.
 */
#include "framework/app/app.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "framework/app/profile_section.h"
#include "framework/tooltip/tooltip.h"
#include "framework/window/window.h"

namespace ox {
namespace {

std::mutex g_handler_lock;
MessageBoxHandler g_handler;
CAppBase* g_app = nullptr;
thread_local IMainWindow* t_main_window = nullptr;
thread_local std::vector<HWND> t_frames;

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_lock);
  // After the swap the parameter holds the previous handler, so a caller can put it back later by
  // passing the returned one in again.
  std::swap(g_handler, handler);
  return handler;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
                   UINT helpId) {
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text ? text : L"";
  request.caption = caption ? caption : L"";
  request.type = type;
  request.help_id = helpId;
  // The caption goes on as the caller gave it: the handler sees an empty string for null, while
  // MessageBoxW still gets the null and uses its default title.
  return ShowMessageBox(request, caption);
}

int ShowMessageBox(const MessageBoxRequest& request, const wchar_t* caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_lock);
    // Copied under the lock and called outside it, so a handler may show another box or install a
    // new handler without locking the mutex twice, and a swap can't destroy the function while it
    // runs.
    handler = g_handler;
  }
  if (handler) return handler(request);
  return MessageBoxW(request.owner, request.text.c_str(), caption, request.type);
}

void SetThreadMainWindow(IMainWindow* window) { t_main_window = window; }
IMainWindow* GetThreadMainWindow() { return t_main_window; }

// A frame is listed once however often it is added, so a single RemoveThreadFrame takes it out.
// Both calls must come from the frame's own thread, as the list is per thread.
void AddThreadFrame(HWND frame) {
  if (std::find(t_frames.begin(), t_frames.end(), frame) == t_frames.end())
    t_frames.push_back(frame);
}

void RemoveThreadFrame(HWND frame) {
  t_frames.erase(std::remove(t_frames.begin(), t_frames.end(), frame), t_frames.end());
}

// ---- The profile file's content ----------------------------------------------

namespace {

constexpr wchar_t kCommentStart = L';';

std::wstring LowerAscii(const wchar_t* text, size_t length) {
  std::wstring lower(text, length);
  for (wchar_t& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  return lower;
}

// A name the kept sections answer for as the system's reads would: plain
// printable ASCII without white space at its ends (the system trims the
// names of some reads and not of others) and not a comment.
bool IsPlainName(const wchar_t* name) {
  // The empty name has to be refused here, because the last line indexes wcslen(name) - 1.
  if (!name || !*name || *name == kCommentStart) return false;
  for (const wchar_t* p = name; *p; ++p)
    if (*p < 0x20 || *p > 0x7E) return false;
  return name[0] != L' ' && name[wcslen(name) - 1] != L' ';
}

// A path the file's attributes are asked of as the profile functions find
// the file: a full one (a bare name would be looked for elsewhere).
bool IsFullPath(const std::wstring& path) {
  // "C:\a.ini" and "\\server\share\a.ini" pass; "a.ini", "C:a.ini" and "\a.ini" do not, since they
  // depend on a current folder or drive.
  return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() > 1 && path[0] == L'\\' && path[1] == L'\\');
}

// The copy of a value the string read gives into a buffer of length
// characters: cut to length - 1, and a value between matching quotes
// loses them when its whole fits.
std::wstring CopyEntry(const std::wstring& value, size_t length) {
  // Two characters are needed so that a lone quote is not taken for both the opening and the
  // closing one. The length must be at least 1, or length - 1 would wrap.
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
    const std::wstring inside = value.substr(1);
    // For "abc" in double quotes, inside is abc plus the closing quote, 4 characters. A length of
    // 4 or more gives abc; a length of 3 gives ab.
    if (length >= inside.size()) return inside.substr(0, inside.size() - 1);
    return inside.substr(0, length - 1);
  }
  return value.substr(0, length - 1);
}

// A default as the string read takes it: its trailing spaces go (but for
// its first character).
std::wstring TrimDefault(const wchar_t* value) {
  std::wstring text = value ? value : L"";
  // Stops at one character, so a default of three spaces becomes a single space and not an empty
  // string.
  size_t end = text.size();
  while (end > 1 && text[end - 1] == L' ') --end;
  text.resize(end);
  return text;
}

// The number the integer read makes of a value: the system's own
// conversion.
UINT ToProfileInt(const std::wstring& text) {
  // Laid out as the system's UNICODE_STRING, whose two lengths count bytes and not characters.
  struct CountedText {
    USHORT length;
    USHORT maximum;
    const wchar_t* buffer;
  };
  using ConvertFn = LONG(WINAPI*)(const CountedText*, ULONG, ULONG*);
  static const ConvertFn convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUnicodeStringToInteger")));
  // GetProfileInt cuts the text to 29 characters first, so the byte count fits a USHORT.
  const CountedText counted = {static_cast<USHORT>(text.size() * sizeof(wchar_t)),
                               static_cast<USHORT>(text.size() * sizeof(wchar_t)), text.c_str()};
  ULONG value = 0;
  // Base 0 lets the text's own prefix choose the base: 0x1F gives 31, while 31 is read as decimal.
  // Without the function the result stays 0.
  if (convert) convert(&counted, 0, &value);
  return static_cast<UINT>(value);
}

}  // namespace

// The cached sections of one profile file. The lock covers the stamp and the sections together;
// sections are added one by one at their first use but dropped all at once, because the stamp
// speaks for the whole file.
struct CAppBase::ProfileContent {
  std::mutex lock;
  // The file's attributes when its sections were read (nullopt: none read).
  std::optional<WIN32_FILE_ATTRIBUTE_DATA> stamp;
  // Section (lower case) to its keys (lower case, the first of a name) and
  // values (nullopt: a line without '=', which reads as missing).
  std::map<std::wstring, std::map<std::wstring, std::optional<std::wstring>>> sections;

  static WIN32_FILE_ATTRIBUTE_DATA Stamp(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // A file that can't be queried gets an all-zero stamp, so its later appearance counts as a
    // change.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) data = {};
    // Reading the file may itself move the access time, which would make the cache look stale
    // after its own reads.
    data.ftLastAccessTime = {};
    return data;
  }
  static bool Same(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
    // A byte comparison works because the structure is made of 32-bit fields only, with no padding
    // between them.
    return memcmp(&a, &b, sizeof a) == 0;
  }

  void Forget() {
    std::lock_guard<std::mutex> hold(lock);
    stamp.reset();
    sections.clear();
  }

  // The value of key in section as the file has it now; false when the
  // read would give the default.
  bool Find(const std::wstring& path, const wchar_t* section, const wchar_t* key,
            std::wstring* value) {
    std::lock_guard<std::mutex> hold(lock);
    // The stamp is taken before any section is read, so a write that lands between the two shows
    // as a difference at the next lookup.
    const WIN32_FILE_ATTRIBUTE_DATA now = Stamp(path);
    if (!stamp || !Same(*stamp, now)) {
      sections.clear();
      stamp = now;
    }
    const std::wstring name = LowerAscii(section, wcslen(section));
    auto found = sections.find(name);
    // A section the file lacks is kept as an empty map, so asking for it again does not read the
    // file again.
    if (found == sections.end()) found = sections.emplace(name, ReadSection(path, section)).first;
    auto item = found->second.find(LowerAscii(key, wcslen(key)));
    // On false *value is left untouched.
    if (item == found->second.end() || !item->second) return false;
    *value = *item->second;
    return true;
  }

  // The keys of a section as the system lists them ("key=value" or "key"
  // strings ended by an extra zero; no comments).
  static std::map<std::wstring, std::optional<std::wstring>> ReadSection(const std::wstring& path,
                                                                         const wchar_t* section) {
    const std::vector<wchar_t> list = ReadProfileSection(path.c_str(), section, 16 * 1024);
    std::map<std::wstring, std::optional<std::wstring>> keys;
    // The empty string after the last entry ends the loop: for "a=1", "b", "" it visits two lines.
    for (const wchar_t* line = list.data(); *line; line += wcslen(line) + 1) {
      // The first equals sign divides the line, so "path=a=b" is the key path with the value a=b.
      const wchar_t* equals = wcschr(line, L'=');
      const size_t nameLength = equals ? static_cast<size_t>(equals - line) : wcslen(line);
      std::optional<std::wstring> value;
      if (equals) value = std::wstring(equals + 1);
      // emplace does not overwrite: with "x=1" followed by "X=2" the key x keeps 1.
      keys.emplace(LowerAscii(line, nameLength), std::move(value));
    }
    return keys;
  }
};

CAppBase::CAppBase() : profile_content_(std::make_unique<ProfileContent>()) {
  AddCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

CAppBase::~CAppBase() {
  // Only the current application clears the pointer, so destroying another object leaves the
  // current one in place.
  if (g_app == this) SetApp(nullptr);
}

void CAppBase::SetProfilePath(std::wstring path) {
  profile_path_ = std::move(path);
  // Needed although lookups compare stamps: two different files can have equal stamps, as when
  // neither exists.
  profile_content_->Forget();
}

void CAppBase::UseProgramFolderProfile(const wchar_t* fileName) {
  // If the program folder can't be found it is empty and the path is the bare file name, which
  // IsFullPath refuses, so reads then go to the system's functions.
  SetProfilePath(GetProgramFolder() + fileName);
}

void CAppBase::ProfileFileChanged() const { profile_content_->Forget(); }

UINT CAppBase::GetProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue) const {
  if (profile_path_.empty()) return static_cast<UINT>(defaultValue);
  if (!IsPlainName(section) || !IsPlainName(key) || !IsFullPath(profile_path_))
    return GetPrivateProfileIntW(section, key, defaultValue, profile_path_.c_str());
  // As the system's: the string read into 30 characters, an empty one the
  // default.
  constexpr size_t kIntBuffer = 30;
  std::wstring value;
  if (!profile_content_->Find(profile_path_, section, key, &value)) return static_cast<UINT>(defaultValue);
  value = CopyEntry(value, kIntBuffer);
  // Both "key=" and a key holding just a pair of quotes end here, giving the default and not 0.
  if (value.empty()) return static_cast<UINT>(defaultValue);
  return ToProfileInt(value);
}

std::wstring CAppBase::GetProfileString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* defaultValue) const {
  if (!defaultValue) defaultValue = L"";
  if (profile_path_.empty() || !section || !key) return defaultValue;
  if (IsPlainName(section) && IsPlainName(key) && IsFullPath(profile_path_)) {
    std::wstring value;
    if (!profile_content_->Find(profile_path_, section, key, &value)) value = TrimDefault(defaultValue);
    // The length leaves room for the whole value, so nothing is cut and only enclosing quotes go;
    // a default loses its quotes the same way.
    return CopyEntry(value, value.size() + 1);
  }
  std::wstring buffer(4096, L'\0');
  for (;;) {
    DWORD n = GetPrivateProfileStringW(section, key, defaultValue, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), profile_path_.c_str());
    // A result of size - 1 characters may have been cut, so 4095 in a buffer of 4096 is read again
    // with 8192. Growth stops at 1048576 characters, and whatever fitted is returned.
    if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CAppBase::WriteProfileInt(const wchar_t* section, const wchar_t* key, int value) const {
  // The longest number, -2147483648, takes 11 characters and the ending zero.
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  return WriteProfileString(section, key, text);
}

BOOL CAppBase::WriteProfileString(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* value) const {
  if (profile_path_.empty() || !section) return FALSE;
  // The value the file has already: the system's write would change
  // nothing (a value it would store otherwise, as one with white space
  // before it, is written).
  if (key && value && (value[0] == L'\0' || value[0] > L' ') && IsPlainName(section) &&
      IsPlainName(key) && IsFullPath(profile_path_)) {
    std::wstring current;
    // Find gives the value with its quotes still on, so writing abc over a quoted "abc" is not
    // skipped. The comparison is case-sensitive.
    if (profile_content_->Find(profile_path_, section, key, &current) && current == value) return TRUE;
  }
  const BOOL written = WritePrivateProfileStringW(section, key, value, profile_path_.c_str());
  // Done after the write, so that a read on another thread can't leave the old content cached, and
  // done explicitly because a quick rewrite of the same size could leave the stamp unchanged.
  profile_content_->Forget();
  return written;
}

bool CAppBase::GetProfileBinary(const wchar_t* section, const wchar_t* key,
                                std::vector<uint8_t>* out) const {
  std::wstring text = GetProfileString(section, key, L"");
  // An empty value reads as missing, so data written with size 0 comes back as false. *out is
  // changed only on success.
  if (text.empty() || text.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    wchar_t low = text[2 * i], high = text[2 * i + 1];
    if (low < L'A' || low > L'P' || high < L'A' || high > L'P') return false;
    // The low nibble comes first: "BK" is 1 and 10, which gives 0xA1.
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

HMODULE CAppBase::FindResourceModule(const wchar_t*, const wchar_t*) const {
  return GetResourceHandle();
}

namespace {

void SendIdleUpdate(HWND hwnd) {
  SendMessageW(hwnd, WM_IDLEUPDATECMDUI, TRUE, 0);
  // EnumChildWindows reaches grandchildren too, so the callback needs no recursion.
  EnumChildWindows(
      hwnd,
      [](HWND child, LPARAM) -> BOOL {
        SendMessageW(child, WM_IDLEUPDATECMDUI, TRUE, 0);
        return TRUE;
      },
      0);
}

}  // namespace

bool CAppBase::OnIdle(LONG count) {
  if (count <= 0) {
    IMainWindow* main = GetThreadMainWindow();
    HWND mainHwnd = main ? main->GetHwnd() : nullptr;
    if (mainHwnd && IsWindowVisible(mainHwnd)) SendIdleUpdate(mainHwnd);
    // A copy: an update may create or destroy frames.
    const std::vector<HWND> frames = t_frames;
    // An earlier update in this loop may have destroyed a frame that is still in the copy, hence
    // IsWindow; the main window was already updated above.
    for (HWND frame : frames)
      if (frame != mainHwnd && IsWindow(frame) && IsWindowVisible(frame)) SendIdleUpdate(frame);
  } else if (count == 1) {
    CWnd::DeleteTempMap();
  }
  // True at count 0 asks for the second pass, which frees the wrappers; after that the idle period
  // is over. An override has to pass both counts on for both steps to happen.
  return count < 1;
}

bool CAppBase::IsIdleMessage(const MSG& msg) {
  if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
    // The system can send mouse moves without any movement, and these must not restart idle work.
    // A client move followed by a non-client one at the same point still counts as new.
    if (msg.message == lastMouseMove_.message && msg.pt.x == lastMouseMove_.pt.x &&
        msg.pt.y == lastMouseMove_.pt.y)
      return false;
    lastMouseMove_ = msg;
    return true;
  }
  constexpr UINT kSystemTimer = 0x0118;
  // These two can keep arriving with no user action, and an idle update may itself cause painting,
  // so counting them could keep the idle work going.
  return msg.message != WM_PAINT && msg.message != kSystemTimer;
}

namespace {

// The window of the message and its parents up to stop: true when one took it.
BOOL WalkPreTranslateTree(HWND stop, MSG* msg) {
  // Windows without a permanent wrapper are stepped over. GetParent gives the owner of a popup, so
  // the walk can pass from a dialog to its owner; with a null stop it goes on to the top.
  for (HWND hwnd = msg->hwnd; hwnd; hwnd = GetParent(hwnd)) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
    if (hwnd == stop) break;
  }
  return FALSE;
}

}  // namespace

BOOL CAppBase::PreTranslateMessage(MSG* msg) {
  FilterToolTipMessage(msg);
  CWnd* main = CWnd::GetMainWnd();
  HWND mainHwnd = main ? main->m_hWnd : nullptr;
  if (WalkPreTranslateTree(mainHwnd, msg)) return TRUE;
  // The main window sees what goes to windows outside its own tree last.
  if (main && msg->hwnd) {
    HWND top = GetAncestor(msg->hwnd, GA_ROOT);
    // A popup whose chain of owners reaches the main window ends at mainHwnd and counts as part of
    // its tree; an unrelated window ends at null, and only then is the main window asked here.
    HWND owner = top;
    while (owner && owner != mainHwnd) owner = GetWindow(owner, GW_OWNER);
    if (owner != mainHwnd) return main->PreTranslateMessage(msg);
  }
  return FALSE;
}

int CAppBase::RunMessageLoop() {
  RunOptions options;
  // This is the outermost loop, so it uses up WM_QUIT; posted again, it would end the next loop
  // the thread starts.
  options.repostQuit = false;
  int code = 0;
  RunUntil(nullptr, options, &code);
  return code;
}

void CAppBase::DoWaitCursor(int code) {
  waitCount_ += code;
  if (waitCount_ > 0) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Only the first begin saves the cursor; a nested one would save the wait cursor itself.
    if (code > 0 && waitCount_ == 1) savedCursor_ = previous;
  } else {
    // Holding the count at 0 keeps a surplus end from cancelling the next begin. A code of 0 while
    // the cursor is off lands here too and leaves the cursor alone.
    waitCount_ = 0;
    if (code < 0) SetCursor(savedCursor_ ? savedCursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }
}

// Sends WM_CLOSE and posts no WM_QUIT, so the main window can still decline to close.
void CAppBase::OnAppExit() {
  if (IMainWindow* main = GetThreadMainWindow(); main && main->GetHwnd())
    SendMessageW(main->GetHwnd(), WM_CLOSE, 0, 0);
}

// Begin and end each look up the current application, and the count lives in that object, so the
// application must not be replaced while a CWaitCursor lives.
CWaitCursor::CWaitCursor() {
  if (CAppBase* app = GetApp()) app->BeginWaitCursor();
}
CWaitCursor::~CWaitCursor() {
  if (CAppBase* app = GetApp()) app->EndWaitCursor();
}
void CWaitCursor::Restore() {
  if (CAppBase* app = GetApp()) app->RestoreWaitCursor();
}

void SetApp(CAppBase* app) {
  g_app = app;
  SetAppCmdTarget(app);
}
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
    // A return equal to the buffer size means the path was cut, so the buffer doubles and the call
    // is made again.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

RunResult RunUntil(const std::function<bool()>& done, const RunOptions& options, int* quitCode) {
  const ULONGLONG start = GetTickCount64();
  auto finished = [&] { return done && done(); };
  auto remaining = [&]() -> DWORD {
    if (options.timeoutMs == INFINITE) return INFINITE;
    const ULONGLONG elapsed = GetTickCount64() - start;
    return elapsed >= options.timeoutMs ? 0 : static_cast<DWORD>(options.timeoutMs - elapsed);
  };
  // Starts out idle, so a loop entered with an empty queue does its idle work before it waits for
  // a first message.
  bool idle = options.idle;
  LONG count = 0;
  MSG msg;
  for (;;) {
    if (finished()) return RunResult::kDone;
    // Peeks without removing between idle steps, so a new message interrupts idle work after the
    // current step.
    while (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      CAppBase* app = GetApp();
      if (options.kickIdle) {
        // The count is 0 only at the start of an idle period, so the owner hears of each period
        // once.
        if (count == 0 && options.enterIdleOwner)
          SendMessageW(options.enterIdleOwner, WM_ENTERIDLE, MSGF_DIALOGBOX,
                       reinterpret_cast<LPARAM>(options.kickIdle));
        if (!SendMessageW(options.kickIdle, WM_KICKIDLE, MSGF_DIALOGBOX, count++)) idle = false;
      } else if (!app || !app->OnIdle(count++)) {
        idle = false;
      }
      if (finished()) return RunResult::kDone;
    }
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const DWORD wait = remaining();
      if (wait == 0) return RunResult::kTimeout;
      // Wakes at the nearer limit: with 25 ms left and pollMs 10, done() is asked again after 10
      // ms. MWMO_INPUTAVAILABLE makes it return for input an earlier peek saw but left queued,
      // which the wait would otherwise sleep through.
      MsgWaitForMultipleObjectsEx(0, nullptr, std::min(wait, options.pollMs), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
      continue;
    }
    do {
      if (msg.message == WM_QUIT) {
        if (quitCode) *quitCode = static_cast<int>(msg.wParam);
        if (options.repostQuit) PostQuitMessage(static_cast<int>(msg.wParam));
        return RunResult::kQuit;
      }
      // In a do loop continue goes to the condition, which takes the next message, so done() and
      // the time limit are not checked after a dropped one.
      if (options.drop && options.drop(msg)) continue;
      CAppBase* app = GetApp();
      const BOOL taken = app ? static_cast<BOOL>(GuardCallback(
                                   [&] { return static_cast<LRESULT>(app->PreTranslateMessage(&msg)); },
                                   FALSE))
                             : FALSE;
      if (!taken) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Asked for taken messages as well. Other messages leave idle and count as they are, so
      // finished idle work stays finished.
      if (app ? app->IsIdleMessage(msg) : (msg.message != WM_PAINT && msg.message != 0x0118)) {
        idle = options.idle;
        count = 0;
      }
      if (finished()) return RunResult::kDone;
      // (A time limit of 0 runs what is queued.)
      if (options.timeoutMs != 0 && remaining() == 0) return RunResult::kTimeout;
    } while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  }
}

bool TakeQueuedMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (!PeekMessageW(msg, hwnd, first, last, PM_REMOVE)) return false;
  if (msg->message != WM_QUIT) return true;
  // False can therefore come back while messages of the range are still queued, and *msg then
  // holds the WM_QUIT, so callers must not use it.
  PostQuitMessage(static_cast<int>(msg->wParam));
  return false;
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs,
                       const std::function<bool(const MSG&)>& drop) {
  RunOptions options;
  options.timeoutMs = timeoutMs;
  options.idle = false;
  // Without done() there is nothing to poll for, and the wait sleeps until a message or the time
  // limit.
  options.pollMs = done ? 10 : INFINITE;
  options.drop = drop;
  RunUntil(done, options);
  // Asks once more instead of using RunUntil's result, so a condition that came true just as the
  // time ran out still counts. A null done gives false.
  return done && done();
}

// A WM_QUIT ends this before the time is up.
void PumpMessagesFor(DWORD ms) { PumpMessagesUntil(nullptr, ms); }

}  // namespace ox
