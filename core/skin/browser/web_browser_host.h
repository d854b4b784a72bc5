// The web browser of the account pages: CExplorer hosts the system's web
// browser control; its site (CWebBrowserControlSite) tells the browser how
// to behave (context menu, borders, scrolling, message boxes, script
// errors) and hands out the external object (CWebBrowserControlSiteExternal)
// that page scripts reach as window.external, which passes each call on to
// the objects registered as its sinks (the account page).
//
// The external object answers only documents of the account service: every
// frame of a page reaches the same object, so a script's call is answered
// only when the calling document (found through the service provider the
// script engine hands to IDispatchEx::InvokeEx) has the scheme and the host
// of the configured account-service URL ("url.account.wizard.client"); a
// call whose document is another, or cannot be told (a plain
// IDispatch::Invoke), gets E_ACCESSDENIED and empty texts, and no sink is
// called. The program's own calls (IWebBrowserControlSiteExternal) are
// answered while the page shown is the service's. OpenURL passes on only
// absolute http and https addresses, and the browser goes (and opens new
// windows) only to http and https addresses, besides what the program
// itself opens. What the sinks answer carries the boxes' parameters (see
// core/web): it is never logged.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <dispex.h>
#include <docobj.h>
#include <mshtmhst.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/activex/control_site.h"
#include "framework/automation/dispatch.h"
#include "framework/automation/variant.h"
#include "framework/com/com.h"
#include "framework/window/window.h"

