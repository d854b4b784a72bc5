// The program's message box: the system's message box, customised while it
// opens: a check box below the text (for a choice such as "do not ask
// again"), a count-down that closes the box by itself with its default
// button, centred text, buttons moved to the right edge, centring over the
// owner or a chosen position.
//
// The box is shown through the layer's message-box seam (ShowMessageBox):
// with a handler installed (a test, a host without a user) the handler
// answers and nothing is customised; it may set the check state through the
// request.
#pragma once

#include <windows.h>

#include <string>

namespace ox {

// The caller's options for one showing.
struct MsgBoxOptions {
  UINT size;             // sizeof(MsgBoxOptions)
  UINT flags;            // MsgBoxFlags
  int seconds;           // count-down start (kMsgBoxCountDown)
  const wchar_t* checkText;  // check box (kMsgBoxCheckBox): must be given; the box shows its own label
  int* checkState;           // check box: must be given; the box keeps its own state
  int x;                 // top-left corner on the screen (kMsgBoxPosition)
  int y;
  const wchar_t* caption;
};

enum MsgBoxFlags : UINT {
  kMsgBoxCenterOwner = 0x01,  // centre the box over its owner (when it has one)
  kMsgBoxCountDown = 0x02,    // "<t>" in the text shows the seconds left; closes by itself
  kMsgBoxCenterText = 0x04,   // centre the message text
  kMsgBoxCheckBox = 0x08,     // a check box below the text
  kMsgBoxRightButtons = 0x10, // buttons moved to the right edge
  kMsgBoxPosition = 0x20,     // top-left at (x, y), kept on the nearest monitor's work area
};

// The check box's control id and the count-down timer of a customised box.
inline constexpr int kMsgBoxCheckId = 34567;
inline constexpr UINT_PTR kMsgBoxTimerId = 2342005;

// Whether a caller's record can be used: its size is that of the record,
// it does not ask for both centring and a position, and with a check box
// both its label and its state are given.
bool IsValidMsgBoxOptions(const MsgBoxOptions* options);

class CVXMessageBox {
 public:
  CVXMessageBox();
  virtual ~CVXMessageBox();

  // The button that closed the box; IDOK without showing anything when the
  // box is disabled. Invalid options show a plain box. The customisation
  // applies to the box that opens on the calling thread during this call
  // (whatever its caption; a null caption gives the system's default).
  int Show(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
           const MsgBoxOptions* options = nullptr);
  // Copies flags, seconds and position of options into the box's own record
  // (its label and state are the box's own members).
  void SetOptions(const MsgBoxOptions& options);

  BOOL m_bEnabled = TRUE;
  int m_nCheckState = 0;          // set before Show, read afterwards
  std::wstring m_strCheckText;    // the check box's label

  const MsgBoxOptions& GetOptions() const { return options_; }

 private:
  MsgBoxOptions options_ = {};
};

// Every "<t>" of text, compared ignoring case, replaced by seconds in
// decimal; false (text unchanged) when there is none.
bool ReplaceSecondsMarker(const std::wstring& text, int seconds, std::wstring* out);
// The top-left corner of a box of size placed at (x, y) on the given work
// area: raised to its left and top edges, then moved left or up by what
// lies beyond its right or bottom edge.
POINT PlaceOnWorkArea(POINT topLeft, SIZE size, const RECT& work);

}  // namespace ox
