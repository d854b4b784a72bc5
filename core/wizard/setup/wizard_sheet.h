// The setup wizard: a modal Wizard97 sheet (CWizardDlg) that finds a box,
// logs in as its administrator, reads its configuration, lets the pages
// change it and writes the changes back; and the base of its pages
// (CPgBase), which gives each page its texts, its header, a status line,
// buttons computed from a busy state, and the sheet's session and box
// notifications as virtual calls. The pages reach the one running sheet
// through GetWizard().
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/log/log.h"
#include "core/playback/player/video_player.h"
#include "core/skin/toolkit/balloon_tip.h"
#include "core/skin/toolkit/wizard_header.h"
#include "core/wizard/account/account_events.h"
#include "core/wizard/dbglog/debug_log_listener.h"
#include "core/wizard/setup/wizard_rules.h"
#include "framework/dialog/property_sheet.h"
#include "framework/gdi/gdi.h"

namespace ox::wizard {

class CWizardDlg;
struct WanRoad;

// The running sheet (null when none).
CWizardDlg* GetWizard();

// Cookies of the wizard's box actions.
constexpr uint32_t kCookieLogin = 4099;
constexpr uint32_t kCookieApply = 4100;

// Whether the host at address (IPv4, host byte order) answers ARP with the
// given hardware address: true for 255.255.255.255, when ARP gives no
// answer (also where ARP is unsupported, which is logged once for each
// ARP function installed) or when the
// first length bytes of the answer match; false only for another answer.
// The ARP request is SendARP unless a test installed its own function
// (which gets the address in network byte order, as SendARP does).
using ArpFunction = DWORD (*)(ULONG destination, ULONG source, void* mac, ULONG* length);
ArpFunction SetArpFunction(ArpFunction function);  // null: SendARP again
bool HostHasHardwareAddress(uint32_t address, const uint8_t* mac, size_t length);

// Opens a help topic: OpenHtmlHelp unless a test installed its own.
using HelpOpener = BOOL (*)(const wchar_t* topic, int show);
HelpOpener SetHelpOpener(HelpOpener opener);  // null: OpenHtmlHelp again

// The base of every page.
class CPgBase : public CPropertyPage {
 public:
  CPgBase(UINT templateId, const char* section);
  ~CPgBase() override;

  CWizardDlg* Sheet() const { return GetWizard(); }
  const std::wstring& Section() const { return section_; }
  int BusyState() const { return busy_; }

  // Texts of the page's section (per country first when the page has
  // country texts), else of "wz.default".
  virtual std::wstring GetText(const char* key, const wchar_t* section = nullptr);
  virtual int GetInt(const char* key, const wchar_t* section = nullptr);
  virtual std::wstring GetTextFor(uint32_t country, const char* key, const wchar_t* section);

  // Hooks (defaults in brackets in the sheet's own terms).
  virtual void OnWaitTimer();
  virtual void OnBoxCameBack(bool ok);
  virtual void OnWaitEnded() { SetBusyState(0); }
  virtual void OnBoxNotify(COstrelBox*, int, uint32_t) {}
  virtual void OnSessionNotify(int) {}
  virtual void OnActionCompleted(COstrelBoxAction*) {}
  virtual bool OnSessionFailed(HRESULT, const std::wstring&) { return false; }
  virtual bool OnEnterPage();
  virtual void OnPageShown();
  // The page's place for the preview (the template's IDC_WZ_PREVIEW), or
  // null for a page without one.
  HWND PreviewPlace() const;
  virtual bool IsBusy() { return busy_ != 0; }
  virtual bool CanGoNext() { return !IsBusy(); }
  virtual bool CanGoBack() { return !IsBusy(); }
  virtual void UpdateControls();
  virtual void OnIdleCheck();
  // The status icon (an IDI_ id, null for none) and the status text.
  virtual const wchar_t* GetHint(std::wstring* text);
  // The answer the manufacturing test counts for the page (-1: none).
  virtual int TestAnswer() { return -1; }

  // Helpers.
  bool ExchangeData(bool save);
  void SetBusyState(int state);
  bool StartCountdown(int seconds);
  bool WaitForBoxComeBack(DWORD milliseconds);
  void SetStatus(int kind, const std::wstring& text);
  // SetStatus, then ends the running exchange as failed (the control last
  // prepared keeps the focus).
  [[noreturn]] void FailField(CDataExchange* dx, const std::wstring& text, int kind);
  void GoToNextPage();
  void GoToPage(CPgBase* page);
  bool IsActivePage() const;
  void SetPageButtons(bool back, bool next, bool noFinish);
  bool EnableSheetButton(int id, bool on);
  bool FinishRun(HRESULT hr, const std::wstring& text);
  bool EnableControl(int id, bool on, bool withLabel = false);
  bool ShowControl(int id, bool show, bool withLabel = false);
  bool IsControlVisible(int id) const;
  bool CapsLockOn() const { return (capsLock_ & 1) != 0; }

