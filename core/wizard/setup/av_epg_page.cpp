/*
 * Implements a wizard page that declines every activation: OnSetActive clears the line-up list if
 * the window exists, then returns FALSE, while OnInitDialog blanks the status text.
 */
#include "core/wizard/setup/av_epg_page.h"

#include "core/wizard/setup/wizard_resource.h"

namespace ox::wizard {

CWzAvDeviceEpg::CWzAvDeviceEpg() : CPgBase(IDD_WZ_AV_EPG, "wz.av.device.epg") {}

BOOL CWzAvDeviceEpg::OnInitDialog() {
  CPgBase::OnInitDialog();
  ::SetDlgItemTextW(m_hWnd, IDC_WZ_EPG_STATUS, L"");
  UpdateData(FALSE);
  return TRUE;
}

BOOL CWzAvDeviceEpg::OnSetActive() {
  if (m_hWnd) ::SendDlgItemMessageW(m_hWnd, IDC_WZ_EPG_LINEUP, CB_RESETCONTENT, 0, 0);
  return FALSE;
}

}  // namespace ox::wizard
