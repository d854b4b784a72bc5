// GDI objects and device contexts, each owning its handle: fonts, brushes,
// pens, bitmaps and regions are deleted with their object (unless Detach
// gave them away, as SetWindowRgn takes a region); device contexts are
// released, deleted or ended as they were obtained. Wrappers constructed
// from a handle own nothing.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace ox {

class CWnd;

// A GDI object handle of type H, deleted with the object when owned.
template <class H>
class CGdiObjectT {
 public:
  H m_hObject = nullptr;

  CGdiObjectT() = default;
  // A wrapper that does not own the handle.
  explicit CGdiObjectT(H handle) : m_hObject(handle) {}
  ~CGdiObjectT() { DeleteObject(); }
  CGdiObjectT(CGdiObjectT&& other) noexcept
      : m_hObject(std::exchange(other.m_hObject, nullptr)),
        owned_(std::exchange(other.owned_, false)) {}
  CGdiObjectT& operator=(CGdiObjectT&& other) noexcept {
    if (this != &other) {
      DeleteObject();
      m_hObject = std::exchange(other.m_hObject, nullptr);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  CGdiObjectT(const CGdiObjectT&) = delete;
  CGdiObjectT& operator=(const CGdiObjectT&) = delete;

  operator H() const { return m_hObject; }
  H GetSafeHandle() const { return m_hObject; }
  // Takes ownership of handle (false when the object holds one already).
  bool Attach(H handle) {
    if (m_hObject || !handle) return false;
    m_hObject = handle;
    owned_ = true;
    return true;
  }
  // Gives the handle (and its ownership) away.
  H Detach() {
    owned_ = false;
    return std::exchange(m_hObject, nullptr);
  }
  BOOL DeleteObject() {
    if (!m_hObject) return FALSE;
    const bool owned = owned_;
    H handle = Detach();
    return owned ? ::DeleteObject(handle) : TRUE;
  }

 protected:
  // Called by the creating functions: the object owns what it made.
  bool Own(H handle) {
    DeleteObject();
    return Attach(handle);
  }

 private:
  bool owned_ = false;
};

class CFont : public CGdiObjectT<HFONT> {
 public:
  using CGdiObjectT::CGdiObjectT;
  bool CreateFontIndirect(const LOGFONTW& font) { return Own(::CreateFontIndirectW(&font)); }
  // pointSize in tenths of a point, for the screen (or dc).
  bool CreatePointFont(int pointSize, const wchar_t* face, HDC dc = nullptr, bool bold = false,
                       bool italic = false, bool underline = false);
  bool GetLogFont(LOGFONTW* font) const {
    return ::GetObjectW(m_hObject, sizeof *font, font) == sizeof *font;
  }
};

class CBrush : public CGdiObjectT<HBRUSH> {
 public:
  using CGdiObjectT::CGdiObjectT;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  bool CreateSolidBrush(COLORREF color) { return Own(::CreateSolidBrush(color)); }
  bool CreatePatternBrush(HBITMAP bitmap) { return Own(::CreatePatternBrush(bitmap)); }
  bool CreateHatchBrush(int style, COLORREF color) { return Own(::CreateHatchBrush(style, color)); }
};

class CPen : public CGdiObjectT<HPEN> {
 public:
  using CGdiObjectT::CGdiObjectT;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  bool CreatePen(int style, int width, COLORREF color) {
    return Own(::CreatePen(style, width, color));
  }
};

class CBitmap : public CGdiObjectT<HBITMAP> {
 public:
  using CGdiObjectT::CGdiObjectT;
  bool LoadBitmap(HINSTANCE module, UINT id) { return LoadBitmap(module, MAKEINTRESOURCEW(id)); }
  bool LoadBitmap(HINSTANCE module, const wchar_t* name) {
    return Own(static_cast<HBITMAP>(::LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  }
  bool CreateCompatibleBitmap(HDC dc, int width, int height) {
    return Own(::CreateCompatibleBitmap(dc, width, height));
  }
  // A top-down 32-bit section; its bits in *bits when asked.
  bool CreateDIBSection32(int width, int height, void** bits = nullptr);
  bool GetBitmap(BITMAP* info) const {
    return ::GetObjectW(m_hObject, sizeof *info, info) == sizeof *info;
  }
  SIZE GetSize() const;
};

class CRgn : public CGdiObjectT<HRGN> {
 public:
  using CGdiObjectT::CGdiObjectT;
  bool CreateRectRgn(int l, int t, int r, int b) { return Own(::CreateRectRgn(l, t, r, b)); }
  bool CreateRectRgnIndirect(const RECT& rc) { return Own(::CreateRectRgnIndirect(&rc)); }
  bool CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return Own(::CreateRoundRectRgn(l, t, r, b, w, h));
  }
  bool CreateEllipticRgn(int l, int t, int r, int b) {
    return Own(::CreateEllipticRgn(l, t, r, b));
  }
  bool CreatePolygonRgn(const POINT* points, int count, int mode) {
    return Own(::CreatePolygonRgn(points, count, mode));
  }
  // This region becomes a op b (RGN_AND, RGN_OR ...); the region's kind.
  int CombineRgn(HRGN a, HRGN b, int op) { return ::CombineRgn(m_hObject, a, b, op); }
  BOOL PtInRegion(POINT pt) const { return ::PtInRegion(m_hObject, pt.x, pt.y); }
  int GetRgnBox(RECT* rect) const { return ::GetRgnBox(m_hObject, rect); }
  BOOL OffsetRgn(int dx, int dy) { return ::OffsetRgn(m_hObject, dx, dy) != ERROR; }
};

// ---- Device contexts --------------------------------------------------------

class CDC {
 public:
  HDC m_hDC = nullptr;

  CDC() = default;
  // A wrapper that does not own the context.
  explicit CDC(HDC dc) : m_hDC(dc) {}
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  // A memory context like dc (deleted with the object).
  bool CreateCompatibleDC(HDC dc);
  // A context of a display device (deleted with the object).
  bool CreateDC(const wchar_t* driver, const wchar_t* device);
  // Deletes or releases the context now, as it was obtained (a CPaintDC
  // ends its painting in its destructor); the object is then empty.
  void DeleteDC();

  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  void FillSolidRect(const RECT& rect, COLORREF color);
  int FillRect(const RECT& rect, HBRUSH brush) { return ::FillRect(m_hDC, &rect, brush); }
  BOOL FrameRect(const RECT& rect, HBRUSH brush) { return ::FrameRect(m_hDC, &rect, brush); }
  // Top-left in topLeft, bottom-right in bottomRight (one pixel wide).
  void Draw3dRect(const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
  int DrawText(const std::wstring& text, RECT* rect, UINT format) {
    return ::DrawTextW(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
  }
  BOOL TextOut(int x, int y, const std::wstring& text) {
    return ::TextOutW(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
  }
  SIZE GetTextExtent(const std::wstring& text) const;
  BOOL MoveTo(int x, int y) { return ::MoveToEx(m_hDC, x, y, nullptr); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL Rectangle(const RECT& r) { return ::Rectangle(m_hDC, r.left, r.top, r.right, r.bottom); }
  BOOL Ellipse(const RECT& r) { return ::Ellipse(m_hDC, r.left, r.top, r.right, r.bottom); }
  BOOL RoundRect(const RECT& r, POINT corner) {
    return ::RoundRect(m_hDC, r.left, r.top, r.right, r.bottom, corner.x, corner.y);
  }
  BOOL BitBlt(int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                  DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source, sx, sy, sw, sh, rop);
  }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
  int SelectClipRgn(HRGN region) { return ::SelectClipRgn(m_hDC, region); }
  int IntersectClipRect(const RECT& r) {
    return ::IntersectClipRect(m_hDC, r.left, r.top, r.right, r.bottom);
  }
  int ExcludeClipRect(const RECT& r) {
    return ::ExcludeClipRect(m_hDC, r.left, r.top, r.right, r.bottom);
  }

 protected:
  enum class Release { kNone, kDelete, kReleaseDC, kEndPaint };
  Release release_ = Release::kNone;
  HWND hwnd_ = nullptr;
};

// The client area of a window (GetDC / ReleaseDC).
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
};

// The whole window, frame included (GetWindowDC / ReleaseDC).
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
};

// Painting in WM_PAINT (BeginPaint / EndPaint).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps = {};
};

// Selects an object into a context while it lives, then the previous one
// (a null object selects nothing).
class CSelectObject {
 public:
  CSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(object ? ::SelectObject(dc, object) : nullptr) {}
  ~CSelectObject() {
    if (previous_) ::SelectObject(dc_, previous_);
  }
  CSelectObject(const CSelectObject&) = delete;
  CSelectObject& operator=(const CSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace ox
