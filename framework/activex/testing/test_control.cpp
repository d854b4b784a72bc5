// A small ActiveX control for the container's tests (ox_test_control.dll),
// registered in the test prefix by the test. It activates in place as a child window
// of its site, reads ambient properties, serves methods and properties by
// name and fires events to its connected sinks:
//
//   methods:    Add(long, long) -> long (1), Click(long x, long y) (2)
//   properties: Caption (3, get/put), UserMode (4, get), DownloadFlags (5, get)
//   events:     Clicked(long x, long y) (1), CaptionChanged(string) (2)
//
// Under the guide player's class id it also answers the guide's calls
// (test_control_ids.h) and raises its call-out event.
//
// A left click on its window fires Clicked as well.
#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/activex/testing/test_control_ids.h"
#include "framework/automation/dispatch.h"
#include "framework/com/com.h"

namespace {

using namespace ox;

// Set on process attach and used as the instance of the window class, so that registering,
// creating and unregistering all name the same class.
HMODULE g_module = nullptr;
// Counts live controls, from constructor to destructor; DllCanUnloadNow answers from it.
std::atomic<long> g_objects{0};

class CTestControl;

// The control's one connection point: its events.
class CEventPoint : public ComObject<CEventPoint, IConnectionPoint> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CEventPoint, IConnectionPoint>(IID_IConnectionPoint)};
  // The owner is held without a reference. The control already holds this point, and a reference
  // back would form a cycle that keeps both alive.
  CEventPoint(IConnectionPointContainer* owner, const IID& events) : owner_(owner), events_(events) {}
  // Called by the dying control, because a client may hold the point for longer.
  // GetConnectionPointContainer then returns E_UNEXPECTED instead of using a freed owner.
  void Detach() { owner_ = nullptr; }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* out) override {
    if (!out) return E_POINTER;
    *out = events_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = RetainRaw(owner_);
    return owner_ ? S_OK : E_UNEXPECTED;
  }
  // A cookie is the sink's position plus one, so the first sink gets 1 and 0 is never valid.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    ComPtr<IDispatch> dispatch;
    // Asks for the events interface itself, so a sink made for other events is refused. The result
    // can be kept as IDispatch because a dispinterface is called through IDispatch.
    if (FAILED(sink->QueryInterface(events_, dispatch.PutVoid())))
      return CONNECT_E_CANNOTCONNECT;
    sinks_.push_back(dispatch);
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    // The slot is emptied, not erased, so other cookies keep their meaning: after Unadvise(1),
    // cookie 2 still finds the second sink. A second Unadvise(1) finds the slot empty and returns
    // CONNECT_E_NOCONNECTION.
    sinks_[cookie - 1].Reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  void Fire(DISPID event, const std::vector<Variant>& args) {
    // Works on a copy because a sink may call Advise or Unadvise during the event and change the
    // list. The copy's references also keep a sink alive until the loop ends, so one removed
    // midway still gets this event.
    std::vector<ComPtr<IDispatch>> sinks = sinks_;
    for (auto& sink : sinks) {
      if (sink) InvokeHelper(sink.Get(), event, DISPATCH_METHOD, args);
    }
  }

 private:
  IConnectionPointContainer* owner_;
  IID events_;
  std::vector<ComPtr<IDispatch>> sinks_;
};

