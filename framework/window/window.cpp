/*
 * Connects window handles to C++ objects and carries each message of a bound window through one
 * path. Creation or subclassing puts the object in the thread's handle map and then swaps in
 * StaticWndProc, which finds the object again for every message and runs it behind an exception
 * guard. There the hooks come first, then the decoding switch with its typed handlers, then the
 * window's earlier procedure; an empty result passes the message on, while a value, even 0, ends
 * it. The maps, the pending creation and the current message are per thread, so a window has to be
 * bound and used on the thread that created it. WM_NCDESTROY ends the binding, and the object may
 * delete itself at that point.
 */
#include "framework/window/window.h"

#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/app/app.h"
#include "framework/menu/menu.h"
#include "framework/routing/cmd_ui.h"

namespace ox {

namespace {

// The cast to short keeps the sign, which matters for points left of or above the origin. An
// lParam of 0x0005FFF6 gives x = -10 and y = 5; without the cast x would be 65526.
int XParam(LPARAM value) { return static_cast<short>(LOWORD(value)); }
int YParam(LPARAM value) { return static_cast<short>(HIWORD(value)); }

// WM_CTLCOLORMSGBOX ... WM_CTLCOLORSTATIC.
bool IsCtlColorMessage(UINT message) {
  // Works as a range test because the WM_CTLCOLOR* messages have consecutive values.
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

}  // namespace

// ---- Exceptions at the window-procedure boundary ---------------------------

namespace {

// Guards g_reporter, which all threads share, unlike the window state further down.
std::mutex g_reporterLock;
CallbackExceptionReporter g_reporter;

// Copies the reporter under the lock and calls the copy after releasing it, so a reporter may
// itself call SetCallbackExceptionReporter without deadlocking.
void ReportException(const char* what) {
  CallbackExceptionReporter reporter;
  {
    std::lock_guard<std::mutex> lock(g_reporterLock);
    reporter = g_reporter;
  }
  if (reporter) {
    reporter(what);
  } else {
    OutputDebugStringA("Exception in a window procedure: ");
    OutputDebugStringA(what);
    OutputDebugStringA("\n");
  }
}

}  // namespace

// The swap leaves the former reporter in the parameter, and returning it lets a caller put it back
// later. Setting an empty function brings back the debugger output.
CallbackExceptionReporter SetCallbackExceptionReporter(CallbackExceptionReporter reporter) {
  std::lock_guard<std::mutex> lock(g_reporterLock);
  std::swap(reporter, g_reporter);
  return reporter;
}

// The report is made inside the catch handlers, outside the try block, so a reporter must not
// throw.
LRESULT GuardCallback(const std::function<LRESULT()>& fn, LRESULT fallback) {
  try {
    return fn();
  } catch (const std::exception& e) {
    ReportException(e.what());
  } catch (...) {
    ReportException("unknown exception");
  }
  return fallback;
}

// ---- The thread's window state ---------------------------------------------

struct WindowState {
  // Pointers to objects that others own. Attach and AttachProcedure add entries, and Detach takes
  // them out.
  std::unordered_map<HWND, CWnd*> permanent;
  // Wrappers owned by the map itself. One dies when DeleteTempMap runs or when an object binds the
  // same handle, so a pointer from FromHandle is not to be stored.
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
  // The object waiting for its window. It goes back to null once the window is bound, so one
  // request binds one window.
  CWnd* hookTarget = nullptr;
  const CREATESTRUCTW* hookExpected = nullptr;  // the target's creation, when known
  // The creation hook is installed only while a creation is pending (a
  // module that goes away must leave no hook behind).
  HHOOK hook = nullptr;
  // Counts nested CreationHook objects, which share a single installed hook.
  int hookDepth = 0;
  // The message being handled now. CallWindowProcGuarded saves and restores it around nested
  // messages.
  MSG current = {};
};

namespace {

// Being thread local, the state needs no lock, but an object bound on one thread is not found from
// another.
WindowState& State() {
  static thread_local WindowState state;
  return state;
}

// Whether a window being created is the creation asked for: the same
// class (given by name or by atom; a name on one side and an atom on the
// other is taken as the same) and, for a child window, the same parent
// and id (a top-level window's owner and menu may be adjusted on the way).
bool IsCreationOf(const CREATESTRUCTW& asked, const CREATESTRUCTW& made) {
  // For a child window hMenu carries the control id, so this compares parent and id.
  if ((asked.style & WS_CHILD) && (asked.hwndParent != made.hwndParent || asked.hMenu != made.hMenu))
    return false;
  const bool askedAtom = IS_INTRESOURCE(asked.lpszClass), madeAtom = IS_INTRESOURCE(made.lpszClass);
  // Atoms are numbers stored in the pointer, so they are compared as values and must not be read
  // as strings.
  if (askedAtom && madeAtom) return asked.lpszClass == made.lpszClass;
  if (askedAtom || madeAtom || !asked.lpszClass || !made.lpszClass) return true;
  return _wcsicmp(asked.lpszClass, made.lpszClass) == 0;
}

}  // namespace

// ---- Creation and ownership ---------------------------------------------------

CWnd::~CWnd() {
  // A plain wrapper has a handle but no entry in the map, so it leaves here and its window stays
  // untouched. The same holds for an object whose window is already gone, since Detach cleared
  // m_hWnd.
  if (!m_hWnd || FromHandlePermanent(m_hWnd) != this) return;
  // Ownership is tested first because a window the object created has a superProc_ too. The
  // messages sent by this DestroyWindow reach only CWnd's own virtual methods, as the derived part
  // is already destroyed; a class that needs its OnDestroy or PostNcDestroy must destroy the
  // window earlier.
  if (ownsWindow_)
    ::DestroyWindow(m_hWnd);  // its WM_NCDESTROY detaches the object
  else if (superProc_)
    UnsubclassWindow();
  else
    Detach();
}

// The name is built from the four parameters, so equal parameters find the same class again.
// Returns null when registration fails; nothing is stored then, and the next call tries again.
const wchar_t* CWnd::RegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background,
                                      HICON icon) {
  // One class per combination, named after it; the names live as long as
  // the process.
  static std::mutex lock;
  // Each string sits in its own allocation, so the pointers handed out stay valid when the vector
  // grows.
  static std::vector<std::unique_ptr<std::wstring>> names;
  wchar_t name[96];
  swprintf(name, 96, L"OxWnd:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
           static_cast<void*>(background), static_cast<void*>(icon));
  // Held over both the search and the registration, so two threads asking for the same combination
  // cannot both try to register it.
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& n : names)
    if (*n == name) return n->c_str();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // A class of this name that the module already has is reused, because registering it a second
  // time would fail.
  if (!GetClassInfoExW(instance, name, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc)) return nullptr;
  }
  names.push_back(std::make_unique<std::wstring>(name));
  return names.back()->c_str();
}

