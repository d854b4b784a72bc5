// The text draw tool: one line of text in a font, with a colour and an
// offset per state.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <string>

#include "core/skin/draw/draw_tool.h"
#include "framework/com/com.h"
#include "framework/gdi/gdi.h"

namespace ox {

class SkinTheme;

struct TextStateEntry {
  COLORREF color = 0;  // black unless the table gives one
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

class CVXDrawText : public ComObject<CVXDrawText, IVXDrawTool> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXDrawText, IVXDrawTool>(IID_IUnknown)};

  // Reads an "ImageList" element of type "text"; its "TextStateRef" is
  // looked up in this theme only.
  HRESULT Load(SkinTheme* theme, IXMLDOMElement* element);

  // IVXDrawTool
  std::wstring STDMETHODCALLTYPE GetId() override { return id_; }
  void STDMETHODCALLTYPE Reserved1(WORD, WORD) override {}
  void STDMETHODCALLTYPE SetDPI(int, int) override {}
  void STDMETHODCALLTYPE DrawFrame(HDC, const RECT*, int) override {}
  void STDMETHODCALLTYPE Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) override;
  HRGN STDMETHODCALLTYPE CreateRegion(int, int) override { return nullptr; }
  void STDMETHODCALLTYPE GetSize(SIZE* out, const wchar_t* text) override;
  BOOL STDMETHODCALLTYPE IsTextTool() override { return TRUE; }
  void STDMETHODCALLTYPE Reserved2(WORD) override {}
  BOOL STDMETHODCALLTYPE HasAlpha() override { return TRUE; }

  uint32_t format() const { return format_; }
  const TextStateEntry& Entry(uint32_t state) const { return entries_[state & 15]; }
  HFONT font() const { return font_.GetSafeHandle(); }

 protected:
  ~CVXDrawText() override = default;

 private:
  HRESULT LoadStates(SkinTheme* theme, const std::wstring& statesId);
  HRESULT LoadFont(IXMLDOMElement* element);

  std::wstring id_;
  TextStateEntry entries_[16];
  CFont font_;
  uint32_t format_ = 5;
};

}  // namespace ox