  // Where the header (the wizards' header, wizard_header.h) puts the
  // page's title and a subtitle, in client coordinates of the page: in the
  // band at the top of the page's background, left of the header picture.
  using HeaderLayout = WizardHeaderLayout;
  HeaderLayout LayOutHeader(HDC dc, const std::wstring& subtitle);

  // The class library's page notifications.
  OptResult OnNotify(const NMHDR& header) override;
  // Help (ID_HELP) opens the page's "help.link" topic.
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  BOOL OnQueryCancel() override;
  LRESULT OnWizardNext() override;

  int headerStyle = 2;     // 0 welcome, 1 finish, 2 the others
  bool showsVolume = true;  // false: no volume controls (a page without a preview place has none)

 protected:
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnKickIdle(UINT reason, LONG count) override;
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnPaint() override;
  OptResult OnCtlColor(HDC dc, HWND control, UINT message) override;
  void ShowHint(const wchar_t* icon, const std::wstring& text);

  bool dirty_ = false;
  bool exchanging_ = false;
  bool shown_ = false;  // between its activation and its leaving

 private:
  std::wstring section_;
  bool countryTexts_ = false;
  int statusKind_ = 0;
  std::wstring statusText_;
  SHORT capsLock_ = 0;
  int busy_ = 0;
  int countdownLimit_ = 0;
  ULONGLONG waitStart_ = 0;
  std::wstring shownStatus_;
};

// A page of a step this program does not offer yet: it never shows.
class CPgLater : public CPgBase {
 public:
  explicit CPgLater(const char* section);
  BOOL OnSetActive() override { return FALSE; }
};

// The sheet's preview: the player window that shows the box's stream on
// the pages that have a place for it. It notes whether the box's
// capabilities were known when it took the stream (they decide the key).
// A failure of its own playing ends the preview, not the session the
// wizard sets the box up with: the sheet hears of it by a message.
class CPreviewPlayer : public CVideoPlayer, private IAsfPlayerAdviceSink {
 public:
  HRESULT AttachSession(COstrelBoxSession* session) override;
  void SetAdviceSink(IAsfPlayerAdviceSink* sink) override;
  bool attachedKnowingCapabilities = false;
  HWND failureWindow = nullptr;  // gets kPreviewFailedMessage (the error in wParam)

