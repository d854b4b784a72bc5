// The remote-access pages of the setup wizard around the router page:
// remote access on or off and the route (automatic or manual), the box's
// fixed address and port, the port-forwarding page of the manual route with
// its router list, the try-again choices, and the activation of remote
// access on the box with the wait for its report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/skin/controls/small_controls.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_rules.h"

namespace ox::wizard {

// What the road's pages ask before they show: the remote-access task, and
// remote access on in the edited configuration.
bool RemoteAccessOn(CWizardDlg* sheet);
// Whether the address (host order) may be given to the box: all ones, no
// ARP answer, or the box itself answering (its MAC).
bool IsAddressFree(uint32_t address, const BoxConfig& config);
// The name of the first other box found on the local network whose
// connection port is port; false when there is none.
bool FindPortConflict(uint32_t port, COstrelBox* current, std::wstring* name);
// The registration part of the port-forwarding and server pages: the
// switch on and, when the lookup server's address resolves, its address,
// port and the "Ostrelbox"/"RegisterPeriod" period.
void FillRegistration(BoxConfig* config);

// Remote access on or off, and the manual route.
class CPgWANEnable : public CPgBase {
 public:
  explicit CPgWANEnable(std::shared_ptr<WanRoad> road);
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;
  const wchar_t* GetHint(std::wstring* text) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  std::shared_ptr<WanRoad> road_;
};

// The box's fixed IPv4 address, mask, gateway and port.
class CPgWANBoxAddress : public CPgBase {
 public:
  explicit CPgWANBoxAddress(std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  LRESULT OnWizardBack() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::shared_ptr<WanRoad> road_;
  int focusField_ = -1;
};

// The port alone (made by the wizard, not placed on the road).
class CPgWANBoxPort : public CPgBase {
 public:
  explicit CPgWANBoxPort(std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  std::shared_ptr<WanRoad> road_;
};

// The registration server (made by the wizard, not placed on the road).
class CPgWANServer : public CPgBase {
 public:
  explicit CPgWANServer(std::shared_ptr<WanRoad> road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::shared_ptr<WanRoad> road_;
};

// The manual route: the settings to enter in the router, and help to find
// the router's own configuration page from the router list.
class CPgPortForwarding : public CPgBase {
 public:
  explicit CPgPortForwarding(std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

  // Fills the router list from "id.router.list.url" (a leading "../" is
  // the program folder), else the program folder's "ROUTERLIST.XML"; true
  // when it names a manufacturer.
  bool LoadRouterList();
  const RouterList& routers() const { return routers_; }
  // The help address of the chosen model (empty when there is none or it
  // is not an absolute web address).
  std::wstring RouterHelpUrl();

 protected:
  OptResult OnDestroy() override;

 private:
  void FillModels();
  void OpenRouterHelp();
  std::shared_ptr<WanRoad> road_;
  RouterList routers_;
};

// The choice of the try-again page and of the end of the manual route:
// the router (radio 1278, checked at first) or going on without remote
// access (103: the activation is passed over and the apply page follows);
// button 1376 opens the router help address.
class CWzRouterChoice : public CPgBase {
 public:
  CWzRouterChoice(UINT templateId, const char* section, std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  LRESULT OnWizardNext() override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 protected:
  // The page shows "id.error.msg" as an error when it shows.
  BOOL ShowWithError();
  // The router chosen: on to the next page.
  virtual LRESULT OnRouterChosen() { return CPgBase::OnWizardNext(); }
  std::shared_ptr<WanRoad> road_;
};

// After the router could not be set up automatically: set it up by hand
// (the port-forwarding page), or go on without remote access.
class CWzTryAgain : public CWzRouterChoice {
 public:
  explicit CWzTryAgain(std::shared_ptr<WanRoad> road);
  BOOL OnSetActive() override;

 protected:
  LRESULT OnRouterChosen() override;
};

// The end of the manual route: the router must be set up by hand.
class CWzMSPath : public CWzRouterChoice {
 public:
  explicit CWzMSPath(std::shared_ptr<WanRoad> road);
  BOOL OnSetActive() override;
};

// Switches remote access on in the box and waits for the box's report of
// whether it can be reached from the Internet (11 yes, 12 no).
class CWzActivateWAN : public CPgBase {
 public:
  static constexpr UINT kStartMessage = 1056;
  static constexpr UINT_PTR kReportTimer = 135;
  static constexpr uint32_t kCookie = 4108;
  static constexpr int kReportTicks = 40;
  // The report timer's period (tests shorten it).
  static UINT tickMilliseconds;

  explicit CWzActivateWAN(std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoNext() override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  const wchar_t* GetHint(std::wstring* text) override;

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnTimer(UINT_PTR id) override;

 private:
  void Start();
  void End(bool reachable, int kind, const std::wstring& text);
  void Stop();
  std::shared_ptr<WanRoad> road_;
  CVXAnimateWnd animation_;
};

// After the activation failed: try again, set the router up by hand, or
// go on without remote access.
class CWzTryAgain2 : public CPgBase {
 public:
  explicit CWzTryAgain2(std::shared_ptr<WanRoad> road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoBack() override { return false; }
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  std::shared_ptr<WanRoad> road_;
};

}  // namespace ox::wizard