// An existing class called name is accepted as it is, without comparing it to basedOn. Otherwise
// the description of basedOn, window procedure included, is copied and only name and module are
// replaced. The result is the caller's own pointer, not a copy.
const wchar_t* CWnd::RegisterNamedWndClass(const wchar_t* name, const wchar_t* basedOn) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, name, &wc)) return name;
  if (!basedOn || !GetClassInfoExW(instance, basedOn, &wc)) return nullptr;
  wc.lpszClassName = name;
  wc.hInstance = instance;
  return RegisterClassExW(&wc) ? name : nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  // Fills in a class only when none was given, so an override can choose its own and still call
  // the base.
  if (!cs.lpszClass) {
    // A class background may be a system colour index plus one instead of a brush; the added one
    // keeps index 0 apart from a null brush.
    cs.lpszClass = RegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  }
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent,
                    HMENU menuOrId, void* param) {
  // An object holds one window at a time; it can be used again after the old one is destroyed or
  // detached.
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs = {};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = style;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = menuOrId;
  cs.hInstance = GetModuleHandleW(nullptr);
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) return FALSE;
  HWND hwnd;
  {
    // Takes the parameters after PreCreateWindow had its chance to change them, since the hook
    // compares them with what the system is really creating. The block ends the hook as soon as
    // the creation is over.
    CreationHook hook(this, &cs);
    // The error a failed creation leaves is its own: looking the class up
    // beforehand (RegisterWndClass) leaves "class does not exist" behind,
    // and a creation refused by a handler sets none.
    SetLastError(ERROR_SUCCESS);
    hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx,
                           cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  }
  // Leaves without touching a member: a creation refused in WM_CREATE still sends WM_NCDESTROY,
  // and PostNcDestroy may have deleted the object by now.
  if (!hwnd) return FALSE;
  if (m_hWnd != hwnd) {  // not seen by the hook: take it over now
    if (!SubclassWindow(hwnd)) return FALSE;
  }
  // Set only after success, so from here on the destructor destroys the window instead of giving
  // it back.
  ownsWindow_ = true;
  return TRUE;
}