 private:
  void OnPlayerEvent(IStreamPlayer* player, int event, int value) override;
  IAsfPlayerAdviceSink* owner_ = nullptr;
};
constexpr UINT kPreviewFailedMessage = WM_APP + 0x132;

class CPgWelcome;
class CPgOneBox;
class CPgDevice;
class CPgLogin;
class CPgTask;
class CPgAdmin;
class CPgPassword;
class CPgApply;
class CPgFirmware;
class CPgFinish;

class CWizardDlg : public CPropertySheet,
                   public IOXSessionCallback,
                   public IOstrelBoxCallback,
                   public IWzAccountEvents,
                   public IBoxDbgInfoSink {
 public:
  // mode 0 first run, 1 reconfigure, 2 manufacturing test; a box and a
  // task mask for mode 1 (a box not set up yet runs as mode 0).
  CWizardDlg(int mode, uint32_t taskMask, COstrelBox* box, CWnd* parent);
  ~CWizardDlg() override;

  int Mode() const { return state.mode; }
  COstrelBox* Box() const { return box_.Get(); }
  COstrelBoxSession* Session() const { return session_.Get(); }
  HRESULT Result() const { return state.result; }
  bool LaunchPlayer() const { return launchPlayer != 0; }

  bool Finish(HRESULT hr, const std::wstring& text);
  std::wstring GetResultText();
  void SetBox(COstrelBox* box);
  bool OpenSession();
  void CloseSession();
  bool ApplyConfig(const BoxConfigMask& mask, uint32_t cookie);
  void OnConfigRead(const BoxConfig& config);
  BoxConfigMask GetDiffMask() { return state.GetDiffMask(); }
  void ResetChanges() { state.ResetChanges(); }
  bool ConfirmCancel();
  uint32_t FilterTasks(uint32_t mask);
  void SetWizardButtons(DWORD buttons);
  void HideBalloon(bool restart);
  // Once the running handler is done: when the keyboard focus is nowhere on
  // the active sheet (a page it moved to by itself, buttons disabled under
  // it), it goes where a page entered by Next has it: to Next (or Finish)
  // when enabled, else to the page's first control that takes the tab key.
  void KeepFocusLater();

  // The preview of the box's stream.
  bool StartPreview();
  bool RestartPreview();
  void StopPreview();
  bool SetPreviewEnabled(bool on);
  // The preview on the page that shows, in its place there (rect, in the
  // page's client coordinates), or, for a page without a place, hidden
  // with its renderer's window held hidden until a page with one shows.
  void PlacePreview(CPgBase* page, bool present, const RECT& rect);
  void ShowVolumeControls(bool show);
  void SetControlMode(bool on);
  // Whether the preview shows: a page with a place for it, enabled and the
  // stream running (the sound is muted otherwise).
  bool PreviewVisible() const { return previewVisible_; }
  bool PreviewEnabled() const { return previewEnabled_; }
  CPreviewPlayer& Preview() { return preview_; }
  CVXBalloonToolTip& Balloon() { return balloon_; }
  std::wstring GetWizardText(const char* key);
  // The written parts of the run as a list for the cancel texts.
  std::wstring WrittenText();
  int GetWizardInt(const char* key, int defaultValue, int min, int max);
  HFONT GetTitleFont();
  HFONT GetBoldFont();
  void SaveBoxCredentials();
  // The window's title: the application's, with the current box's name.
  // It stays while the pages change (comctl32 would show each wizard
  // page's own caption there).
  void UpdateTitle();
  CPgBase* ActivePage() const;
  CPgBase* LoginPage() const;
  CPgBase* FinishPage() const;
  CPgFirmware* Firmware() const { return firmware_; }
  // The manufacturing test (mode 2): its test log and the box's own log
  // (null otherwise), and the run's result with its text.
  IDebugLog* TestLog() const { return testLog_.Get(); }
  // Why the box's own log cannot be received (empty while it can): the
  // manufacturing login page shows it.
  const std::wstring& BoxLogError() const { return boxLogError_; }
  IDebugLog* BoxTestLog() const { return boxTestLog_.Get(); }
  HRESULT GetTestSummary(std::wstring* text);

  WizardState state;
  uint32_t taskBits = 0;
  bool noParent = false;
  int launchPlayer = 0;
  int multipleBoxes = 0;
  int testChannel = 3;
  // Remote-access road: 1 while remote access counts as activated (the
  // finish page's line shows at 0), and what its pages share.
  int activationResult = 1;
  std::shared_ptr<WanRoad> road;

  // The sessions and boxes of this sheet (UI thread).
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override;
  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override;
  // The account dialog takes the sheet's place on the screen while it shows.
  void OnDialogInit(HWND dialog) override;
  void OnWizardStarted(HWND) override {}
  void OnDialogShown(HWND) override;
  void OnDialogClosing(HWND dialog) override;
  // The box's debug log (listener thread): its texts go to the box log.
  void OnConnect(SOCKET, const char*) override {}
  void OnDisconnect(SOCKET, int) override {}
  void OnDebugText(SOCKET socket, const char* text) override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  OptResult OnDestroy() override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnMove(int x, int y) override;
  OptResult OnActivate(UINT state, HWND other, BOOL minimized) override;
  OptResult OnHScroll(UINT code, UINT pos, HWND bar) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void AddPages();
  bool OpenTestLogs();
  void StartBoxDebugLog();
  void UpdatePreviewVisibility();
  void SetPreviewText(const std::wstring& text);
  std::wstring PreviewErrorText(HRESULT hr, const std::wstring& text);
  void CreateVolumeControls();
  void LayOutVolumeControls();
  void CreateBalloon();
  void KeepFocus();
  std::vector<std::unique_ptr<CPgBase>> pages_;
  CPgBase* start_ = nullptr;
  CPgBase* login_ = nullptr;
  CPgBase* finish_ = nullptr;
  CPgFirmware* firmware_ = nullptr;
  ComPtr<COstrelBox> box_;
  ComPtr<COstrelBox> boxArgument_;
  ComPtr<COstrelBoxSession> session_;
  DWORD lastButtons_ = 0xFFFFFFFF;
  bool focusCheckPosted_ = false;
  // The control that had the focus when the sheet last went to the back
  // (null: none), and whether the sheet has come back to the front since the
  // focus was last seen to.
  HWND focusAtBack_ = nullptr;
  bool wentToBack_ = false;
  bool focusCheckOnActivation_ = false;
  std::wstring title_;  // empty until the window has its title
  HWND lastFocus_ = nullptr;  // the control of the sheet that last had a key
  CFont titleFont_, boldFont_;
  bool searching_ = false;
  ComPtr<CLog> testLog_, boxTestLog_;
  BoxDebugLogListener listener_;  // after the logs: stops before they go
  bool debugLogAsked_ = false;
  std::wstring boxLogError_;
  CPreviewPlayer preview_;
  bool previewArea_ = false;
  bool previewEnabled_ = true;
  bool previewVisible_ = false;
  HWND volumeText_ = nullptr;    // children of the sheet
  HWND volumeSlider_ = nullptr;
  CVXBalloonToolTip balloon_;
  UINT balloonShowDelay_ = 10000;
  UINT balloonVisibleTime_ = 3000;
};

// The entry points: the run entry's wizard (mode from the command line; no
// box) and the player's (mode 1 with a box and a task mask; with 0x800 a
// given text is the firmware file).
HRESULT RunWizardFromEntry(int mode, bool* startPlayer);
bool RunSetupWizard(COstrelBox* box, uint32_t taskMask, const wchar_t* text, CWnd* parent);

}  // namespace ox::wizard
