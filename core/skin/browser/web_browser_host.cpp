/*
 * Shows web pages in a window through the WebBrowser control and lets the account service's pages
 * call back into the program. CExplorer creates a container whose factory makes the site; the site
 * answers the browser's host interfaces and hands out the external object. A page's call runs
 * through that object's dispatch table to a helper that checks the caller's address before any
 * sink is told. In the other direction, Navigate notes each address the program opens, and the
 * container's event filter lets those and web addresses through.
 */
#include "core/skin/browser/web_browser_host.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <shlwapi.h>
#include <wininet.h>

#include <ctime>
#include <cstdlib>

#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/skin/browser/web_url.h"
#include "core/system/system.h"
#include "core/system/url_rules.h"
#include "core/util/wide.h"
#include "framework/app/app.h"

namespace ox {

// The language database comes first; the setting is read only when that text is empty. The result
// can still be empty, which NavigateAccountWizard reports as FALSE.
std::wstring GetAccountWizardUrl() {
  std::wstring url = GetLanguageDB().GetText(L"url.account.wizard.client", L"wz.account", L"");
  if (url.empty()) url = GetUrlSetting(L"url.account.wizard.client", L"URL");
  return url;
}

// ---- The external object ----------------------------------------------------------

CWebBrowserControlSiteExternal::CWebBrowserControlSiteExternal()
    : serviceUrl_([] { return GetAccountWizardUrl(); }) {}

// The names and ids a script can reach. QueryFlag has no row, so it can be called only through the
// COM interface.
std::span<const DispatchMember> CWebBrowserControlSiteExternal::DispatchTable() {
  using C = CWebBrowserControlSiteExternal;
  // Static because the returned span points into it and is used after this function ends.
  static const DispatchMember table[] = {
      DispMethod<&C::ScriptFinishWizard>(L"FinishWizard", 1),
      DispMethod<&C::ScriptGetClientOstrelboxes>(L"GetClientOstrelboxes", 2),
      DispMethod<&C::ScriptGetRegisteringOstrelbox>(L"GetRegisteringOstrelbox", 3),
      DispMethod<&C::ScriptSetContainerSize>(L"SetContainerSize", 4),
      DispMethod<&C::ScriptOpenURL>(L"OpenURL", 5),
      DispMethod<&C::ScriptGetPlayerInfo>(L"GetPlayerInfo", 7),
  };
  return table;
}

// Finds the address of the document a script call comes from, by asking the caller's service
// provider for its document and, failing that, for its window. An empty result means unknown,
// which IsCallerAllowed refuses.
std::wstring CallingDocumentUrl(IServiceProvider* caller) {
  if (!caller) return {};
  // The document's own address ("URL"), asked by name: every document
  // object the engines hand out answers it through IDispatch.
  auto urlOf = [](IDispatch* document) {
    Variant url;
    if (!document || FAILED(GetProperty(document, L"URL", &url)) || url.vt() != VT_BSTR)
      return std::wstring();
    return url.ToString();
  };
  ComPtr<IDispatch> document;
  if (SUCCEEDED(caller->QueryService(SID_SContainerDispatch, IID_IDispatch, document.PutVoid())) &&
      document) {
    // Once a document is found its answer is final, even an empty one; the window is not tried as
    // well.
    return urlOf(document.Get());
  }
  // Second way: the script's window, whose "document" property leads to the same kind of object.
  ComPtr<IDispatch> window;
  Variant windowDocument;
  if (SUCCEEDED(caller->QueryService(IID_IHTMLWindow2, IID_IDispatch, window.PutVoid())) && window &&
      SUCCEEDED(GetProperty(window.Get(), L"document", &windowDocument)) &&
      windowDocument.vt() == VT_DISPATCH) {
    return urlOf(windowDocument.get()->pdispVal);
  }
  return {};
}

// Decides for each call anew, from the address known at that moment. Without a service address
// nothing is allowed.
bool CWebBrowserControlSiteExternal::IsCallerAllowed() const {
  if (!serviceUrl_) return false;
  // A script: the document it runs in (a frame of another host inside the
  // service's page reaches this object too).
  if (scriptDocument_) {
    // An empty script address is refused outright. It does not fall back to the page's address,
    // which would let a frame pass as the page around it.
    return !scriptDocument_->empty() &&
           IsAccountServicePage(AsU16(*scriptDocument_), AsU16(serviceUrl_()));
  }
  // No script call is running, so this is a direct COM call and the page shown by the site counts.
  // The source is gone once the site is destroyed, and calls are then refused.
  if (!pageUrl_) return false;
  return IsAccountServicePage(AsU16(pageUrl_()), AsU16(serviceUrl_()));
}

// Makes the calling document known to IsCallerAllowed for as long as the dispatched method runs.
// The member only points at the caller's string, so it must not outlive this call.
HRESULT CWebBrowserControlSiteExternal::InvokeFromScript(const std::wstring& document, DISPID id,
                                                         WORD flags, DISPPARAMS* params,
                                                         VARIANT* result, UINT* argErr) {
  // Kept and put back because a sink may cause another script call before this one returns; the
  // outer call then still sees its own document.
  const std::wstring* outer = scriptDocument_;
  scriptDocument_ = &document;
  const HRESULT hr = DispatchInvoke(DispatchTable(), this, id, flags, params, result, argErr);
  scriptDocument_ = outer;
  return hr;
}

// Plain IDispatch calls carry no caller to ask, so the document is passed as empty and the methods
// in the table answer E_ACCESSDENIED. Scripts get through by way of InvokeEx.
HRESULT CWebBrowserControlSiteExternal::Invoke(DISPID id, REFIID, LCID, WORD flags,
                                               DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                               UINT* argErr) {
  return InvokeFromScript(std::wstring(), id, flags, params, result, argErr);
}

// The table is fixed: an unknown name gives DISPID_UNKNOWN together with the error, and no member
// is created on request.
HRESULT CWebBrowserControlSiteExternal::GetDispID(BSTR name, DWORD, DISPID* id) {
  if (!id) return E_POINTER;
  *id = name ? FindDispatchId(DispatchTable(), name) : DISPID_UNKNOWN;
  return *id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

// The service provider that comes with the call identifies the script's document. This interface
// has no argument-error output, hence the null.
HRESULT CWebBrowserControlSiteExternal::InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params,
                                                 VARIANT* result, EXCEPINFO*,
                                                 IServiceProvider* caller) {
  return InvokeFromScript(CallingDocumentUrl(caller), id, flags, params, result, nullptr);
}

// One helper for the events that fill in a text; slot picks which of them is called on each sink.
HRESULT CWebBrowserControlSiteExternal::CallText(
    void (IWebBrowserControlSiteExternalEvents::*slot)(std::wstring&), std::wstring* out) {
  // Cleared before the check, so a refused caller gets an empty text.
  out->clear();
  if (!IsCallerAllowed()) return E_ACCESSDENIED;
  // A copy: a sink may register or unregister while it is called.
  const std::set<IWebBrowserControlSiteExternalEvents*> sinks = sinks_;
  // The sinks share one string, so each sees what the one before left and the last to write
  // decides.
  for (IWebBrowserControlSiteExternalEvents* sink : sinks) (sink->*slot)(*out);
  return S_OK;
}

// The string is allocated even when hr is a failure, so after a refused call the caller receives
// an empty BSTR along with E_ACCESSDENIED. The caller frees it.
HRESULT CWebBrowserControlSiteExternal::ReturnText(const std::wstring& text, HRESULT hr,
                                                   BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out ? hr : E_OUTOFMEMORY;
}

HRESULT CWebBrowserControlSiteExternal::DoFinishWizard(long result) {
  if (!IsCallerAllowed()) return E_ACCESSDENIED;
  // Copied for the same reason as in CallText; the other loops over the sinks do likewise.
  const auto sinks = sinks_;
  for (auto* sink : sinks) sink->FinishWizard(int(result));
  return S_OK;
}

HRESULT CWebBrowserControlSiteExternal::DoSetContainerSize(long cx, long cy) {
  if (!IsCallerAllowed()) return E_ACCESSDENIED;
  const auto sinks = sinks_;
  for (auto* sink : sinks) sink->SetContainerSize(int(cx), int(cy));
  return S_OK;
}

// The caller is checked before the address: another page gets E_ACCESSDENIED whatever it passes,
// while the service's page gets S_OK even when its address is dropped.
HRESULT CWebBrowserControlSiteExternal::DoOpenURL(const std::wstring& url) {
  if (!IsCallerAllowed()) return E_ACCESSDENIED;
  // Only absolute web addresses are passed on; any other text is ignored.
  if (!IsShellOpenAllowed(url, false)) return S_OK;
  const auto sinks = sinks_;
  for (auto* sink : sinks) sink->OpenURL(url.c_str());
  return S_OK;
}

HRESULT CWebBrowserControlSiteExternal::FinishWizard(long result) { return DoFinishWizard(result); }

// The COM form of the call. The pointer is tested before CallText so that no sink runs for a
// result that could not be delivered.
HRESULT CWebBrowserControlSiteExternal::GetClientOstrelboxes(BSTR* out) {
  if (!out) return E_POINTER;
  std::wstring text;
  HRESULT hr = CallText(&IWebBrowserControlSiteExternalEvents::GetClientOstrelboxes, &text);
  return ReturnText(text, hr, out);
}

HRESULT CWebBrowserControlSiteExternal::GetRegisteringOstrelbox(BSTR* out) {
  if (!out) return E_POINTER;
  std::wstring text;
  HRESULT hr = CallText(&IWebBrowserControlSiteExternalEvents::GetRegisteringOstrelbox, &text);
  return ReturnText(text, hr, out);
}

HRESULT CWebBrowserControlSiteExternal::SetContainerSize(long cx, long cy) {
  return DoSetContainerSize(cx, cy);
}

HRESULT CWebBrowserControlSiteExternal::OpenURL(BSTR url) {
  // The length comes from the BSTR itself, so an embedded null does not cut the text; a null
  // pointer becomes an empty address.
  return DoOpenURL(url ? std::wstring(url, SysStringLen(url)) : std::wstring());
}

// The result is set to false before the check, so a refused caller still reads a defined value.
// The sinks share one flag, and the last to write it decides.
HRESULT CWebBrowserControlSiteExternal::QueryFlag(VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = VARIANT_FALSE;
  if (!IsCallerAllowed()) return E_ACCESSDENIED;
  bool flag = false;
  const auto sinks = sinks_;
  for (auto* sink : sinks) sink->QueryFlag(flag);
  *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CWebBrowserControlSiteExternal::GetPlayerInfo(BSTR* out) {
  if (!out) return E_POINTER;
  std::wstring text;
  HRESULT hr = CallText(&IWebBrowserControlSiteExternalEvents::GetPlayerInfo, &text);
  return ReturnText(text, hr, out);
}

// The Script methods are what the dispatch table calls. Their return value is the script's result,
// so the outcome of the check travels in status instead.
void CWebBrowserControlSiteExternal::ScriptFinishWizard(long result, DispResult& status) {
  status.hr = DoFinishWizard(result);
}

std::wstring CWebBrowserControlSiteExternal::ScriptGetClientOstrelboxes(DispResult& status) {
  std::wstring text;
  status.hr = CallText(&IWebBrowserControlSiteExternalEvents::GetClientOstrelboxes, &text);
  return text;
}

std::wstring CWebBrowserControlSiteExternal::ScriptGetRegisteringOstrelbox(DispResult& status) {
  std::wstring text;
  status.hr = CallText(&IWebBrowserControlSiteExternalEvents::GetRegisteringOstrelbox, &text);
  return text;
}

void CWebBrowserControlSiteExternal::ScriptSetContainerSize(long cx, long cy,
                                                            DispResult& status) {
  status.hr = DoSetContainerSize(cx, cy);
}

void CWebBrowserControlSiteExternal::ScriptOpenURL(std::wstring url, DispResult& status) {
  status.hr = DoOpenURL(url);
}

std::wstring CWebBrowserControlSiteExternal::ScriptGetPlayerInfo(DispResult& status) {
  std::wstring text;
  status.hr = CallText(&IWebBrowserControlSiteExternalEvents::GetPlayerInfo, &text);
  return text;
}

// ---- The site -----------------------------------------------------------------------

CWebBrowserControlSite::CWebBrowserControlSite(COleControlContainer* container)
    : COleControlSite(container), external_(make_com<CWebBrowserControlSiteExternal>()) {
  // The result is not tested here; GetExternal and GetExternalObject check the pointer and fail if
  // it is null.
  external_.QueryTo(IID_IDispatch, &externalDispatch_);
  // The lambda holds a bare pointer to this site, which is why the destructor has to take it back.
  external_->SetPageUrlSource([this] { return LocationUrl(); });
}

CWebBrowserControlSite::~CWebBrowserControlSite() {
  // A page may keep the external object after the site is gone.
  if (external_) external_->SetPageUrlSource(nullptr);
}

// Asks the browser each time, so the answer follows the page as it navigates. Empty if the
// property cannot be read.
std::wstring CWebBrowserControlSite::LocationUrl() {
  Variant location;
  if (FAILED(GetProperty(L"LocationURL", &location))) return {};
  return location.ToString();
}

// The host interfaces are implemented by nested objects that reach the site through site_.
// Whatever is not listed here is left to the base class.
HRESULT CWebBrowserControlSite::QueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IDocHostUIHandler))
    return ReturnInterface<IDocHostUIHandler>(&docHostUIHandler_, out);
  if (IsEqualIID(iid, kIidDocHostShowUI))
    return ReturnInterface<IDocHostShowUI>(&docHostShowUI_, out);
  if (IsEqualIID(iid, IID_IOleCommandTarget))
    return ReturnInterface<IOleCommandTarget>(&oleCommandTarget_, out);
  if (IsEqualIID(iid, IID_IWebBrowserControlSiteControl))
    return ReturnInterface<IWebBrowserControlSiteControl>(&siteControl_, out);
  return COleControlSite::QueryInterface(iid, out);
}

