#include "core/skin/layout/layout.h"

#include <algorithm>
#include <vector>

#include "core/skin/layout/xml_view.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {

HRESULT CVXLayout::Load(SkinTheme* theme, IXMLDOMElement* element) {
  if (!element) return E_POINTER;
  skin::LayoutDesc desc;
  const XmlElementView view(element);
  if (HRESULT hr = skin::ReadLayoutDesc(view, &desc); FAILED(hr)) return hr;
  id = desc.id;
  background = nullptr;
  if (theme && !desc.backgroundId.empty()) theme->GetDrawTool(desc.backgroundId.c_str(), &background);
  minWidth = desc.minWidth;
  minHeight = desc.minHeight;
  defWidth = desc.defWidth;
  defHeight = desc.defHeight;
  if (!view.HasChildren()) return E_FAIL;
  ForEachChildElement(element, [&](IXMLDOMElement* child) {
    if (ElementName(child) != L"Control") return true;
    ComPtr<CVXControl> control;
    if (SUCCEEDED(CreateControl(theme, child, &control))) InsertControl(control.Get(), -1);
    return true;  // a control that fails is left out
  });
  // "AlignInfo" refers to controls anywhere in the layout: resolved once all
  // exist (an edge that cannot be resolved keeps its other anchor).
  for (const ComPtr<CVXControl>& c : controls) c->ResolveAlign(this);
  return S_OK;
}

HRESULT CVXLayout::CreateControl(SkinTheme* theme, IXMLDOMElement* element, ComPtr<CVXControl>* out) {
  if (!element || !out) return E_POINTER;
  skin::ControlType type;
  if (HRESULT hr = skin::ReadControlType(XmlElementView(element), &type); FAILED(hr)) return hr;
  ComPtr<CVXControl> control = NewControl(type);
  if (HRESULT hr = control->Load(theme, element); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  *out = std::move(control);
  return S_OK;
}

CVXControl* CVXLayout::FindControl(uint32_t commandId) const {
  auto it = byId_.find(commandId);
  return it == byId_.end() ? nullptr : it->second.Get();
}

int CVXLayout::IndexOf(const CVXControl* control) const {
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i].Get() == control) return static_cast<int>(i);
  return -1;
}

HRESULT CVXLayout::InsertControl(CVXControl* control, int index) {
  if (!control) return E_POINTER;
  if (IndexOf(control) < 0) {
    if (index < 0 || static_cast<size_t>(index) >= controls.size())
      controls.push_back(RetainCom(control));
    else
      controls.insert(controls.begin() + index, RetainCom(control));
  }
  if (control->commandId != 0) byId_[control->commandId] = RetainCom(control);
  return S_OK;
}

HRESULT CVXLayout::RemoveControl(CVXControl* control) {
  const int index = IndexOf(control);
  if (index < 0) return E_FAIL;
  ComPtr<CVXControl> keep = controls[static_cast<size_t>(index)];
  controls.erase(controls.begin() + index);
  const uint32_t cid = control->commandId;
  auto it = byId_.find(cid);
  if (cid != 0 && it != byId_.end() && it->second.Get() == control) {
    // Another control with that id stays findable (the last one in the list).
    byId_.erase(it);
    for (auto c = controls.rbegin(); c != controls.rend(); ++c) {
      if ((*c)->commandId == cid) {
        byId_[cid] = *c;
        break;
      }
    }
  }
  return S_OK;
}

void CVXLayout::SetOwner(IVXControlOwner* owner) {
  for (const ComPtr<CVXControl>& c : controls) c->SetOwner(owner);
}

void RecalcLayoutControls(CVXLayout* layout, const RECT& client) {
  if (!layout) return;
  for (const ComPtr<CVXControl>& c : layout->controls) c->Recalc(&client, layout);
}

namespace {

// Runs draw with dc's clipping less hidden (layout coordinates; null:
// nothing hidden).
template <typename Draw>
void DrawOutside(HDC dc, HRGN hidden, const Draw& draw) {
  if (!hidden) {
    draw();
    return;
  }
  const int saved = SaveDC(dc);
  // A clipping region to take the hidden part from (a DC may have none).
  RECT box;
  if (GetClipBox(dc, &box) != ERROR) IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
  CRgn device;
  POINT origin = {0, 0};  // the layout's origin on the device
  LPtoDP(dc, &origin, 1);
  if (device.CreateRectRgn(0, 0, 0, 0) && device.CombineRgn(hidden, nullptr, RGN_COPY) != ERROR &&
      device.OffsetRgn(origin.x, origin.y))
    ExtSelectClipRgn(dc, device, RGN_DIFF);
  draw();
  RestoreDC(dc, saved);
}

}  // namespace

void DrawLayoutContent(CVXLayout* layout, HDC dc, const RECT& client, const RECT* clip) {
  if (!layout || !dc) return;
  std::vector<CVXControl*> drawn;
  for (const ComPtr<CVXControl>& c : layout->controls) {
    if (c->state & skin::kStateHidden) continue;
    if (clip && !skin::RectsIntersect(FromRECT(c->rect), FromRECT(*clip))) continue;
    drawn.push_back(c.Get());
  }
  // Nothing shows beneath a control's opaque pixels: each control, and the
  // background, is drawn outside what the controls drawn after it cover (a
  // layout of large controls over each other draws each pixel about once,
  // not once per control). In a plain mapping only (the clipping is set in
  // device coordinates).
  std::vector<CRgn> hidden(drawn.size());
  CRgn covered;
  if (GetMapMode(dc) == MM_TEXT && GetGraphicsMode(dc) == GM_COMPATIBLE) {
    for (size_t i = drawn.size(); i-- > 0;) {
      if (covered && RectInRegion(covered, &drawn[i]->rect) && hidden[i].CreateRectRgn(0, 0, 0, 0))
        hidden[i].CombineRgn(covered, nullptr, RGN_COPY);
      CRgn cover;
      cover.Attach(drawn[i]->CreateCoverRegion());
      if (!cover) continue;
      if (!covered)
        covered = std::move(cover);
      else
        covered.CombineRgn(covered, cover, RGN_OR);
    }
  }
  if (layout->background)
    DrawOutside(dc, covered, [&] { layout->background->DrawFrame(dc, &client, 0); });
  for (size_t i = 0; i < drawn.size(); ++i) DrawOutside(dc, hidden[i], [&] { drawn[i]->Draw(dc); });
}

// The theme's layouts are built here, by the theme of the chain that holds
// the element (so its tool ids and command names resolve there).
HRESULT SkinTheme::CreateLayout(const wchar_t* layoutId, ComPtr<CVXLayout>* out) {
  if (!out) return E_POINTER;
  ComPtr<IXMLDOMElement> element;
  SkinTheme* owner = nullptr;
  if (HRESULT hr = FindLayout(layoutId, &element, &owner); FAILED(hr)) return hr;
  ComPtr<CVXLayout> layout = make_com<CVXLayout>();
  if (HRESULT hr = layout->Load(owner ? owner : this, element.Get()); FAILED(hr)) return hr;
  *out = std::move(layout);
  return S_OK;
}

}  // namespace ox