// Turns the corners into a size: {10, 20, 110, 70} becomes position 10, 20 and size 100 by 50. The
// id travels in the menu parameter, where Windows expects it for a child window.
BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                    DWORD style, const RECT& rect, CWnd* parent, UINT id, void* param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(const wchar_t* className, const wchar_t* windowName, DWORD style,
                  const RECT& rect, CWnd* parent, UINT id, void* param) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, param);
}

BOOL CWnd::DestroyWindow() {
  // For a window whose messages the object receives, m_hWnd is cleared during the call below, and
  // a self-deleting object no longer exists when it returns.
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

// Leaves the window procedure alone, so the object is not told when the window ends. The map entry
// stays until Detach or the destructor removes it.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd || FromHandlePermanent(hwnd)) return FALSE;
  WindowState& s = State();
  s.temporary.erase(hwnd);
  s.permanent[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

// Also drops ownership, so the window outlives the object unless someone else destroys it.
HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    auto& map = State().permanent;
    auto it = map.find(hwnd);
    // The entry is removed only if it is this object's; detaching a mere wrapper must not unbind
    // the real window object of the same handle.
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hWnd = nullptr;
  ownsWindow_ = false;
  return hwnd;
}

// Checks nothing itself. The map entry is made before the procedure is swapped, because
// StaticWndProc finds the object through the map and would otherwise treat the window as unknown.
void CWnd::AttachProcedure(HWND hwnd) {
  WindowState& s = State();
  s.temporary.erase(hwnd);
  s.permanent[hwnd] = this;
  m_hWnd = hwnd;
  superProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StaticWndProc)));
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!hwnd || m_hWnd || FromHandlePermanent(hwnd) || !::IsWindow(hwnd)) return FALSE;
  // StaticWndProc runs on the window's own thread and looks in that thread's map, so an object
  // bound from another thread would not be found.
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return FALSE;
  AttachProcedure(hwnd);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
  return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  // The old procedure is put back only while ours is still the installed one. If someone
  // subclassed the window later, overwriting would cut that procedure out of the chain.
  if (superProc_ && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) ==
                        &CWnd::StaticWndProc)
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
  superProc_ = nullptr;
  return Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& map = State().permanent;
  auto it = map.find(hwnd);
  return it == map.end() ? nullptr : it->second;
}

// Prefers the bound object. Otherwise repeated calls return the same wrapper until the temporary
// map is emptied.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hwnd)) return wnd;
  auto& temp = State().temporary;
  auto& slot = temp[hwnd];
  if (!slot) slot = std::make_unique<CWnd>(hwnd);
  return slot.get();
}

void CWnd::DeleteTempMap() {
  // The wrappers are moved out first, so they are destroyed when this local goes out of scope,
  // with the thread's map already empty. A moved-from map has no guaranteed content, hence the
  // clear.
  auto temp = std::move(State().temporary);
  State().temporary.clear();
}

// Saves the outer request and replaces it, so hooks can nest. The hook is installed by the
// outermost one only, and the objects must be destroyed in reverse order of construction.
CWnd::CreationHook::CreationHook(CWnd* object, const CREATESTRUCTW* expected) {
  WindowState& s = State();
  if (s.hookDepth++ == 0)
    s.hook = SetWindowsHookExW(WH_CBT, &CWnd::CbtHook, nullptr, GetCurrentThreadId());
  previous_ = s.hookTarget;
  previousExpected_ = s.hookExpected;
  s.hookTarget = object;
  s.hookExpected = expected;
}

CWnd::CreationHook::~CreationHook() {
  WindowState& s = State();
  // Also withdraws a request that no window answered, so a failed creation cannot bind some later
  // window.
  s.hookTarget = previous_;
  s.hookExpected = previousExpected_;
  if (--s.hookDepth == 0 && s.hook) {
    UnhookWindowsHookEx(s.hook);
    s.hook = nullptr;
  }
}