HRESULT CWebBrowserControlSite::XDocHostUIHandler::ShowContextMenu(DWORD, POINT*, IUnknown*,
                                                                  IDispatch*) {
  // E_NOTIMPL lets the browser show its own menu; S_OK shows none.
  return site_->allowContextMenu_ ? E_NOTIMPL : S_OK;
}

HRESULT CWebBrowserControlSite::XDocHostUIHandler::GetHostInfo(DOCHOSTUIINFO* info) {
  if (!info) return E_POINTER;
  // The caller's record must hold at least the fields written here.
  if (info->cbSize < offsetof(DOCHOSTUIINFO, dwDoubleClick) + sizeof info->dwDoubleClick)
    return E_INVALIDARG;
  // No scroll bars and no 3D border, so the page looks like part of the window around it; controls
  // are drawn in the system theme.
  info->dwFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER |
                  DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME;
  // The dialog flag is what stops the user from selecting text.
  if (!site_->allowTextSelection_) info->dwFlags |= DOCHOSTUIFLAG_DIALOG;
  info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}

// The browser calls this when a page's script uses window.external.
HRESULT CWebBrowserControlSite::XDocHostUIHandler::GetExternal(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!site_->externalDispatch_) return E_FAIL;
  return site_->externalDispatch_.CopyTo(out);
}

