/*
 * Runs four of the wizard's remote-access pages: the on/off switch with the choice of route, the
 * box's fixed address and port, the port alone, and the registration server. OnSetActive decides
 * from the task bits and the shared WanRoad whether a page shows, and returns FALSE to have it
 * passed over. DoDataExchange fills the controls from the sheet's edited configuration and, when
 * saving, writes checked values back there; baseline holds the box's values to compare with or to
 * restore. The road's automaticRouter, returnPage and backFromApply carry the user's route from
 * one page to the next.
 */
#include "core/wizard/wan/wan_pages.h"

#include <winsock2.h>

#include <commctrl.h>

#include "core/box/oxil_link.h"
#include "core/lang/app_message.h"
#include "core/lang/text_format.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/util/net_helpers.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/app/app.h"

namespace ox::wizard {
namespace {

// wchar_t is 16 bits wide on Windows, so W and U16 copy the code units one for one, surrogate
// pairs included.
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Text beyond 63 characters is cut off; a missing control gives an empty string because the buffer
// starts zeroed.
std::wstring ItemText(HWND dialog, int id) {
  wchar_t buffer[64] = {};
  ::GetDlgItemTextW(dialog, id, buffer, 64);
  return buffer;
}

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }


// The up-down beside a port edit: 1 to 65535, faster when held.
void SetUpPortSpin(HWND dialog) {
  HWND spin = ::GetDlgItem(dialog, IDC_WAN_PORT_SPIN);
  if (!spin) return;
  ::SendMessageW(spin, UDM_SETRANGE32, kMinPort, kMaxPort);
  // Held down, the arrows step by 1 at first, by 16 after two seconds and by 256 after four.
  UDACCEL accel[] = {{0, 1}, {2, 16}, {4, 256}};
  ::SendMessageW(spin, UDM_SETACCEL, 3, reinterpret_cast<LPARAM>(accel));
}

// The port's range and conflict rules; the stored port when they hold.
void ExchangePort(CPgBase& page, CDataExchange* dx, uint32_t* port) {
  // Names the port edit as the current control first, so that a failed check below is tied to it.
  // Neither check has a return after it: they count on the failure leaving the function, as
  // CDataExchange::Fail does in MFC by throwing, so *port is written only for an accepted value.
  dx->PrepareEditCtrl(IDC_WAN_PORT);
  uint32_t value = ParsePortText(U16(ItemText(page.m_hWnd, IDC_WAN_PORT)));
  if (value < kMinPort || value > kMaxPort)
    page.FailField(dx, FormatText(page.GetText("error.port.range").c_str(), kMinPort, kMaxPort), 2);
  std::wstring other;
  if (FindPortConflict(value, page.Sheet()->Box(), &other))
    page.FailField(dx, FormatText(page.GetText("error.port.conflict").c_str(), other.c_str()), 2);
  *port = value;
}

}  // namespace

// Reads the edited configuration, not the box's present one, so switching remote access off on the
// first page at once hides the pages that ask here.
bool RemoteAccessOn(CWizardDlg* sheet) {
  return sheet && (sheet->taskBits & kTaskRemoteAccess) && sheet->state.edited.wanAccess != 0;
}

bool IsAddressFree(uint32_t address, const BoxConfig& config) {
  return HostHasHardwareAddress(address, config.mac.data(), config.mac.size());
}

// Without a box manager there is no conflict. The current box is left out by pointer comparison,
// and boxes that cannot be fetched, are not flagged as found or have no connect address are
// skipped. name may be null and is written only on a hit.
bool FindPortConflict(uint32_t port, COstrelBox* current, std::wstring* name) {
  if (!g_pBoxManager) return false;
  for (int i = 0, count = g_pBoxManager->GetBoxCount(); i < count; ++i) {
    ComPtr<COstrelBox> box;
    if (FAILED(g_pBoxManager->GetBox(i, box.Put())) || !box || box.Get() == current) continue;
    if (!box->TestFlags(kBoxFound)) continue;
    std::wstring host;
    uint32_t boxPort = 0;
    if (box->GetConnectAddress(&host, &boxPort) && boxPort == port) {
      if (name) *name = box->GetInfoText(0x100);
      return true;
    }
  }
  return false;
}

