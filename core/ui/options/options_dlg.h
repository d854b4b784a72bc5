// The options sheet and its pages: stream, encoding, connection (proxy),
// advanced (warnings, language, visualisation plug-in), skins and the
// developer page. The sheet never writes a setting: its owner fills the
// pages before it opens and applies them after OK or on Apply, told by the
// registered message "COptionsDlgApply" (wParam 0 fill, 1 apply, lParam the
// sheet). UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/proxy_config.h"
#include "core/playback/player/player_settings.h"
#include "core/playback/visual/vis_host.h"
#include "core/skin/toolkit/base_dlg.h"
#include "core/ui/options/option_values.h"
#include "framework/controls/controls.h"
#include "framework/gdi/gdi.h"

namespace ox {

class CVideoPlayer;
class COptionsDlg;

// The registered message of the options sheet (registered once).
UINT GetOptionsApplyMessage();
inline constexpr UINT kApplyNowButton = 0x3021;

// A page of the options sheet: tells the sheet when it becomes active.
class COptionsPage : public CBasePropPage {
 public:
  COptionsPage(UINT templateId, const wchar_t* section) : CBasePropPage(templateId, section) {}
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

 protected:
  // The user changed a value: the page has something to apply. Not while
  // the page fills its controls (their change notifications come then too):
  // showing a page changes nothing.
  void Changed();

 private:
  bool loading_ = false;
};

// Buffering, optimisations, renderer choice and LAN quality.
class CPgStreamOptions : public COptionsPage {
 public:
  explicit CPgStreamOptions(PlayerProperties* properties);
  // The player (may be null) and the encoding page's record (its LAN
  // quality flags are edited here).
  void SetPlayer(CVideoPlayer* player, EncodeControl* encoder) { player_ = player, encoder_ = encoder; }
  // Whether applying needs the stream started again (never while the
  // player is not connected).
  BOOL NeedsStreamRestart() const;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnHScroll(UINT code, UINT pos, HWND bar) override;

 private:
  void EnableControls();
  void ShowLanText(int level);
  void OnDefaults();

  PlayerProperties* properties_;
  CVideoPlayer* player_ = nullptr;
  EncodeControl* encoder_ = nullptr;
  int lanLevel_ = 1;
};

// The automatic encoder profile or custom encoder parameters.
class CPgEncodeOptions : public COptionsPage {
 public:
  CPgEncodeOptions();
  EncodeControl m_encoder = {};
  void SetPlayer(CVideoPlayer* player) { player_ = player; }
  // Whether the box lets the user choose custom parameters (capability 7;
  // true without a box configuration).
  bool CustomSupported() const;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnHScroll(UINT code, UINT pos, HWND bar) override;

 private:
  void Prepare();
  void EnableControls();
  void ShowTotal();

  CVideoPlayer* player_ = nullptr;
  CComboBoxEx profile_;
  CImageList images_;
  bool prepared_ = false;
};

// The proxy for boxes outside the local network.
class CPgConnectOptions : public COptionsPage {
 public:
  CPgConnectOptions();
  ProxyConfig m_proxy;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void EnableControls();
};

// Warnings, the interface language and the visualisation plug-in.
class CPgAdvancedOptions : public COptionsPage {
 public:
  CPgAdvancedOptions();
  options::AdvancedSwitches m_switches;
  // The selection (empty: automatic language, no plug-in).
  std::wstring m_languagePath;
  std::wstring m_languageName;
  std::wstring m_visualPath;

  BOOL IsLanguageChanged() const;
  BOOL IsVisualizationChanged() const;
  // -1 when the language did not change; else the language check, then
  // (asked, or preset) Yes, No or Cancel; Cancel (and a refused check)
  // puts the previous language back in the combo.
  int ConfirmLanguageChange(BOOL ask, int preset);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void FillLanguages();
  void FillPlugins();
  void RevertLanguage();

  std::vector<std::wstring> languages_;  // per combo item
  std::vector<VisPluginEntry> plugins_;
};

// The installed skins with a preview; import and remove.
class CPgSkinsOptions : public COptionsPage {
 public:
  CPgSkinsOptions();
  ~CPgSkinsOptions() override;
  // The live skin's path (filled by the owner).
  std::wstring m_currentSkin;

  BOOL IsSkinChanged();
  // -1 when the skin did not change; else (asked, or preset) Yes, No or
  // Cancel; unless Cancel the selection becomes the current skin.
  int ApplySkin(BOOL ask, int preset);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  const std::wstring& SelectedPath() const { return selectedPath_; }
  const std::wstring& SkinFolder() const { return skinFolder_; }
  // Imports the package at source (the file dialog's choice); FALSE when
  // nothing was installed. The new file's path in *installed.
  BOOL ImportSkin(const std::wstring& source, std::wstring* installed);
  void RemoveSelectedSkin();
  void FillList(const std::wstring& select = {});
  int ItemCount() const;
  std::wstring ItemName(int index) const;

 protected:
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnDestroy() override;

 private:
  struct Installed {
    std::wstring path;
    std::wstring name;
  };
  std::vector<Installed> InstalledSkins() const;
  void ShowSelection();
  void ShowPreview(const std::wstring& path);
  void OnImport();

  std::wstring skinFolder_;
  std::wstring shownPath_;
  std::wstring importFolder_;
  std::wstring selectedPath_;
  std::wstring selectedName_;
  bool activated_ = false;
  std::vector<std::wstring> itemPaths_;  // per list item
  CListCtrl list_;
  CImageList images_;
  CStatic preview_;
  CBitmap previewBitmap_;
};

// Debug log level and filter, the lookup server of the protocol library.
class CDevOnlySettingsPage : public COptionsPage {
 public:
  explicit CDevOnlySettingsPage(PlayerProperties* properties);
  // apply FALSE: loads from the log and the library; TRUE: hands the
  // values to them and saves the library's record in the profile.
  void ExchangeSettings(BOOL apply);

  int m_level = 1;
  std::wstring m_filter;
  std::wstring m_serverAddress = L"192.168.0.XXX";
  int m_serverPort = 5678;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  PlayerProperties* properties_;
};

class COptionsDlg : public CBasePropertySheet {
 public:
  // page < 0: the page active when the sheet was last closed.
  COptionsDlg(const wchar_t* caption, CWnd* parent, int page);
  ~COptionsDlg() override;

  PlayerProperties m_properties;
  CPgStreamOptions m_stream;
  CPgEncodeOptions m_encode;
  CPgConnectOptions m_connect;
  CPgAdvancedOptions m_advanced;
  CPgSkinsOptions m_skins;
  CDevOnlySettingsPage m_devOnly;

  bool HasConnectPage() const { return hasConnect_; }
  bool HasDevOnlyPage() const { return hasDevOnly_; }
  void OnPageActivated(CPropertyPage* page);
  // The Apply button's work (also reached by its command).
  void ApplyNow();

  // The page index remembered across sheets.
  static int LastPage();
  static void SetLastPage(int index);

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnDestroy() override;

 private:
  bool hasConnect_ = true;
  bool hasDevOnly_ = false;
};

}  // namespace ox
