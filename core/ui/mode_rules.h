// The rules of the full-screen, docked and services frames apart from their
// windows: what counts as user activity in full screen, where the three
// full-screen panels go and how they slide, when another program's window
// ends full screen, the app bar's rectangle as the shell answers it, the
// docked frame's hit-test codes and video shape, the services frame's
// slide direction and the guide request's time texts. Portable (no Windows
// header): the frames convert their messages and rectangles.
#pragma once

#include <cstdint>
#include <string>

#include "core/ui/frame_geometry.h"

namespace ox::modes {

using frames::Point;
using frames::Rect;

// ---- Full screen -------------------------------------------------------------------

// The platform's message numbers the activity test looks at.
enum : uint32_t {
  kMsgKeyFirst = 0x0100,   // WM_KEYDOWN
  kMsgKeyUp = 0x0101,      // WM_KEYUP
  kMsgKeyLast = 0x0109,    // WM_UNICHAR
  kMsgMouseFirst = 0x0200,  // WM_MOUSEMOVE
  kMsgMouseLast = 0x020D,  // WM_XBUTTONDBLCLK
};
// A key-down of this virtual key is what an input tool sends, not a user.
inline constexpr uint32_t kVirtualKeyNoActivity = 0xFC;
// The smallest mouse move that counts.
inline constexpr int kMouseActivityPixels = 2;

struct ActivityInput {
  uint32_t message = 0;
  uint32_t key = 0;             // wParam of a keyboard message
  Point point;                  // screen point of a mouse message
  bool onFrameMonitor = false;  // the point lies on the frame's monitor
  bool remoteShortcut = false;  // the main window maps the key to a remote command
};
// Whether one message is user activity; a counted mouse move updates
// *lastMouse.
bool IsUserActivity(const ActivityInput& in, Point* lastMouse);

// The panels of the full-screen frame.
enum class Panel { kTop, kBottom, kRemote };
// Sides of the remote panel (profile Main "AlignFSRemote").
enum : int { kRemoteLeft = 3, kRemoteRight = 4 };

struct PanelInput {
  bool laidOut = false;  // visible or meant to be shown: only then it takes its strip
  int size = 0;          // height of the top and bottom panels, width of the remote panel
};
struct PanelLayout {
  Rect top, bottom, remote;  // each panel's stored rectangle (unchanged when not laid out)
  Rect video;                // what remains for the player
};
// Cuts the panels' strips off the client rectangle: on a client no higher
// than smallMax the remote panel first (full height), else the top and
// bottom panels first and the remote panel between them.
PanelLayout LayoutPanels(const Rect& client, int smallMax, const PanelInput& top,
                         const PanelInput& bottom, const PanelInput& remote, int remoteSide,
                         const PanelLayout& previous = {});

// The stored rectangle moved off screen by the hidden part (1 - fraction).
Rect SlideRect(Panel panel, int remoteSide, const Rect& stored, float fraction);

// Whether a foreground window ends full screen: another program's window
// (not the desktop, "PROGRAM MANAGER" in any case) that overlaps the
// frame's monitor by more than 7 pixels both ways.
bool ForegroundEndsFullScreen(const std::wstring& title, bool sameProcess, const Rect& window,
                              const Rect& monitor);

// The language key of the remote panel's menu item for side s (3 or 4);
// empty when the panel has no window.
const char* RemotePanelMenuKey(bool hasWindow, int currentSide, int side);

// ---- Docked frame ------------------------------------------------------------------

// Dock sides (profile Docked "Dock").
enum : int { kDockLeft = 1, kDockRight = 2 };

// What the docked frame asks of the shell about its bar (the app bar
// messages): each takes the proposed rectangle and answers it adjusted;
// false when the shell refuses.
class IAppBarShell {
 public:
  virtual ~IAppBarShell() = default;
  virtual bool QueryPos(int side, Rect* rect) = 0;
  virtual bool SetPos(int side, Rect* rect) = 0;
};

// The bar's rectangle: the monitor's full height, width wide at the side's
// edge, as the shell lets it be (a moved outer edge shifts the whole bar
// and it is asked again), then set. False when the shell refuses.
bool PlaceAppBar(IAppBarShell& shell, int side, const Rect& monitor, int width, Rect* queried,
                 Rect* placed);

// The docked frame's hit-test codes: only the inner edge sizes the bar.
int DockedHitTest(int code, int side);

// The bottom of the docked frame's video area: a 4:3 shape.
inline int DockedVideoBottom(const Rect& video) { return video.top + video.Width() * 3 / 4; }

// ---- Services frame ----------------------------------------------------------------

// The platform's window-animation flags.
enum : uint32_t { kAnimateHorPositive = 0x1, kAnimateHorNegative = 0x2, kAnimateSlide = 0x40000,
                  kAnimateBlend = 0x80000 };
// How the services frame shows or hides beside the active frame: it slides
// out of the active frame's side it sits at (within 1 pixel), else blends.
uint32_t ServicesAnimation(bool windowedAndActiveVisible, const Rect& services, const Rect& active,
                           bool show);

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
// The time zone as the system reports it: biases in minutes (UTC = local +
// bias) and which of the two is in effect now.
struct ZoneInfo {
  long bias = 0;
  long standardBias = 0;
  long daylightBias = 0;
  bool daylightInEffect = false;
};

struct GuideTimes {
  std::wstring dateTime;   // "YYYY-MM-DD hh:mm", minutes rounded down to 0 or 30
  std::wstring utcOffset;  // whole hours east of UTC, truncated toward zero
};
GuideTimes MakeGuideTimes(const LocalTime& now, const ZoneInfo& zone);

}  // namespace ox::modes
