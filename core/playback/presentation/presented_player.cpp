/*
 * Exposes an ASF player's settings as typed properties, decides whether and how its picture is
 * shown in a window, and paints that window when there is none. The property setters end in
 * table_, which acts on the player through the host object given to it at construction. Visibility
 * combines the showVideo property, audioOnly_ and a hold kept elsewhere, and ShowVideo recomputes
 * it whenever the first two change through this code. Aspect mode, crop and colour adjustments are
 * kept in members, so they can be set before a graph exists.
 */
#include "core/playback/presentation/presented_player.h"

#include "core/playback/graph/graph_utils.h"

#include <d3d9.h>
#include <vmr9.h>


#include "core/log/log.h"
#include "framework/gdi/gdi.h"

namespace ox {

namespace {

LogTarget PlayerLog() { return LogTarget{GetDebugLog(), 1, "PLAYER"}; }

RECT ToRect(const PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Whether the renderer counts its source rectangle's lines from the last
// row of the picture it takes. Wine's plain Video Renderer hands the
// rectangle to StretchDIBits as it stands, and StretchDIBits measures a
// bottom-up picture from its last row; the Windows renderer counts from
// the top whatever the row order.
bool CountsSourceFromLastRow(IBaseFilter* renderer) {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  // The Wine test runs once per process, since ntdll exports wine_get_version only there. On
  // Windows, or without a renderer, the answer is false and no pin is touched.
  if (!wine || !renderer) return false;
  ComPtr<IPin> in = FindFilterPin(renderer, PINDIR_INPUT);
  AM_MEDIA_TYPE mt{};
  if (!in || FAILED(in->ConnectionMediaType(&mt))) return false;
  bool bottomUp = false;
  // The format block is read as a VIDEOINFOHEADER only when its type says so and it is large
  // enough; otherwise the answer stays false.
  if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    // A positive biHeight means bottom-up rows only for RGB data, so other compressions count as
    // top-down here whatever the sign.
    bottomUp = bih.biHeight > 0 && (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS);
  }
  // ConnectionMediaType hands the caller a format block and possibly a reference in pUnk. The
  // block is freed here and the adopted pointer releases the reference on return, so bih must not
  // be used past this point.
  if (mt.cbFormat) ::CoTaskMemFree(mt.pbFormat);
  ComPtr<IUnknown> unk = ComPtr<IUnknown>::Adopt(mt.pUnk);
  return bottomUp;
}
PixelRect ToPixels(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A VARIANT as the property table takes it.
HRESULT ToPropValue(const VARIANT& v, PropValue* out) {
  // Only 32-bit integers, strings and error codes are accepted. Any other type, including
  // VT_EMPTY, gives E_INVALIDARG and leaves *out unchanged.
  switch (V_VT(&v)) {
    case VT_I4: case VT_INT: *out = PropValue::I4(V_I4(&v)); return S_OK;
    case VT_UI4: case VT_UINT: *out = PropValue::UI4(V_UI4(&v)); return S_OK;
    // A null BSTR counts as an empty string. The length comes from SysStringLen, so embedded null
    // characters survive the copy.
    case VT_BSTR:
      *out = PropValue::Text(V_BSTR(&v) ? std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))) : std::wstring());
      return S_OK;
    case VT_ERROR: *out = PropValue::Error(V_ERROR(&v)); return S_OK;
    default: return E_INVALIDARG;
  }
}

// Overwrites the VARIANT without freeing its old content, so the caller must clear it first, as
// GetProperty does. On success with text the caller owns the new BSTR.
HRESULT ToVariant(const PropValue& p, VARIANT* out) {
  switch (p.type) {
    case PropValue::kI4: V_VT(out) = VT_I4; V_I4(out) = p.i4; return S_OK;
    case PropValue::kUI4: V_VT(out) = VT_UI4; V_UI4(out) = p.ui4; return S_OK;
    case PropValue::kText: {
      BSTR text = SysAllocStringLen(p.text.data(), static_cast<UINT>(p.text.size()));
      // The type tag is still untouched here, so a failed allocation leaves a cleared VARIANT
      // empty rather than tagged as a string.
      if (!text) return E_OUTOFMEMORY;
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = text;
      return S_OK;
    }
    default: return E_FAIL;
  }
}

}  // namespace

