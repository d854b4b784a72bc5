/*
 * Loads the router library once, after a trust check, and forwards calls to its exports, turning
 * their integer results into HRESULTs. Each call takes the lock to copy the export's address, the
 * log path and the router address, then runs the library unlocked, so a long call doesn't block
 * other threads. Load has to succeed first, and a DetectRouter that returned S_OK has to store an
 * address before UPnP can be switched or a port opened. The work context carries the cancel byte
 * to the library and the worker's messages to the page.
 */
#include "core/wizard/router/router_kit.h"

#include <vector>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/system/system.h"
#include "core/wizard/router/router_rules.h"
#include "core/wizard/router/router_trust.h"

namespace ox {
namespace {

// CancelByte hands out the address of the atomic itself, so a store from another thread reaches
// the library only if the atomic is laid out as one plain byte.
static_assert(sizeof(std::atomic<uint8_t>) == 1, "the library reads the cancel byte as a char");

LogTarget Log() { return LogTarget{GetDebugLog(), 2, "ROUTER"}; }

// The library's exports: C calling convention, 32-bit results.
using DetectRouterFn = int(__cdecl*)(char* cancel, const char* router, const char* logPath,
                                     const char* user, const char* password, DWORD timeoutMs);
using SwitchUpnpFn = int(__cdecl*)(char* cancel, const char* logPath, const char* router, DWORD timeoutMs);
using OpenRouterPortFn = int(__cdecl*)(int port, char* cancel, const char* logPath, BOOL bit4, BOOL bit5,
                                       const char* boxAddress, int number, const char* router,
                                       DWORD timeoutMs);

// Works in two passes: the first asks for the size, the second fills the buffer. The size includes
// the terminating zero, so "abc" gives n = 4 and the result is cut back to 3. Null, empty and
// failed input all give empty text.
std::string Narrow(const wchar_t* text) {
  if (!text || !*text) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n) - 1);
  return out;
}

// The pointer belongs to text, which must therefore outlive the library call; the callers keep it
// in a local.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Accepts "C:\x" and paths that begin with two backslashes. "C:x" is refused, because it depends
// on the current folder of that drive.
bool IsAbsolutePath(const std::wstring& path) {
  return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.rfind(L"\\\\", 0) == 0;
}

}  // namespace

std::shared_ptr<CRouterWorkContext> CRouterWorkContext::Create(HWND page) {
  return std::make_shared<CRouterWorkContext>(page);
}

void CRouterWorkContext::Abandon() {
  // Set before the cancel byte, so a worker that leaves the library because of that byte already
  // finds the page abandoned.
  abandoned_.store(true);
  cancel_.store(1);
}

bool CRouterWorkContext::PostToPage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsAbandoned() || !page_ || !IsWindow(page_)) return false;
  return PostMessageW(page_, message, wParam, lParam) != FALSE;
}

// Blocks the worker without a time limit until the page's window procedure has returned, so the
// page's thread must keep handling messages meanwhile.
std::optional<LRESULT> CRouterWorkContext::AskPage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsAbandoned() || !page_ || !IsWindow(page_)) return std::nullopt;
  DWORD_PTR answer = 0;
  // A send to a window that goes away returns 0 from SendMessage, which
  // would read as the page's 0; the time-out form tells the two apart.
  if (!SendMessageTimeoutW(page_, message, wParam, lParam, SMTO_BLOCK | SMTO_NOTIMEOUTIFNOTHUNG, INFINITE,
                           &answer)) {
    return std::nullopt;
  }
  // The page may have given up while the question was under way; its answer no longer counts then.
  if (IsAbandoned()) return std::nullopt;
  return LRESULT(answer);
}

CRouterKitDll::CRouterKitDll() : CRouterKitDll(MakeAppPath(L"RouterKit.DLL")) {}

// own_ is declared before context_ and so is built first. From here on context_ is never null:
// setting null or releasing puts own_ back.
CRouterKitDll::CRouterKitDll(std::wstring libraryPath)
    : libraryPath_(std::move(libraryPath)), own_(CRouterWorkContext::Create(nullptr)), context_(own_) {}

bool CRouterKitDll::IsLoaded() const {
  std::lock_guard<std::mutex> hold(lock_);
  return module_ != nullptr;
}

std::wstring CRouterKitDll::logPath() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logPath_;
}

void CRouterKitDll::SetWorkContext(std::shared_ptr<CRouterWorkContext> context) {
  std::lock_guard<std::mutex> hold(lock_);
  context_ = context ? std::move(context) : own_;
}

void CRouterKitDll::ReleaseWorkContext(const CRouterWorkContext* context) {
  std::lock_guard<std::mutex> hold(lock_);
  if (context_.get() == context) context_ = own_;
}

// The caller gets a reference of its own, which keeps the cancel byte valid for a whole library
// call even if the context is replaced meanwhile.
std::shared_ptr<CRouterWorkContext> CRouterKitDll::Context() {
  std::lock_guard<std::mutex> hold(lock_);
  return context_;
}