// One class serves both class ids; guide_ selects the class id and events interface it reports,
// while the dispatch table is shared. A null hwnd_ means inactive: DoVerb then activates, and the
// methods that touch the window leave it alone.
class CTestControl
    : public ComObject<CTestControl, IOleObject, IOleInPlaceObject, DispatchOf<CTestControl>,
                       IConnectionPointContainer, IProvideClassInfo2, IPersistStreamInit> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CTestControl, IOleObject>(IID_IOleObject),
      QiEntryOf<CTestControl, IOleInPlaceObject>(IID_IOleInPlaceObject),
      QiEntryOf<CTestControl, IOleInPlaceObject>(IID_IOleWindow),
      QiEntryOf<CTestControl, IDispatch>(IID_IDispatch),
      QiEntryOf<CTestControl, IConnectionPointContainer>(IID_IConnectionPointContainer),
      QiEntryOf<CTestControl, IProvideClassInfo2>(IID_IProvideClassInfo2),
      QiEntryOf<CTestControl, IProvideClassInfo2>(IID_IProvideClassInfo),
      QiEntryOf<CTestControl, IPersistStreamInit>(IID_IPersistStreamInit),
  };
  static std::span<const DispatchMember> DispatchTable();

  explicit CTestControl(bool guide) : guide_(guide) { ++g_objects; }

  // ---- Automation
  long Add(long a, long b) { return a + b; }
  void Click(long x, long y) { Fire(kEventClicked, {Variant(x), Variant(y)}); }
  std::wstring GetCaption() { return caption_; }
  // Works before activation too: the text is kept and becomes the window's title when the window
  // is created. The event fires even when the text is unchanged.
  void SetCaption(std::wstring text) {
    caption_ = text;
    if (hwnd_) SetWindowTextW(hwnd_, caption_.c_str());
    Fire(kEventCaptionChanged, {Variant(text)});
  }
  bool GetUserMode() { return userMode_; }
  long GetDownloadFlags() { return downloadFlags_; }
  // Adds one line per call, so GetLog shows the calls in order: layer 1 and path "a" give
  // "open:1:a".
  void OpenMovie(long layer, std::wstring path) {
    log_ += L"open:" + std::to_wstring(layer) + L":" + path + L"\n";
  }
  // Logs the request and gives the same reply whatever was asked.
  std::wstring CallFunction(std::wstring request) {
    log_ += L"call:" + request + L"\n";
    return L"<null/>";
  }
  // Lets the caller decide when the guide event is raised, with the request as its one argument.
  void FireCall(std::wstring request) { Fire(kEventGuideCall, {Variant(request)}); }
  std::wstring GetLog() { return log_; }

  // ---- IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    site_ = ComPtr<IOleClientSite>::Retain(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override {
    return site_.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // The save option is ignored, as the control stores nothing. The client site is kept, so a later
  // DoVerb can activate it again.
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    InPlaceDeactivate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                   LPCRECT) override {
    // OLEOBJ_S_INVALIDVERB is a success code, so a caller testing only with FAILED will not notice
    // an unsupported verb.
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE)
      return OLEOBJ_S_INVALIDVERB;
    // A verb on an active control reuses its window. The site passed with the verb is preferred to
    // the one from SetClientSite; with neither, Activate returns E_UNEXPECTED.
    if (!hwnd_) {
      HRESULT hr = Activate(site ? site : site_.Get(), parent);
      if (FAILED(hr)) return hr;
    }
    // The window is created hidden and only this verb shows it; in-place activation alone leaves
    // it invisible.
    if (verb == OLEIVERB_SHOW) ShowWindow(hwnd_, SW_SHOW);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = guide_ ? kClsidGuideStandIn : kClsidTestControl;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  // Answers the same for every aspect. OLEMISC_SETCLIENTSITEFIRST asks the container to give the
  // site before it initialises the control.
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
              OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // ---- IOleWindow / IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // Does nothing when inactive, so Close, the destructor and the container may each call it. The
  // handle is cleared before the site is told, so a call back into this method from
  // OnInPlaceDeactivate returns at once.
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    if (!hwnd_) return S_OK;
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    if (inPlaceSite_) inPlaceSite_->OnInPlaceDeactivate();
    inPlaceSite_.Reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  // Coordinates are in the parent's client area, and the clip rectangle is ignored. While inactive
  // the rectangle is dropped with S_OK, since Activate takes its position from the site.
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT) override {
    if (!pos) return E_POINTER;
    if (hwnd_)
      MoveWindow(hwnd_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

  // ---- Connection point (one, for the events)
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, EventsIid())) return CONNECT_E_NOCONNECTION;
    // The cast relies on a CEventPoint and its IConnectionPoint having the same address. Another
    // interface placed ahead of it would break that.
    return events_.CopyTo(reinterpret_cast<CEventPoint**>(out));
  }

  // ---- Class info: only the default source
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // Tells a container which events interface to connect when its caller named none, as in the
  // tests that pass no eventIid.
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* out) override {
    if (!out) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = EventsIid();
    return S_OK;
  }

  // ---- IPersistStreamInit
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override { return GetUserClassID(out); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // Succeeds with nothing to do, because the member initialisers already hold the starting state.
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }

 protected:
  // The window goes first, while the object its user data points to is still whole. The event
  // point is then detached, since clients may still hold it.
  ~CTestControl() override {
    InPlaceDeactivate();
    events_->Detach();
    --g_objects;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CTestControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The pointer is null for messages sent during creation, because it is stored only after
    // CreateWindowExW returns; those get the default handling.
    if (msg == WM_LBUTTONDOWN && self) {
      // The casts to short keep the sign of the coordinates: a low word of 0xFFFB is -5, not
      // 65531.
      self->Click(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  // Follows the order of in-place activation: ask permission, announce it, get the position, then
  // create the window. On success hwnd_ is set, which marks the control active.
  HRESULT Activate(IOleClientSite* site, HWND parent) {
    if (!site) return E_UNEXPECTED;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlaceSite_.PutVoid())))
      return E_NOINTERFACE;
    // Compared with S_OK because a site refuses with S_FALSE, which SUCCEEDED would accept.
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) return E_FAIL;
    inPlaceSite_->OnInPlaceActivate();
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    RECT pos = {}, clip = {};
    // The structure's size must be filled in before the site is asked to complete it.
    OLEINPLACEFRAMEINFO info = {sizeof info};
    if (FAILED(inPlaceSite_->GetWindowContext(frame.Put(), doc.Put(), &pos, &clip, &info)))
      return E_FAIL;
    HWND siteWindow = nullptr;
    inPlaceSite_->GetWindow(&siteWindow);
    // Read once per activation, before the window exists, so an ambient changed later is not
    // noticed until the control is activated again.
    ReadAmbients(site);
    // For a second control in the process the registration fails because the class exists. The
    // result is ignored and the window uses the class already there.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = g_module;
    wc.lpszClassName = L"OxTestControl";
    RegisterClassW(&wc);  // once per load of the library; it unregisters it on unload
    // Width and height come from the edges: {10, 20, 110, 70} makes a window of 100 by 50. The
    // site's window is the parent, with the one passed to DoVerb as a fallback.
    hwnd_ = CreateWindowExW(0, L"OxTestControl", caption_.c_str(), WS_CHILD, pos.left, pos.top,
                            pos.right - pos.left, pos.bottom - pos.top,
                            siteWindow ? siteWindow : parent, nullptr, g_module, nullptr);
    if (!hwnd_) return E_FAIL;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return S_OK;
  }

  // Each ambient is optional: if the site does not answer, the member keeps its value, at first
  // false for user mode and -1 for the flags.
  void ReadAmbients(IOleClientSite* site) {
    ComPtr<IDispatch> ambient;
    if (FAILED(site->QueryInterface(IID_IDispatch, ambient.PutVoid()))) return;
    Variant v;
    if (SUCCEEDED(
            InvokeHelper(ambient.Get(), DISPID_AMBIENT_USERMODE, DISPATCH_PROPERTYGET, {}, &v)))
      userMode_ = v.ToBool();
    if (SUCCEEDED(
            InvokeHelper(ambient.Get(), kDispidAmbientDownloadFlags, DISPATCH_PROPERTYGET, {}, &v)))
      downloadFlags_ = v.ToLong();
  }

  void Fire(DISPID event, std::vector<Variant> args) { events_->Fire(event, args); }
  // The event point, FindConnectionPoint and GetGUID all take the interface from here, so they
  // cannot disagree.
  const IID& EventsIid() const { return guide_ ? kDiidGuideStandInEvents : kDiidTestControlEvents; }

  ComPtr<IOleClientSite> site_;
  ComPtr<IOleInPlaceSite> inPlaceSite_;
  // Must stay declared before events_, whose initialiser calls EventsIid and so reads this flag;
  // members are initialised in declaration order.
  bool guide_;
  std::wstring log_;
  ComPtr<CEventPoint> events_ = make_com<CEventPoint>(this, EventsIid());
  HWND hwnd_ = nullptr;
  std::wstring caption_ = L"test control";
  bool userMode_ = false;
  long downloadFlags_ = -1;
};