// What a property change asks of the player, on the player's own objects.
class CPresentedPlayer::PropertyHost final : public IPlayerPropertyHost {
 public:
  explicit PropertyHost(CPresentedPlayer* p) : p_(p) {}
  bool HasTransport() override { return p_->Transport() != nullptr; }
  bool HasGraph() override { return p_->Graph() != nullptr; }
  bool HasReader() override { return p_->Reader() != nullptr; }
  bool HasVideoRenderer() override { return p_->VideoRenderer() != nullptr; }
  // The graph answers for its audio before a stream is built, but a volume
  // only reaches a renderer of a built stream.
  bool HasBasicAudio() override { return p_->CAsfPlayer::HasBasicAudio() && p_->IsStreamActive(); }
  bool HasAudioPostProcessor() override { return p_->AudioPostProcessor() != nullptr; }
  // Naming CAsfPlayer in the call picks that class's version even where CPresentedPlayer overrides
  // it. ShowVideo below is called unqualified and so runs this class's visibility logic.
  int32_t ApplyVolume() override { return p_->CAsfPlayer::ApplyVolume(); }
  // Uses the reader without a null check, so HasReader must hold before this and the two recording
  // setters are called.
  int32_t SetReaderPrecharge(uint32_t ms) override { return p_->Reader()->SetBufferTarget(ms); }
  int32_t SetReaderRecording(bool on) override { return p_->Reader()->EnableDump(on ? 1 : 0); }
  int32_t SetReaderRecordPath(const std::wstring& path) override {
    // An empty path reaches the reader as a null pointer, not as an empty string.
    return p_->Reader()->SetDumpFileName(path.empty() ? nullptr : path.c_str());
  }
  int32_t Redraw() override {
    if (p_->m_hWnd) ::RedrawWindow(p_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    return S_OK;
  }
  int32_t ShowVideo(bool show) override { return p_->ShowVideo(show ? TRUE : FALSE); }
  void ResetPlaybackRate() override { p_->CAsfPlayer::ResetPlaybackRate(); }
  int32_t UpdatePlaybackRate(int fill) override { return p_->CAsfPlayer::UpdatePlaybackRate(fill); }
  int32_t SelectVideoRenderer() override { return p_->CAsfPlayer::SelectVideoRenderer(); }
  int32_t SelectVideoDecoder() override { return p_->CAsfPlayer::SelectVideoDecoder(); }
  int32_t SetPostProcessMode(int mode) override { return p_->CAsfPlayer::SetPostProcessMode(mode); }
  void LogUnknownProperty(uint32_t id) override {
    PlayerLog().Print("GetProperty: Unknown property: %d\n", static_cast<int>(id));
  }

 private:
  CPresentedPlayer* p_;
};

// table_ receives host_.get(), so host_ must be declared before table_ in the class: members are
// initialised in declaration order, not in the order written here.
CPresentedPlayer::CPresentedPlayer()
    : host_(std::make_unique<PropertyHost>(this)), table_(&Props(), host_.get()) {}

CPresentedPlayer::~CPresentedPlayer() = default;

// ---- properties ----

HRESULT CPresentedPlayer::GetProperty(uint32_t id, VARIANT* out) {
  if (!out) return E_POINTER;
  // Frees what the caller's VARIANT held, so it must be initialised on entry. If the lookup then
  // fails, the caller sees VT_EMPTY.
  VariantClear(out);
  PropValue value;
  const HRESULT hr = table_.Get(id, &value);
  if (FAILED(hr)) return hr;
  return ToVariant(value, out);
}

HRESULT CPresentedPlayer::SetProperty(uint32_t id, const VARIANT& value, DWORD flags) {
  PropValue v;
  const HRESULT hr = ToPropValue(value, &v);
  if (FAILED(hr)) return hr;
  return table_.Set(id, v, flags);
}

HRESULT CPresentedPlayer::SetPropertyUInt(uint32_t id, unsigned value, DWORD flags) {
  return table_.Set(id, PropValue::UI4(value), flags);
}

HRESULT CPresentedPlayer::SetPropertyInt(uint32_t id, int value, DWORD flags) {
  return table_.Set(id, PropValue::I4(value), flags);
}

HRESULT CPresentedPlayer::SetPropertyString(uint32_t id, const wchar_t* text, DWORD flags) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text ? text : L"");
  if (!V_BSTR(&v)) {
    // When the string can't be allocated, the table is handed E_OUTOFMEMORY as an error value, and
    // its verdict on that becomes the result.
    V_VT(&v) = VT_ERROR;
    V_ERROR(&v) = E_OUTOFMEMORY;
  }
  const HRESULT hr = SetProperty(id, v, flags);
  VariantClear(&v);
  return hr;
}

