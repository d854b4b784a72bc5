/*
 * Records each notification and command before passing it to the base host, so tests see it
 * whether or not a handler takes it.
 */
#include "core/skin/layout/testing/fake_tools.h"

#include "framework/app/app.h"

namespace ox::skintest {

bool RecordingOwner::CreateWindowFor(HWND parent, UINT id) {
  const wchar_t* cls = RegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
  // This argument is the id for a child window but a menu handle for a popup, so id should be 0
  // without a parent.
  return CreateEx(0, cls, L"owner", style, 0, 0, 400, 300, parent,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) != FALSE;
}

OptResult RecordingOwner::OnNotify(const NMHDR& header) {
  const NMHDR* h = &header;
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
  // A zero answer from routing counts as none, and notifyResult is returned instead.
  if (OptResult routed = CVXControlHost::OnNotify(header)) return routed;
  return notifyResult;
}

OptResult RecordingOwner::OnCommand(UINT id, UINT code, HWND control) {
  Record r{code, id, control};
  // Sampled before routing, so it shows the state on arrival.
  if (stateOf) r.stateAtCommand = stateOf(id);
  commands.push_back(r);
  return CVXControlHost::OnCommand(id, code, control);
}

void PumpMessages() { PumpMessagesUntil(nullptr, 0); }

}  // namespace ox::skintest
