/*
 * Helps the user forward the port by hand: shows the box's network values and opens the help page
 * for the chosen router. The router list is read into routers_ when the dialog is created, and the
 * selections in the two combo boxes serve directly as indexes into it, so both must keep the same
 * order. Choosing a maker refills the models; asking for help combines the selected entry with the
 * sheet's edited configuration into an address, which must pass a web-address check before it is
 * opened. winsock2.h comes first because windows.h can otherwise pull in the older, conflicting
 * winsock.h.
 */
#include <winsock2.h>

#include "common/log/debug_log.h"
#include "core/lang/text_format.h"
#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/theme/skin_xml.h"
#include "core/system/system.h"
#include "core/util/net_helpers.h"
#include "core/wizard/router/router_rules.h"
#include "core/wizard/wan/wan_pages.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/com/bstr.h"

namespace ox::wizard {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 2, "WZ.WAN"}; }

// Both conversions copy unit by unit, which loses nothing because wchar_t is 16 bits wide on
// Windows; surrogate pairs pass through unchanged.
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// A document of the router list (it may come from the network).
bool LoadListDocument(const std::wstring& location, ComPtr<IXMLDOMDocument>* out) {
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CreateUntrustedXmlDocument(&document)) || !document) return false;
  Bstr path(location.c_str());
  // Not cleared afterwards: VariantClear would free the string that path still owns, and it would
  // then be freed twice.
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = path.Get();  // borrowed for the call
  VARIANT_BOOL ok = VARIANT_FALSE;
  // load reports a document it could not read with S_FALSE, which SUCCEEDED would accept, so the
  // exact S_OK and the flag are both required.
  if (document->load(source, &ok) != S_OK || ok != VARIANT_TRUE) return false;
  *out = std::move(document);
  return true;
}

}  // namespace

CPgPortForwarding::CPgPortForwarding(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_PORT_FORWARDING, "wz.port.forwarding"), road_(std::move(road)) {}

bool CPgPortForwarding::LoadRouterList() {
  std::wstring location = GetText("id.router.list.url");
  // A leading "../" stands for the program's folder: "../lists/a.xml" becomes
  // MakeAppPath(L"lists/a.xml"). Searching from position 0 matches only at the start of the text.
  if (location.rfind(L"../", 0) == 0) location = MakeAppPath(location.substr(3).c_str());
  ComPtr<IXMLDOMDocument> document;
  if (location.empty() || !LoadListDocument(location, &document)) {
    if (!location.empty()) Log().Print("Router list not loaded from the configured place\n");
    // The fallback is for a place that is not configured or does not load. A document that loads
    // but has another root element gives false below without a second try.
    if (!LoadListDocument(MakeAppPath(L"ROUTERLIST.XML"), &document)) {
      Log().Print("No router list\n");
      return false;
    }
  }
  routers_.Clear();
  ComPtr<IXMLDOMElement> root;
  if (document->get_documentElement(root.Put()) != S_OK || !root || ElementName(root.Get()) != L"ROUTERLIST")
    return false;
  ForEachChildElement(root.Get(), [&](IXMLDOMElement* element) {
    if (ElementName(element) != L"ROUTER") return true;
    std::wstring maker, model, url;
    bool hasMaker = GetStringAttribute(element, L"MANUFACTURER", &maker) == S_OK;
    bool hasModel = GetStringAttribute(element, L"MODEL", &model) == S_OK;
    bool hasUrl = GetStringAttribute(element, L"URL", &url) == S_OK;
    std::u16string m = U16(maker), d = U16(model), u = U16(url);
    // A missing attribute goes in as a null pointer, which keeps it distinct from one that is
    // present but empty.
    routers_.Add(hasMaker ? &m : nullptr, hasModel ? &d : nullptr, hasUrl ? &u : nullptr);
    return true;
  });
  return !routers_.empty();
}

BOOL CPgPortForwarding::OnInitDialog() {
  CPgBase::OnInitDialog();
  bool loaded = LoadRouterList();
  HWND makers = ::GetDlgItem(m_hWnd, IDC_PF_MANUFACTURER);
  HWND models = ::GetDlgItem(m_hWnd, IDC_PF_MODEL);
  ::SendMessageW(makers, CB_RESETCONTENT, 0, 0);
  ::SendMessageW(models, CB_RESETCONTENT, 0, 0);
  // Enabled before the lists are filled, because FillModels returns at once when the model box is
  // disabled.
  EnableControl(IDC_PF_OPEN_HELP, loaded);
  EnableControl(IDC_PF_MANUFACTURER, loaded);
  EnableControl(IDC_PF_MODEL, loaded);
  if (loaded) {
    // Added in list order, so that item i of the box is maker i of routers_. A sorting combo box
    // would break this link and show the wrong models.
    for (size_t i = 0; i < routers_.size(); ++i)
      ::SendMessageW(makers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(routers_.Manufacturer(i)).c_str()));
    ::SendMessageW(makers, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the models of the preselected maker must be filled
    // in here.
    FillModels();
  }
  return TRUE;
}

