/*
 * Hosts the guide control on a skinned pop-up frame and turns the stored settings and the local
 * clock into the guide's request. AttachGuide supplies the control and has to come first, as
 * SetMode brings the guide up only when its window exists. While the guide mode is on,
 * RequestRefresh posts a message whose handler calls RequestGuide, and that sets the window title
 * and hands the parameters to the guide. ShowFrame chooses the animation itself, from where the
 * active frame stands.
 */
#include "core/ui/frame_services.h"

#include <cwctype>

#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/ui/guide_control.h"
#include "core/ui/main_wnd.h"

namespace ox {

namespace {

// Null selects SystemClock. RequestGuide looks at it on each call, so a test may swap the clock at
// any time.
GuideClock g_clock = nullptr;

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void SystemClock(modes::LocalTime* now, modes::ZoneInfo* zone) {
  TIME_ZONE_INFORMATION tz = {};
  const DWORD id = GetTimeZoneInformation(&tz);
  SYSTEMTIME local;
  GetLocalTime(&local);
  *now = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute};
  // Windows gives biases in minutes to add to local time to reach UTC: 300 for UTC-5, with a
  // daylight bias of -60 making it 240 in summer.
  zone->bias = tz.Bias;
  // TIME_ZONE_ID_UNKNOWN means the zone has no daylight saving, so no standard-time correction
  // applies.
  zone->standardBias = id == TIME_ZONE_ID_UNKNOWN ? 0 : tz.StandardBias;
  zone->daylightBias = tz.DaylightBias;
  zone->daylightInEffect = id == TIME_ZONE_ID_DAYLIGHT;
}

}  // namespace

void SetGuideClockForTest(GuideClock clock) { g_clock = clock; }

CFrameServices::CFrameServices(CMainWnd* main) : CFrameBase(main) {
  layoutId_ = L"layout.frame.services";
  section_ = L"Services";
  defaultMinSize_ = {200, 650};
  defaultSize_ = {340, 650};
  exactSize_ = TRUE;
  attachable_ = TRUE;
  titleFlag_ = FALSE;
}

BOOL CFrameServices::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameBase::PreCreateWindow(cs)) return FALSE;
  // The style is replaced rather than extended, so it has to follow the base call, which would
  // otherwise have the last word.
  cs.style = WS_POPUP | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  cs.dwExStyle = 0;
  cs.lpszName = L"OstrelServices";
  return TRUE;
}

// The frame keeps a plain pointer and does not own the guide. If either window is missing, only
// the pointer is stored and the reparenting is skipped.
void CFrameServices::AttachGuide(CEPGControl* guide) {
  guide_ = guide;
  if (guide_ && guide_->m_hWnd && skin_.m_hWnd) {
    ::SetParent(guide_->m_hWnd, skin_.m_hWnd);
    videoControlId_ = static_cast<UINT>(::GetDlgCtrlID(guide_->m_hWnd));
  }
  RecalcSkin();
}

void CFrameServices::SetMode(int mode, BOOL show) {
  // A repeated mode is ignored even when show differs.
  if (!skin_.m_hWnd || mode == mode_) return;
  auto refresh = [this] {
    Invalidate();
    RecalcSkin();
    ::UpdateWindow(m_hWnd);
  };
  if (mode == kModeNone) {
    mode_ = kModeNone;
    if (guide_ && guide_->m_hWnd) {
      guide_->ShowWindow(SW_HIDE);
      SetWindowLongPtrW(guide_->m_hWnd, GWLP_ID, 0);
    }
    ShowFrame(show, AW_BLEND, 200);
  } else if (mode == kModeGuide && guide_ && guide_->m_hWnd && show) {
    // The guide stays hidden while the skin is laid out and the frame animates, and appears once
    // ShowFrame has returned. mode_ changes after that, so until then PreTranslateMessage and
    // RequestRefresh still act as if the guide were off.
    guide_->ShowWindow(SW_HIDE);
    SetWindowLongPtrW(guide_->m_hWnd, GWLP_ID, 0);
    SetWindowLongPtrW(guide_->m_hWnd, GWLP_ID, kGuideWindowId);
    refresh();
    ShowFrame(TRUE, AW_BLEND, 200);
    guide_->ShowWindow(SW_SHOW);
    mode_ = kModeGuide;
    SetWindowText(L"");
    std::wstring title = LanguageText("services.wnd.display.epg");
    for (wchar_t& c : title) c = static_cast<wchar_t>(std::towupper(c));
    if (CVXLayout* layout = skin_.GetLayout()) {
      if (CVXControl* caption = layout->FindControl(kCmdServicesTitle)) {
        caption->SetText(title.c_str());
        skin_.RedrawRect(FALSE, &caption->rect);
      }
      if (CVXControl* icon = layout->FindControl(kCmdServicesIcon)) {
        icon->SetStyle(L"id.state.guide");
        skin_.RedrawRect(FALSE, &icon->rect);
      }
    }
  } else {
    refresh();
    mode_ = mode;
    ShowFrame(show, AW_BLEND, 200);
  }
}

