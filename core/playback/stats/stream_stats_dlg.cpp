/*
 * Shows a player's live statistics in a modeless dialog that polls on a timer. Each Refresh reads
 * size, ratio and figures from the source, merges them into snapshot_, formats that and writes the
 * value rows. Refresh also starts and stops the timer, so the window and the player may arrive in
 * either order; polling begins once both are there. The window position is loaded when the dialog
 * opens and written back when it is destroyed.
 */
#include "core/playback/stats/stream_stats_dlg.h"

#include <commctrl.h>

#include "core/lang/res_db.h"
#include "core/playback/stats/stats_resource.h"
#include "core/skin/controls/prop_list_resource.h"
#include "core/skin/controls/small_controls.h"
#include "framework/app/app.h"

namespace ox {

namespace {

constexpr wchar_t kSection[] = L"dlg.stream.stats";
constexpr wchar_t kSettings[] = L"Statistics";

// Widens byte by byte, which is right for ASCII such as the row keys and formatted numbers, but
// not for UTF-8 text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The list's rows: a group's heading with image 0, a figure indented with
// image 1; ended by a row without a key.
const PropListRow* StatsListRows() {
  // Built once, on the first call. The rows point into the keys' characters, so keys is static too
  // and must not change afterwards.
  static const auto rows = [] {
    static std::array<std::wstring, playback::kStatsRowCount> keys;
    // The extra element stays zeroed and serves as the end row.
    std::array<PropListRow, playback::kStatsRowCount + 1> table = {};
    for (int i = 0; i < playback::kStatsRowCount; ++i) {
      const bool heading = playback::kStatsRows[i].heading;
      keys[i] = Wide(playback::kStatsRows[i].labelKey);
      table[i] = {heading ? CPropList::kHeaderRow : 0u, heading ? 0u : 1u, heading ? 0u : 1u,
                  keys[i].c_str(), {}};
    }
    return table;
  }();
  return rows.data();
}

}  // namespace

CStreamStatsDlg::CStreamStatsDlg(CWnd* parent)
    : CBaseDlg(IDD_STREAM_STATS, parent, kSection), parent_(parent) {}

BOOL CStreamStatsDlg::Create() { return CDialog::Create(IDD_STREAM_STATS, parent_); }

BOOL CStreamStatsDlg::OnInitDialog() {
  // The base fills the caption and the button from the language texts.
  CBaseDlg::OnInitDialog();
  list_.SubclassDlgItem(IDC_STREAM_STATS_LIST, this);
  list_.Initialize(StatsListRows(), MAKEINTRESOURCEW(IDB_PROP_LIST), kSection);

  // The saved position, when both coordinates are there.
  if (CAppBase* app = GetApp()) {
    // 0xFFFF stands for a missing entry, so neither coordinate can be restored with that value.
    const int x = int(app->GetProfileInt(kSettings, L"Position.X", 0xFFFF));
    const int y = int(app->GetProfileInt(kSettings, L"Position.Y", 0xFFFF));
    if (x != 0xFFFF && y != 0xFFFF) {
      ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  // Starts the polling if a player was set before the window existed.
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
  // The figures can be reset without a window; the rows are touched only once the list exists.
  if (m_hWnd && list_.m_hWnd) list_.ClearValues();
}

void CStreamStatsDlg::Refresh() {
  if (!m_hWnd || !player_) {
    StopTimer();
    return;
  }
  // Runs on every tick, so the check keeps the running timer from being set again. A failed
  // SetTimer leaves 0 and is tried again at the next Refresh.
  if (!timer_) timer_ = ::SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);
  int size[2] = {0, 0};
  if (SUCCEEDED(player_->GetVideoSize(size))) {
    snapshot_.videoWidth = size[0];
    snapshot_.videoHeight = size[1];
  }
  // Preset to 4:3 because the call's result is ignored and a failure may leave the array
  // untouched.
  int ratio[2] = {4, 3};
  player_->GetAspectRatio(ratio);
  snapshot_.aspectX = ratio[0];
  snapshot_.aspectY = ratio[1];
  // Works on a copy so that a failing GetFigures cannot leave half-written figures in snapshot_.
  playback::StreamStatsFigures figures = snapshot_;
  if (FAILED(player_->GetFigures(&figures))) return;  // the rows keep their values
  // GetFigures may replace the whole record, as an assignment from FiguresFromPlayerStatistics
  // would, resetting size and ratio. The values read above are therefore put back.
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
  // Only values that changed are redrawn (in the list's colour for a
  // changed value).
  list_.SetItemValue(row, 1, L"%ls", Wide(text).c_str());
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
  // Cleared even without a window, so that a later Refresh can start a new timer.
  timer_ = 0;
}

// A modeless dialog has to be destroyed, as EndDialog would merely hide it. This also leads to
// OnDestroy, which saves the position.
void CStreamStatsDlg::OnCancel() { DestroyWindow(); }

OptResult CStreamStatsDlg::OnDestroy() {
  // Stopping the timer and reading the rectangle come before the base call, while m_hWnd is still
  // valid.
  StopTimer();
  RECT r;
  if (CAppBase* app = GetApp(); app && ::GetWindowRect(m_hWnd, &r)) {
    app->WriteProfileInt(kSettings, L"Position.X", r.left);
    app->WriteProfileInt(kSettings, L"Position.Y", r.top);
  }
  return CBaseDlg::OnDestroy();
}

}  // namespace ox