HRESULT CWebBrowserControlSite::XDocHostShowUI::ShowMessage(HWND hwnd, LPOLESTR text, LPOLESTR,
                                                            DWORD type, LPOLESTR, DWORD,
                                                            LRESULT* result) {
  // Captioned with the window text of the browser window's parent.
  std::wstring caption;
  // Without a browser window or a parent the caption stays empty.
  if (HWND browser = site_->GetControlWindow()) {
    if (HWND parent = ::GetParent(browser)) {
      wchar_t buffer[512] = {};
      ::GetWindowTextW(parent, buffer, int(std::size(buffer)));
      caption = buffer;
    }
  }
  int answer = ShowMessageBox(hwnd, text ? text : L"", caption.c_str(), UINT(type));
  if (result) *result = answer;
  // S_OK tells the browser that the message has been shown, so it does not put up its own box.
  return S_OK;
}

HRESULT CWebBrowserControlSite::XOleCommandTarget::Exec(const GUID* group, DWORD id, DWORD,
                                                        VARIANT*, VARIANT* out) {
  // Only the script error command of this one group is handled. The two error codes let the
  // browser tell an unknown group from an unknown command and do its default.
  if (!group || !IsEqualGUID(*group, kCgidDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
  if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
  // Script errors are not shown, and the page's scripts go on running.
  if (out) {
    // Whatever the variant held is released before its type is overwritten. The value true means
    // that scripts continue.
    VariantClear(out);
    out->vt = VT_BOOL;
    out->boolVal = VARIANT_TRUE;
  }
  return S_OK;
}

HRESULT CWebBrowserControlSite::XWebBrowserControlSiteControl::GetExternalObject(
    CWebBrowserControlSiteExternal** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!site_->external_ || !site_->externalDispatch_) return E_FAIL;
  *out = site_->external_.Get();
  return S_OK;
}

HRESULT CWebBrowserControlSite::XWebBrowserControlSiteControl::SetAllowTextSelection(short allow) {
  // Any value but 0 counts as true, so both 1 and VARIANT_TRUE (-1) work.
  site_->allowTextSelection_ = allow != 0;
  return S_OK;
}

HRESULT CWebBrowserControlSite::XWebBrowserControlSiteControl::SetAllowContextMenu(short allow) {
  site_->allowContextMenu_ = allow != 0;
  return S_OK;
}

// ---- The browser window ---------------------------------------------------------------

namespace {

// The address of an event's argument (a string, or a reference to one).
std::wstring EventText(const Variant& v) {
  // Event arguments may come by reference, either to a variant or straight to a string, so both
  // forms are unwrapped before the plain conversion is tried.
  const VARIANT* p = v.get();
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) return Variant(*p->pvarVal).ToString();
  if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal && *p->pbstrVal) return *p->pbstrVal;
  return v.ToString();
}