void FillRegistration(BoxConfig* config) {
  // Set before anything can fail: if the settings cannot be read or the server's name does not
  // resolve, registration is still on, and the period, address and port keep the values they had.
  config->registerEnabled = 1;
  OXILSettings settings = {};
  if (!OxilGetSettings(&settings)) return;
  // Forces an end to the text, so the lookup reads at most 127 characters.
  settings.ServerAddress[127] = 0;
  uint32_t address = ResolveHostAddress(settings.ServerAddress);
  // All ones is the "not resolved" result; it reads the same in either byte order, so it can be
  // tested before ntohl.
  if (address == 0xFFFFFFFFu) return;
  CAppBase* app = GetApp();
  config->registrationPeriod = app ? app->GetProfileInt(L"Ostrelbox", L"RegisterPeriod", 300) : 300;
  config->serverAddress = ntohl(address);
  config->serverPort = settings.ServerPort;
}

// ---- Remote access on or off ----------------------------------------------------

CPgWANEnable::CPgWANEnable(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_WAN_ENABLE, "wz.wan.enable"), road_(std::move(road)) {}

BOOL CPgWANEnable::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskRemoteAccess)) return FALSE;
  // Each showing starts again on the automatic route; only OnWizardNext with the manual box ticked
  // leaves it. A manual choice from an earlier pass therefore does not linger in the road.
  road_->backFromApply = false;
  road_->automaticRouter = true;
  return CPgBase::OnSetActive();
}

void CPgWANEnable::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  BoxConfig& edited = sheet->state.edited;
  if (!dx->m_bSaveAndValidate) {
    ::CheckDlgButton(m_hWnd, IDC_WAN_ENABLE, edited.wanAccess ? BST_CHECKED : BST_UNCHECKED);
    if (!edited.wanAccess) ::CheckDlgButton(m_hWnd, IDC_WAN_MANUAL, BST_UNCHECKED);
    EnableControl(IDC_WAN_MANUAL, edited.wanAccess != 0);
    return;
  }
  edited.wanAccess = Checked(m_hWnd, IDC_WAN_ENABLE) ? 1 : 0;
  // With remote access on, the other fields are left as the later pages set them.
  if (edited.wanAccess) return;
  // Remote access off changes nothing else on the box.
  const BoxConfig& box = sheet->state.baseline;
  // Undoes what an earlier pass through the pages may have put into edited. If the port was 80 on
  // the box and 8080 was entered before the user came back and switched off, 80 is restored here.
  // A new field that the remote-access pages change needs a line here too.
  edited.ipType = box.ipType;
  edited.ipAddress = box.ipAddress;
  edited.subnetMask = box.subnetMask;
  edited.gateway = box.gateway;
  edited.port = box.port;
  edited.routerAddress = box.routerAddress;
  edited.routerPort = box.routerPort;
  memcpy(edited.upnpUri, box.upnpUri, sizeof edited.upnpUri);
  edited.serverAddress = box.serverAddress;
  edited.serverPort = box.serverPort;
  edited.registerEnabled = box.registerEnabled;
  edited.registrationPeriod = box.registrationPeriod;
  edited.pingEnabled = box.pingEnabled;
  edited.pingPeriod = box.pingPeriod;
  edited.remoteConfiguration = box.remoteConfiguration;
}

