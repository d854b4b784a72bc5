#include "core/skin/toolkit/message_box.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include "framework/app/app.h"
#include "framework/gdi/gdi.h"
#include "framework/seams/seams.h"
#include "framework/window/window.h"

namespace ox {
namespace {

constexpr wchar_t kStateProperty[] = L"CHECKBOXMSG";

// The record of a customised box, from its WM_INITDIALOG to its
// WM_NCDESTROY: it takes the box's messages over and is the box's window
// property "CHECKBOXMSG" meanwhile.
class CCustomisedBox : public CWnd {
 public:
  CCustomisedBox(const MsgBoxOptions& options, HWND textControl, int defaultId)
      : options_(options), textControl_(textControl), defaultId_(defaultId) {}
  ~CCustomisedBox() override {
    if (box_) RemovePropW(box_, kStateProperty);
  }

  BOOL Customise(HWND box) {
    if (!SubclassWindow(box)) return FALSE;
    box_ = box;
    SetPropW(box_, kStateProperty, this);
    return TRUE;
  }
  void StartCountDown() {
    if (textControl_) countDownTemplate_ = CWnd(textControl_).GetWindowText();
    SetTimer(kMsgBoxTimerId, 1000);
    ShowSecondsLeft();
  }

 protected:
  OptResult OnCommand(UINT id, UINT, HWND control) override {
    if (id != kCheckId || !control || ::GetDlgCtrlID(control) != kCheckId) return {};
    if (options_.checkState)
      *options_.checkState = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    return 0;
  }
  OptResult OnTimer(UINT_PTR id) override {
    if (id != kMsgBoxTimerId) return {};
    if (options_.seconds < 2) {
      KillTimer(kMsgBoxTimerId);
      ::EndDialog(m_hWnd, defaultId_);
    } else {
      --options_.seconds;
      ShowSecondsLeft();
    }
    return 0;
  }
  void PostNcDestroy() override {
    RemovePropW(box_, kStateProperty);
    box_ = nullptr;
  }

 private:
  static constexpr int kCheckId = kMsgBoxCheckId;

  void ShowSecondsLeft() {
    std::wstring text;
    if (textControl_ && ReplaceSecondsMarker(countDownTemplate_, options_.seconds, &text))
      ::SetWindowTextW(textControl_, text.c_str());
  }

