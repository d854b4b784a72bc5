/*
 * Loads a text tool from its skin element and then paints or measures single lines of text with
 * it. Loading turns the alignment attributes into DrawText flags, copies a per-state table of
 * colours and offsets found through the theme, and creates a GDI font. Drawing picks the table
 * entry by the low four state bits, while measuring uses only the font.
 */
#include "core/skin/draw/draw_text.h"

#include <cwchar>

#include "core/skin/draw/draw_math.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {
namespace {

constexpr UINT kDrawBits = DT_SINGLELINE | DT_WORD_ELLIPSIS;   // 0x40020
constexpr UINT kMeasureBits = DT_CALCRECT | DT_SINGLELINE;     // 0x420

}  // namespace

HRESULT CVXDrawText::Load(SkinTheme* theme, IXMLDOMElement* element) {
  if (!HasChildNodes(element)) return E_FAIL;
  HRESULT hr = GetStringAttribute(element, L"id", &id_);
  if (FAILED(hr)) return hr;
  std::wstring align, valign, style;
  const bool hasAlign = SUCCEEDED(GetStringAttribute(element, L"align", &align));
  const bool hasValign = SUCCEEDED(GetStringAttribute(element, L"valign", &valign));
  const bool hasStyle = SUCCEEDED(GetStringAttribute(element, L"style", &style));
  // An absent attribute goes in as null, not as an empty string, and null selects the default:
  // three nulls give 5 (DT_CENTER | DT_VCENTER).
  format_ = TextFormatBits(hasAlign ? align.c_str() : nullptr, hasValign ? valign.c_str() : nullptr,
                           hasStyle ? style.c_str() : nullptr);
  // An element with neither child still loads: it draws in black, unshifted, with whatever font
  // the DC holds.
  hr = S_OK;
  ForEachChildElement(element, [&](IXMLDOMElement* child) {
    const std::wstring name = ElementName(child);
    if (name == L"TextStateRef") hr = LoadStates(theme, ElementText(child));
    else if (name == L"Font") hr = LoadFont(child);
    return SUCCEEDED(hr);
  });
  return hr;
}

HRESULT CVXDrawText::LoadStates(SkinTheme* theme, const std::wstring& statesId) {
  if (!theme) return E_FAIL;
  ComPtr<IXMLDOMElement> table;
  HRESULT hr = theme->FindNode(kSkinTextStatesPath, statesId.c_str(), &table);
  if (FAILED(hr)) return hr;
  TextStateEntry entries[16];
  int loaded = 0;
  ForEachChildElement(table.Get(), [&](IXMLDOMElement* state) {
    if (ElementName(state) != L"State") return true;
    int32_t value = 0;
    uint32_t color = 0;
    if (FAILED(GetStateListAttribute(state, L"type", &value)) ||
        FAILED(GetColorAttribute(state, L"color", &color))) {
      return true;  // a State that does not load is skipped
    }
    TextStateEntry& entry = entries[value & 15];
    // COLORREF keeps red in the low byte, so "#0000FF" in a text table is red, not blue. The mask
    // clears the top byte, which GDI gives a meaning of its own.
    entry.color = COLORREF(color & 0x00FFFFFFu);
    GetNumberAttribute(state, L"offsetX", &entry.offsetX);
    GetNumberAttribute(state, L"offsetY", &entry.offsetY);
    ++loaded;
    return true;
  });
  if (loaded == 0) return E_FAIL;
  // Copied only once a State has loaded, so a failure leaves the former table. States not listed
  // inherit nothing and stay black with no offset.
  for (int i = 0; i < 16; ++i) entries_[i] = entries[i];
  return S_OK;
}

HRESULT CVXDrawText::LoadFont(IXMLDOMElement* element) {
  LOGFONTW font = {};
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  int32_t n = 0;
  if (SUCCEEDED(GetNumberAttribute(element, L"height", &n))) font.lfHeight = n;
  if (SUCCEEDED(GetNumberAttribute(element, L"width", &n))) font.lfWidth = n;
  if (SUCCEEDED(GetNumberAttribute(element, L"escapement", &n))) font.lfEscapement = n;
  if (SUCCEEDED(GetNumberAttribute(element, L"orientation", &n))) font.lfOrientation = n;
  if (SUCCEEDED(GetNumberAttribute(element, L"weight", &n))) font.lfWeight = n;
  bool b = false;
  if (SUCCEEDED(GetBoolAttribute(element, L"italic", &b))) font.lfItalic = b;
  if (SUCCEEDED(GetBoolAttribute(element, L"underline", &b))) font.lfUnderline = b;
  if (SUCCEEDED(GetBoolAttribute(element, L"strikeout", &b))) font.lfStrikeOut = b;
  std::wstring face;
  if (SUCCEEDED(GetStringAttribute(element, L"facename", &face))) {
    wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    // wcsncpy adds no terminator when the name fills the count; longer names are cut to 31
    // characters.
    font.lfFaceName[LF_FACESIZE - 1] = 0;
  }
  CFont made;
  if (!made.CreateFontIndirect(font)) return E_FAIL;
  font_ = std::move(made);
  return S_OK;
}

void CVXDrawText::Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) {
  if (!dc || !rect || !text || !*text) return;
  const TextStateEntry& entry = entries_[state & 15];
  // Restored at the end, so the caller's font, colour and background mode survive.
  const int saved = SaveDC(dc);
  if (font_.GetSafeHandle()) SelectObject(dc, font_.GetSafeHandle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, entry.color);
  RECT r = *rect;
  // Shifts a copy, size unchanged: offsetX 30 turns 0..200 into 30..230.
  OffsetRect(&r, entry.offsetX, entry.offsetY);
  DrawTextW(dc, text, -1, &r, format_ | kDrawBits);
  RestoreDC(dc, saved);
}

void CVXDrawText::GetSize(SIZE* out, const wchar_t* text) {
  if (!out) return;
  *out = SIZE{0, 0};
  if (!text || !*text) return;
  CClientDC screen(nullptr);
  if (!screen) return;
  RECT r = {0, 0, 0, 0};
  {
    CSelectObject select(screen, font_.GetSafeHandle());
    // DT_CALCRECT sizes r without drawing; no ellipsis flag, so the full width is measured.
    DrawTextW(screen, text, -1, &r, kMeasureBits);
  }
  *out = SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace ox