OptResult CPgWANEnable::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WAN_ENABLE && code == BN_CLICKED) {
    bool on = Checked(m_hWnd, IDC_WAN_ENABLE);
    // The manual route makes sense only with remote access on, so its tick is cleared along with
    // the switch, as in the loading branch of DoDataExchange.
    if (!on) ::CheckDlgButton(m_hWnd, IDC_WAN_MANUAL, BST_UNCHECKED);
    EnableControl(IDC_WAN_MANUAL, on);
    UpdateControls();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

LRESULT CPgWANEnable::OnWizardNext() {
  if (!ExchangeData(true)) return -1;
  if (Checked(m_hWnd, IDC_WAN_ENABLE) && Checked(m_hWnd, IDC_WAN_MANUAL)) {
    // With no return page, Next on the address page follows the normal page order instead of
    // jumping back.
    road_->returnPage = nullptr;
    road_->automaticRouter = false;
    GoToPage(road_->addressPage);
    // -1 keeps the sheet from also making its own step, since GoToPage has already chosen the
    // page.
    return -1;
  }
  return 0;
}

// The return value is the icon to show beside the text: none while remote access is on, a warning
// while it is off. The live check box is read, so the hint follows a click before anything is
// saved.
const wchar_t* CPgWANEnable::GetHint(std::wstring* text) {
  if (!m_hWnd) return CPgBase::GetHint(text);
  if (Checked(m_hWnd, IDC_WAN_ENABLE)) {
    *text = GetText("hint.wan.on");
    return nullptr;
  }
  *text = GetText("hint.wan.off");
  return IDI_WARNING;
}

// ---- The box's address ------------------------------------------------------------

CPgWANBoxAddress::CPgWANBoxAddress(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_WAN_BOX_ADDRESS, "wz.wan.box.address"), road_(std::move(road)) {}

BOOL CPgWANBoxAddress::OnInitDialog() {
  CPgBase::OnInitDialog();
  SetUpPortSpin(m_hWnd);
  return TRUE;
}

BOOL CPgWANBoxAddress::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!RemoteAccessOn(sheet) || (road_->automaticRouter && !road_->ipSetup)) return FALSE;
  BoxConfig& edited = sheet->state.edited;
  // The proposal goes into edited before the checks, so it stays there even when the page is then
  // passed over.
  BoxNetwork proposed = ProposeFixedAddress({edited.ipType, edited.ipAddress, edited.port});
  edited.ipType = proposed.ipType;
  edited.ipAddress = proposed.address;
  edited.port = proposed.port;

  std::wstring warning, other;
  focusField_ = -1;
  // The address is probed only if it differs from the box's present one. On the automatic route
  // the page shows only for an address or port conflict; on the manual route it always shows, with
  // the default message if there is none.
  if (edited.ipAddress != sheet->state.baseline.ipAddress && !IsAddressFree(edited.ipAddress, edited)) {
    warning = GetText("ip.conflict");
  } else if (FindPortConflict(edited.port, sheet->Box(), &other)) {
    warning = FormatText(GetText("error.port.conflict").c_str(), other.c_str());
  } else if (road_->automaticRouter) {
    return FALSE;
  } else {
    warning = GetText("default.message");
    // Fields of an IP address control count from 0, so 3 is the last one: the 10 in 192.168.1.10.
    // It is set back to -1 after the load so that later loads ask for no field.
    focusField_ = 3;
  }
  CPgBase::OnSetActive();
  ExchangeData(false);
  focusField_ = -1;
  SetStatus(1, warning);
  return TRUE;
}

void CPgWANBoxAddress::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  BoxConfig& edited = sheet->state.edited;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemTextW(m_hWnd, IDC_WAN_MAC, W(edited.mac.FormatHex(u"", u':')).c_str());
    DWORD address = edited.ipAddress, mask = edited.subnetMask, gateway = edited.gateway;
    DDX_IPAddressEx(dx, IDC_WAN_MASK, mask);
    DDX_IPAddressEx(dx, IDC_WAN_GATEWAY, gateway);
    DDX_IPAddressEx(dx, IDC_WAN_ADDRESS, address, focusField_);
    ::SetDlgItemTextW(m_hWnd, IDC_WAN_PORT, std::to_wstring(edited.port).c_str());
    return;
  }
  // PrepareCtrl must come before Fail, which acts on the control named last.
  auto refuse = [&](int id) {
    AppMessageBox(GetText("ip.invalid").c_str(), MB_OK | MB_ICONERROR);
    dx->PrepareCtrl(id);
    dx->Fail();
  };
  // Locals take the input, so a refused address, mask or gateway leaves edited untouched. The mask
  // is read first because both host-part checks need it.
  DWORD address = 0, mask = 0, gateway = 0;
  DDX_IPAddressEx(dx, IDC_WAN_MASK, mask);
  DDX_IPAddressEx(dx, IDC_WAN_GATEWAY, gateway);
  if (!HostPartValid(gateway, mask)) refuse(IDC_WAN_GATEWAY);
  DDX_IPAddressEx(dx, IDC_WAN_ADDRESS, address);
  if (!HostPartValid(address, mask)) refuse(IDC_WAN_ADDRESS);
  if (address == gateway) {
    FocusIPAddressField(m_hWnd, IDC_WAN_ADDRESS, 3);
    FailField(dx, GetText("ip.invalid"), 2);
  }
  if (address != sheet->state.baseline.ipAddress && !IsAddressFree(address, edited))
    FailField(dx, GetText("ip.conflict"), 2);
  edited.ipAddress = address;
  edited.ipType = 3;
  edited.subnetMask = mask;
  edited.gateway = gateway;
  uint32_t port = 0;
  ExchangePort(*this, dx, &port);
  edited.port = port;
  SetStatus(0, L"");
}