// HCBT_CREATEWND arrives before the window gets its first message, so an object bound here sees
// the creation messages as well.
LRESULT CALLBACK CWnd::CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    WindowState& s = State();
    if (CWnd* target = s.hookTarget) {
      HWND hwnd = reinterpret_cast<HWND>(wParam);
      const CREATESTRUCTW* made = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
      // The input method's own windows may come first: not ours.
      wchar_t cls[8] = {};
      GetClassNameW(hwnd, cls, 8);
      if (_wcsicmp(cls, L"IME") != 0 && (!s.hookExpected || IsCreationOf(*s.hookExpected, *made))) {
        // Cleared before binding: child windows created by the object's own handlers during this
        // creation must not be bound to it too.
        s.hookTarget = nullptr;
        s.hookExpected = nullptr;
        target->AttachProcedure(hwnd);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INT_PTR CALLBACK CWnd::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
  // Everything reached the object before; the dialog manager gets the
  // defaults (and sets the first focus after WM_INITDIALOG).
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// ---- Messages --------------------------------------------------------------------

const MSG* CWnd::GetCurrentMessage() {
  // Time and position are filled in only on request and describe the last message taken from the
  // queue, with the point in screen coordinates. The pointer leads to the thread's own slot, so
  // copy the record to keep it beyond the handler.
  MSG& m = State().current;
  m.time = GetMessageTime();
  DWORD pos = GetMessagePos();
  m.pt = {XParam(pos), YParam(pos)};
  return &m;
}

// Passes on the parameters the message arrived with, whatever the handler did to its own copies.
LRESULT CWnd::Default() {
  const MSG& m = State().current;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CALLBACK CWnd::StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& s = State();
  auto it = s.permanent.find(hwnd);
  // Reached when the object let go of the window while this procedure was still in its chain.
  if (it == s.permanent.end()) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  CWnd* wnd = it->second;
  return wnd->CallWindowProcGuarded(message, wParam, lParam);
}

LRESULT CWnd::CallWindowProcGuarded(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& s = State();
  // Handlers can send messages that come back here before they return. If a WM_COMMAND handler
  // sends WM_SETTEXT to another bound window, the current message is WM_COMMAND again afterwards.
  const MSG previous = s.current;
  s.current = {m_hWnd, message, wParam, lParam, 0, {}};
  // A creation whose handler threw fails.
  const LRESULT fallback = message == WM_CREATE ? -1 : 0;
  LRESULT result =
      GuardCallback([&] { return WindowProc(message, wParam, lParam); }, fallback);
  s.current = previous;
  // Any handler may have ended in the object's deletion, so after WindowProc only locals and
  // thread state are used, except for WM_NCDESTROY, where the object is still there.
  // FinishNcDestroy comes last because it may delete the object.
  if (message == WM_NCDESTROY) FinishNcDestroy();
  return result;
}

void CWnd::FinishNcDestroy() {
  // An object that detached itself while handling WM_NCDESTROY gets no PostNcDestroy.
  if (!m_hWnd) return;
  // Unbinding first clears m_hWnd, so a "delete this" in PostNcDestroy runs a destructor that
  // finds nothing left to do.
  UnsubclassWindow();
  PostNcDestroy();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The condition asks whether there is a result, not whether it is nonzero: a handler returning 0
  // stops the message here.
  if (OptResult r = RunHooks(message, lParam)) return *r;
  if (OptResult r = Decode(message, wParam, lParam)) return *r;
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The saved value may be a handle for converting between ANSI and Unicode rather than a real
  // address, so it has to go through CallWindowProcW.
  if (superProc_) return CallWindowProcW(superProc_, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

namespace {

POINT LParamPoint(LPARAM lParam) { return {XParam(lParam), YParam(lParam)}; }

// The child whose object gets the message first (reflection), or null.
HWND ReflectionTarget(HWND self, UINT message, LPARAM lParam) {
  if (IsCtlColorMessage(message)) {
    HWND control = reinterpret_cast<HWND>(lParam);
    // A dialog receives WM_CTLCOLORDLG with its own handle; without this test it would reflect the
    // message to itself.
    return control != self ? control : nullptr;
  }
  switch (message) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Null for menus, accelerators and a window's standard scroll bars, which means no
      // reflection.
      return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      return header && header->hwndFrom != self ? header->hwndFrom : nullptr;
    }
    case WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // For a menu item hwndItem holds a menu handle, not a window.
      return dis->CtlType == ODT_MENU ? nullptr : dis->hwndItem;
    }
    case WM_MEASUREITEM: {
      const auto* mis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
      // This structure carries no window handle, so the control is looked up by its id.
      return mis->CtlType == ODT_MENU ? nullptr : ::GetDlgItem(self, static_cast<int>(mis->CtlID));
    }
    // Both structures start with the control type and id; the window
    // handle follows at different places.
    case WM_DELETEITEM:
      return reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
    case WM_COMPAREITEM:
      return reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
    default:
      return nullptr;
  }
}

}  // namespace

OptResult CWnd::RunHooks(UINT message, LPARAM lParam) {
  // a. Reflection: the child's own object first.
  if (HWND child = ReflectionTarget(m_hWnd, message, lParam)) {
    LRESULT result = 0;
    if (ReflectLastMsg(child, &result)) return result;
  }
  // b. Owner-drawn menu items: their menu object.
  if (message == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (dis->CtlType == ODT_MENU) {
      // Drawing names the menu in hwndItem, but the measuring record does not, so that branch
      // below searches by item id instead.
      if (CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(dis->hwndItem))) {
        menu->DrawItem(dis);
        return TRUE;
      }
    }
  } else if (message == WM_MEASUREITEM) {
    auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (mis->CtlType == ODT_MENU) {
      if (CMenu* menu = CMenu::FindOwnerOfItem(mis->itemID)) {
        menu->MeasureItem(mis);
        return TRUE;
      }
    }
  }
  return {};
}

