// The main window's dialogs: the options sheet (filled before it opens,
// applied after OK or on its Apply button) and the box dialogs the menus
// open.
#include "core/lang/app_message.h"
#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/net/proxy_config.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/options/options_dlg.h"
#include "framework/app/app.h"

namespace ox {

void CMainWnd::AddDialogCommands() {
  AddCommand(kCmdOptions, [this] { ShowOptions(-1); });
  AddCommand(kCmdStatusCorvyd, [this] { ShowOptions(1); });
  AddCommand(kCmdHelpAbout, [this] {
    if (CWnd* parent = GetDialogParent()) ShowAboutBox(parent);
  });
  for (UINT id : {kCmdOptions, kCmdHelpAbout})
    AddUpdate(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
  for (UINT code : {TTN_NEEDTEXTW, TTN_NEEDTEXTA})
    AddNotify(code, 0, 0xFFFF, [this](UINT id, NMHDR* header, LRESULT* result) {
      return OnToolTipNeedText(id, header, result);
    });
}

BOOL CMainWnd::ShowOptions(int page) {
  const std::wstring caption = LanguageText("ids.options.title");
  COptionsDlg dialog(caption.c_str(), GetDialogParent(), page);
  OnOptionsApply(0, &dialog);
  if (dialog.DoModal() != IDOK) return FALSE;
  OnOptionsApply(1, &dialog);
  return TRUE;
}

LRESULT CMainWnd::OnOptionsApply(int step, COptionsDlg* dialog) {
  if (!dialog) return 0;
  const std::wstring language = GetLanguageFilePath();
  std::wstring skin;
  GetSkinPath(&skin);
  std::wstring visual;
  GetVisualizationDllPath(&visual);
  if (!visual.empty() && (visual.back() == L'\\' || visual.back() == L'/')) visual.clear();  // none chosen
  if (step == 0) {
    player_.GetPlayerProperties(&dialog->m_properties, TRUE);
    player_.GetEncodeControl(&dialog->m_encode.m_encoder);
    dialog->m_stream.SetPlayer(&player_, &dialog->m_encode.m_encoder);
    dialog->m_encode.SetPlayer(&player_);
    dialog->m_connect.m_proxy = GetProxyConfig();
    if (IsFeatureEnabled(0)) dialog->m_devOnly.ExchangeSettings(FALSE);
    dialog->m_advanced.m_switches = options::SwitchesFromFlags(warningFlags_, GetAttachFrameVideoPanels() != FALSE);
    dialog->m_advanced.m_languagePath = language;
    dialog->m_advanced.m_visualPath = visual;
    dialog->m_skins.m_currentSkin = skin;
    return 0;
  }
  // 1. A stream that must start again with the new settings (only a
  // connected player asks): it stops now and the connection starts anew
  // once everything is applied.
  const bool reconnect = dialog->m_stream.NeedsStreamRestart() && IsConnected();
  if (reconnect) Disconnect();
  // 2. The player's records.
  player_.SetPlayerProperties(dialog->m_properties, FALSE);
  player_.SetEncodeControl(dialog->m_encode.m_encoder, TRUE);
  player_.ExchangeSettings(TRUE);
  // 3. The proxy, stored only when it changed.
  if (!dialog->m_connect.m_proxy.IsEqual(GetProxyConfig())) {
    GetProxyConfig() = dialog->m_connect.m_proxy;
    GetProxyConfig().Exchange(TRUE);
  }
  // 4. The warning switches.
  warningFlags_ = options::ApplySwitchesToFlags(warningFlags_, dialog->m_advanced.m_switches);
  // 5. The developer page.
  if (IsFeatureEnabled(0)) dialog->m_devOnly.ExchangeSettings(TRUE);
  // 6. The visualisation plug-in.
  if (dialog->m_advanced.IsVisualizationChanged()) {
    SetVisualizationDll(dialog->m_advanced.m_visualPath.c_str());
    if (player_.m_hWnd && player_.IsStreamActive()) {
      player_.EnableVisualization(FALSE);
      player_.EnableVisualization(player_.IsAudioOnly());
    }
  }
  // 7. Language and skin: one question when both changed.
  int languageAnswer = -1, skinAnswer = -1;
  if (dialog->m_advanced.IsLanguageChanged() && dialog->m_skins.IsSkinChanged()) {
    const int answer =
        AppMessageBox(LanguageText("msg.combined.skins.langs").c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    languageAnswer = dialog->m_advanced.ConfirmLanguageChange(FALSE, answer);
    skinAnswer = dialog->m_skins.ApplySkin(FALSE, answer);
  } else {
    languageAnswer = dialog->m_advanced.ConfirmLanguageChange(TRUE, IDNO);
    skinAnswer = dialog->m_skins.ApplySkin(TRUE, IDNO);
  }
  if (languageAnswer != -1 && languageAnswer != IDCANCEL)
    SetCurrentLanguage(dialog->m_advanced.m_languagePath.c_str(), FALSE);
  if (skinAnswer != -1 && skinAnswer != IDCANCEL) SetCurrentSkin(dialog->m_skins.m_currentSkin.c_str(), FALSE);
  // 8. A Yes runs the program again with them.
  if (languageAnswer == IDYES || skinAnswer == IDYES) {
    if (dialog->m_hWnd) dialog->PostMessage(WM_COMMAND, IDOK, 0);
    if (CAppBase* app = GetApp()) app->Restart();
    PostMessage(WM_CLOSE);
  }
  // 9. - 10. The one-click toggle and the video frame's layout.
  SetAttachFrameVideoPanels(dialog->m_advanced.m_switches.oneClickToggle ? FALSE : TRUE);
  if (videoFrame_ && videoFrame_->m_hWnd) videoFrame_->RecalcSkin();
  // 11. The stream starts again on a new connection (the ended one is let
  // go at once, so its end is not taken for the new one's).
  if (reconnect) {
    ResetConnection();
    ConnectToBox();
  }
  return 0;
}

}  // namespace ox