// ---- presentation ----

HRESULT CPresentedPlayer::GetVideoSize(int size[2]) {
  if (!Graph()) return E_NOINTERFACE;
  // Wine's renderers read their picture's format without looking whether
  // their input is connected (asked before the graph is built, they read
  // through a null format): asked only once the renderer has its picture.
  if (IBaseFilter* renderer = VideoRenderer()) {
    ComPtr<IPin> input = FindFilterPin(renderer, PINDIR_INPUT);
    ComPtr<IPin> upstream;
    // With no renderer the check is skipped and the graph itself is asked. The size array is
    // written only on full success, so callers keep their initial values on failure.
    if (!input || input->ConnectedTo(upstream.Put()) != S_OK) return VFW_E_NOT_CONNECTED;
  }
  ComPtr<IBasicVideo> video;
  HRESULT hr = RetainCom(Graph()).QueryTo(IID_IBasicVideo, &video);
  if (FAILED(hr)) return hr;
  long w = 0, h = 0;
  hr = video->GetVideoSize(&w, &h);
  if (FAILED(hr)) return hr;
  size[0] = static_cast<int>(w);
  size[1] = static_cast<int>(h);
  return S_OK;
}

void CPresentedPlayer::SetAspectAndCrop(int mode, int top, int bottom, int left, int right) {
  if (mode == aspectMode_ && top == crop_.top && bottom == crop_.bottom && left == crop_.left &&
      right == crop_.right)
    return;
  aspectMode_ = mode;
  crop_ = {top, bottom, left, right};
  Relayout();
}

HRESULT CPresentedPlayer::GetAspectRatio(int ratio[2]) {
  int size[2] = {0, 0};
  // Only mode 0 needs the picture's own size. The other modes don't query it and pass 0 by 0 with
  // the success flag set, so they work before a picture exists.
  const HRESULT sizeResult = aspectMode_ == 0 ? GetVideoSize(size) : S_OK;
  if (!AspectRatioFor(aspectMode_, SUCCEEDED(sizeResult), size[0], size[1], ratio))
    return FAILED(sizeResult) ? sizeResult : E_FAIL;
  return S_OK;
}

void CPresentedPlayer::GetVideoRect(RECT* rect) {
  RECT client = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  // The result of GetAspectRatio is ignored, so 4:3 stands wherever that call writes no ratio.
  // Without a window the client rectangle is empty.
  int ratio[2] = {4, 3};
  GetAspectRatio(ratio);
  *rect = ToRect(FitRatio(ToPixels(client), ratio[0], ratio[1]));
}

