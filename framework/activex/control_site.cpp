/*
 * Hosts ActiveX controls in an ordinary window. The container makes a site for a control; the site
 * creates the object, connects its events and activates it, and joins the container's list only if
 * all of that succeeds. Events run from the control through the sink to the container, which looks
 * up a handler by control id and event id. Ambient property requests take a similar path, through
 * the site's Invoke. Key messages go the other way, from the host through the container to the
 * active control. Controls may keep references to sites and sinks, so teardown clears the back
 * pointers, and late calls then find null.
 */
#include "framework/activex/control_site.h"

#include <olectl.h>

#include <algorithm>

namespace ox {

// ---- Event sink --------------------------------------------------------------

// The dispatch interface the control calls its events on: it answers the
// control's event interface id as IDispatch and hands each call to the
// container while the site is connected.
class COleControlSite::EventSink
    : public ComObject<COleControlSite::EventSink, NoTypeInfo<IDispatch>> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<EventSink, IDispatch>(IID_IDispatch)};
  EventSink(COleControlSite* site, const IID& events) : site_(site), events_(events) {}
  // The control may hold its reference to the sink longer than the site exists; after this call
  // Invoke does nothing and returns S_OK.
  void Detach() { site_ = nullptr; }

  // The event interface id is known only at run time, so it cannot stand in kInterfaces. An event
  // dispinterface has the same table as IDispatch, so the IDispatch pointer answers for it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && IsEqualIID(iid, events_)) {
      *out = RetainRaw(static_cast<IDispatch*>(this));
      return S_OK;
    }
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (!site_ || !site_->container_) return S_OK;
    std::vector<Variant> args;
    if (params) {
      // DISPPARAMS holds arguments last to first. For an event (x, y), rgvarg is {y, x} and cArgs
      // is 2; i takes 1, then 0, so the handler gets {x, y}.
      for (UINT i = params->cArgs; i-- > 0;) args.emplace_back(params->rgvarg[i]);
    }
    // The control called us from its own code: nothing may unwind into it.
    try {
      site_->container_->OnControlEvent(site_->id_, id, args);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  COleControlSite* site_;
  IID events_;
};

// ---- Site --------------------------------------------------------------------

IUnknown* COleControlSite::AsOleWindow(void* self) {
  // IOleWindow is a base of both the in-place site and the frame interface, so a direct cast would
  // be ambiguous; this picks one path. The argument must point to a COleControlSite, as the void
  // pointer carries no type to check.
  return static_cast<IOleInPlaceSite*>(static_cast<COleControlSite*>(self));
}

COleControlSite::COleControlSite(COleControlContainer* container) : container_(container) {}

COleControlSite::~COleControlSite() = default;

HRESULT COleControlSite::CreateControl(REFCLSID clsid, UINT id, const RECT& rect, DWORD style,
                                       const IID* eventIid) {
  // Set before anything can fire, because the sink passes id_ along with each event.
  id_ = id;
  rect_ = rect;
  // Controls live in the process; asking for a local server too makes an
  // unregistered class wait seconds for the activation service.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object_.PutVoid());
  if (FAILED(hr)) return hr;
  DWORD misc = 0;
  object_->GetMiscStatus(DVASPECT_CONTENT, &misc);
  // Such a control reads ambient properties while it initialises, so it needs the site before
  // InitNew. The others get it after InitNew; just one of the two calls runs.
  if (misc & OLEMISC_SETCLIENTSITEFIRST) object_->SetClientSite(this);
  ComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(object_.QueryTo(IID_IPersistStreamInit, &persist))) {
    hr = persist->InitNew();
    // E_NOTIMPL only means that the control has no initial state to set up, so creation goes on.
    if (FAILED(hr) && hr != E_NOTIMPL) {
      Close();
      return hr;
    }
  }
  if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) object_->SetClientSite(this);
  object_->SetHostNames(L"Ostrelbox", nullptr);
  // Connected before activation, so that events fired while the control activates already reach
  // the container.
  ConnectEvents(eventIid);

  RECT pos = rect_;
  // The control calls back into this site during the verb: GetWindowContext gives it rect_, and
  // OnInPlaceActivate fills inPlace_, which the next steps use.
  hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, container_->GetHostWindow(),
                       &pos);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  if (inPlace_) inPlace_->GetWindow(&controlWnd_);
  // Only a child window keeps a control id in this slot. A windowless control leaves controlWnd_
  // null and is skipped.
  if (controlWnd_ && (GetWindowLongW(controlWnd_, GWL_STYLE) & WS_CHILD))
    SetWindowLongPtrW(controlWnd_, GWLP_ID, static_cast<LONG_PTR>(id));
  if (style & WS_VISIBLE)
    object_->DoVerb(OLEIVERB_SHOW, nullptr, this, 0, container_->GetHostWindow(), &pos);
  return S_OK;
}