// Holds the lock throughout, so of two threads calling at once the second finds module_ set. A
// failure leaves module_ null, and Load can be tried again.
HRESULT CRouterKitDll::Load(const wchar_t* logPath) {
  std::lock_guard<std::mutex> hold(lock_);
  if (module_) return S_OK;
  if (!IsAbsolutePath(libraryPath_)) return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
  CHeldFile file;
  HRESULT hr = file.Open(libraryPath_);
  if (FAILED(hr)) {
    Log().Print("%ws: cannot open (0x%08X)\n", libraryPath_.c_str(), unsigned(hr));
    return hr;
  }
  hr = CheckRouterLibraryTrust(file);
  if (FAILED(hr)) return hr;
  // Loaded while still held: nobody can replace the file between the check
  // and the load. Its dependencies come from its own folder and the system
  // folder only.
  HMODULE module = LoadLibraryExW(libraryPath_.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Read before anything is logged, since logging could overwrite the thread's last error.
    const DWORD error = GetLastError();
    Log().Print("%ws: cannot load (error %lu)\n", libraryPath_.c_str(), error);
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  module_ = module;
  logPath_ = logPath ? logPath : L"";
  context_->ClearCancel();
  Log().Print("%ws loaded\n", libraryPath_.c_str());
  return S_OK;
}

// The caller must hold lock_, because module_ is read here without taking it.
void* CRouterKitDll::Export(const char* name) const {
  return module_ ? reinterpret_cast<void*>(GetProcAddress(module_, name)) : nullptr;
}

HRESULT CRouterKitDll::DetectRouter(const wchar_t* routerAddress, const wchar_t* user,
                                    const wchar_t* password) {
  // Fetched before the block below, as Context takes the same lock and a std::mutex can't be taken
  // twice by one thread.
  std::shared_ptr<CRouterWorkContext> context = Context();
  std::string logPath;
  DetectRouterFn detect = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!module_) return router::kNotLoaded;
    detect = reinterpret_cast<DetectRouterFn>(Export("DetectRouter"));
    logPath = Narrow(logPath_.c_str());
  }
  if (!detect) return router::kExportMissing;
  const std::string router = Narrow(routerAddress);
  const std::string narrowUser = Narrow(user);
  const std::string narrowPassword = Narrow(password);
  const int result = detect(context->CancelByte(), router.c_str(), logPath.c_str(), OrNull(narrowUser),
                            OrNull(narrowPassword), kCallTimeoutMs);
  // Whether a user name was sent decides how a 0 from the library reads: login wanted without one,
  // login refused with one.
  const HRESULT hr = router::DetectRouterResult(result, !narrowUser.empty());
  // Any other result leaves the address of an earlier detection in place.
  if (hr == S_OK) {
    std::lock_guard<std::mutex> hold(lock_);
    routerAddress_ = router;
  }
  return hr;
}

HRESULT CRouterKitDll::EnableUpnp(bool on) {
  std::shared_ptr<CRouterWorkContext> context = Context();
  std::string logPath, router;
  SwitchUpnpFn change = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!module_) return router::kNotLoaded;
    if (routerAddress_.empty()) return router::kNoRouter;
    change = reinterpret_cast<SwitchUpnpFn>(Export(on ? "EnableRouterUPNP" : "DisableRouterUPNP"));
    logPath = Narrow(logPath_.c_str());
    router = routerAddress_;
  }
  if (!change) return router::kExportMissing;
  return router::SwitchUpnpResult(change(context->CancelByte(), OrNull(logPath), router.c_str(), kCallTimeoutMs));
}

HRESULT CRouterKitDll::OpenPort(int port, const wchar_t* boxAddress, uint32_t flags) {
  std::shared_ptr<CRouterWorkContext> context = Context();
  std::string logPath, router;
  OpenRouterPortFn open = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!module_) return router::kNotLoaded;
    if (routerAddress_.empty()) return router::kNoRouter;
    open = reinterpret_cast<OpenRouterPortFn>(Export("OpenRouterPort"));
    logPath = Narrow(logPath_.c_str());
    router = routerAddress_;
  }
  if (!open) return router::kExportMissing;
  // For example 33 is 0x21: number 1, bit 4 clear, bit 5 set.
  const router::OpenPortFlags parts = router::SplitOpenPortFlags(flags);
  const std::string box = Narrow(boxAddress);
  return router::OpenPortResult(open(port, context->CancelByte(), OrNull(logPath), parts.bit4, parts.bit5,
                                     box.c_str(), parts.number, router.c_str(), kCallTimeoutMs));
}

CRouterKitDll& GetRouterKit() {
  static CRouterKitDll* kit = new CRouterKitDll();  // never destroyed: the library stays loaded
  return *kit;
}

}  // namespace ox
