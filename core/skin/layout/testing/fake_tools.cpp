#include "core/skin/layout/testing/fake_tools.h"

namespace ox::skintest {

bool RecordingOwner::CreateWindowFor(HWND parent, UINT id) {
  const wchar_t* cls = RegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
  return CreateEx(0, cls, L"owner", style, 0, 0, 400, 300, parent,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) != FALSE;
}

BOOL RecordingOwner::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* h = reinterpret_cast<const NMHDR*>(lParam);
  Record r{h->code, h->idFrom, h->hwndFrom};
  if (h->code == kControlNotifyState) {
    const auto* s = reinterpret_cast<const ControlStateNotify*>(h);
    r.oldState = s->oldState;
    r.newState = s->newState;
  } else if (h->code == kControlNotifySliderPos) {
    const auto* s = reinterpret_cast<const SliderPosNotify*>(h);
    r.pos = s->pos;
    r.min = s->min;
    r.max = s->max;
  }
  notifications.push_back(r);
  if (CVXControlHost::OnNotify(wParam, lParam, result)) return TRUE;
  *result = notifyResult;
  return TRUE;
}

BOOL RecordingOwner::OnCommand(WPARAM wParam, LPARAM lParam) {
  Record r{HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam)};
  if (stateOf) r.stateAtCommand = stateOf(LOWORD(wParam));
  commands.push_back(r);
  return CVXControlHost::OnCommand(wParam, lParam);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace ox::skintest