// Events go first, so nothing fired while closing reaches the handlers. Each step tests its
// pointer, so this also works on a half-created site and does nothing the second time.
void COleControlSite::Close() {
  DisconnectEvents();
  if (inPlace_) inPlace_->InPlaceDeactivate();
  if (object_) {
    object_->Close(OLECLOSE_NOSAVE);
    // Site and control refer to each other; taking the site away from the control breaks that
    // cycle.
    object_->SetClientSite(nullptr);
  }
  active_.Reset();
  inPlace_.Reset();
  object_.Reset();
  controlWnd_ = nullptr;
}

void COleControlSite::DetachContainer() {
  Close();
  // Cleared only after Close, since the control may still ask for the host window while it
  // deactivates.
  container_ = nullptr;
}

// An id given by the caller wins over the control's own default event interface. Failures are not
// reported: the control stays usable, just without events.
void COleControlSite::ConnectEvents(const IID* eventIid) {
  IID events = IID_NULL;
  if (eventIid) {
    events = *eventIid;
  } else {
    ComPtr<IProvideClassInfo2> info;
    if (FAILED(object_.QueryTo(IID_IProvideClassInfo2, &info)) ||
        FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)))
      return;  // a control without events
  }
  ComPtr<IConnectionPointContainer> points;
  if (FAILED(object_.QueryTo(IID_IConnectionPointContainer, &points))) return;
  if (FAILED(points->FindConnectionPoint(events, eventPoint_.Put()))) return;
  // The sink must know the same id, because Advise normally queries it for exactly that interface.
  sink_ = make_com<EventSink>(this, events);
  if (FAILED(eventPoint_->Advise(sink_.Get(), &eventCookie_))) {
    eventPoint_.Reset();
    sink_->Detach();
    sink_.Reset();
  }
}

void COleControlSite::DisconnectEvents() {
  if (eventPoint_ && eventCookie_) eventPoint_->Unadvise(eventCookie_);
  eventCookie_ = 0;
  eventPoint_.Reset();
  if (sink_) sink_->Detach();
  sink_.Reset();
}

ComPtr<IDispatch> COleControlSite::GetDispatch() const {
  ComPtr<IDispatch> dispatch;
  if (object_) object_.QueryTo(IID_IDispatch, &dispatch);
  return dispatch;
}

// The rectangle is stored even while the control is inactive, as GetWindowContext hands it out on
// the next activation.
void COleControlSite::MoveWindow(const RECT& rect) {
  rect_ = rect;
  if (inPlace_) inPlace_->SetObjectRects(&rect_, &rect_);
}

HRESULT COleControlSite::InvokeHelper(DISPID id, WORD flags, std::vector<Variant> args,
                                      Variant* result) {
  ComPtr<IDispatch> dispatch = GetDispatch();
  if (!dispatch) return E_NOINTERFACE;
  // The ox:: prefix is needed: unqualified, the name would find this member instead of the free
  // function.
  return ox::InvokeHelper(dispatch.Get(), id, flags, std::move(args), result);
}

HRESULT COleControlSite::CallMethod(const wchar_t* name, std::vector<Variant> args,
                                    Variant* result) {
  ComPtr<IDispatch> dispatch = GetDispatch();
  if (!dispatch) return E_NOINTERFACE;
  return ox::CallMethod(dispatch.Get(), name, std::move(args), result);
}

HRESULT COleControlSite::GetProperty(const wchar_t* name, Variant* value) {
  ComPtr<IDispatch> dispatch = GetDispatch();
  if (!dispatch) return E_NOINTERFACE;
  return ox::GetProperty(dispatch.Get(), name, value);
}

HRESULT COleControlSite::SetProperty(const wchar_t* name, Variant value) {
  ComPtr<IDispatch> dispatch = GetDispatch();
  if (!dispatch) return E_NOINTERFACE;
  return ox::SetProperty(dispatch.Get(), name, std::move(value));
}

