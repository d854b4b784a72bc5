// The main window's part in the full-screen and docked modes and the
// programme guide: their commands, frames, and the hand-over of the shared
// windows to them.
#include "core/box/box_log.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_services.h"
#include "core/ui/frame_video.h"
#include "core/ui/guide_control.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote_band.h"

namespace ox {

namespace {

constexpr int kBandSpacing = 16;
// The resize prompt closes by itself after this count-down.
constexpr int kResizePromptSeconds = 15;

}  // namespace

void CMainWnd::AddModeCommands() {
  // Each mode command toggles with the windowed mode.
  for (auto [id, mode] : {std::pair{kCmdFullScreen, kShowFullScreen}, std::pair{kCmdDockLeft, kShowDockedLeft},
                          std::pair{kCmdDockRight, kShowDockedRight}}) {
    AddCommand(id, [this, mode = mode] { SetShowMode(showMode_ == mode ? kShowWindowed : mode, FALSE); });
    // Before the frames are made the mode is there: choosing it makes them.
    AddUpdate(id, [this, mode = mode](CCmdUI* ui) {
      ui->Enable(freeze_ <= 0 && (!modeFramesTried_ || FrameOfMode(mode) != nullptr));
      ui->SetRadio(showMode_ == mode);
    });
  }
  // Without the guide control there is no guide to show, whatever line-up
  // the box brings.
  AddCommand(kCmdViewGuide, [this] {
    EnsureModeFrames();
    if (guide_) SetShowEPG(!showGuide_);
  });
  AddUpdate(kCmdViewGuide, [this](CCmdUI* ui) {
    ui->Enable(HasGuide() && (!modeFramesTried_ || (servicesFrame_ != nullptr && guide_ != nullptr)));
    ui->SetCheck(IsGuideShown() ? 1 : 0);
    ui->SetText(LanguageText("main.wnd.btn.epg").c_str());
  });
}

void CMainWnd::ResizeVideoPrompt() {
  if (TestWarningFlags(kWarnNoResizePrompt) || !player_.m_hWnd) return;
  if (!player_.IsVideoVisible() || player_.GetVideoSizeMode() != 0) return;
  constexpr wchar_t kSection[] = L"player.messages";
  const std::wstring text = GetLanguageDB().GetText(L"resize.video.message", kSection);
  const std::wstring check = GetLanguageDB().GetText(L"resize.video.check.box.text", kSection);
  CVXMessageBox& box = messageBox_;
  box.m_strCheckText = check;
  box.m_nCheckState = 1;  // ticked: asked once unless the person unticks it
  int state = 1;
  MsgBoxOptions options = {sizeof options, kMsgBoxCheckBox | kMsgBoxCountDown, kResizePromptSeconds,
                           check.c_str(), &state, 0, 0, nullptr};
  CWnd* parent = GetDialogParent();
  const std::wstring title = GetApp() ? GetApp()->GetAppTitle() : std::wstring();
  box.Show(parent ? parent->m_hWnd : nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION, &options);
  SetWarningFlags(kWarnNoResizePrompt, box.m_nCheckState != 0);
}

bool CMainWnd::CreateModeFrames() {
  fullScreenFrame_ = new CFrameFullScreen(this);
  if (!fullScreenFrame_->LoadFrame(1, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    fullScreenFrame_ = nullptr;  // deleted itself
    return false;
  }
  // Keys of the current remote definition's shortcuts are no activity.
  fullScreenFrame_->isRemoteShortcut = [this](const MSG& msg) { return IsRemoteShortcut(msg) != FALSE; };
  servicesFrame_ = new CFrameServices(this);
  if (servicesFrame_->LoadFrame(1, WS_OVERLAPPEDWINDOW, videoFrame_)) {
    guide_ = std::make_unique<CEPGControl>();
    if (guide_->Create(this) && guide_->HasMovie()) {
      guide_->onWatch = [this](const std::wstring& number) { OnGuideWatch(number); };
      servicesFrame_->AttachGuide(guide_.get());
    } else {
      // No guide player installed: the frame stays without a guide.
      BoxLog(1, "MAIN", "The programme guide cannot be shown: its player control is missing\n");
      if (guide_->m_hWnd) guide_->DestroyWindow();
      guide_.reset();
    }
    servicesFrame_->SetParentFrame(videoFrame_);
  } else {
    BoxLog(1, "MAIN", "The services frame cannot be created: no programme guide\n");
    servicesFrame_ = nullptr;
  }
  dockedFrame_ = new CFrameDocked(this);
  if (!dockedFrame_->LoadFrame(1, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    dockedFrame_ = nullptr;
    return false;
  }
  return true;
}

bool CMainWnd::EnsureModeFrames() {
  if (modeFramesTried_) return fullScreenFrame_ && dockedFrame_;
  if (!m_hWnd) return false;
  modeFramesTried_ = true;
  KillTimer(kTimerModeFrames);
  EnsureRemoteBand();  // the frames take it as they show
  if (!CreateModeFrames()) {
    BoxLog(1, "MAIN", "The full-screen or docked frame cannot be created: the player stays windowed\n");
    return false;
  }
  // A box that connected before the frames were made has its guide now.
  if (HasGuide()) {
    SetShowEPG(showGuide_);
    RequestGuide();
  }
  return true;
}

void CMainWnd::HideModeFrames() {
  for (CFrameBase* frame : {static_cast<CFrameBase*>(fullScreenFrame_), static_cast<CFrameBase*>(dockedFrame_),
                            static_cast<CFrameBase*>(servicesFrame_)})
    if (frame && frame->m_hWnd) frame->ShowFrame(FALSE, AW_BLEND, 0);
}

void CMainWnd::DestroyModeFrames() {
  // The guide goes with this window, not with the services frame.
  if (guide_ && guide_->m_hWnd) ::SetParent(guide_->m_hWnd, m_hWnd);
  for (CFrameBase* frame : {static_cast<CFrameBase*>(fullScreenFrame_), static_cast<CFrameBase*>(dockedFrame_),
                            static_cast<CFrameBase*>(servicesFrame_)})
    if (frame && frame->m_hWnd) frame->DestroyWindow();
  if (guide_ && guide_->m_hWnd) guide_->DestroyWindow();
  fullScreenFrame_ = nullptr;
  dockedFrame_ = nullptr;
  servicesFrame_ = nullptr;
}

void CMainWnd::ShowModeFrame(int mode) {
  if (mode == kShowFullScreen && fullScreenFrame_) {
    fullScreenFrame_->AttachWindows(&player_, band_.get(), toolbar_.get());
    fullScreenFrame_->ShowFrame(TRUE);
  } else if ((mode == kShowDockedLeft || mode == kShowDockedRight) && dockedFrame_) {
    band_->SetSpacing(kBandSpacing, kBandSpacing);
    dockedFrame_->AttachWindows(&player_, band_.get(), toolbar_.get());
    dockedFrame_->SetDockSide(mode == kShowDockedLeft ? modes::kDockLeft : modes::kDockRight);
    SetShowRemote(showRemote_);
    dockedFrame_->ShowFrame(TRUE);
  }
}

void CMainWnd::RequestGuide() {
  if (servicesFrame_ && servicesFrame_->m_hWnd) servicesFrame_->RequestGuide();
}

void CMainWnd::OnGuideWatch(const std::wstring& number) {
  // The box tunes through the channel dial of the command dispatch.
  BoxLog(3, "MAIN", "The guide asks for channel %ls\n", number.c_str());
  if (!DialChannel(number.c_str())) BoxLog(2, "MAIN", "The guide's channel is not tuned\n");
}

}  // namespace ox
