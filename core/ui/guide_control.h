// The programme guide: a modeless dialog (template 1380) hosting the guide
// movie's player control, an ActiveX control (control 1396) that plays
// "EPG.SWF" from the program's "EPG" folder. The host calls two functions
// of the movie with XML invocation texts and reads the movie's calls from
// the control's call-out event: programme information opens in the
// browser, a watch request tunes the box. Without the control (it is not
// installed) the dialog stays empty. UI thread only.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/dialog/dialog.h"

namespace ox {

class COleControlContainer;
class COleControlSite;

inline constexpr UINT kGuideDialogId = 1380;
inline constexpr UINT kGuideControlId = 1396;
inline constexpr UINT kGuideWindowId = 41155;
// The guide player control and its event interface.
inline constexpr CLSID kClsidGuidePlayer = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID kDiidGuidePlayerEvents = {
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr DISPID kDispidOpenMovie = 0x8E;
inline constexpr DISPID kDispidCallFunction = 0xC6;
inline constexpr DISPID kDispidFlashCall = 0xC5;

class CEPGControl : public CDialog {
 public:
  CEPGControl();
  ~CEPGControl() override;

  // Creates the dialog (hidden) as a child of parent.
  BOOL Create(CWnd* parent);
  // Sends the request when the line-up or the date-time changed (letter
  // case aside) and the line-up is not empty.
  void SetEpgParams(const std::wstring& lineupId, const std::wstring& dateTime,
                    const std::wstring& utcOffset, BOOL load);
  void LoadEpgData();
  // A call of the movie (the control's call-out event).
  void OnMovieCall(const std::wstring& request);
  BOOL HasMovie() const;
  // The movie player's site (null without the control).
  COleControlSite* GetMovieSite() const;

  const std::wstring& GetLineupId() const { return lineupId_; }
  const std::wstring& GetDateTime() const { return dateTime_; }
  const std::wstring& GetUtcOffset() const { return utcOffset_; }

  // Where a watch request goes (the main window tunes the box).
  std::function<void(const std::wstring& number)> onWatch;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnDestroy() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::wstring CallMovie(const std::wstring& request);

  std::unique_ptr<COleControlContainer> container_;
  std::wstring lineupId_, dateTime_, utcOffset_;
  std::wstring extra_[3];
};

}  // namespace ox
