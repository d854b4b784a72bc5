/*
 * Lists visualisation plug-ins and runs one of them in a child window on a thread of its own.
 * Start hands that thread a shared record; the thread creates the window, loads the library, calls
 * the module's Init and then pumps messages until Stop asks it to quit. Audio slices come in
 * through OnSpectrumData, and the module's Render runs on that caller's thread, not on the plug-in
 * thread. Stop therefore first ends feeding and waits for a running Render, then asks the thread
 * to quit. The thread itself calls the module's Quit, destroys the window and frees the library,
 * in that order.
 */
#include "core/playback/visual/vis_host.h"

#include <cstdlib>
#include <cstring>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/system/system.h"
#include "framework/app/app.h"

namespace ox {

namespace {

constexpr const char kTag[] = "VisPlugin";
constexpr int kValues = 576;

LogTarget Log(int level = 3) { return LogTarget{GetDebugLog(), level, kTag}; }

// The window plug-ins embed their own windows in (host request 505).
std::atomic<HWND> g_embedWindow{nullptr};

// Plug-ins call this through the pointer that request 505 returns. The structure is cleared first,
// so without a host window the caller gets zeroes and a null result.
HWND EmbedWindow(EmbedWindowState* state) {
  const HWND embed = g_embedWindow.load();
  if (state) {
    std::memset(state, 0, sizeof(*state));
    state->me = embed;
    if (embed) {
      state->flags = int(GetWindowLongW(embed, GWL_STYLE));
      GetClientRect(embed, &state->r);
    }
  }
  // Posted rather than sent, so the plug-in can create its own window before the host sizes it.
  // The zero size does no harm: OnSize reads the client area instead of the message.
  if (embed) PostMessageW(embed, WM_SIZE, 0, 0);
  return embed;
}

int HostRand() { return std::rand(); }

// Text in the ANSI code page, as 8-bit plug-ins read paths.
std::string ToAnsi(const std::wstring& text) {
  // The length is passed without the terminator, so the first call returns just the bytes of the
  // text. A failed conversion gives an empty string.
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

}  // namespace

// ---- The plug-in list ------------------------------------------------------------------

bool IsPluginForThisMachine(const std::wstring& path) {
  // Reads only the file's headers, so no code of the library runs before its machine type is
  // known. A file that is missing, too short or without the two signatures counts as unsuitable.
  UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  bool ok = false;
  IMAGE_DOS_HEADER dos{};
  DWORD read = 0;
  if (ReadFile(f, &dos, sizeof(dos), &read, nullptr) && read == sizeof(dos) &&
      dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
      SetFilePointer(f, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    struct {
      DWORD signature;
      IMAGE_FILE_HEADER file;
    } nt{};
    ok = ReadFile(f, &nt, sizeof(nt), &read, nullptr) && read == sizeof(nt) &&
         nt.signature == IMAGE_NT_SIGNATURE && nt.file.Machine == IMAGE_FILE_MACHINE_AMD64;
  }
  return ok;
}

// The folder must end with a backslash, since the search pattern and the file names are appended
// directly. The list is emptied first, so a folder without matches leaves it empty.
void EnumVisualizationPluginsIn(const std::wstring& folder, std::vector<VisPluginEntry>& list) {
  list.clear();
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW((folder + L"*.dll").c_str(), &found));
  if (!find) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (found.cFileName[0] == L'.') continue;
    const std::wstring path = folder + found.cFileName;
    if (!IsPluginForThisMachine(path)) {
      Log().Print("Visualisation plug-in %ws skipped: not a 64-bit module\n", path.c_str());
      continue;
    }
    UniqueModule dll(LoadLibraryW(path.c_str()));
    if (!dll) {
      Log().Print("Visualisation plug-in %ws skipped: it cannot be loaded (%lu)\n", path.c_str(),
                  GetLastError());
      continue;
    }
    auto getHeader = reinterpret_cast<VisGetHeaderProc>(
        reinterpret_cast<void*>(GetProcAddress(dll, kVisGetHeaderExport)));
    VisHeader* header = getHeader ? getHeader() : nullptr;
    // A library without the export is passed over without a log line. One with a header but no
    // getModule is still listed, with no modules, although LoadPlugin refuses it.
    if (header) {
      VisPluginEntry entry;
      entry.description = header->description ? header->description : "";
      entry.path = path;
      if (header->getModule) {
        // Asks for index 0, 1, 2 and so on until null: the test plug-in returns null at 2 and so
        // lists two modules. A plug-in that never returns null would keep this loop running.
        for (int i = 0;; ++i) {
          VisModule* module = header->getModule(i);
          if (!module) break;
          entry.modules.push_back(module->description ? module->description : "");
        }
      }
      list.push_back(std::move(entry));
    }
  } while (FindNextFileW(find, &found));
}

void EnumVisualizationPlugins(std::vector<VisPluginEntry>& list) {
  EnumVisualizationPluginsIn(MakeAppPath(L"Plugins\\"), list);
}

// ---- The host window -------------------------------------------------------------------------

CWinAmpWindow::~CWinAmpWindow() {
  // Windows lets only the creating thread destroy a window, and the last reference to this object
  // may be dropped by another thread.
  if (m_hWnd && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) DestroyWindow();
}

void CWinAmpWindow::DestroyWindow() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

LRESULT CALLBACK CWinAmpWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object pointer arrives with WM_NCCREATE. Messages before it find no pointer and get the
  // default handling.
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<CWinAmpWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (message == WM_USER) return self->OnHostRequest(wParam, lParam);
    if (message == WM_SIZE) {
      const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      self->OnSize();
      return result;
    }
    // Also reached when the owner is destroyed and takes its child along. Clearing both links
    // keeps later messages away from the object and stops DestroyWindow from using a dead handle.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returns TRUE even when the window or the plug-in failed; callers look at m_hWnd. The folder
// keeps its trailing backslash: C:\App\Plugins\a.dll gives C:\App\Plugins\.
BOOL CWinAmpWindow::Create(HWND owner, const wchar_t* title, const RECT& rect, int id,
                           const std::wstring& path, int moduleIndex) {
  const size_t slash = path.rfind(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? path : path.substr(0, slash + 1);
  folderA_ = ToAnsi(folder);
  folderB_ = folderA_;
  if (!m_hWnd) {
    static const wchar_t kClass[] = L"OstrelVisHost";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleBase();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // once per process; later calls find it registered
    m_hWnd = CreateWindowExW(0, kClass, title, WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect.left,
                             rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), wc.hInstance, this);
    if (!m_hWnd) Log().Print("Visualisation host window not created (%lu)\n", GetLastError());
  }
  // Set before the plug-in loads, because its Init may already ask for the window to embed in.
  g_embedWindow = m_hWnd;
  LoadPlugin(path, moduleIndex);
  return TRUE;
}

// Returns 1 when the library cannot be used and 0 otherwise, also when the module index does not
// exist or Init fails. Only initialised_ tells whether the module runs.
int CWinAmpWindow::LoadPlugin(const std::wstring& path, int moduleIndex) {
  if (!IsPluginForThisMachine(path)) {
    Log().Print("Visualisation plug-in %ws not loaded: not a 64-bit module\n", path.c_str());
    return 1;
  }
  dll_.Reset(LoadLibraryW(path.c_str()));
  if (!dll_) return 1;
  auto getHeader = reinterpret_cast<VisGetHeaderProc>(
      reinterpret_cast<void*>(GetProcAddress(dll_, kVisGetHeaderExport)));
  VisHeader* header = getHeader ? getHeader() : nullptr;
  if (!header || !header->getModule) return 1;
  VisModule* record = header->getModule(moduleIndex);
  if (!record) return 0;
  // The host works on its own copy and passes that to the plug-in's functions. The filled copy is
  // written back once, so the plug-in's own record shows the same window, instance and rates;
  // later audio data goes into the host's copy only.
  std::memcpy(&module_, record, sizeof(module_));
  module_.hwndParent = m_hWnd;
  module_.hDllInstance = dll_;
  module_.latencyMs = 100;
  module_.delayMs = 100;
  module_.sRate = 44100;
  module_.nCh = 2;
  std::memcpy(record, &module_, sizeof(module_));
  if (module_.Init) initialised_ = module_.Init(&module_) == 0;
  return 0;
}

void CWinAmpWindow::FeedData(const playback::CAudioSampleToProcess* slice) {
  if (!dll_ || !slice) return;
  std::memcpy(module_.spectrumData[0], slice->specLeft, kValues);
  std::memcpy(module_.spectrumData[1], slice->specRight, kValues);
  for (int i = 0; i < kValues; ++i) {
    // Shifts samples centred on 128 to signed ones centred on 0: 128 becomes 0, 255 becomes 127
    // and 0 becomes -128, stored as byte 0x80.
    module_.waveformData[0][i] = static_cast<unsigned char>(static_cast<signed char>(slice->waveLeft[i] - 128));
    module_.waveformData[1][i] = static_cast<unsigned char>(static_cast<signed char>(slice->waveRight[i] - 128));
  }
  if (m_hWnd) Render();
}

void CWinAmpWindow::Render() {
  if (initialised_ && module_.Render) module_.Render(&module_);
}

void CWinAmpWindow::Quit() {
  // The exchange lets the module's Quit run at most once, and only after an Init that returned 0.
  // The library stays loaded, since the plug-in's windows still need its code.
  const bool wasInitialised = initialised_.exchange(false);
  if (wasInitialised && module_.Quit) module_.Quit(&module_);
  module_.Quit = nullptr;
  module_.Render = nullptr;
  module_.Init = nullptr;
}

void CWinAmpWindow::Unload() { dll_.Reset(); }

void CWinAmpWindow::OnSize() {
  // The plug-in's own window covers the host. This runs on the plug-in
  // thread and takes no lock that Render holds.
  if (HWND child = GetWindow(m_hWnd, GW_CHILD)) {
    RECT client;
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    GetClientRect(m_hWnd, &client);
    MoveWindow(child, 0, 0, client.right, client.bottom, TRUE);
  }
}

// The folder answers point into this object's strings, so they hold only while it lives and Create
// is not called again. Request 505 has two forms: a nonzero argument returns the window, zero
// returns the address of EmbedWindow.
LRESULT CWinAmpWindow::OnHostRequest(WPARAM arg, LPARAM request) {
  switch (request) {
    case 0:
    case 770: return 0x5022;
    case 104: return 1;
    case 335: return reinterpret_cast<LRESULT>(folderB_.c_str());
    case 336: return reinterpret_cast<LRESULT>(folderA_.c_str());
    case 505:
      if (arg) return reinterpret_cast<LRESULT>(g_embedWindow.load());
      return reinterpret_cast<LRESULT>(&EmbedWindow);
    case 611: last611_ = LPARAM(arg); return 1;
    case 3015: return reinterpret_cast<LRESULT>(&HostRand);
    default: return 0;
  }
}

// ---- The host -----------------------------------------------------------------------------------

// What the plug-in thread and the host share: the plug-in thread keeps its
// own reference, so a thread that outlives Stop still has its window object
// and library, and frees them when it ends.
struct CWinAmp::Shared {
  CWinAmpWindow window;
  HWND owner = nullptr;
  std::wstring path;
  int moduleIndex = 0;
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> quitRequested{false};
};

CWinAmp::~CWinAmp() { Stop(); }

HWND CWinAmp::HostWindow() const { return shared_ ? shared_->hwnd.load() : nullptr; }
DWORD CWinAmp::ThreadId() const { return shared_ ? shared_->threadId.load() : 0; }

HRESULT CWinAmp::Start(HWND owner, const std::wstring& pluginPath, int moduleIndex) {
  // The result 1 passes a SUCCEEDED check, though nothing was started or stored.
  if (!owner) return 1;
  owner_ = owner;
  path_ = pluginPath;
  moduleIndex_ = moduleIndex;
  running_ = true;
  if (state_ & kStateNoThread) return S_OK;
  LogIndentScope indent(GetDebugLog());
  state_ |= kStateRunning;
  auto shared = std::make_shared<Shared>();
  shared->owner = owner;
  shared->path = pluginPath;
  shared->moduleIndex = moduleIndex;
  // The thread gets a heap copy of the reference, so the record lives on even if this object is
  // gone before the thread runs. ThreadMain deletes the copy; if no thread was created, it is
  // deleted here.
  auto* threadRef = new std::shared_ptr<Shared>(shared);
  DWORD id = 0;
  thread_.Reset(CreateThread(nullptr, 0, ThreadMain, threadRef, 0, &id));
  if (!thread_) {
    const DWORD error = GetLastError();
    delete threadRef;
    Log(1).Print("CWinAmp Start() failed: %08X. GetLastError()=%lu\n", unsigned(E_FAIL), error);
    state_ &= ~kStateRunning;
    Stop();
    return E_FAIL;
  }
  shared->threadId = id;
  std::lock_guard<std::mutex> lock(sharedLock_);
  shared_ = std::move(shared);
  feeding_ = true;
  return S_OK;
}

DWORD WINAPI CWinAmp::ThreadMain(void* param) {
  std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(param));
  delete static_cast<std::shared_ptr<Shared>*>(param);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  RECT rect{};
  GetWindowRect(shared->owner, &rect);
  // Turns the owner's screen rectangle into its own client coordinates, as a child window needs: a
  // borderless owner of 320 x 240 gives 0, 0, 320, 240.
  MapWindowPoints(nullptr, shared->owner, reinterpret_cast<POINT*>(&rect), 2);
  shared->window.Create(shared->owner, L"OstrelMediaAudioPlugin", rect, -1, shared->path,
                        shared->moduleIndex);
  // Published only after Create has returned, so no audio reaches the module before its Init has
  // finished. If the window was not created, this stays null and nothing is fed.
  shared->hwnd = shared->window.m_hWnd;

