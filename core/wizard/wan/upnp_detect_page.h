// The router page of the remote-access road: it gives the box the control
// endpoint of the home router's WAN IP connection service when UPnP finds
// it at the PC's gateway on the box's subnet; otherwise it brings the
// router configuration library up to date, lets it find and log in to the
// router (asking the user for the router's password), switch UPnP on and
// look again, and at last asks it to open the box's port. All of it runs on
// a worker; the page shows an animation and a status line and leaves the
// outcome in the road's state for the pages that follow.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/controls/small_controls.h"
#include "core/skin/toolkit/base_dlg.h"
#include "core/wizard/setup/wizard_sheet.h"

namespace ox {
class CRouterWorkContext;
}

namespace ox::wizard {

// What the remote-access pages share in one run of the wizard (the sheet
// makes it with the pages and keeps it).
struct WanRoad {
  // Set by the remote-access page on its activation, cleared for the
  // manual route (and by the try-again pages' router choice).
  bool automaticRouter = true;
  // From "Main"/"EnableIPSetup" when the configuration is read.
  bool ipSetup = true;
  // Set when the user goes back from the apply or the address page.
  bool backFromApply = false;
  // Set when the user chose to go on without activating remote access.
  bool activationSkip = false;
  // 0 before the router page ran; -2 running or failed, -1 cancelled,
  // 1 UPnP router found, 2 port opened by the router library.
  int routerOutcome = 0;
  // The page to go back to after a diversion to the address page.
  CPgBase* returnPage = nullptr;
  // The pages the road jumps to.
  CPgBase* enablePage = nullptr;
  CPgBase* addressPage = nullptr;
  CPgBase* portForwardingPage = nullptr;
  CPgBase* applyPage = nullptr;
  CPgBase* activatePage = nullptr;
};

// Router outcomes.
constexpr int kRouterFailed = -2;
constexpr int kRouterCancelled = -1;
constexpr int kRouterUpnpFound = 1;
constexpr int kRouterPortOpened = 2;

// One network adapter (addresses in network byte order).
struct AdapterAddresses {
  std::string name, description;
  uint32_t address = 0, gateway = 0;
  struct Pair {
    uint32_t address = 0, mask = 0;
  };
  Pair pairs[4];
  int pairCount = 0;
};

// The adapter list: the system's (GetAdaptersInfo) unless a test installed
// its own. 0, or the system error of the query.
using AdapterListFunction = DWORD (*)(std::vector<AdapterAddresses>* out);
AdapterListFunction SetAdapterListFunction(AdapterListFunction function);  // null: the system's again

// The first adapter, in the system's order, with an (address, mask) pair on
// the subnet of boxAddress (host order): 0; 2 when none matches; the
// system error of the query otherwise.
DWORD FindAdapterForAddress(uint32_t boxAddress, AdapterAddresses* out);

// The router record of the box configuration (part 0x10).
struct UpnpRouterRecord {
  uint32_t address = 0;  // host order
  uint16_t port = 0;
  char path[128] = {};
};

// Searches the gateway (host order) by unicast and fills record from its WAN
// IP connection service. S_OK, or the first failure (E_FAIL for a control
// endpoint that is not the gateway's or whose path does not fit).
HRESULT DetectUpnpRouter(uint32_t gateway, UpnpRouterRecord* record);

// The wait animation ("AUTORV_WAIT", frames 64 pixels wide) over a page's
// placeholder control.
void CreateWaitAnimation(CVXAnimateWnd* animation, HWND page, int placeholderId);

class RouterRun;

class CWzUpnpDetect : public CPgBase {
 public:
  static constexpr UINT kWorkerMessage = 1480;
  static constexpr UINT_PTR kAbandonTimer = 9;
  static constexpr UINT kAbandonAfterMs = 30000;

  explicit CWzUpnpDetect(std::shared_ptr<WanRoad> road);
  ~CWzUpnpDetect() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnQueryCancel() override;
  bool IsWorking() const { return run_ != nullptr; }
  WanRoad& road() { return *road_; }

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnDestroy() override;

 private:
  void OnWorkerFinished();
  LRESULT AskPassword();
  void ShowPendingStatus();
  void StopAnimation();

  std::shared_ptr<WanRoad> road_;
  std::shared_ptr<RouterRun> run_;
  CVXAnimateWnd animation_;
  uint32_t ownAddress_ = 0xFFFFFFFF, gateway_ = 0xFFFFFFFF;
  bool cancelQuestion_ = false;
  std::wstring routerUser_, routerPassword_;
};

// The router's user name and password (kept by the router page while the
// wizard runs); trimmed when closed with OK. Never logged or shown.
class CRouterPasswordDlg : public CBaseDlg {
 public:
  explicit CRouterPasswordDlg(CWnd* parent);
  // The dialog, or the installed answering handler (see below).
  INT_PTR DoModal() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  std::wstring user, password;
};

// The router password question as a test answers it in place of a user:
// the owner and the texts the dialog proposes; the handler returns the
// button "pressed" and, for IDOK, leaves the texts "typed" in user and
// password (trimmed afterwards as the dialog trims them).
struct RouterPasswordRequest {
  HWND owner = nullptr;
  std::wstring user, password;
};
using RouterPasswordHandler = std::function<INT_PTR(RouterPasswordRequest& request)>;
// While a handler is installed every router password dialog asks it
// instead of showing itself (null: the dialog shows again). Returns the
// previous handler.
RouterPasswordHandler SetRouterPasswordHandler(RouterPasswordHandler handler);

// The page of the same step that the wizard makes but never places.
class CWzUpnpFailed : public CPgBase {
 public:
  explicit CWzUpnpFailed(std::shared_ptr<WanRoad> road);
  BOOL OnSetActive() override;

 private:
  std::shared_ptr<WanRoad> road_;
};

}  // namespace ox::wizard
