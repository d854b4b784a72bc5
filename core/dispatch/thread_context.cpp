/*
 * Turns a posted callback into a window message and runs it on the thread that created the window.
 * Post gives the message a reference, WindowProc hands it to Run, and Run calls the object and
 * releases it. Create must come first. Teardown goes through WM_NCDESTROY, which shares hwnd_ and
 * post_lock_ with Post.
 */
#include "core/dispatch/thread_context.h"

#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/com/com.h"

namespace ox {

const IID IID_IThreadCallback = {0x6b2e4c1a, 0x9f3d, 0x4e57,
                                 {0xa1, 0xc8, 0x0d, 0x3b, 0x5e, 0x7f, 0x9a, 0x21}};

namespace {

constexpr wchar_t kClassName[] = L"OstrelThreadContext";

}  // namespace

CThreadContext::~CThreadContext() {
  // A window left at unload belongs to a thread that is gone or ending;
  // only forget it.
  hwnd_ = nullptr;
}

BOOL CThreadContext::Create() {
  if (hwnd_.load()) return TRUE;
  HINSTANCE instance = GetModuleBase();
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // The class outlives a destroyed window, so a later Create finds it here and skips the
  // registration.
  if (!GetClassInfoExW(instance, kClassName, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CThreadContext::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) return FALSE;
  }
  HWND hwnd = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, this);
  if (!hwnd) return FALSE;
  hwnd_ = hwnd;
  return TRUE;
}

void CThreadContext::Destroy() {
  HWND hwnd = hwnd_.load();
  // DestroyWindow sends WM_NCDESTROY before it returns, so hwnd_ is null by then and a second
  // Destroy does nothing.
  if (hwnd) DestroyWindow(hwnd);
}

BOOL CThreadContext::Post(IThreadCallback* callback, LPARAM argument) {
  if (!callback) return FALSE;
  // The message carries a reference of its own; Run takes it over.
  ComPtr<IThreadCallback> carried = RetainCom(callback);
  // Covers both the load and the post. Otherwise the window could drain its queue between them,
  // and the late message would be lost with its reference.
  AcquireSRWLockShared(&post_lock_);
  HWND hwnd = hwnd_.load();
  BOOL posted = hwnd && PostMessageW(hwnd, WM_THREADCALLBACK,
                                     reinterpret_cast<WPARAM>(carried.Get()), argument);
  ReleaseSRWLockShared(&post_lock_);
  if (posted) static_cast<void>(carried.Detach());
  return posted;
}

void CThreadContext::Run(WPARAM wParam, LPARAM lParam) {
  ComPtr<IThreadCallback> callback = AdoptCom(reinterpret_cast<IThreadCallback*>(wParam));
  if (!callback) return;
  callback->OnThreadCallback(lParam);
}

LRESULT CALLBACK CThreadContext::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      // DefWindowProcW must still answer this message: a zero result would make CreateWindowExW
      // fail.
      break;
    }
    case WM_THREADCALLBACK:
      Run(wParam, lParam);
      return 0;
    case WM_NCDESTROY: {
      auto* self = reinterpret_cast<CThreadContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      // From now on posts fail (and release their reference) ...
      if (self) {
        AcquireSRWLockExclusive(&self->post_lock_);
        self->hwnd_ = nullptr;
        // Released before the drain because SRW locks are not recursive: a callback that calls
        // Post below would otherwise deadlock.
        ReleaseSRWLockExclusive(&self->post_lock_);
      }
      // ... and what is still queued runs once, in order.
      MSG msg;
      while (TakeQueuedMessage(&msg, hwnd, WM_THREADCALLBACK, WM_THREADCALLBACK)) {
        Run(msg.wParam, msg.lParam);
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

CThreadContext* GetAppThreadContext() {
  // Constructed on the first call, without a window; until Create succeeds, Post returns FALSE.
  static CThreadContext context;
  return &context;
}

}  // namespace ox
