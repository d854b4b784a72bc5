// Hosting ActiveX controls in a window: a container per host window and a
// site per control (client site, in-place site and frame, control site,
// ambient properties), the control's events delivered to the container,
// and calls of the control's methods and properties by name.
//
// The container asks CreateSite for the site of each control id: the
// default site, or one a host registered for that id (SetSiteFactory) to
// answer more interfaces or ambient properties of its own. A site class
// that adds interfaces implements each in a member that is a part of the
// site (ComPart: the site's count and QueryInterface) and answers them in
// its QueryInterface:
//
//   class CMySite : public ox::COleControlSite {
//     HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
//       if (IsEqualIID(iid, IID_IDocHostUIHandler))
//         return ReturnInterface<IDocHostUIHandler>(&docHostUIHandler_, out);
//       return COleControlSite::QueryInterface(iid, out);
//     }
//     ...
//   };
//
// (CWebBrowserControlSite does so.)
//
// UI thread only (an apartment-threaded host), COM or OLE initialised.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <ole2.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "framework/automation/dispatch.h"
#include "framework/automation/variant.h"
#include "framework/com/com.h"

namespace ox {

class COleControlContainer;

class COleControlSite
    : public ComObject<COleControlSite, IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame,
                       IOleControlSite, NoTypeInfo<IDispatch>> {
 public:
  static IUnknown* AsOleWindow(void* self);  // through the in-place site
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COleControlSite, IOleClientSite>(IID_IOleClientSite),
      QiEntryOf<COleControlSite, IOleInPlaceSite>(IID_IOleInPlaceSite),
      {&IID_IOleWindow, &AsOleWindow},
      QiEntryOf<COleControlSite, IOleInPlaceFrame>(IID_IOleInPlaceFrame),
      QiEntryOf<COleControlSite, IOleInPlaceFrame>(IID_IOleInPlaceUIWindow),
      QiEntryOf<COleControlSite, IOleControlSite>(IID_IOleControlSite),
      QiEntryOf<COleControlSite, IDispatch>(IID_IDispatch),
  };

  explicit COleControlSite(COleControlContainer* container);

  // Creates the control, sets this site as its client site, initialises it,
  // connects its events (eventIid, or the control's default source) and
  // activates it in place on the container's window; shown when style has
  // WS_VISIBLE. The control's window (when it has one) gets the id.
  HRESULT CreateControl(REFCLSID clsid, UINT id, const RECT& rect, DWORD style,
                        const IID* eventIid = nullptr);
  // Deactivates and closes the control and disconnects its events.
  void Close();
  // Close, and forget the container (which is going away): a control that
  // still holds the site then gets failures instead of a freed container.
  void DetachContainer();

  UINT GetId() const { return id_; }
  COleControlContainer* GetContainer() const { return container_; }
  HWND GetControlWindow() const { return controlWnd_; }
  IUnknown* GetControlUnknown() const { return object_.Get(); }
  ComPtr<IDispatch> GetDispatch() const;
  // Moves the control (client coordinates of the container's window).
  void MoveWindow(const RECT& rect);

  // The control's methods and properties.
  HRESULT InvokeHelper(DISPID id, WORD flags, std::vector<Variant> args, Variant* result = nullptr);
  HRESULT CallMethod(const wchar_t* name, std::vector<Variant> args, Variant* result = nullptr);
  HRESULT GetProperty(const wchar_t* name, Variant* value);
  HRESULT SetProperty(const wchar_t* name, Variant value);

  // An ambient property the control asks for; the base asks the container.
  virtual bool OnAmbientProperty(DISPID id, VARIANT* value);

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override;
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override;
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow (in-place site and frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return S_OK; }
  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO info) override;
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override;
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT rect) override;
  // IOleInPlaceUIWindow / IOleInPlaceFrame: no tool space, menus or status.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
    return INPLACE_E_NOTOOLSPACE;
  }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
  // IOleControlSite
  HRESULT STDMETHODCALLTYPE OnControlInfoChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE TransformCoords(POINTL* himetric, POINTF* container,
                                            DWORD flags) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE OnFocus(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ShowPropertyFrame() override { return E_NOTIMPL; }
  // IDispatch: the ambient properties.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

  // Gives out an interface of this site with a new reference.
  template <class I, class Self>
  static HRESULT ReturnInterface(Self* self, void** out) {
    if (!out) return E_POINTER;
    *out = RetainRaw(static_cast<I*>(self));
    return S_OK;
  }

  // Routes a message to the active control's accelerators; true when the
  // control used it.
  bool PreTranslateMessage(MSG* msg);

 protected:
  ~COleControlSite() override;

 private:
  class EventSink;
  void ConnectEvents(const IID* eventIid);
  void DisconnectEvents();

  COleControlContainer* container_;
  UINT id_ = 0;
  RECT rect_ = {};
  HWND controlWnd_ = nullptr;
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> inPlace_;
  ComPtr<IOleInPlaceActiveObject> active_;
  ComPtr<IConnectionPoint> eventPoint_;
  ComPtr<EventSink> sink_;
  DWORD eventCookie_ = 0;
};

// The controls of one host window.
class COleControlContainer {
 public:
  explicit COleControlContainer(HWND host);
  virtual ~COleControlContainer();
  COleControlContainer(const COleControlContainer&) = delete;
  COleControlContainer& operator=(const COleControlContainer&) = delete;

  HWND GetHostWindow() const { return host_; }

  // Creates and activates a control (by class id, or by program id such as
  // "Shell.Explorer"); null on failure (the result in *hr when given).
  COleControlSite* CreateControl(REFCLSID clsid, UINT id, const RECT& rect,
                                 DWORD style = WS_CHILD | WS_VISIBLE, HRESULT* hr = nullptr,
                                 const IID* eventIid = nullptr);
  COleControlSite* CreateControl(const wchar_t* progId, UINT id, const RECT& rect,
                                 DWORD style = WS_CHILD | WS_VISIBLE, HRESULT* hr = nullptr,
                                 const IID* eventIid = nullptr);
  COleControlSite* FindSite(UINT id) const;
  // Closes and forgets one control, or all of them.
  void DestroyControl(UINT id);
  void DestroyAll();

  // The site of a control id: from the factory registered for the id, else
  // a plain COleControlSite.
  using SiteFactory = std::function<ComPtr<COleControlSite>(COleControlContainer*)>;
  void SetSiteFactory(UINT id, SiteFactory factory) { factories_[id] = std::move(factory); }
  virtual ComPtr<COleControlSite> CreateSite(UINT id);

  // The ambient properties every control of this container sees: user mode,
  // not UI-dead, no grab handles or hatching, the user's locale, the
  // system's window colours, and what SetAmbientProperty added.
  virtual bool OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value);
  void SetAmbientProperty(DISPID id, Variant value) { ambients_[id] = std::move(value); }

  // An event of a control, arguments in declaration order. The base calls
  // the handler set for the control and event and answers whether there
  // was one.
  using EventHandler = std::function<void(const std::vector<Variant>& args)>;
  void SetEventHandler(UINT id, DISPID event, EventHandler handler) {
    handlers_[{id, event}] = std::move(handler);
  }
  virtual bool OnControlEvent(UINT id, DISPID event, const std::vector<Variant>& args);

  // Lets the control that has the focus use its accelerators first.
  bool PreTranslateMessage(MSG* msg);

 private:
  HWND host_;
  std::vector<ComPtr<COleControlSite>> sites_;
  std::map<UINT, SiteFactory> factories_;
  std::map<DISPID, Variant> ambients_;
  std::map<std::pair<UINT, DISPID>, EventHandler> handlers_;
};

}  // namespace ox
