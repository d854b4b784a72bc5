// Small window classes of the dialogs outside the skinned windows: an
// animation played from a strip of frames in one bitmap, a static text with
// its own colour, a static picture scaled to fit, and a two-column list of
// named values that shows changed values in red.
//
// UI thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/skin/controls/control_geometry.h"
#include "framework/controls/controls.h"
#include "framework/gdi/gdi.h"

namespace ox {

class CVXAnimateWnd : public CWnd {
 public:
  static constexpr UINT_PTR kTimerId = 1476;

  CVXAnimateWnd();
  ~CVXAnimateWnd() override;

  // Creates the window in the placeholder's place (parent, rectangle,
  // style and id) and hides the placeholder. FALSE without a parent.
  BOOL CreateFromControl(CWnd* placeholder);
  // Loads the strip (a bitmap of the current resource module) cut into
  // frames frameWidth wide; the window's client area becomes one frame and
  // frame 0 is shown. FALSE for a zero width, a missing name, a bitmap that
  // does not load or one narrower than a frame.
  BOOL Open(const wchar_t* bitmap, int frameWidth);
  // Shows frame from, then a frame every interval up to the frame before
  // to (to -1 or beyond: the last frame), repeat more times (-1: forever).
  BOOL Play(unsigned from, unsigned to, int repeat);
  BOOL ShowFrame(unsigned frame);  // -1 or beyond: the last frame
  BOOL Stop();
  void Close();

  int GetFrameCount() const { return frames_.FrameCount(); }
  int GetCurrentFrame() const { return frames_.Current(); }
  bool IsPlaying() const { return timerRunning_; }
  SIZE GetFrameSize() const { return {frameWidth_, frameHeight_}; }

 protected:
  OptResult OnPaint() override;
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnDestroy() override;

 private:
  void Show(int frame);
  void DrawFrame(HDC dc);

  CBitmap strip_;
  StripAnimation frames_;
  int frameWidth_ = 0, frameHeight_ = 0;
  UINT interval_ = 100;
  bool timerRunning_ = false;
};

class CColorText : public CStatic {
 public:
  static constexpr COLORREF kNoColor = 0xFF000000;

  // Stores the colour (kNoColor: the default one) and redraws on a change.
  void SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return color_; }

 protected:
  OptResult OnReflectedCtlColor(HDC dc, UINT ctlColorMessage) override;

 private:
  COLORREF color_ = kNoColor;
};

// With the bitmap style: the control's bitmap on black, scaled down to fit
// and centred.
class CImageStatic : public CStatic {
 protected:
  OptResult OnPaint() override;
};

// One row of a property list; a table of them ends with a null key.
struct PropListRow {
  uint32_t flags;  // bit 0: a header row
  uint32_t indent;
  uint32_t image;
  const wchar_t* key;  // the label's key in the language strings
  const wchar_t* texts[4];  // the value columns of a header row
};

class CPropList : public CListCtrl {
 public:
  static constexpr uint32_t kHeaderRow = 1;
  static constexpr COLORREF kChangedColor = RGB(255, 0, 0);

  CPropList();
  ~CPropList() override;

  // Fills the list from rows (labels from section of the language strings),
  // with 16-pixel images cut from bitmap (a resource of the current
  // resource module; null: none). 0.
  int Initialize(const PropListRow* rows, const wchar_t* bitmap, const wchar_t* section);
  // Sets a cell from a printf format; a new text after a non-empty one is
  // marked changed (red) until it is set again unchanged. FALSE when the
  // row has no record, the column is out of range or the set fails.
  BOOL SetItemValue(int row, int column, const wchar_t* format, ...);
  void ClearValues();
  bool IsChanged(int row, int column) const;

 protected:
  OptResult OnReflectedNotify(NMHDR* header) override;

 private:
  struct Record {
    const PropListRow* row;
    bool changed[4];
  };
  Record* RecordOf(int row) const;
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);

  const PropListRow* rows_ = nullptr;
  CFont font_, boldFont_;
  std::vector<std::unique_ptr<Record>> records_;
};

}  // namespace ox