  MSG msg;
  // Must be read after hwnd is stored, while Stop sets the flag before it reads hwnd. So either
  // this thread sees the flag or Stop sees the window, and a Stop during loading is not lost.
  bool quit = shared->quitRequested;
  while (!quit) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0 || msg.message == kVisQuitMessage) break;
    const UINT m = msg.message;
    // The mouse range ends at WM_RBUTTONUP, so middle button and wheel messages still go to the
    // plug-in.
    const bool input = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN ||
                       m == WM_SYSKEYUP || (m >= WM_MOUSEMOVE && m <= WM_RBUTTONUP);
    TranslateMessage(&msg);
    if (input) {
      // The player keeps its keyboard and mouse commands over the plug-in.
      PostMessageW(shared->owner, m, msg.wParam, msg.lParam);
    } else {
      DispatchMessageW(&msg);
    }
  }
  shared->window.Quit();
  // The plug-in's windows go with the host window before its code does.
  if (shared->window.m_hWnd) shared->window.DestroyWindow();
  HWND expected = shared->hwnd.load();
  // Cleared only if it is still this window: a plug-in started while this thread was slow to end
  // may have set its own.
  g_embedWindow.compare_exchange_strong(expected, nullptr);
  shared->hwnd = nullptr;
  // Comes after the window is gone, because the plug-in's window procedures live in this library.
  shared->window.Unload();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

