// The main window's part of the favourites: the toolbar it owns and the
// route of the command ids it leaves to the toolbar.
#include <algorithm>

#include "core/box/box_config.h"
#include "core/box/box_host.h"
#include "core/settings/command_ranges.h"
#include "core/ui/main_wnd.h"

namespace ox {

namespace {

constexpr DWORD kToolbarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// What the toolbar asks of the main window: its box session sends remote
// commands and channel numbers, its configuration names the inputs.
class MainWndFavouritesHost : public IFvrToolbarHost {
 public:
  explicit MainWndFavouritesHost(CMainWnd* main) : main_(main) {}
  CWnd* GetMainWindow() override { return main_; }
  bool CanSendRemoteCommands() override { return main_->IsConnected() != FALSE; }
  bool DialChannel(const std::wstring& number) override {
    return main_->IsConnected() && main_->DialChannel(number.c_str()) != FALSE;
  }
  // The current remote's command menu, its package paths collected (the
  // current one first) instead of listed.
  HMENU CopyRemoteCommandMenu(std::vector<std::wstring>* packages) override {
    std::vector<std::wstring> paths;
    HMENU menu = main_->BuildRemoteMenu(&paths, FALSE);
    if (packages) *packages = std::move(paths);
    return menu;
  }
  bool GetInputNames(int input, std::wstring* displayName, std::wstring* connector) override {
    const BoxConfig& config = main_->GetBoxConfig();
    if (config.mask.IsEmpty() || input < 0 || input >= config.GetInputCount()) return false;
    const InputSlot& slot = config.GetInput(input);
    const std::u16string name = slot.GetDisplayName(), type = slot.GetInputTypeText();
    if (displayName) displayName->assign(name.begin(), name.end());
    if (connector) connector->assign(type.begin(), type.end());
    return true;
  }
  ProfileStore* GetProfile() override { return BoxHost().Profile(); }

 private:
  CMainWnd* main_;
};

}  // namespace

BOOL CMainWnd::CreateFavouritesToolbar() {
  favouritesHost_ = std::make_unique<MainWndFavouritesHost>(this);
  toolbar_ = std::make_unique<CVXFvrToolBar>(favouritesHost_.get());
  // Disabled until a group is open.
  return toolbar_->CreateToolbar(theme_, this, kCmdFavouritesArea);
}

BOOL CMainWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  const bool routed = !info && InRange(kCommandsRouted, id);
  if (routed && code == CN_COMMAND) {
    // Every skin button of a command that runs shows the press once (the
    // one clicked has shown it already), whoever handles the command.
    effects_.SetEffect(id, kEffectFlash, nullptr);
  }
  if (routed && code == CN_UPDATE_COMMAND_UI && extra) {
    // After its state is set, a skin button of a command that just ran
    // flashes (menus and other kinds of item pass through).
    const BOOL handled = OnRoutedCmdMsg(id, code, extra);
    effects_.ApplyToCmdUI(static_cast<CCmdUI*>(extra));
    return handled;
  }
  return OnRoutedCmdMsg(id, code, extra, info);
}

BOOL CMainWnd::OnRoutedCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CFrameWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  if (info || !toolbar_ || !toolbar_->m_hWnd || !InRange(kCommandsRouted, id)) return FALSE;
  if (code == CN_COMMAND) return toolbar_->OnToolbarCommand(id);
  if (code == CN_UPDATE_COMMAND_UI) return toolbar_->OnUpdateCommand(static_cast<CCmdUI*>(extra));
  if (code == NotifyCode(TTN_NEEDTEXTW) && extra) {
    std::wstring tip;
    if (!toolbar_->GetToolTip(id, &tip)) return FALSE;
    auto* notify = static_cast<AFX_NOTIFY*>(extra);
    auto* text = reinterpret_cast<NMTTDISPINFOW*>(notify->pNMHDR);
    lstrcpynW(text->szText, tip.c_str(), static_cast<int>(std::size(text->szText)));
    text->lpszText = text->szText;
    if (notify->pResult) *notify->pResult = 0;
    return TRUE;
  }
  return FALSE;
}

}  // namespace ox