// Sets an event's Cancel argument (a reference to a boolean).
void CancelEvent(const Variant& cancel) {
  // The browser reads the answer through the reference, so the value behind it is changed, not the
  // argument. An argument of another type is left alone.
  const VARIANT* p = cancel.get();
  if (p->vt == (VT_BYREF | VT_BOOL) && p->pboolVal) *p->pboolVal = VARIANT_TRUE;
  else if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) {
    // The variant may own a string or an object, which must be released before the type is
    // replaced.
    VariantClear(p->pvarVal);
    p->pvarVal->vt = VT_BOOL;
    p->pvarVal->boolVal = VARIANT_TRUE;
  }
}

// The address a local path is opened under.
std::wstring FileUrl(const std::wstring& path) {
  wchar_t url[INTERNET_MAX_URL_LENGTH];
  DWORD length = DWORD(std::size(url));
  // If the path cannot be converted it is returned as it is, so ProgramNavigation merely compares
  // the same text twice.
  return SUCCEEDED(UrlCreateFromPathW(path.c_str(), url, &length, 0)) ? std::wstring(url) : path;
}

}  // namespace

// The browser's container: navigations and new windows the program did not
// ask for go only to web addresses; the others are cancelled and not passed
// on.
class CExplorer::Container : public COleControlContainer {
 public:
  Container(HWND host, CExplorer* explorer) : COleControlContainer(host), explorer_(explorer) {}

