// The wizard's page tests: which of a page's shown controls lie under the
// preview where the sheet has placed it on that page.
#pragma once

#include <windows.h>

#include <vector>

#include "core/wizard/setup/wizard_resource.h"

namespace ox::wizard::testing_support {

// The control ids of the page's visible children (other than the preview
// and its placeholder) that overlap the preview window; empty when the
// preview is not on the page.
inline std::vector<int> ControlsUnderPreview(HWND page, HWND preview) {
  std::vector<int> ids;
  if (!page || !preview || ::GetParent(preview) != page || !::IsWindowVisible(preview)) return ids;
  RECT place = {};
  ::GetWindowRect(preview, &place);
  for (HWND child = ::GetWindow(page, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (child == preview || ::GetDlgCtrlID(child) == IDC_WZ_PREVIEW || !::IsWindowVisible(child)) continue;
    RECT rect = {}, both = {};
    ::GetWindowRect(child, &rect);
    if (::IntersectRect(&both, &rect, &place)) ids.push_back(::GetDlgCtrlID(child));
  }
  return ids;
}

}  // namespace ox::wizard::testing_support