void CPgPortForwarding::FillModels() {
  HWND makers = ::GetDlgItem(m_hWnd, IDC_PF_MANUFACTURER);
  HWND models = ::GetDlgItem(m_hWnd, IDC_PF_MODEL);
  if (!models || !::IsWindowEnabled(models)) return;
  ::SendMessageW(models, CB_RESETCONTENT, 0, 0);
  LRESULT maker = ::SendMessageW(makers, CB_GETCURSEL, 0, 0);
  // With nothing selected the index is CB_ERR (-1); the model box then stays empty.
  if (maker < 0 || static_cast<size_t>(maker) >= routers_.size()) return;
  for (const std::u16string& model : routers_.Models(static_cast<size_t>(maker)))
    ::SendMessageW(models, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(model).c_str()));
  ::SendMessageW(models, CB_SETCURSEL, 0, 0);
}

void CPgPortForwarding::UpdateControls() {
  CPgBase::UpdateControls();
  if (!m_hWnd) return;
  LRESULT maker = ::SendDlgItemMessageW(m_hWnd, IDC_PF_MANUFACTURER, CB_GETCURSEL, 0, 0);
  // Help needs a maker after the first entry: index 0 and no selection (-1) both turn the button
  // off, index 1 turns it on.
  EnableControl(IDC_PF_OPEN_HELP, maker > 0);
}

// Gives an empty string whenever a selection, a name or the address is missing, and OpenRouterHelp
// then does nothing. Both indexes are checked against the list before use, the model's against the
// models of its own maker.
std::wstring CPgPortForwarding::RouterHelpUrl() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !m_hWnd) return {};
  LRESULT a = ::SendDlgItemMessageW(m_hWnd, IDC_PF_MANUFACTURER, CB_GETCURSEL, 0, 0);
  LRESULT b = ::SendDlgItemMessageW(m_hWnd, IDC_PF_MODEL, CB_GETCURSEL, 0, 0);
  if (a < 0 || b < 0 || static_cast<size_t>(a) >= routers_.size()) return {};
  const size_t maker = static_cast<size_t>(a), model = static_cast<size_t>(b);
  if (model >= routers_.Models(maker).size()) return {};
  const std::wstring makerName = W(routers_.Manufacturer(maker));
  const std::wstring modelName = W(routers_.Models(maker)[model]);
  const std::wstring url = W(routers_.Urls(maker)[model]);
  if (makerName.empty() || modelName.empty() || url.empty()) return {};
  const BoxConfig& edited = sheet->state.edited;
  // The format is itself a text, open.config.router.url, so the order of these arguments has to
  // stay in step with it.
  std::wstring result = FormatText(GetText("open.config.router.url").c_str(), url, makerName,
                                   std::to_wstring(maker), modelName, FormatIPv4(edited.gateway),
                                   FormatIPv4(edited.ipAddress), std::to_wstring(edited.port),
                                   W(edited.mac.FormatHex(u"", u':')));
  // What the list names is opened only as a web address.
  if (!router::IsAbsoluteWebUrl(U16(result))) {
    // The check covers the finished address, not just the list's part, because the format can
    // change how it begins. The address itself is left out of the log.
    Log().Print("The router's help address is not a web address: not opened\n");
    return {};
  }
  return result;
}

void CPgPortForwarding::OpenRouterHelp() {
  std::wstring url = RouterHelpUrl();
  if (!url.empty()) OpenUrl(url.c_str(), TRUE, SW_SHOWNORMAL);
}

OptResult CPgPortForwarding::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_PF_MANUFACTURER && code == CBN_SELCHANGE) {
    // The models are refilled first, so that the controls are updated against the new maker's
    // list.
    FillModels();
    UpdateControls();
    return 0;
  }
  if (id == IDC_PF_OPEN_HELP && code == BN_CLICKED) {
    OpenRouterHelp();
    return 0;
  }
  if (id == IDC_PF_CHANGE && code == BN_CLICKED) {
    // Recorded before the jump, so that the address page already finds this page there when it
    // becomes active.
    road_->returnPage = this;
    GoToPage(road_->addressPage);
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

LRESULT CPgPortForwarding::OnWizardBack() {
  // Goes straight to the remote-access page instead of the preceding one; -1 then stops the
  // sheet's own step back.
  GoToPage(road_->enablePage);
  return -1;
}

BOOL CPgPortForwarding::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!RemoteAccessOn(sheet) || road_->automaticRouter) return FALSE;
  BOOL shown = CPgBase::OnSetActive();
  // Read again on each showing, since the configuration can change while another page is active,
  // for example after a visit to the address page.
  const BoxConfig& edited = sheet->state.edited;
  ::SetDlgItemTextW(m_hWnd, IDC_WAN_MAC, W(edited.mac.FormatHex(u"", u':')).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PF_ADDRESS, FormatIPv4(edited.ipAddress).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PF_MASK, FormatIPv4(edited.subnetMask).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PF_GATEWAY, FormatIPv4(edited.gateway).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PF_PORT, std::to_wstring(edited.port).c_str());
  return shown;
}

// The direction of the exchange is ignored: loading and saving alike write the registration into
// the edited configuration.
void CPgPortForwarding::DoDataExchange(CDataExchange*) {
  if (CWizardDlg* sheet = Sheet()) FillRegistration(&sheet->state.edited);
}

OptResult CPgPortForwarding::OnDestroy() {
  // The list lives only as long as the dialog; OnInitDialog loads it afresh.
  routers_.Clear();
  return CPgBase::OnDestroy();
}

}  // namespace ox::wizard