LRESULT CPgWANBoxAddress::OnWizardNext() {
  if (!ExchangeData(true)) return -1;
  // Set when another page sent the user here for a correction. It is cleared before the jump, so
  // it serves one visit only; Back treats it the same way.
  if (CPgBase* back = road_->returnPage) {
    road_->returnPage = nullptr;
    GoToPage(back);
    return -1;
  }
  return 0;
}

LRESULT CPgWANBoxAddress::OnWizardBack() {
  if (CPgBase* back = road_->returnPage) {
    road_->returnPage = nullptr;
    GoToPage(back);
    return -1;
  }
  // Set only for a plain step back; CPgWANEnable::OnSetActive clears it again.
  road_->backFromApply = true;
  return 0;
}

// ---- The port alone ---------------------------------------------------------------

CPgWANBoxPort::CPgWANBoxPort(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_WAN_BOX_PORT, "wz.wan.box.port"), road_(std::move(road)) {}

BOOL CPgWANBoxPort::OnInitDialog() {
  CPgBase::OnInitDialog();
  SetUpPortSpin(m_hWnd);
  return TRUE;
}

BOOL CPgWANBoxPort::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // The same gate as on the address page, but no new port is proposed here: the edited one is only
  // checked against the other boxes.
  if (!RemoteAccessOn(sheet) || (road_->automaticRouter && !road_->ipSetup)) return FALSE;
  std::wstring other, warning;
  if (FindPortConflict(sheet->state.edited.port, sheet->Box(), &other))
    warning = FormatText(GetText("error.port.conflict").c_str(), other.c_str());
  else if (road_->automaticRouter)
    return FALSE;
  else
    warning = GetText("default.message");
  CPgBase::OnSetActive();
  ExchangeData(false);
  SetStatus(1, warning);
  return TRUE;
}

void CPgWANBoxPort::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetDlgItemTextW(m_hWnd, IDC_WAN_CURRENT_PORT, std::to_wstring(sheet->state.baseline.port).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_WAN_PORT, std::to_wstring(sheet->state.edited.port).c_str());
    return;
  }
  uint32_t port = 0;
  // Goes through a local, so a refused port leaves the edited one as it was.
  ExchangePort(*this, dx, &port);
  sheet->state.edited.port = port;
}

OptResult CPgWANBoxPort::OnCommand(UINT id, UINT code, HWND control) {
  // Typing clears the warning. Filling the edit from code raises EN_CHANGE too, and exchanging_
  // keeps that from counting as typing.
  if (id == IDC_WAN_PORT && code == EN_CHANGE && !exchanging_) {
    SetStatus(0, L"");
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

// ---- The registration server ------------------------------------------------------

CPgWANServer::CPgWANServer(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_WAN_SERVER, "wz.wan.server"), road_(std::move(road)) {}

BOOL CPgWANServer::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!RemoteAccessOn(sheet)) return FALSE;
  ::SetDlgItemTextW(m_hWnd, IDC_WAN_BOX_ID, W(sheet->state.edited.boxId.FormatHex(u"", 0)).c_str());
  return CPgBase::OnSetActive();
}

void CPgWANServer::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  if (!dx->m_bSaveAndValidate) {
    OXILSettings settings = {};
    // Without readable settings or a server name, a general text stands in for "server:port" and
    // the lookup choice is disabled.
    bool named = OxilGetSettings(&settings) && settings.ServerAddress[0] != 0;
    settings.ServerAddress[127] = 0;
    ::SetDlgItemTextW(m_hWnd, IDC_WAN_SERVER,
                      named ? FormatText(L"%s:%u", settings.ServerAddress, unsigned{settings.ServerPort})
                            : GetText("server.address").c_str());
    EnableControl(IDC_WAN_USE_LOOKUP, named);
    return;
  }
  // Saving reads no control: the values come afresh from the library's settings.
  FillRegistration(&sheet->state.edited);
}

}  // namespace ox::wizard
