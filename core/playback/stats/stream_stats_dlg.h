// The stream statistics window: a modeless window that shows the running
// stream's figures (bit rates, packets, presentation time, picture, frame
// rates, buffer fill, precharge, playback speed) and reads them again
// three times a second (timer 11). Its position is kept in the settings
// section "Statistics".
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "core/playback/stats/stats_format.h"
#include "core/skin/controls/small_controls.h"
#include "core/skin/toolkit/base_dlg.h"

namespace ox {

// What the window reads of the player (the player window binds its
// CAsfPlayer here): the statistics with all parts, the video size and the
// shown aspect ratio. GetFigures fails when nothing could be read.
struct IStreamStatsSource {
  virtual HRESULT GetFigures(playback::StreamStatsFigures* figures) = 0;
  virtual HRESULT GetVideoSize(int size[2]) = 0;
  virtual HRESULT GetAspectRatio(int ratio[2]) = 0;

 protected:
  ~IStreamStatsSource() = default;
};

// The binding for the player with its video presentation (the player
// window's): its statistics with all parts (mask 255), its video size and
// aspect ratio.
template <typename Player, typename PlayerStats>
class CPlayerStatsSource : public IStreamStatsSource {
 public:
  explicit CPlayerStatsSource(Player* player) : player_(player) {}
  HRESULT GetFigures(playback::StreamStatsFigures* figures) override {
    PlayerStats stats{};
    const HRESULT hr = player_->GetStatistics(255, &stats);
    if (SUCCEEDED(hr)) *figures = playback::FiguresFromPlayerStatistics(stats);
    return hr;
  }
  HRESULT GetVideoSize(int size[2]) override { return player_->GetVideoSize(size); }
  HRESULT GetAspectRatio(int ratio[2]) override { return player_->GetAspectRatio(ratio); }

 private:
  Player* player_;
};

class CStreamStatsDlg : public CBaseDlg {
 public:
  static constexpr UINT_PTR kRefreshTimer = 11;
  static constexpr UINT kRefreshMs = 333;

  explicit CStreamStatsDlg(CWnd* parent);

  // Creates the modeless window.
  BOOL Create();
  // Stores the player (null: none) and refreshes at once.
  void SetPlayer(IStreamStatsSource* player);
  // Zeroes the figures (video 0 x 0, aspect 4 : 3) and empties the values.
  void ClearStats();
  void Refresh();
  bool TimerRunning() const { return timer_ != 0; }
  // The list's value text of a row (for the window's users and tests).
  std::wstring ValueText(int row) const;
  const CPropList& List() const { return list_; }

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnDestroy() override;

 private:
  void StopTimer();
  void SetValue(int row, const std::string& text);

  CWnd* parent_;
  IStreamStatsSource* player_ = nullptr;
  playback::StreamStatsFigures snapshot_;
  UINT_PTR timer_ = 0;
  CPropList list_;
};

}  // namespace ox