// The table is static because the returned span only points to it. Caption's getter and setter
// share id 3 and are told apart by the kind of call. The automation name can differ from the
// method's: OpenMovie is called as LoadMovie.
std::span<const DispatchMember> CTestControl::DispatchTable() {
  static const DispatchMember table[] = {
      DispMethod<&CTestControl::Add>(L"Add", 1),
      DispMethod<&CTestControl::Click>(L"Click", 2),
      DispPropGet<&CTestControl::GetCaption>(L"Caption", 3),
      DispPropPut<&CTestControl::SetCaption>(L"Caption", 3),
      DispPropGet<&CTestControl::GetUserMode>(L"UserMode", 4),
      DispPropGet<&CTestControl::GetDownloadFlags>(L"DownloadFlags", 5),
      DispMethod<&CTestControl::OpenMovie>(L"LoadMovie", kDispidGuideOpenMovie),
      DispMethod<&CTestControl::CallFunction>(L"CallFunction", kDispidGuideCallFunction),
      DispMethod<&CTestControl::FireCall>(L"FireCall", kDispidGuideFireCall),
      DispPropGet<&CTestControl::GetLog>(L"GuideLog", kDispidGuideLog),
  };
  return table;
}

class CFactory : public ComObject<CFactory, IClassFactory> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CFactory, IClassFactory>(IID_IClassFactory)};
  explicit CFactory(bool guide) : guide_(guide) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<CTestControl> control = make_com<CTestControl>(guide_);
    // The caller gets its own reference from QueryInterface. If the interface is not supported,
    // the local pointer held the only one and the control is freed on return.
    return control->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  bool guide_;
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  // Windows does not unregister a library's classes when it unloads. A class left behind would
  // keep a procedure address in freed code and make the next load's registration fail.
  if (reason == DLL_PROCESS_DETACH) UnregisterClassW(L"OxTestControl", instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The factory remembers which class id was asked for, and each control it makes takes its
  // identity from that.
  const bool guide = IsEqualCLSID(clsid, kClsidGuideStandIn);
  if (!guide && !IsEqualCLSID(clsid, kClsidTestControl)) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<CFactory> factory = make_com<CFactory>(guide);
  return factory->QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