void CPresentedPlayer::LayoutSource() {
  ComPtr<IBasicVideo> video;
  if (!Graph() || FAILED(RetainCom(Graph()).QueryTo(IID_IBasicVideo, &video))) return;
  long w = 0, h = 0;
  if (FAILED(video->GetVideoSize(&w, &h))) return;
  PixelRect r = LayoutSourceRect(static_cast<int>(w), static_cast<int>(h), aspectMode_, crop_);
  // The plain renderer on Wine gets the rectangle in its own terms (see
  // CountsSourceFromLastRow): the same lines, counted from the bottom.
  if (RendererKind() == kRendererPlain && CountsSourceFromLastRow(VideoRenderer())) {
    const int top = r.top;
    r.top = static_cast<int>(h) - r.bottom;
    r.bottom = static_cast<int>(h) - top;
  }
  long x = 0, y = 0, cx = 0, cy = 0;
  // GetSourcePosition reports left, top, width and height, hence the comparison with Width() and
  // Height(). An unchanged rectangle is not set again.
  if (SUCCEEDED(video->GetSourcePosition(&x, &y, &cx, &cy)) && x == r.left && y == r.top &&
      cx == r.Width() && cy == r.Height())
    return;
  video->SetSourcePosition(r.left, r.top, r.Width(), r.Height());
}

HRESULT CPresentedPlayer::ShowVideo(BOOL show) {
  // The wish is recorded even when there is no video window yet or something else keeps the
  // picture hidden.
  Props().showVideo = show ? 1 : 0;
  IVideoWindow* window = VideoWindow();
  HRESULT hr = S_OK;
  if (window) {
    // A hidden window is also shrunk to nothing, and a shown one is laid out before it is made
    // visible, so it doesn't appear at a stale position.
    const bool shown = show && !audioOnly_ && !IsVideoHeldHidden();
    if (!shown)
      window->SetWindowPosition(0, 0, 0, 0);
    else
      Relayout();
    hr = window->put_Visible(shown ? OATRUE : OAFALSE);
  }
  if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
  return hr;
}

HRESULT CPresentedPlayer::SetAudioOnlyDisplay(BOOL on) {
  audioOnly_ = on ? TRUE : FALSE;
  // Passes the recorded wish back in unchanged, so leaving audio-only display brings the picture
  // back only if it was wanted before.
  return ShowVideo(Props().showVideo);
}

BOOL CPresentedPlayer::IsVideoVisible() {
  if (!Props().showVideo || audioOnly_) return FALSE;
  IVideoWindow* window = VideoWindow();
  long visible = OAFALSE;
  // Asks the window for its actual state, whereas ShowsVideoWindow works out from the flags
  // whether it ought to be shown.
  return window && SUCCEEDED(window->get_Visible(&visible)) && visible != OAFALSE;
}

BOOL CPresentedPlayer::ShowsVideoWindow() const {
  return VideoWindow() && Props().showVideo && !audioOnly_ && !IsVideoHeldHidden();
}

HRESULT CPresentedPlayer::ApplyProcAmp(const ProcAmpRecord& record) {
  // Skipped only when both records ask for defaults. Going from custom values back to defaults
  // must still reach the mixer to undo them.
  if (record.useDefaults && procAmp_.useDefaults) return S_OK;
  // Checked before it is kept: a refused record must not come back at every
  // build.
  if (!IsValidProcAmp(record)) return E_FAIL;
  // Kept even if the renderer call below fails; the overload without arguments sends it again.
  procAmp_ = record;
  return SetRendererProcAmp(record);
}