// Can be called when nothing runs; it then only resets the state. The destructor and a failed
// Start rely on this.
HRESULT CWinAmp::Stop() {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard<std::mutex> lock(sharedLock_);
    feeding_ = false;
    shared = std::move(shared_);
  }
  {
    // After this no Render starts, and one in progress has finished.
    std::lock_guard<std::mutex> lock(renderLock_);
  }
  if (thread_) {
    if (shared) {
      // The request goes out after the wait for Render, so a Render that sends a message to the
      // plug-in's window still finds its thread taking messages.
      shared->quitRequested = true;
      if (HWND hwnd = shared->hwnd.load()) {
        PostMessageW(hwnd, kVisQuitMessage, 0, 0);
      } else {
        PostThreadMessageW(shared->threadId, kVisQuitMessage, 0, 0);
      }
    }
    // The plug-in's thread may wait on this one's messages while it ends.
    if (!PumpMessagesUntil([&] { return WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0; },
                           kStopTimeoutMs)) {
      Log(1).Print("Visualisation plug-in %ws did not end within %lu ms: it stays loaded\n",
                   path_.c_str(), kStopTimeoutMs);
    }
    // Closes only the handle. A thread that overran the limit goes on and cleans up through its
    // own reference.
    thread_.Reset();
  }
  state_ &= ~kStateRunning;
  running_ = false;
  return S_OK;
}

// Takes edges in the owner's client coordinates: 10, 20, 330, 260 gives a window of 320 x 240. The
// asynchronous flag keeps a busy plug-in thread from holding up the caller. Before the window
// exists the call has no effect.
void CWinAmp::MoveVisWindow(int left, int top, int right, int bottom) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard<std::mutex> lock(sharedLock_);
    shared = shared_;
  }
  if (!shared) return;
  if (HWND hwnd = shared->hwnd.load()) {
    SetWindowPos(hwnd, nullptr, left, top, right - left, bottom - top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  }
}

void CWinAmp::OnSpectrumData(const playback::CAudioSampleToProcess* slice) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard<std::mutex> lock(sharedLock_);
    if (!feeding_) return;
    shared = shared_;
  }
  // The shared lock is already released here, so a slow Render does not hold up MoveVisWindow.
  if (!shared || !shared->hwnd.load()) return;
  std::lock_guard<std::mutex> render(renderLock_);
  // Checked again because Stop may have cleared it between the two locks. Without this check a
  // Render could begin after Stop has passed its wait, while the plug-in is being shut down.
  if (feeding_) shared->window.FeedData(slice);
}

}  // namespace ox