void CFrameServices::RequestGuide() {
  modes::LocalTime now;
  modes::ZoneInfo zone;
  (g_clock ? g_clock : SystemClock)(&now, &zone);
  std::wstring lineup, zip;
  GetEpgLineupId(&lineup);
  GetEpgZipId(&zip);
  const modes::GuideTimes times = modes::MakeGuideTimes(now, zone);
  const std::wstring format = LanguageText("services.wnd.title.format");
  // The format receives the zip first and the line-up second.
  SetWindowText(FormatText(format.c_str(), zip.c_str(), lineup.c_str()));
  if (guide_) guide_->SetEpgParams(lineup, times.dateTime, times.utcOffset, TRUE);
}

BOOL CFrameServices::ShowFrame(BOOL show, DWORD animateFlags, DWORD ms) {
  DWORD flags = AW_BLEND;
  (void)animateFlags;
  // Outside the windowed mode, or with no visible active frame, the plain blend remains. The
  // caller's flags are not used, only its duration.
  if (main_ && main_->GetShowMode() == kShowWindowed) {
    HWND active = main_->GetActiveFrame();
    if (active && ::IsWindowVisible(active) && m_hWnd) {
      RECT a;
      ::GetWindowRect(active, &a);
      flags = modes::ServicesAnimation(true, ToRect(GetWindowRect()), ToRect(a), show != FALSE);
    }
  }
  lastAnimation_ = flags;
  const BOOL result = CFrameBase::ShowFrame(show, flags, ms);
  if (IsWindowVisible() && !IsIconic(m_hWnd)) {
    // The guide is looked up by id, and SetMode clears that id for kModeNone, so nothing is
    // repainted then.
    if (HWND guide = skin_.m_hWnd ? ::GetDlgItem(skin_.m_hWnd, kGuideWindowId) : nullptr)
      RedrawWindow(guide, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  }
  return result;
}

BOOL CFrameServices::IsSysCommandAllowed(UINT id) {
  if (id == kCmdDockLeft || id == kCmdDockRight) return FALSE;
  // Windows uses the low four bits of a system command itself, so they are masked off; the dock
  // commands above are compared whole.
  switch (id & 0xFFF0) {
    case SC_MINIMIZE: case SC_MAXIMIZE: case SC_NEXTWINDOW: case SC_PREVWINDOW:
    case SC_ARRANGE: case SC_RESTORE: case SC_CONTEXTHELP:
      return FALSE;
  }
  return CFrameBase::IsSysCommandAllowed(id);
}

BOOL CFrameServices::PreTranslateMessage(MSG* msg) {
  if (mode_ == kModeGuide && guide_ && guide_->PreTranslateMessage(msg)) return TRUE;
  return CFrameBase::PreTranslateMessage(msg);
}

void CFrameServices::RequestRefresh() {
  // Posting lets the guide ask from inside its own callback: the request runs from the message
  // loop, not on the caller's stack.
  if (mode_ == kModeGuide && m_hWnd) PostMessage(kServicesRefreshMessage, 0, 0);
}

void CFrameServices::Close() {
  if (m_hWnd) PostMessage(WM_CLOSE, 0, 0);
}

OptResult CFrameServices::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kServicesRefreshMessage:
      RequestGuide();
      return 0;
    // Answered here, so CFrameBase does not see the display change.
    case WM_DISPLAYCHANGE:
      return 0;
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDBLCLK:
    case WM_CONTEXTMENU:
    case WM_TIMER:
      // These too are kept from CFrameBase, whatever it does with them for other frames.
      return {};
    default:
      return CFrameBase::OnMessage(message, wParam, lParam);
  }
}

}  // namespace ox