HRESULT CPresentedPlayer::SetRendererProcAmp(const ProcAmpRecord& record) {
  // A graph not made yet gets the kept record when its stream is built.
  if (!IsGraphMade()) return S_OK;
  if (!VideoRenderer()) return E_NOINTERFACE;
  ComPtr<IVMRMixerControl9> mixer;
  // A renderer without the VMR9 mixer interface counts as success, and the record has no effect on
  // it.
  if (FAILED(RetainCom(VideoRenderer()).QueryTo(IID_IVMRMixerControl9, &mixer))) return S_OK;
  static constexpr struct {
    VMR9ProcAmpControlFlags flag;
    int32_t ProcAmpRecord::*value;
    float VMR9ProcAmpControl::*target;
  } kValues[] = {
      {ProcAmpControl9_Brightness, &ProcAmpRecord::brightness, &VMR9ProcAmpControl::Brightness},
      {ProcAmpControl9_Contrast, &ProcAmpRecord::contrast, &VMR9ProcAmpControl::Contrast},
      {ProcAmpControl9_Hue, &ProcAmpRecord::hue, &VMR9ProcAmpControl::Hue},
      {ProcAmpControl9_Saturation, &ProcAmpRecord::saturation, &VMR9ProcAmpControl::Saturation},
  };
  VMR9ProcAmpControl control = {};
  control.dwSize = sizeof(control);
  control.dwFlags = ProcAmpControl9_Mask;
  for (const auto& v : kValues) {
    VMR9ProcAmpControlRange range = {};
    range.dwSize = sizeof(range);
    range.dwProperty = v.flag;
    HRESULT hr = mixer->GetProcAmpControlRange(0, &range);
    // The mixer is set once, after all four ranges are known, so a failure here leaves its current
    // values untouched.
    if (FAILED(hr)) return hr;
    control.*v.target = ProcAmpValue({range.MinValue, range.MaxValue, range.DefaultValue, range.StepSize},
                                     record.useDefaults != 0, record.*v.value);
  }
  HRESULT hr = mixer->SetProcAmpControl(0, &control);
  if (FAILED(hr)) return hr;
  // The values read back are dropped; only the call's result is passed on.
  return mixer->GetProcAmpControl(0, &control);
}

HRESULT CPresentedPlayer::ApplyProcAmp() {
  return procAmp_.useDefaults ? S_OK : SetRendererProcAmp(procAmp_);
}

// ---- painting ----

OptResult CPresentedPlayer::OnEraseBkgnd(HDC dc) {
  PaintBackground(dc);
  // A nonzero answer tells Windows the background is already erased, so it doesn't fill it again.
  return 1;
}

void CPresentedPlayer::PaintBackground(HDC dc) {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // With the picture visible, only the clear colour is painted and the message text is left out.
  if (IsVideoVisible()) {
    ::FillRect(dc, &client, CBrush(clearColor_));
    return;
  }
  ::FillRect(dc, &client, CBrush(Props().backgroundColor));
  DrawMessageText(dc, client);
}

void CPresentedPlayer::DrawMessageText(HDC dc, const RECT& client) {
  const std::wstring& text = Props().messageText;
  if (text.empty()) return;
  // Tries the window's font, then its parent's, then a stock font. None of them is created here,
  // so none is deleted.
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  if (!font) {
    HWND parent = ::GetParent(m_hWnd);
    if (parent) font = reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0));
  }
  if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ old = ::SelectObject(dc, font);
  const RECT frame = ToRect(MessageTextFrame(ToPixels(client)));
  // DT_CALCRECT draws nothing and only resizes this copy, leaving frame intact for the centring.
  RECT measured = frame;
  const UINT format = DT_WORDBREAK | DT_CENTER | DT_NOPREFIX;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
  const int h = measured.bottom - measured.top;
  RECT at = frame;
  // Centres the wrapped text vertically. In a frame from 100 to 300, text 40 high runs from 180 to
  // 220; text 260 high starts at 70 and overruns both edges by 30.
  at.top = frame.top + (frame.bottom - frame.top - h) / 2;
  at.bottom = at.top + h;
  ::SetTextColor(dc, Props().textColor);
  ::SetBkColor(dc, Props().backgroundColor);
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &at, format);
  ::SelectObject(dc, old);
}

}  // namespace ox
