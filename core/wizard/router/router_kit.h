// CRouterKitDll: the program's one wrapper around the outside router
// configuration library "RouterKit.DLL" of the program folder, which finds
// the home router, logs in to it, switches its UPnP function on and opens a
// port for the box. The router page's worker calls it; every text goes to
// the library as narrow text of the thread's ANSI code page, and the
// library's integer results come back as HRESULTs of the family 0x8137xxxx
// (router_rules.h).
//
// Before the first load the file passes the trust check of router_trust.h,
// and the library is then loaded by its absolute path while the checked
// file is still held (so the file checked is the file loaded), with the
// library's own folder and the system folder as the only places its
// dependencies are looked for (never the current directory). Once loaded it
// stays loaded until the process ends.
//
// The library runs in this process: g++ has no structured exception
// handling (__try), so a fault inside the library ends the process.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ox {

// What the router page, its worker and this wrapper share for one run of
// the page's steps: the cancel byte the library reads, the page's window
// and whether the page gave up waiting for the worker. The worker keeps
// its reference until it ends, so the byte outlives the page. The page
// makes one per run, gives it to the worker (which hands it to
// CRouterKitDll::SetWorkContext after Load), sets Cancel when the user
// confirms cancel (before aborting its transfer), and calls Abandon when it
// stops waiting (timer 9) and when its window goes.
class CRouterWorkContext {
 public:
  static std::shared_ptr<CRouterWorkContext> Create(HWND page);
  explicit CRouterWorkContext(HWND page) : page_(page) {}
  CRouterWorkContext(const CRouterWorkContext&) = delete;
  CRouterWorkContext& operator=(const CRouterWorkContext&) = delete;

  // The byte the library reads during long operations (non-zero: stop).
  char* CancelByte() { return reinterpret_cast<char*>(&cancel_); }
  void Cancel() { cancel_.store(1); }
  void ClearCancel() { cancel_.store(0); }
  bool IsCancelled() const { return cancel_.load() != 0; }

  // The page stops waiting for the worker (its timer ran out, or it goes):
  // from now on the worker reaches nothing of the page, and its steps count
  // as cancelled.
  void Abandon();
  bool IsAbandoned() const { return abandoned_.load(); }

  // Posts to the page's window unless abandoned or the window is gone.
  bool PostToPage(UINT message, WPARAM wParam, LPARAM lParam);
  // Sends to the page's window and returns its answer; nothing when
  // abandoned or when the window is gone before or during the call (a
  // question nobody answered counts as cancelled, never as a 0 "OK").
  std::optional<LRESULT> AskPage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::atomic<uint8_t> cancel_{0};
  std::atomic<bool> abandoned_{false};
  HWND page_;
};

class CRouterKitDll {
 public:
  static constexpr DWORD kCallTimeoutMs = 60000;

  // The library "RouterKit.DLL" of the program folder.
  CRouterKitDll();
  // Tests: a library file elsewhere (an absolute path).
  explicit CRouterKitDll(std::wstring libraryPath);
  ~CRouterKitDll() = default;
  CRouterKitDll(const CRouterKitDll&) = delete;
  CRouterKitDll& operator=(const CRouterKitDll&) = delete;

  // S_OK at once when loaded (logPath unchanged). Otherwise checks and
  // loads the library: a refusal of the trust check or the system's load
  // error is the result. On success keeps logPath and clears the current
  // cancel byte.
  HRESULT Load(const wchar_t* logPath);
  bool IsLoaded() const;

  // The context whose cancel byte every export receives (null: the
  // wrapper's own, whose byte is 0 unless a test sets it).
  void SetWorkContext(std::shared_ptr<CRouterWorkContext> context);
  // Back to the wrapper's own context, unless another context was set
  // since (an abandoned worker leaving late takes back only its own).
  void ReleaseWorkContext(const CRouterWorkContext* context);

  // Finds the router at routerAddress and logs in when a user name is
  // given (empty texts go to the library as null). S_OK stores the
  // address; 0x81370006 the router wants a login; 0x8137138B the login
  // given was refused; 0x81370015; 0x81371388 not loaded; 0x81371389 no
  // such export.
  HRESULT DetectRouter(const wchar_t* routerAddress, const wchar_t* user, const wchar_t* password);
  // Switches the router's UPnP function on or off: S_OK, 0x81370000 | the
  // library's code, 0x81371388, 0x8137138A (no router detected) or
  // 0x81371389.
  HRESULT EnableUpnp(bool on);
  // Forwards port to the box at boxAddress; flags bit 4 and 5 and bits 0-3
  // go to the library apart. S_OK, 0x01370064 (a success), 0x81370000 | the
  // library's code, 0x81371388, 0x8137138A or 0x81371389. (A fault inside
  // the library cannot become E_UNEXPECTED here: it ends the process.)
  HRESULT OpenPort(int port, const wchar_t* boxAddress, uint32_t flags);

  const std::wstring& libraryPath() const { return libraryPath_; }
  std::wstring logPath() const;

 private:
  // Looked up each time it is needed.
  void* Export(const char* name) const;
  std::shared_ptr<CRouterWorkContext> Context();

  const std::wstring libraryPath_;
  mutable std::mutex lock_;
  HMODULE module_ = nullptr;
  std::wstring logPath_;
  std::string routerAddress_;  // narrow, as the library got it
  std::shared_ptr<CRouterWorkContext> own_;
  std::shared_ptr<CRouterWorkContext> context_;
};

// The program's one wrapper (made on first use, lives until the process
// ends, as the library does).
CRouterKitDll& GetRouterKit();

}  // namespace ox
