// The pop-up frame that shows the programme guide beside the video frame.
// It attaches to the video frame like the remote frame, slides out of the
// active frame's side when it opens, and builds the guide request from the
// settings and the local clock (line-up id, the time rounded down to the
// half hour, the offset from UTC). UI thread only.
#pragma once

#include "core/ui/frame_base.h"
#include "core/ui/mode_rules.h"

namespace ox {

class CEPGControl;

// Posted to the services frame to ask the guide again.
inline constexpr UINT kServicesRefreshMessage = 0x574;
inline constexpr UINT kCmdServicesTitle = 41156;
inline constexpr UINT kCmdServicesIcon = 41157;

// What the guide may ask of its frame.
class CServicesManager {
 public:
  virtual void RequestRefresh() = 0;
  virtual void Close() = 0;

 protected:
  ~CServicesManager() = default;
};

// The clock seam of the guide request: tests set the local time and zone
// (null: the system's).
using GuideClock = void (*)(modes::LocalTime* now, modes::ZoneInfo* zone);
void SetGuideClockForTest(GuideClock clock);

class CFrameServices : public CFrameBase, public CServicesManager {
 public:
  enum : int { kModeNone = 0, kModeGuide = 1 };
  explicit CFrameServices(CMainWnd* main);

  void AttachGuide(CEPGControl* guide);
  CEPGControl* GetGuide() const { return guide_; }
  void SetMode(int mode, BOOL show);
  int GetMode() const { return mode_; }
  void RequestGuide();
  BOOL ShowFrame(BOOL show, DWORD animateFlags, DWORD ms) override;
  BOOL IsSysCommandAllowed(UINT id) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The animation the last ShowFrame chose.
  DWORD GetLastAnimation() const { return lastAnimation_; }

  // CServicesManager
  void RequestRefresh() override;
  void Close() override;

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CEPGControl* guide_ = nullptr;
  int mode_ = kModeNone;
  DWORD lastAnimation_ = 0;
};

}  // namespace ox