  MsgBoxOptions options_;
  HWND textControl_;
  std::wstring countDownTemplate_;
  // The button the count-down ends the box with, taken when the box was
  // customised: the focus (a Tab, a click that was not let go) moves the
  // default push button's look, not the box's default.
  int defaultId_;
  HWND box_ = nullptr;
};

// What a Show call asks of the box that opens during it; the call keeps
// the box's record.
struct PendingCustomisation {
  const MsgBoxOptions* options;
  const std::wstring* checkText;
  HHOOK hook;
  std::optional<CCustomisedBox> box;
};

// One per thread: the hook runs on the thread that shows the box, and a box
// shown on another thread at the same time has its own.
thread_local PendingCustomisation* t_pending = nullptr;

bool IsClass(HWND window, const wchar_t* name) {
  wchar_t buffer[32] = L"";
  GetClassNameW(window, buffer, 32);
  return lstrcmpiW(buffer, name) == 0;
}

// The message text. Windows gives it control id 0xFFFF; Wine 8's message
// box does the same (its template's MSGBOX_IDTEXT is 0xffff), but there the
// text is the last child in z-order, after the icon (stc1, 0x440) and the
// buttons, so the first child with an id of 0xFFFF or more is searched, not
// the first static.
HWND FindTextControl(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (static_cast<UINT>(GetDlgCtrlID(child)) >= 0xFFFF) return child;
  return nullptr;
}

RECT ChildRect(HWND box, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The box's default button as it opened: the default push button.
// Wine's message box never sets the dialog's default id (DM_GETDEFID
// answers IDOK even for a Yes/No box), so the button drawn as the default
// (BS_DEFPUSHBUTTON) is asked first and DM_GETDEFID is the fallback.
int DefaultButtonId(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsClass(child, L"Button")) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return GetDlgCtrlID(child);
  }
  LRESULT id = SendMessageW(box, DM_GETDEFID, 0, 0);
  if (HIWORD(id) == DC_HASDEFID) return LOWORD(id);
  return IDOK;
}

void MoveButtons(HWND box, int dx, int dy, HWND except) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == except || !IsClass(child, L"Button")) continue;
    RECT r = ChildRect(box, child);
    SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void AddCheckBox(HWND box, HWND textControl, const std::wstring& label, int checked,
                 int spacing) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
  SIZE extent = {0, 0};
  CWnd boxWindow(box);
  if (CClientDC dc(&boxWindow); dc) {
    CSelectObject select(dc, font);
    extent = dc.GetTextExtent(label);
  }
  const int width = extent.cx + GetSystemMetrics(SM_CXMENUCHECK) + 5;
  const int height = std::max<int>(extent.cy, GetSystemMetrics(SM_CYMENUCHECK));
  RECT text = ChildRect(box, textControl);
  const int grow = spacing + height;
  // The buttons first, so that the check box (a button too) stays put.
  MoveButtons(box, 0, grow, nullptr);
  RECT window;
  GetWindowRect(box, &window);
  SetWindowPos(box, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + grow,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HWND check = CreateWindowExW(0, L"BUTTON", label.c_str(),
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, text.left,
                               text.bottom + spacing, width, height, box,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMsgBoxCheckId)),
                               nullptr, nullptr);
  if (!check) return;
  if (font) SendMessageW(check, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(check, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Customise(HWND box, PendingCustomisation& pending) {
  const MsgBoxOptions& options = *pending.options;
  const UINT flags = options.flags;
  HWND textControl = FindTextControl(box);
  RECT units = {0, 0, 7, 10};  // 7 horizontal and 10 vertical dialog units
  MapDialogRect(box, &units);

  if ((flags & kMsgBoxCenterText) && textControl)
    SetWindowLongW(textControl, GWL_STYLE, GetWindowLongW(textControl, GWL_STYLE) | SS_CENTER);

  if (flags & kMsgBoxRightButtons) {
    int rightmost = INT_MIN;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (IsClass(child, L"Button")) rightmost = std::max<int>(rightmost, ChildRect(box, child).right);
    RECT client;
    GetClientRect(box, &client);
    const int shift = client.right - units.right - rightmost;
    if (rightmost != INT_MIN && shift > 0) MoveButtons(box, shift, 0, nullptr);
  }

  if (flags & (kMsgBoxCountDown | kMsgBoxCheckBox)) {
    CCustomisedBox& record = pending.box.emplace(options, textControl, DefaultButtonId(box));
    if (!record.Customise(box)) {
      pending.box.reset();
    } else {
      if (flags & kMsgBoxCountDown) record.StartCountDown();
      if ((flags & kMsgBoxCheckBox) && textControl)
        AddCheckBox(box, textControl, *pending.checkText,
                    options.checkState ? *options.checkState : 0, units.bottom);
    }
  }

  RECT window;
  GetWindowRect(box, &window);
  const SIZE size = {window.right - window.left, window.bottom - window.top};
  HWND parent = GetWindow(box, GW_OWNER);
  if ((flags & kMsgBoxCenterOwner) && parent) {
    RECT p;
    GetWindowRect(parent, &p);
    SetWindowPos(box, nullptr, p.left + (p.right - p.left - size.cx) / 2,
                 p.top + (p.bottom - p.top - size.cy) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (flags & kMsgBoxPosition) {
    const RECT at = {options.x, options.y, options.x + 1, options.y + 1};
    MonitorAreas areas;
    if (GetMonitorAreas(&at, &areas)) {
      POINT place = PlaceOnWorkArea(POINT{options.x, options.y}, size, areas.work);
      SetWindowPos(box, nullptr, place.x, place.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

LRESULT CALLBACK OpeningHook(int code, WPARAM wParam, LPARAM lParam) {
  PendingCustomisation* pending = t_pending;
  if (code == HC_ACTION && pending && pending->hook) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // The first dialog initialised on this thread during the Show call is
    // the message box, whatever its title (a null caption gives the
    // system's own).
    if (call->message == WM_INITDIALOG && IsClass(call->hwnd, L"#32770")) {
      HHOOK hook = pending->hook;
      pending->hook = nullptr;
      Customise(call->hwnd, *pending);
      UnhookWindowsHookEx(hook);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool ReplaceSecondsMarker(const std::wstring& text, int seconds, std::wstring* out) {
  const std::wstring number = std::to_wstring(seconds);
  std::wstring result;
  bool replaced = false;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 3 <= text.size() && text[i] == L'<' && std::towlower(text[i + 1]) == L't' &&
        text[i + 2] == L'>') {
      result += number;
      i += 3;
      replaced = true;
    } else {
      result += text[i++];
    }
  }
  if (replaced) *out = std::move(result);
  return replaced;
}

POINT PlaceOnWorkArea(POINT topLeft, SIZE size, const RECT& work) {
  POINT p = {std::max(topLeft.x, work.left), std::max(topLeft.y, work.top)};
  if (p.x + size.cx > work.right) p.x -= p.x + size.cx - work.right;
  if (p.y + size.cy > work.bottom) p.y -= p.y + size.cy - work.bottom;
  return p;
}

bool IsValidMsgBoxOptions(const MsgBoxOptions* options) {
  // The record's own size on this platform (48 bytes with its pointers on
  // a 64-bit build), and null checks of the pointers it must carry.
  if (!options || options->size != sizeof(MsgBoxOptions)) return false;
  if ((options->flags & kMsgBoxCenterOwner) && (options->flags & kMsgBoxPosition)) return false;
  if ((options->flags & kMsgBoxCheckBox) && (!options->checkState || !options->checkText))
    return false;
  return true;
}

CVXMessageBox::CVXMessageBox() = default;
CVXMessageBox::~CVXMessageBox() = default;

void CVXMessageBox::SetOptions(const MsgBoxOptions& options) {
  options_.size = sizeof(MsgBoxOptions);
  options_.flags = options.flags;
  options_.seconds = options.seconds;
  options_.x = options.x;
  options_.y = options.y;
  options_.checkText = m_strCheckText.c_str();
  options_.checkState = &m_nCheckState;
}

int CVXMessageBox::Show(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
                        const MsgBoxOptions* options) {
  if (!m_bEnabled) return IDOK;
  if (IsValidMsgBoxOptions(options)) {
    SetOptions(*options);
  } else {
    SetOptions(MsgBoxOptions{});
  }
  options_.caption = caption;

  PendingCustomisation pending = {&options_, &m_strCheckText, nullptr, {}};
  PendingCustomisation* outer = t_pending;
  if (options_.flags) {
    t_pending = &pending;
    pending.hook =
        SetWindowsHookExW(WH_CALLWNDPROCRET, &OpeningHook, nullptr, GetCurrentThreadId());
  }
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text ? text : L"";
  request.caption = caption ? caption : L"";
  request.type = type;
  if (options_.flags & kMsgBoxCheckBox) request.check_state = &m_nCheckState;
  const int result = ShowMessageBox(request, caption);
  // At the latest when the box is gone (a handler answered, or no dialog
  // opened).
  if (pending.hook) UnhookWindowsHookEx(pending.hook);
  t_pending = outer;
  return result;
}

}  // namespace ox
