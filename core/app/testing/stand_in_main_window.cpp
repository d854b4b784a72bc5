#include "core/app/testing/stand_in_main_window.h"

#include <string>

#include "core/skin/toolkit/message_box.h"
#include "framework/frame/frame.h"

namespace ox {

namespace {

// A frame of the class-library layer standing in for the player's main
// window: resource 1 of the resource modules (menu, accelerators, icon,
// where they have them), captioned with the application title; its end
// ends the message loop. Owned by the run, not self-deleting.
class StandInMainWindow final : public CFrameWnd, public IPlayerMainWindow {
 public:
  StandInMainWindow() { m_bAutoDelete = FALSE; }
  ~StandInMainWindow() override {
    if (m_hWnd) DestroyWindow();
  }
  bool Create(int showCommand) override {
    CAppBase* app = GetApp();
    if (app) SetTitle(app->GetAppTitle());
    if (!LoadFrame(1, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return false;
    SetWindowPos(nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(showCommand);
    UpdateWindow();
    return true;
  }
  // The player's frame class: what finds a running player by class name.
  // (A copy, under that name, of the class the frame is given.)
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    cs.lpszClass = RegisterNamedWndClass(L"OstrelPlayerFrame", cs.lpszClass);
    return cs.lpszClass != nullptr;
  }
  HWND GetHwnd() const override { return m_hWnd; }
  int ShowMessage(const wchar_t* text, UINT type, UINT helpId) override {
    if (!(type & MB_ICONMASK)) type |= MB_ICONEXCLAMATION;
    CAppBase* app = GetApp();
    std::wstring title = app ? app->GetAppTitle() : std::wstring();
    return messageBox_.Show(m_hWnd, text, title.c_str(), type);
  }
  CVXMessageBox* GetMessageBox() override { return &messageBox_; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }

 private:
  CVXMessageBox messageBox_;
};

}  // namespace

std::unique_ptr<IPlayerMainWindow> MakeStandInMainWindow() {
  return std::make_unique<StandInMainWindow>();
}

}  // namespace ox