bool COleControlSite::OnAmbientProperty(DISPID id, VARIANT* value) {
  return container_ && container_->OnAmbientProperty(this, id, value);
}

HRESULT COleControlSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT COleControlSite::GetContainer(IOleContainer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT COleControlSite::GetWindow(HWND* out) {
  if (!out) return E_POINTER;
  *out = container_ ? container_->GetHostWindow() : nullptr;
  return container_ ? S_OK : E_FAIL;
}

HRESULT COleControlSite::OnInPlaceActivate() {
  if (object_) object_.QueryTo(IID_IOleInPlaceObject, &inPlace_);
  return S_OK;
}

HRESULT COleControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                          LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
  if (!container_) return E_UNEXPECTED;
  *frame = RetainRaw(static_cast<IOleInPlaceFrame*>(this));
  *doc = nullptr;
  *pos = rect_;
  *clip = rect_;
  info->fMDIApp = FALSE;
  // The frame is the top-level window above the host, not the host itself.
  info->hwndFrame = GetAncestor(container_->GetHostWindow(), GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT COleControlSite::OnInPlaceDeactivate() {
  active_.Reset();
  inPlace_.Reset();
  return S_OK;
}

HRESULT COleControlSite::DeactivateAndUndo() {
  if (inPlace_) inPlace_->UIDeactivate();
  return S_OK;
}

HRESULT COleControlSite::OnPosRectChange(LPCRECT rect) {
  if (!rect) return E_POINTER;
  // The requested rectangle is granted as it is; the control expects SetObjectRects in reply
  // before it moves.
  MoveWindow(*rect);
  return S_OK;
}

HRESULT COleControlSite::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
  active_ = ComPtr<IOleInPlaceActiveObject>::Retain(object);
  return S_OK;
}

HRESULT COleControlSite::GetExtendedControl(IDispatch** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// HIMETRIC has 2540 units to the inch. At 96 dpi, 1270 units become 1270 * 96 / 2540 = 48 pixels,
// and 48 pixels become 1270 units again. Only the direction flags count; positions and sizes scale
// alike.
HRESULT COleControlSite::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
  if (!himetric || !container) return E_POINTER;
  HDC dc = GetDC(nullptr);
  const float dpiX = static_cast<float>(GetDeviceCaps(dc, LOGPIXELSX));
  const float dpiY = static_cast<float>(GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(nullptr, dc);
  if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
    container->x = himetric->x * dpiX / 2540.0f;
    container->y = himetric->y * dpiY / 2540.0f;
  } else if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
    himetric->x = static_cast<LONG>(container->x * 2540.0f / dpiX + 0.5f);
    himetric->y = static_cast<LONG>(container->y * 2540.0f / dpiY + 0.5f);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT COleControlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT COleControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                EXCEPINFO*, UINT*) {
  // This dispatch interface serves ambient properties only, so method calls and property puts are
  // turned down.
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  Variant value;
  bool known = false;
  try {
    known = OnAmbientProperty(id, value.get());
  } catch (...) {
    return DISP_E_EXCEPTION;
  }
  if (!known) return DISP_E_MEMBERNOTFOUND;
  // Written only on success; on every failure path the caller's result stays untouched.
  if (result) *result = value.Detach();
  return S_OK;
}

bool COleControlSite::PreTranslateMessage(MSG* msg) {
  if (!active_ || !controlWnd_) return false;
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  // Without this test the active control could take keys meant for another window of the host.
  if (msg->hwnd != controlWnd_ && !IsChild(controlWnd_, msg->hwnd)) return false;
  return active_->TranslateAccelerator(msg) == S_OK;
}

// ---- Container ---------------------------------------------------------------

COleControlContainer::COleControlContainer(HWND host) : host_(host) {}

// Controls can keep sites alive beyond the container, so each site must lose its container pointer
// here.
COleControlContainer::~COleControlContainer() { DestroyAll(); }

ComPtr<COleControlSite> COleControlContainer::CreateSite(UINT id) {
  // A factory registered for this id can supply a special site; an empty one falls back to the
  // plain site.
  if (auto it = factories_.find(id); it != factories_.end() && it->second) return it->second(this);
  return make_com<COleControlSite>(this);
}

COleControlSite* COleControlContainer::CreateControl(REFCLSID clsid, UINT id, const RECT& rect,
                                                     DWORD style, HRESULT* hr,
                                                     const IID* eventIid) {
  ComPtr<COleControlSite> site = CreateSite(id);
  HRESULT result = site ? site->CreateControl(clsid, id, rect, style, eventIid) : E_OUTOFMEMORY;
  if (hr) *hr = result;
  if (FAILED(result)) return nullptr;
  // The list holds the reference, so the returned pointer is borrowed and lasts until the control
  // is destroyed. During creation FindSite does not find the site yet.
  sites_.push_back(site);
  return site.Get();
}

COleControlSite* COleControlContainer::CreateControl(const wchar_t* progId, UINT id,
                                                     const RECT& rect, DWORD style, HRESULT* hr,
                                                     const IID* eventIid) {
  CLSID clsid;
  HRESULT result = CLSIDFromProgID(progId, &clsid);
  if (FAILED(result)) {
    if (hr) *hr = result;
    return nullptr;
  }
  return CreateControl(clsid, id, rect, style, hr, eventIid);
}

// Ids are not checked for duplicates; the site created first wins, here and in DestroyControl.
COleControlSite* COleControlContainer::FindSite(UINT id) const {
  for (const auto& site : sites_) {
    if (site->GetId() == id) return site.Get();
  }
  return nullptr;
}

void COleControlContainer::DestroyControl(UINT id) {
  auto it = std::find_if(sites_.begin(), sites_.end(),
                         [id](const ComPtr<COleControlSite>& s) { return s->GetId() == id; });
  if (it == sites_.end()) return;
  // This reference keeps the site alive after the erase. Erasing first means that calls made while
  // the control closes no longer find it in the list.
  ComPtr<COleControlSite> site = *it;
  sites_.erase(it);
  site->DetachContainer();
}

void COleControlContainer::DestroyAll() {
  // Moving the list out leaves sites_ empty, so code that runs while a control closes cannot
  // disturb this loop.
  std::vector<ComPtr<COleControlSite>> sites = std::move(sites_);
  for (auto& site : sites) site->DetachContainer();
}

bool COleControlContainer::OnAmbientProperty(COleControlSite*, DISPID id, VARIANT* value) {
  // Values set for this container override the defaults below. VariantCopy clears its target
  // first, so value must arrive initialised.
  if (auto it = ambients_.find(id); it != ambients_.end()) {
    return SUCCEEDED(VariantCopy(value, it->second.get()));
  }
  switch (id) {
    case DISPID_AMBIENT_USERMODE:
      value->vt = VT_BOOL, value->boolVal = VARIANT_TRUE;
      return true;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
    case DISPID_AMBIENT_MESSAGEREFLECT:
      value->vt = VT_BOOL, value->boolVal = VARIANT_FALSE;
      return true;
    case DISPID_AMBIENT_AUTOCLIP:
      value->vt = VT_BOOL, value->boolVal = VARIANT_TRUE;
      return true;
    case DISPID_AMBIENT_LOCALEID:
      value->vt = VT_I4, value->lVal = static_cast<LONG>(GetUserDefaultLCID());
      return true;
    case DISPID_AMBIENT_BACKCOLOR:  // OLE colours of the system's window colours
      // The high bit marks a system colour index: COLOR_WINDOW is 5, which gives 0x80000005.
      value->vt = VT_I4, value->lVal = static_cast<LONG>(0x80000000 | COLOR_WINDOW);
      return true;
    case DISPID_AMBIENT_FORECOLOR:
      value->vt = VT_I4, value->lVal = static_cast<LONG>(0x80000000 | COLOR_WINDOWTEXT);
      return true;
    default:
      return false;
  }
}

bool COleControlContainer::OnControlEvent(UINT id, DISPID event, const std::vector<Variant>& args) {
  auto it = handlers_.find({id, event});
  if (it == handlers_.end() || !it->second) return false;
  it->second(args);
  return true;
}

// True means that a control consumed the key, and the host's message loop should not dispatch it
// again.
bool COleControlContainer::PreTranslateMessage(MSG* msg) {
  for (auto& site : sites_) {
    if (site->PreTranslateMessage(msg)) return true;
  }
  return false;
}

}  // namespace ox
