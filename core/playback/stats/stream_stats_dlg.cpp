#include "core/playback/stats/stream_stats_dlg.h"

#include <commctrl.h>

#include "core/lang/res_db.h"
#include "core/playback/stats/stats_resource.h"
#include "framework/app/app.h"

namespace ox {

namespace {

constexpr wchar_t kSection[] = L"dlg.stream.stats";
constexpr wchar_t kSettings[] = L"Statistics";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A text of the window's language section; the key when there is none.
std::wstring Text(const char* key) {
  const std::wstring k = Wide(key);
  return GetLanguageDB().GetText(k.c_str(), kSection, k.c_str());
}

}  // namespace

CStreamStatsDlg::CStreamStatsDlg(CWnd* parent) : CDialog(IDD_STREAM_STATS, parent), parent_(parent) {}

BOOL CStreamStatsDlg::Create() { return CDialog::Create(IDD_STREAM_STATS, parent_); }

BOOL CStreamStatsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowTextW(m_hWnd, Text("id.caption").c_str());
  ::SetDlgItemTextW(m_hWnd, IDCANCEL, Text("id.close").c_str());

  list_.Attach(::GetDlgItem(m_hWnd, IDC_STREAM_STATS_LIST));
  list_.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT r;
  ::GetClientRect(list_.m_hWnd, &r);
  const int width = r.right - r.left - GetSystemMetrics(SM_CXVSCROLL);
  list_.InsertColumn(0, L"Name", LVCFMT_LEFT, width / 2);
  list_.InsertColumn(1, L"Settings", LVCFMT_LEFT, width - width / 2);
  for (int row = 0; row < playback::kStatsRowCount; ++row) {
    list_.InsertItem(row, Text(playback::kStatsRows[row].labelKey).c_str());
    list_.SetItemData(row, playback::kStatsRows[row].heading ? 0 : 1);
  }
  list_.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

  // The saved position, when both coordinates are there.
  if (CAppBase* app = GetApp()) {
    const int x = int(app->GetProfileInt(kSettings, L"Position.X", 0xFFFF));
    const int y = int(app->GetProfileInt(kSettings, L"Position.Y", 0xFFFF));
    if (x != 0xFFFF && y != 0xFFFF) {
      ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  Refresh();
  return TRUE;
}

void CStreamStatsDlg::SetPlayer(IStreamStatsSource* player) {
  player_ = player;
  Refresh();
}

void CStreamStatsDlg::ClearStats() {
  snapshot_ = playback::StreamStatsFigures{};
  snapshot_.videoWidth = snapshot_.videoHeight = 0;
  snapshot_.aspectX = 4;
  snapshot_.aspectY = 3;
  if (m_hWnd && list_.m_hWnd) {
    for (int row = 0; row < playback::kStatsRowCount; ++row) list_.SetItemText(row, 1, L"");
  }
}

void CStreamStatsDlg::Refresh() {
  if (!m_hWnd || !player_) {
    StopTimer();
    return;
  }
  if (!timer_) timer_ = ::SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);
  int size[2] = {0, 0};
  if (SUCCEEDED(player_->GetVideoSize(size))) {
    snapshot_.videoWidth = size[0];
    snapshot_.videoHeight = size[1];
  }
  int ratio[2] = {4, 3};
  player_->GetAspectRatio(ratio);
  snapshot_.aspectX = ratio[0];
  snapshot_.aspectY = ratio[1];
  playback::StreamStatsFigures figures = snapshot_;
  if (FAILED(player_->GetFigures(&figures))) return;  // the rows keep their values
  figures.videoWidth = snapshot_.videoWidth;
  figures.videoHeight = snapshot_.videoHeight;
  figures.aspectX = snapshot_.aspectX;
  figures.aspectY = snapshot_.aspectY;
  snapshot_ = figures;
  const auto values = playback::FormatStreamStats(snapshot_);
  for (int row = 0; row < playback::kStatsRowCount; ++row) {
    if (!playback::kStatsRows[row].heading) SetValue(row, values[row]);
  }
}

void CStreamStatsDlg::SetValue(int row, const std::string& text) {
  const std::wstring value = Wide(text);
  // Only values that changed are redrawn.
  if (list_.GetItemText(row, 1) != value) list_.SetItemText(row, 1, value.c_str());
}

std::wstring CStreamStatsDlg::ValueText(int row) const {
  return list_.m_hWnd ? list_.GetItemText(row, 1) : std::wstring();
}

OptResult CStreamStatsDlg::OnTimer(UINT_PTR id) {
  if (id != kRefreshTimer) return {};
  Refresh();
  return 0;
}

void CStreamStatsDlg::StopTimer() {
  if (timer_ && m_hWnd) ::KillTimer(m_hWnd, kRefreshTimer);
  timer_ = 0;
}

void CStreamStatsDlg::OnCancel() { DestroyWindow(); }

OptResult CStreamStatsDlg::OnDestroy() {
  StopTimer();
  RECT r;
  if (CAppBase* app = GetApp(); app && ::GetWindowRect(m_hWnd, &r)) {
    app->WriteProfileInt(kSettings, L"Position.X", r.left);
    app->WriteProfileInt(kSettings, L"Position.Y", r.top);
  }
  list_.Detach();
  return CDialog::OnDestroy();
}

}  // namespace ox
