/*
 * Creates fonts and 32-bit bitmaps for the owning wrappers, and ties each device context to the
 * call that must give it back. Obtaining a context records a release kind, plus the window where
 * one is involved, and DeleteDC later acts on both. Painting contexts are the exception: DeleteDC
 * leaves them alone and the CPaintDC destructor ends them.
 */
#include "framework/gdi/gdi.h"

#include "framework/window/window.h"

namespace ox {

bool CFont::CreatePointFont(int pointSize, const wchar_t* face, HDC dc, bool bold, bool italic,
                            bool underline) {
  HDC screen = dc ? dc : GetDC(nullptr);
  LOGFONTW font = {};
  // With 720 tenths of a point to the inch, 90 at 96 dpi gives -12. The minus sign asks for
  // character height rather than cell height.
  font.lfHeight = -MulDiv(pointSize, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
  if (!dc) ReleaseDC(nullptr, screen);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic;
  font.lfUnderline = underline;
  font.lfCharSet = DEFAULT_CHARSET;
  if (face) lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirect(font);
}

bool CBitmap::CreateDIBSection32(int width, int height, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* data = nullptr;
  const bool made = Own(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &data, nullptr, 0));
  // A failed creation nulls the caller's pointer instead of leaving an old value in it.
  if (bits) *bits = made ? data : nullptr;
  return made;
}

SIZE CBitmap::GetSize() const {
  BITMAP info = {};
  if (!GetBitmap(&info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

CDC::~CDC() { DeleteDC(); }

void CDC::DeleteDC() {
  // A painting context keeps its handle here, since ~CPaintDC still needs it for EndPaint.
  if (!m_hDC || release_ == Release::kEndPaint) return;
  // Resetting the kind leaves the object ready for another Create call; a wrapper, already kNone,
  // just forgets its handle.
  switch (std::exchange(release_, Release::kNone)) {
    case Release::kDelete:
      ::DeleteDC(m_hDC);
      break;
    case Release::kReleaseDC:
      ::ReleaseDC(hwnd_, m_hDC);
      break;
    case Release::kEndPaint:
    case Release::kNone:
      break;
  }
  m_hDC = nullptr;
}

bool CDC::CreateCompatibleDC(HDC dc) {
  if (m_hDC) return false;
  m_hDC = ::CreateCompatibleDC(dc);
  release_ = Release::kDelete;
  return m_hDC != nullptr;
}

bool CDC::CreateDC(const wchar_t* driver, const wchar_t* device) {
  if (m_hDC) return false;
  m_hDC = ::CreateDCW(driver, device, nullptr, nullptr);
  release_ = Release::kDelete;
  return m_hDC != nullptr;
}

void CDC::FillSolidRect(const RECT& rect, COLORREF color) {
  // ETO_OPAQUE fills the rectangle with the background colour, so no brush is needed; the caller's
  // colour is put back afterwards.
  const COLORREF previous = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, previous);
}

void CDC::Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // The first two strips stop one pixel short, so the top-right and bottom-left corners take
  // bottomRight. For {2, 2, 12, 8} the top strip covers x 2 to 10, and the right one is x = 11.
  FillSolidRect({r.left, r.top, r.left + w - 1, r.top + 1}, topLeft);
  FillSolidRect({r.left, r.top, r.left + 1, r.top + h - 1}, topLeft);
  FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

SIZE CDC::GetTextExtent(const std::wstring& text) const {
  SIZE size = {};
  ::GetTextExtentPoint32W(m_hDC, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

CClientDC::CClientDC(CWnd* wnd) {
  hwnd_ = wnd ? wnd->m_hWnd : nullptr;
  m_hDC = ::GetDC(hwnd_);
  release_ = Release::kReleaseDC;
}

CWindowDC::CWindowDC(CWnd* wnd) {
  hwnd_ = wnd ? wnd->m_hWnd : nullptr;
  m_hDC = ::GetWindowDC(hwnd_);
  release_ = Release::kReleaseDC;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  // Unlike in the other window contexts, wnd must not be null.
  hwnd_ = wnd->m_hWnd;
  m_hDC = ::BeginPaint(hwnd_, &m_ps);
  release_ = Release::kEndPaint;
}

CPaintDC::~CPaintDC() {
  if (m_hDC) ::EndPaint(hwnd_, &m_ps);
  m_hDC = nullptr;
}

}  // namespace ox