// An empty result from a typed handler goes straight to DefWindowProc, without a detour through
// OnMessage. WM_DELETEITEM and WM_COMPAREITEM have no case here and reach OnMessage when the child
// did not take them.
OptResult CWnd::Decode(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsCtlColorMessage(message))
    return OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message);
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    case WM_INITDIALOG:
      return OnInitDialogMessage(reinterpret_cast<HWND>(wParam), lParam);
    case WM_DESTROY:
      return OnDestroy();
    case WM_CLOSE:
      return OnClose();
    case WM_SIZE:
      // Sizes are read as unsigned words, while positions such as those of WM_MOVE go through
      // XParam and YParam because they can be negative.
      return OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_MOVE:
      return OnMove(XParam(lParam), YParam(lParam));
    case WM_PAINT:
      return OnPaint();
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_TIMER:
      return OnTimer(wParam);
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NOTIFY:
      // OnNotify takes a reference, which a null record could not provide.
      if (!lParam) return {};
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM:
      return OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case WM_MEASUREITEM:
      return OnMeasureItem(static_cast<UINT>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case WM_HSCROLL:
      return OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_VSCROLL:
      return OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_KEYDOWN:
      // The low word is the repeat count and the high word the flags, so bit 30 of lParam (key was
      // already down) shows up as 0x4000 in the last argument.
      return OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_KEYUP:
      return OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_CHAR:
      return OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_MOUSEMOVE:
      return OnMouseMove(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_LBUTTONDOWN:
      return OnLButtonDown(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_LBUTTONUP:
      return OnLButtonUp(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_LBUTTONDBLCLK:
      return OnLButtonDblClk(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_RBUTTONDOWN:
      return OnRButtonDown(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_RBUTTONUP:
      return OnRButtonUp(static_cast<UINT>(wParam), LParamPoint(lParam));
    case WM_MOUSEWHEEL:
      // The point is in screen coordinates here, unlike that of the button and move messages.
      return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),
                          LParamPoint(lParam));
    case WM_MOUSELEAVE:
      return OnMouseLeave();
    case WM_SETCURSOR:
      return OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_SETFOCUS:
      return OnSetFocus(reinterpret_cast<HWND>(wParam));
    case WM_KILLFOCUS:
      return OnKillFocus(reinterpret_cast<HWND>(wParam));
    case WM_SHOWWINDOW:
      return OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
    case WM_ENABLE:
      return OnEnable(static_cast<BOOL>(wParam));
    case WM_ACTIVATE:
      return OnActivate(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam) != 0);
    case WM_ACTIVATEAPP:
      return OnActivateApp(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam));
    case WM_CONTEXTMENU:
      return OnContextMenu(reinterpret_cast<HWND>(wParam), LParamPoint(lParam));
    case WM_INITMENUPOPUP:
      return OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_GETMINMAXINFO:
      return OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_NCHITTEST:
      return OnNcHitTest(LParamPoint(lParam));
    case WM_WINDOWPOSCHANGING:
      return OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_WINDOWPOSCHANGED:
      return OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_SYSCOMMAND:
      return OnSysCommand(static_cast<UINT>(wParam), lParam);
    case WM_CAPTURECHANGED:
      return OnCaptureChanged(reinterpret_cast<HWND>(lParam));
    case WM_IDLEUPDATECMDUI:
      return OnIdleUpdateCmdUI(static_cast<BOOL>(wParam));
    case WM_SIZEPARENT:
      return OnSizeParent(reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam));
    case WM_FLOATSTATUS:
      return OnFloatStatus(static_cast<UINT>(wParam));
    case WM_KICKIDLE:
      return OnKickIdle(static_cast<UINT>(wParam), static_cast<LONG>(lParam));
    default:
      return OnMessage(message, wParam, lParam);
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

namespace {

void SendToDescendants(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, BOOL deep,
                       BOOL onlyPermanent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // onlyPermanent limits who receives the message, not where the walk goes: with deep set,
    // children of a window without an object are still visited.
    if (!onlyPermanent || CWnd::FromHandlePermanent(child))
      SendMessageW(child, message, wParam, lParam);
    // The handler may have destroyed the child, so it is checked before descending.
    if (deep && ::IsWindow(child) && GetWindow(child, GW_CHILD))
      SendToDescendants(child, message, wParam, lParam, deep, onlyPermanent);
  }
}

}  // namespace

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep,
                                    BOOL onlyPermanent) const {
  SendToDescendants(m_hWnd, message, wParam, lParam, deep, onlyPermanent);
}