namespace ox {

class CWebBrowserControlSiteExternal;

// {F4FE6205-8AF7-4A1E-9233-BCC72E313627}
inline constexpr IID IID_IWebBrowserControlSiteControl = {
    0xf4fe6205, 0x8af7, 0x4a1e, {0x92, 0x33, 0xbc, 0xc7, 0x2e, 0x31, 0x36, 0x27}};
// {00FD5FE0-E1FF-4149-B6BB-9D1F41DA2C6E}
inline constexpr IID IID_IWebBrowserControlSiteExternal = {
    0x00fd5fe0, 0xe1ff, 0x4149, {0xb6, 0xbb, 0x9d, 0x1f, 0x41, 0xda, 0x2c, 0x6e}};
// {C4D244B0-D43E-11CF-893B-00AA00BDCE1A} (not in the import libraries)
inline constexpr IID kIidDocHostShowUI = {
    0xc4d244b0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};
// {A6EF9860-C720-11D0-9337-00A0C90DCAA9} (not in the import libraries)
inline constexpr IID kIidDispatchEx = {
    0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};
// The document host's command group (script errors are its command 40).
inline constexpr GUID kCgidDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// The site's own control interface.
struct IWebBrowserControlSiteControl : public IUnknown {
  // The external object (no reference added: it lives as long as the site).
  virtual HRESULT STDMETHODCALLTYPE GetExternalObject(CWebBrowserControlSiteExternal** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowTextSelection(short allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowContextMenu(short allow) = 0;
};

// The external object's methods for callers in the program.
struct IWebBrowserControlSiteExternal : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FinishWizard(long result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientOstrelboxes(BSTR* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegisteringOstrelbox(BSTR* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContainerSize(long cx, long cy) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenURL(BSTR url) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFlag(VARIANT_BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayerInfo(BSTR* out) = 0;
};

// What the external object calls on its sinks (no IUnknown: the sinks are
// not counted).
class IWebBrowserControlSiteExternalEvents {
 public:
  virtual void FinishWizard(int result) = 0;
  virtual void GetClientOstrelboxes(std::wstring& out) = 0;
  virtual void GetRegisteringOstrelbox(std::wstring& out) = 0;
  virtual void SetContainerSize(int cx, int cy) = 0;
  virtual void OpenURL(const wchar_t* url) = 0;
  virtual void QueryFlag(bool& out) = 0;
  virtual void GetPlayerInfo(std::wstring& out) = 0;

 protected:
  ~IWebBrowserControlSiteExternalEvents() = default;
};

// The account service's page: the language text "url.account.wizard.client"
// of "wz.account", else the setting URL/url.account.wizard.client; empty
// when neither is set.
std::wstring GetAccountWizardUrl();

// The address of the document a script runs in, through the service
// provider its engine passes with a call (the document, else the window
// and its document); empty when it cannot be told.
std::wstring CallingDocumentUrl(IServiceProvider* caller);

class CWebBrowserControlSiteExternal
    : public ComObject<CWebBrowserControlSiteExternal,
                       DispatchOf<CWebBrowserControlSiteExternal, IDispatchEx>,
                       IWebBrowserControlSiteExternal> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CWebBrowserControlSiteExternal, IDispatch>(IID_IDispatch),
      QiEntryOf<CWebBrowserControlSiteExternal, IDispatchEx>(kIidDispatchEx),
      QiEntryOf<CWebBrowserControlSiteExternal, IWebBrowserControlSiteExternal>(
          IID_IWebBrowserControlSiteExternal),
  };
  static std::span<const DispatchMember> DispatchTable();

  CWebBrowserControlSiteExternal();

  // Sinks are called in the order of their addresses; not owned.
  void AddSink(IWebBrowserControlSiteExternalEvents* sink) { sinks_.insert(sink); }
  void RemoveSink(IWebBrowserControlSiteExternalEvents* sink) { sinks_.erase(sink); }

  // Where the address of the page being shown comes from (the browser's
  // LocationURL; nothing: no page) and the account service's address (by
  // default GetAccountWizardUrl, read at every call).
  using UrlSource = std::function<std::wstring()>;
  void SetPageUrlSource(UrlSource source) { pageUrl_ = std::move(source); }
  void SetServiceUrlSource(UrlSource source) { serviceUrl_ = std::move(source); }
  // Whether the caller may reach the sinks: inside a script's call, the
  // calling document; otherwise (the program) the page being shown.
  bool IsCallerAllowed() const;

  // IDispatch: a script's call whose document cannot be told.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argErr) override;
  // IDispatchEx: a script's call with its caller.
  HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override;
  HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     IServiceProvider* caller) override;
  HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // IWebBrowserControlSiteExternal
  HRESULT STDMETHODCALLTYPE FinishWizard(long result) override;
  HRESULT STDMETHODCALLTYPE GetClientOstrelboxes(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetRegisteringOstrelbox(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE SetContainerSize(long cx, long cy) override;
  HRESULT STDMETHODCALLTYPE OpenURL(BSTR url) override;
  HRESULT STDMETHODCALLTYPE QueryFlag(VARIANT_BOOL* out) override;
  HRESULT STDMETHODCALLTYPE GetPlayerInfo(BSTR* out) override;

 protected:
  ~CWebBrowserControlSiteExternal() override = default;

 private:
  // The script methods (window.external).
  void ScriptFinishWizard(long result, DispResult& status);
  std::wstring ScriptGetClientOstrelboxes(DispResult& status);
  std::wstring ScriptGetRegisteringOstrelbox(DispResult& status);
  void ScriptSetContainerSize(long cx, long cy, DispResult& status);
  void ScriptOpenURL(std::wstring url, DispResult& status);
  std::wstring ScriptGetPlayerInfo(DispResult& status);

  HRESULT CallText(void (IWebBrowserControlSiteExternalEvents::*slot)(std::wstring&),
                   std::wstring* out);
  HRESULT DoFinishWizard(long result);
  HRESULT DoSetContainerSize(long cx, long cy);
  HRESULT DoOpenURL(const std::wstring& url);
  static HRESULT ReturnText(const std::wstring& text, HRESULT hr, BSTR* out);

  // A script's call runs with the address of its document (empty: not
  // known); restored when the call ends (a sink may let another run).
  HRESULT InvokeFromScript(const std::wstring& document, DISPID id, WORD flags,
                           DISPPARAMS* params, VARIANT* result, UINT* argErr);

  std::set<IWebBrowserControlSiteExternalEvents*> sinks_;
  UrlSource pageUrl_, serviceUrl_;
  const std::wstring* scriptDocument_ = nullptr;  // inside a script's call
};

class CWebBrowserControlSite : public COleControlSite {
 public:
  explicit CWebBrowserControlSite(COleControlContainer* container);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  CWebBrowserControlSiteExternal* GetExternal() const { return external_.Get(); }
  bool AllowsTextSelection() const { return allowTextSelection_; }
  bool AllowsContextMenu() const { return allowContextMenu_; }

 protected:
  ~CWebBrowserControlSite() override;

 private:
  // The site's further interfaces, each a part of the site: their counts
  // and QueryInterface are the site's.
  template <class I>
  class Part : public ComPart<Part<I>, I> {
   public:
    explicit Part(CWebBrowserControlSite* site) : site_(site) {}
    IUnknown* ComOwner() const { return static_cast<IOleClientSite*>(site_); }

   protected:
    CWebBrowserControlSite* site_;
  };

  class XDocHostUIHandler : public Part<IDocHostUIHandler> {
   public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                     IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
      if (key) *key = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** out) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }
  };

  class XDocHostShowUI : public Part<IDocHostShowUI> {
   public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE ShowMessage(HWND hwnd, LPOLESTR text, LPOLESTR caption, DWORD type,
                                          LPOLESTR helpFile, DWORD helpContext,
                                          LRESULT* result) override;
    HRESULT STDMETHODCALLTYPE ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override {
      return S_OK;
    }
  };

  class XOleCommandTarget : public Part<IOleCommandTarget> {
   public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in,
                                   VARIANT* out) override;
  };

  class XWebBrowserControlSiteControl : public Part<IWebBrowserControlSiteControl> {
   public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE GetExternalObject(CWebBrowserControlSiteExternal** out) override;
    HRESULT STDMETHODCALLTYPE SetAllowTextSelection(short allow) override;
    HRESULT STDMETHODCALLTYPE SetAllowContextMenu(short allow) override;
  };

  std::wstring LocationUrl();

  ComPtr<CWebBrowserControlSiteExternal> external_;
  ComPtr<IDispatch> externalDispatch_;
  bool allowTextSelection_ = true;
  bool allowContextMenu_ = true;
  XDocHostUIHandler docHostUIHandler_{this};
  XDocHostShowUI docHostShowUI_{this};
  XOleCommandTarget oleCommandTarget_{this};
  XWebBrowserControlSiteControl siteControl_{this};
};

// The window that hosts the web browser control.
class CExplorer : public CWnd {
 public:
  static constexpr UINT kBrowserId = 1;