  bool OnControlEvent(UINT id, DISPID event, const std::vector<Variant>& args) override {
    // Only the browser control's events are filtered. Returning true ends the handling here, after
    // the event's Cancel argument has been set.
    if (id == kBrowserId && !Allowed(event, args)) return true;
    return COleControlContainer::OnControlEvent(id, event, args);
  }

 private:
  bool Allowed(DISPID event, const std::vector<Variant>& args) {
    // BeforeNavigate2 has seven arguments: the address is at index 1 and Cancel at index 6.
    if (event == DISPID_BEFORENAVIGATE2 && args.size() >= 7) {
      const std::wstring url = EventText(args[1]);
      // The order matters: ProgramNavigation also takes the entry off the list. With the web test
      // first, the program's own http addresses would stay listed.
      if (ProgramNavigation(url) || IsWebNavigation(url)) return true;
      CancelEvent(args[6]);
      return false;
    }
    // NewWindow3 has five arguments: Cancel is at index 1 and the new window's address at index 4.
    // The program's own list is not consulted for new windows.
    if (event == DISPID_NEWWINDOW3 && args.size() >= 5) {
      if (IsWebNavigation(EventText(args[4]))) return true;
      CancelEvent(args[1]);
      return false;
    }
    return true;
  }
  // One of the program's own Navigate calls (taken off the list).
  bool ProgramNavigation(const std::wstring& url) {
    auto& pending = explorer_->programNavigations_;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (_wcsicmp(it->c_str(), url.c_str()) == 0 ||
          _wcsicmp(FileUrl(*it).c_str(), url.c_str()) == 0) {
        // One entry admits one navigation. The loop is left at once, since the erased iterator is
        // no longer valid.
        pending.erase(it);
        return true;
      }
    }
    return false;
  }

  CExplorer* explorer_;
};