// ---- Command routing ---------------------------------------------------------------

BOOL CWnd::RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // Room for the four candidates tried below; the list keeps one object from being asked twice.
  // For a main frame handling its own command, the third step finds the frame again and skips it,
  // so the application is asked next.
  CCmdTarget* visited[4] = {};
  int count = 0;
  auto tryTarget = [&](CCmdTarget* target) -> bool {
    if (!target) return false;
    for (int i = 0; i < count; ++i)
      if (visited[i] == target) return false;
    visited[count++] = target;
    return target->OnCmdMsg(id, code, extra, info) != FALSE;
  };
  // The search stops at the first target that takes the command, so a window's own table overrides
  // the frame's, and the frame's overrides the application's.
  return tryTarget(this) || tryTarget(GetParentFrame()) || tryTarget(GetMainWnd()) ||
         tryTarget(GetAppCmdTarget());
}

OptResult CWnd::OnCommand(UINT id, UINT code, HWND control) {
  int routed = static_cast<int>(code);
  if (control) {
    // A control without an id cannot be matched in a command table, so it gets default processing.
    if (id == 0) return {};
  } else {
    // A menu item (code 0) or an accelerator (code 1): not while its
    // update handler disables it.
    routed = CN_COMMAND;
    CTestCmdUI state;
    state.m_nID = id;
    RouteCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    // Returning 0 counts as handled, so a disabled command goes no further.
    if (!state.m_bEnabled) return 0;
  }
  if (RouteCmdMsg(id, routed, nullptr, nullptr)) return 0;
  return {};
}

OptResult CWnd::OnNotify(const NMHDR& header) {
  UINT id = static_cast<UINT>(header.idFrom);
  if (header.code == TTN_NEEDTEXTW || header.code == TTN_NEEDTEXTA) {
    // Tools known by window handle travel with their control's id. (The
    // flags sit at another place in the ANSI record.)
    const UINT flags = header.code == TTN_NEEDTEXTW ? reinterpret_cast<const NMTTDISPINFOW&>(header).uFlags
                                                    : reinterpret_cast<const NMTTDISPINFOA&>(header).uFlags;
    if (flags & TTF_IDISHWND)
      id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(header.idFrom)));
  }
  // Stays 0 when a handler takes the notification without setting a result.
  LRESULT result = 0;
  if (RouteNotify(header, id, &result)) return result;
  return {};
}

BOOL CWnd::RouteNotify(const NMHDR& header, UINT id, LRESULT* result) {
  // The record is the sender's, made to be filled in by its receiver.
  AFX_NOTIFY notify = {result, const_cast<NMHDR*>(&header)};
  return RouteCmdMsg(id, NotifyCode(header.code), &notify, nullptr);
}

CWnd* CWnd::GetParentFrame() const {
  // Starts above this window, so a frame does not find itself. GetParent returns the owner for a
  // popup, which lets the search continue from a dialog to its owning frame.
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
    CWnd* wnd = FromHandlePermanent(h);
    if (wnd && wnd->IsFrameWnd()) return wnd;
  }
  return nullptr;
}