  // The class factory: a new window object (its window not made yet).
  static CExplorer* CreateObject() { return new CExplorer; }

  CExplorer();
  ~CExplorer() override;

  // Makes the window (a child of parent) and the browser control filling it.
  BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);

  // Opens url with no history entry and neither reading nor writing the
  // cache.
  void Navigate(const wchar_t* url);
  // Whether the browser may go to url on its own (a link, a script, a
  // frame, a new window): http and https addresses only. What the program
  // opens through Navigate goes anywhere.
  static bool IsWebNavigation(const std::wstring& url);
  // A file of the program folder.
  void NavigateFile(const wchar_t* name);
  // The account service's page with the anti-cache parameter; FALSE (and
  // nothing opened) when no account-service URL is set.
  BOOL NavigateAccountWizard();
  // Adds "rnd_param=<pseudo-random number>" to url's query (see
  // core/skin/browser/web_url.h).
  static void AddAntiCacheParameter(std::wstring& url);

  // Calls the function name of the loaded page's scripts with args; its
  // result, converted to resultType (VT_EMPTY: as it came), in *result
  // when given. FALSE without a document, for an unknown name or when the
  // call failed.
  BOOL CallScript(const wchar_t* name, VARTYPE resultType, Variant* result,
                  std::vector<Variant> args = {});
  // The same on a document object (the browser's Document).
  static BOOL CallDocumentScript(IDispatch* document, const wchar_t* name, VARTYPE resultType,
                                 Variant* result, std::vector<Variant> args);

  COleControlContainer* GetControlContainer() const { return container_.get(); }
  COleControlSite* GetBrowserSite() const;
  CWebBrowserControlSite* GetWebBrowserSite() const;

 protected:
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnDestroy() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  class Container;

  std::unique_ptr<COleControlContainer> container_;
  // What the program asked Navigate for and the browser has not started.
  std::vector<std::wstring> programNavigations_;
};

}  // namespace ox