bool CExplorer::IsWebNavigation(const std::wstring& url) {
  WebUrlParts parts;
  // Only addresses written with their scheme: SplitWebUrl takes one without
  // for http.
  if (url.find(L"://") == std::wstring::npos || !SplitWebUrl(AsU16(url), &parts)) return false;
  // The scheme must be one of these two, so a file: address is refused, and "about:blank" already
  // fails above for lack of "://".
  return parts.scheme == u"http" || parts.scheme == u"https";
}

CExplorer::CExplorer() = default;

CExplorer::~CExplorer() {
  // Done in the destructor's body, while container_ still exists for OnDestroy to shut down.
  if (IsWindow()) DestroyWindow();
}

BOOL CExplorer::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
  const wchar_t* cls = RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
  if (!CreateEx(0, cls, L"", style | WS_CLIPCHILDREN, rect, parent, id)) return FALSE;
  // Made after the window, because the container needs its handle.
  container_ = std::make_unique<Container>(m_hWnd, this);
  // The factory has to be in place before CreateControl, which needs it to build this kind of site
  // around the browser.
  container_->SetSiteFactory(kBrowserId, [](COleControlContainer* c) {
    return ComPtr<COleControlSite>(make_com<CWebBrowserControlSite>(c));
  });
  RECT client = GetClientRect();
  if (!container_->CreateControl(CLSID_WebBrowser, kBrowserId, client)) {
    // Dropped before the window is destroyed, so OnDestroy finds no container to close.
    container_.reset();
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

COleControlSite* CExplorer::GetBrowserSite() const {
  return container_ ? container_->FindSite(kBrowserId) : nullptr;
}

CWebBrowserControlSite* CExplorer::GetWebBrowserSite() const {
  // Gives null both when there is no site and when the site is of another kind.
  return dynamic_cast<CWebBrowserControlSite*>(GetBrowserSite());
}

void CExplorer::Navigate(const wchar_t* url) {
  COleControlSite* site = GetBrowserSite();
  if (!site || !url) return;
  // The browser may report the address as it reads it (a path as a file:
  // address): both are compared when it starts. At most a few are kept.
  if (programNavigations_.size() >= 8) programNavigations_.erase(programNavigations_.begin());
  // Listed before the call below, because the browser may raise its navigation event while that
  // call is still running. The flags passed are 2 + 4 + 8 = 14.
  programNavigations_.push_back(url);
  // navNoHistory | navNoReadFromCache | navNoWriteToCache
  site->InvokeHelper(104, DISPATCH_METHOD,
                     {Variant(url), Variant(14), Variant(), Variant(), Variant()});
}

// The resulting path is no web address; the filter admits it only because Navigate puts it on the
// list.
void CExplorer::NavigateFile(const wchar_t* name) { Navigate(MakeAppPath(name).c_str()); }

void CExplorer::AddAntiCacheParameter(std::wstring& url) {
  srand(unsigned(clock()));
  // The ox:: is needed: inside the class the plain name means this member, not the free function
  // that builds the address.
  url = ToWide(ox::AddAntiCacheParameter(AsU16(url), rand()));
}

// TRUE means only that there was an address to open, not that the page has loaded.
BOOL CExplorer::NavigateAccountWizard() {
  std::wstring url = GetAccountWizardUrl();
  if (url.empty()) return FALSE;
  AddAntiCacheParameter(url);
  Navigate(url.c_str());
  return TRUE;
}

// Calls a function of the page by name: document, then its script object, then the name's dispatch
// id, then the call. Any step that fails gives FALSE and leaves result untouched, since the value
// is kept in a local until the end.
BOOL CExplorer::CallDocumentScript(IDispatch* document, const wchar_t* name, VARTYPE resultType,
                                   Variant* result, std::vector<Variant> args) {
  if (!document || !name) return FALSE;
  ComPtr<IHTMLDocument> html;
  if (FAILED(RetainCom(document).QueryTo(IID_IHTMLDocument, &html)) || !html) return FALSE;
  ComPtr<IDispatch> script;
  if (FAILED(html->get_Script(script.Put())) || !script) return FALSE;
  DISPID id = GetDispatchId(script.Get(), name);
  if (id == DISPID_UNKNOWN) return FALSE;
  Variant value;
  if (FAILED(InvokeHelper(script.Get(), id, DISPATCH_METHOD, std::move(args), &value))) return FALSE;
  // VT_EMPTY asks for the value just as the script returned it. Otherwise a value that cannot be
  // converted makes the whole call fail, although the script has already run.
  if (resultType != VT_EMPTY && !value.ChangeType(resultType)) return FALSE;
  if (result) *result = std::move(value);
  return TRUE;
}

BOOL CExplorer::CallScript(const wchar_t* name, VARTYPE resultType, Variant* result,
                           std::vector<Variant> args) {
  COleControlSite* site = GetBrowserSite();
  if (!site) return FALSE;
  Variant document;
  if (FAILED(site->InvokeHelper(203, DISPATCH_PROPERTYGET, {}, &document))) return FALSE;
  // The browser may have no document yet, in which case the property holds no object.
  if (document.vt() != VT_DISPATCH || !document.get()->pdispVal) return FALSE;
  return CallDocumentScript(document.get()->pdispVal, name, resultType, result, std::move(args));
}

OptResult CExplorer::OnSize(UINT, int cx, int cy) {
  // A size message can arrive while the window is being created, before there is a container;
  // GetBrowserSite then gives null.
  if (COleControlSite* site = GetBrowserSite()) site->MoveWindow(RECT{0, 0, cx, cy});
  return {};
}

OptResult CExplorer::OnDestroy() {
  // The controls are closed while their host window still exists; after the reset, later calls
  // find no site and do nothing.
  if (container_) container_->DestroyAll();
  container_.reset();
  return {};
}

BOOL CExplorer::PreTranslateMessage(MSG* msg) {
  // The control is asked first, so that keys the page handles itself are not used up by the
  // window.
  if (container_ && container_->PreTranslateMessage(msg)) return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

}  // namespace ox