CWnd* CWnd::GetMainWnd() {
  IMainWindow* main = GetThreadMainWindow();
  return main ? FromHandlePermanent(main->GetHwnd()) : nullptr;
}

// ---- Reflection ---------------------------------------------------------------------

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  // Reads the notification from the thread's current message, so it is meant to be called while
  // the parent is handling it.
  CWnd* wnd = FromHandlePermanent(child);
  if (!wnd) return FALSE;
  const MSG m = State().current;
  return wnd->OnChildNotify(m.message, m.wParam, m.lParam, result);
}

// Without a result the child declines and the parent's own handlers get their turn. WM_COMPAREITEM
// has no typed handler here; a class that wants it overrides this method.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  OptResult r;
  if (IsCtlColorMessage(message)) r = OnReflectedCtlColor(reinterpret_cast<HDC>(wParam), message);
  switch (message) {
    case WM_COMMAND:
      r = OnReflectedCommand(HIWORD(wParam));
      break;
    case WM_NOTIFY:
      r = OnReflectedNotify(reinterpret_cast<NMHDR*>(lParam));
      break;
    case WM_DRAWITEM:
      r = OnReflectedDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      break;
    case WM_MEASUREITEM:
      r = OnReflectedMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      break;
    case WM_DELETEITEM:
      r = OnReflectedDeleteItem(reinterpret_cast<DELETEITEMSTRUCT*>(lParam));
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      r = OnReflectedScroll(message, LOWORD(wParam), HIWORD(wParam));
      break;
    default:
      break;
  }
  if (!r) return FALSE;
  if (result) *result = *r;
  return TRUE;
}

// ---- Tool tips ---------------------------------------------------------------------------

INT_PTR CWnd::OnToolHitTest(POINT point, TOOLINFOW* info) const {
  HWND child = ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  // Empty space in the window itself, or a point outside it, is no tool.
  if (!child || child == m_hWnd) return -1;
  const int id = ::GetDlgCtrlID(child);
  if (info) {
    info->hwnd = m_hWnd;
    // The tool is identified by handle while the return value is the control id. The text is asked
    // for later by notification, where OnNotify turns the handle back into the id.
    info->uId = reinterpret_cast<UINT_PTR>(child);
    info->uFlags |= TTF_IDISHWND;
    info->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return id;
}

// ---- Helpers -------------------------------------------------------------------------------

CWnd* CWnd::GetTopLevelParent() const {
  HWND h = m_hWnd;
  // Climbs only while the window is a child. GetParent would give the owner of a popup, so without
  // the style test the walk would run past a dialog to its owner.
  for (HWND p; (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) && (p = ::GetParent(h));) h = p;
  return FromHandle(h);
}

std::wstring CWnd::GetWindowText() const {
  int n = GetWindowTextLengthW(m_hWnd);
  // One extra character for the terminator: a length of 5 makes a buffer of 6, and the resize then
  // cuts it to the count really copied. A failed read yields an empty string.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = ::GetWindowTextW(m_hWnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

std::wstring CWnd::GetDlgItemText(int id) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  // The temporary wrapper is not in the map, so its destructor leaves the control alone.
  return item ? CWnd(item).GetWindowText() : std::wstring();
}

RECT CWnd::GetClientRect() const {
  RECT r = {};
  ::GetClientRect(m_hWnd, &r);
  return r;
}

RECT CWnd::GetWindowRect() const {
  RECT r = {};
  ::GetWindowRect(m_hWnd, &r);
  return r;
}

void CWnd::ScreenToClient(RECT* r) const {
  // Treats the rectangle as two points. Mapping both in one call lets Windows keep left and right
  // in order when the window is mirrored.
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
}

void CWnd::ClientToScreen(RECT* r) const {
  MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  DWORD style = GetStyle();
  // Removal comes first, so a bit named in both masks ends up set: style 6 with remove 2 and add 1
  // gives 5.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  // Windows caches frame data, so a change to borders or caption shows only when the caller passes
  // SWP_FRAMECHANGED. The added flags keep size, position, order and activation as they are.
  if (swpFlags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  // Declared outside the if because caption may point into it until the box closes. With no
  // application object the caption is an empty string.
  std::wstring title;
  if (!caption) {
    if (CAppBase* app = GetApp()) title = app->GetAppTitle();
    caption = title.c_str();
  }
  return ShowMessageBox(m_hWnd, text, caption, type);
}

}  // namespace ox
