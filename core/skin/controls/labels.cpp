/*
 * Paints static controls over their parent's background, with a picture, plain text or HTML with
 * links, and attaches such objects to existing dialog controls. A paint of the HTML label reads
 * the window text, replaces its entities, renders it through GdiCanvas and keeps the link areas
 * drawn. The hover timer and the click handler both look the pointer up in those areas, so a link
 * reacts only once it has been painted. New window text resets this state. Labels made by the
 * attach functions are deleted with their window.
 */
#include "core/skin/controls/labels.h"

#include <cwchar>
#include <cwctype>

#include "core/skin/controls/control_geometry.h"
#include "core/skin/controls/dialog_controls.h"
#include "framework/handle/handle.h"
#include "core/system/url.h"
#include "core/system/url_rules.h"
#include "core/util/wide.h"
#include "framework/app/app.h"

namespace ox {
namespace {

constexpr UINT_PTR kHoverTimer = 1;
// Time between two looks at the pointer while the label has links, about twelve a second.
constexpr UINT kHoverMs = 80;

// Compares unit by unit without making copies; what counts as the same letter follows the C locale
// through towlower.
bool EqualNoCase(std::u16string_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(wchar_t(a[i])) != std::towlower(b[i])) return false;
  return true;
}

// Draws the HTML label's runs with GDI: one font per run, made from the
// base LOGFONT.
class GdiCanvas : public IHtmlCanvas {
 public:
  GdiCanvas(HDC dc, const LOGFONTW& base) : dc_(dc), base_(base) {
    // Text is drawn without filling the box behind it, so the background already painted stays
    // visible.
    SetBkMode(dc_, TRANSPARENT);
  }
  // The caller's font goes back into the DC here, before the member font_ is destroyed: GDI does
  // not delete a font properly while it is selected.
  ~GdiCanvas() {
    if (previous_) ::SelectObject(dc_, previous_);
  }

  void SelectFont(const HtmlFont& f) override {
    // Starts from the base font each time, so its character set and quality carry over while face,
    // height, weight and the style flags come from the run.
    LOGFONTW lf = base_;
    std::wstring face = ToWide(f.face);
    // Cuts a longer face name to 31 characters and always ends it with a null.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    lf.lfHeight = f.height;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    lf.lfUnderline = f.underline;
    lf.lfStrikeOut = f.strike;
    if (f.fixedPitch) lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    CFont next;
    next.CreateFontIndirect(lf);
    HGDIOBJ old = ::SelectObject(dc_, next.m_hObject);
    // Only the first call sees the caller's font; later calls get back one of our own, which must
    // not be restored.
    if (!previous_) previous_ = old;
    font_ = std::move(next);  // the run font before it is deleted only now
  }
  HtmlMetrics Metrics() override {
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc_, &tm);
    return {tm.tmHeight, tm.tmAscent, tm.tmDescent};
  }
  // Measures with the font selected last, so SelectFont has to come first. If the call fails, the
  // zeroed size gives a width of 0.
  int TextWidth(std::u16string_view text) override {
    SIZE size = {};
    GetTextExtentPoint32W(dc_, AsWide(text).data(), int(text.size()), &size);
    return size.cx;
  }
  void SetColors(HtmlColor text, HtmlColor background) override {
    ::SetTextColor(dc_, text);
    ::SetBkColor(dc_, background);
  }
  void DrawText(int x, int y, std::u16string_view text) override {
    TextOutW(dc_, x, y, AsWide(text).data(), int(text.size()));
  }
  // FillRect leaves out the right and bottom edges, which matches how HtmlRect::Contains treats
  // them.
  void DrawRule(const HtmlRect& r, HtmlColor color) override {
    CBrush brush(color);
    RECT rect = {r.left, r.top, r.right, r.bottom};
    ::FillRect(dc_, &rect, brush);
  }

 private:
  HDC dc_;
  LOGFONTW base_;
  CFont font_;
  HGDIOBJ previous_ = nullptr;
};

// Turns static styles into DrawText flags. SS_CENTER with SS_PATHELLIPSIS, for example, gives
// DT_VCENTER, DT_CENTER, DT_SINGLELINE and DT_PATH_ELLIPSIS. DT_VCENTER works only together with
// DT_SINGLELINE, so wrapped text starts at the top.
UINT DrawTextFormat(DWORD style) {
  UINT format = DT_VCENTER;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT | DT_SINGLELINE; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // An ellipsis style keeps the text on one line, as the system's static
  // shows it: wrapped, a long path would take a second line (or be cut at
  // the label's foot) and never be shortened.
  const DWORD ellipsis = style & SS_ELLIPSISMASK;
  if (ellipsis) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE;
  // The ellipsis styles are values of a two-bit field, not separate flags: SS_WORDELLIPSIS has the
  // bits of both others set, so they are compared whole.
  switch (ellipsis) {
    case SS_ENDELLIPSIS: format |= DT_END_ELLIPSIS; break;
    case SS_PATHELLIPSIS: format |= DT_PATH_ELLIPSIS; break;
    case SS_WORDELLIPSIS: format |= DT_WORD_ELLIPSIS; break;
    default: break;
  }
  return format;
}

}  // namespace

// Lets the parent erase into the control's own DC, so the control looks transparent. Without a
// parent or a DC it does nothing and returns 0; without a rect the whole client area is covered.
LRESULT PaintParentBackground(HWND control, HDC dc, const RECT* rect) {
  HWND parent = ::GetParent(control);
  if (!parent || !dc) return 0;
  RECT clip;
  if (rect) {
    clip = *rect;
  } else {
    ::GetClientRect(control, &clip);
  }
  POINT origin = {0, 0};
  MapWindowPoints(control, parent, &origin, 1);
  const int saved = SaveDC(dc);
  // The clip is set before the origin moves, because it is given in the control's coordinates. It
  // also keeps the parent from painting outside the area asked for.
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  // For a control at (30, 40) in its parent the origin moves by (-30, -40), so what the parent
  // paints at (30, 40) lands on the control's top left corner.
  OffsetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  LRESULT result = SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RestoreDC(dc, saved);
  return result;
}

HMODULE CurrentResourceModule() {
  CAppBase* app = GetApp();
  return app ? app->GetResourceHandle() : GetModuleHandleW(nullptr);
}

// Loads the cursor on the first call and keeps it for the life of the process; callers must not
// destroy it.
HCURSOR GetLinkHandCursor() {
  static HCURSOR hand = [] {
    HCURSOR cursor = nullptr;
    wchar_t folder[MAX_PATH];
    UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the function returns the size it needs, so a result of MAX_PATH
    // or more means that folder was not filled.
    if (n > 0 && n < MAX_PATH) {
      std::wstring path = std::wstring(folder) + L"\\winhlp32.exe";
      if (UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
          module) {
        // Loaded without LR_SHARED, the cursor is a copy of its own and outlives the module it
        // came from.
        cursor = static_cast<HCURSOR>(
            LoadImageW(module, MAKEINTRESOURCEW(106), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
      }
    }
    // Reached when the folder, the file or the resource is not there; the system's hand then takes
    // its place.
    if (!cursor) cursor = LoadCursorW(nullptr, IDC_HAND);
    return cursor;
  }();
  return hand;
}

// ---- CVXLabel -------------------------------------------------------------------

CVXLabel::CVXLabel(BOOL autoDelete) : autoDelete_(autoDelete) {}

CVXLabel::~CVXLabel() = default;

// The new bitmap is loaded before the old one is dropped, so a wrong name returns FALSE and leaves
// the present picture in place. May be called before the window exists.
BOOL CVXLabel::SetImage(const wchar_t* name, int fitMode) {
  if (!name) return FALSE;
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(CurrentResourceModule(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return FALSE;
  picture_.DeleteObject();
  picture_.Attach(bitmap);
  fitMode_ = fitMode;
  if (IsWindow()) Invalidate();
  return TRUE;
}

void CVXLabel::DrawContent(HDC dc) {
  if (!dc) return;
  const DWORD style = GetStyle();
  // An icon static draws its icon and nothing else; its window text is ignored.
  if ((style & SS_TYPEMASK) == SS_ICON) {
    if (HICON icon = reinterpret_cast<HICON>(SendMessage(STM_GETICON))) DrawIcon(dc, 0, 0, icon);
    return;
  }
  std::wstring text = GetWindowText();
  if (text.empty()) return;
  HFONT font = GetFont();
  CSelectObject select(dc, font ? font : GetStockObject(SYSTEM_FONT));
  // CLR_INVALID means that no colour was set; the system colour is then chosen on each paint, so a
  // disabled label turns grey.
  COLORREF color = textColor_ != CLR_INVALID
                       ? textColor_
                       : GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  ::SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  RECT rect = GetClientRect();
  ::DrawTextW(dc, text.c_str(), int(text.size()), &rect, DrawTextFormat(style));
}

void CVXLabel::DrawImage(HDC dc) {
  if (!dc || !picture_) return;
  BITMAP info = {};
  if (GetObjectW(picture_, sizeof info, &info) != sizeof info) return;
  RECT client = GetClientRect();
  PictureFit fit = FitLabelPicture(fitMode_, client.right, client.bottom, info.bmWidth,
                                   abs(info.bmHeight));
  if (fit.destination.width <= 0 || fit.destination.height <= 0) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  // Declared after memory, so it is destroyed first, while the DC still exists.
  CSelectObject select(memory, picture_);
  if (fit.stretched) {
    // GDI requires the brush origin to be set again after switching to HALFTONE, or the pattern
    // may be misaligned. Both settings are put back afterwards.
    int oldMode = SetStretchBltMode(dc, HALFTONE);
    POINT oldOrigin;
    SetBrushOrgEx(dc, 0, 0, &oldOrigin);
    StretchBlt(dc, fit.destination.x, fit.destination.y, fit.destination.width,
               fit.destination.height, memory, fit.source.x, fit.source.y, fit.source.width,
               fit.source.height, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
    SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  } else {
    BitBlt(dc, fit.destination.x, fit.destination.y, fit.destination.width,
           fit.destination.height, memory, fit.source.x, fit.source.y, SRCCOPY);
  }
}

// TRUE tells the system that the background is done, so it does not paint its own brush over the
// parent's.
OptResult CVXLabel::OnEraseBkgnd(HDC dc) {
  PaintParentBackground(m_hWnd, dc, nullptr);
  return TRUE;
}

OptResult CVXLabel::OnPaint() {
  CPaintDC dc(this);
  // The picture goes first so that the text lies on top of it.
  DrawImage(dc);
  DrawContent(dc);
  return 0;
}

OptResult CVXLabel::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Swallowed here, so neither the base class nor the system's static acts on it.
  if (message == WM_UPDATEUISTATE) return 0;
  return CStatic::OnMessage(message, wParam, lParam);
}

// The last call a window object gets. With autoDelete_ set the object must have come from new, and
// nothing may touch it after the delete.
void CVXLabel::PostNcDestroy() {
  CStatic::PostNcDestroy();
  if (autoDelete_) delete this;
}

// ---- CVXHTMLLabel ---------------------------------------------------------------

CVXHTMLLabel::CVXHTMLLabel(BOOL autoDelete) : CVXLabel(autoDelete) {
  // Loads the hand now, so that the first hover does not have to wait for the file.
  GetLinkHandCursor();
  Reset();
}

CVXHTMLLabel::~CVXHTMLLabel() = default;

BOOL CVXHTMLLabel::SubclassWindow(HWND hwnd) {
  if (!CWnd::SubclassWindow(hwnd)) return FALSE;
  SetUp();
  return TRUE;
}

BOOL CVXHTMLLabel::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND item = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
  return item ? SubclassWindow(item) : FALSE;
}

BOOL CVXHTMLLabel::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent,
                          UINT id) {
  if (!CStatic::Create(text, style, rect, parent, id)) return FALSE;
  SetUp();
  return TRUE;
}

// Needs a window, so it runs only after a successful subclass or create. SS_NOTIFY makes the
// static take mouse input and report STN_CLICKED; without it clicks on links would go unnoticed.
// font_ becomes a copy of the window's font, or of the system font when none is set.
void CVXHTMLLabel::SetUp() {
  ModifyStyle(0, SS_NOTIFY);
  LOGFONTW lf = {};
  HFONT windowFont = GetFont();
  GetObjectW(windowFont ? windowFont : GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  font_.DeleteObject();
  font_.CreateFontIndirect(lf);
}

// Returns to the state of a label without links: system colours, no timer, the earlier cursor and
// no areas. OnMessage calls it for each new text, so colours set before the text are lost and have
// to be set after it.
void CVXHTMLLabel::Reset() {
  background_ = GetSysColor(COLOR_WINDOW);
  text_ = GetSysColor(COLOR_WINDOWTEXT);
  if (timerRunning_ && IsWindow()) KillTimer(kHoverTimer);
  timerRunning_ = false;
  if (handShown_ && savedCursor_) SetCursor(savedCursor_);
  handShown_ = false;
  savedCursor_ = nullptr;
  links_.clear();
}

// Null counts as an empty text, which gives black. Returns the colour that was set before.
COLORREF CVXHTMLLabel::SetBackgroundColorText(const wchar_t* text) {
  return SetBackgroundColor(CVXNamedColors(text ? AsU16(text) : std::u16string_view()));
}

COLORREF CVXHTMLLabel::SetBackgroundColor(COLORREF color) {
  COLORREF old = background_;
  background_ = color;
  if (IsWindow()) Invalidate();
  return old;
}

COLORREF CVXHTMLLabel::SetTextColorText(const wchar_t* text) {
  return SetTextColor(CVXNamedColors(text ? AsU16(text) : std::u16string_view()));
}

COLORREF CVXHTMLLabel::SetTextColor(COLORREF color) {
  COLORREF old = text_;
  text_ = color;
  if (IsWindow()) Invalidate();
  return old;
}

// Keeps a copy, so the caller's structure may go away. Null returns to the font taken in SetUp.
void CVXHTMLLabel::SetLogFont(const LOGFONTW* font) {
  useLogFont_ = font != nullptr;
  if (font) logFont_ = *font;
  if (IsWindow()) Invalidate();
}

void CVXHTMLLabel::SetMargins(int left, int right) {
  marginLeft_ = left;
  marginRight_ = right;
  if (IsWindow()) Invalidate();
}

void CVXHTMLLabel::AddAppCommand(HWND window, UINT message, WPARAM wParam, const wchar_t* name) {
  commands_.push_back({window, message, wParam, name ? name : L""});
}

// Returns TRUE when a command was sent or an address opened. An "APP:" target is settled here
// alone and never tried as an address, even if no command fits: "APP:help" finds the command
// "Help".
BOOL CVXHTMLLabel::OpenLink(const std::wstring& target) {
  std::u16string name;
  if (ParseAppCommand(AsU16(target), &name)) {
    for (const AppCommand& c : commands_) {
      // A command whose window is gone is skipped, so a later one of the same name can still take
      // the click.
      if (EqualNoCase(name, c.name) && ::IsWindow(c.window)) {
        ::SendMessageW(c.window, c.message, c.wParam, 0);
        return TRUE;
      }
    }
    return FALSE;
  }
  // Only web and mail addresses are handed on; file paths, "file:",
  // "javascript:" and every other scheme are refused here.
  // Quotes inside an address are sent on as %22: a program started for it
  // sees one argument, whatever the address holds.
  std::wstring address = QuotesEscaped(ToWide(StripLinkQuotes(AsU16(target))));
  // Tests the address after its quotes were escaped, so the text checked is exactly the text
  // opened below.
  if (!IsShellOpenAllowed(address, true)) return FALSE;
  if (ShellOpenUrl(address.c_str(), FALSE, SW_SHOW, true)) return TRUE;
  return LaunchWithHtmlHandler(address.c_str(), SW_SHOW);
}

void CVXHTMLLabel::DrawContent(HDC dc) {
  if (!dc) return;
  std::wstring text = GetWindowText();
  HtmlString html = ReplaceHtmlEntities(AsU16(text));
  LOGFONTW base = {};
  if (useLogFont_) {
    base = logFont_;
  } else {
    GetObjectW(font_.m_hObject ? static_cast<HGDIOBJ>(font_.m_hObject) : GetStockObject(SYSTEM_FONT),
               sizeof base, &base);
  }
  HtmlRenderInput input;
  RECT client = GetClientRect();
  input.client = {client.left, client.top, client.right, client.bottom};
  input.marginLeft = marginLeft_;
  input.marginRight = marginRight_;
  // Only face and height are passed on. Weight and styles start from the defaults of HtmlFont and
  // change with the tags, so a bold base font does not make the text bold.
  input.font.face = AsU16(base.lfFaceName);
  input.font.height = base.lfHeight;
  input.textColor = text_;
  input.backgroundColor = background_;
  {
    CSelectObject select(dc, font_.m_hObject ? static_cast<HGDIOBJ>(font_.m_hObject)
                                             : GetStockObject(SYSTEM_FONT));
    // Declared after select, so the canvas puts its font back first and the outer selection is
    // undone last.
    GdiCanvas canvas(dc, base);
    links_ = RenderHtml(html, input, canvas);
  }
  // Started by the first paint that draws a link. The flag keeps later paints from setting the
  // timer again, which would restart its interval each time.
  if (!links_.empty() && !timerRunning_) {
    SetTimer(kHoverTimer, kHoverMs);
    timerRunning_ = true;
  }
}

void CVXHTMLLabel::OnHoverTimer() {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(&pt);
  bool over = false;
  for (const HtmlLinkArea& a : links_) {
    if (a.rect.Contains(pt.x, pt.y)) {
      over = true;
      break;
    }
  }
  if (over) {
    HCURSOR previous = SetCursor(GetLinkHandCursor());
    // Saved only on the first tick over a link: from the second tick on, SetCursor returns the
    // hand itself.
    if (!handShown_) savedCursor_ = previous;
    handShown_ = true;
  } else if (handShown_) {
    SetCursor(savedCursor_);
    savedCursor_ = nullptr;
    handShown_ = false;
    Invalidate();
  }
}

OptResult CVXHTMLLabel::OnTimer(UINT_PTR id) {
  if (id != kHoverTimer) return CVXLabel::OnTimer(id);
  OnHoverTimer();
  return 0;
}

OptResult CVXHTMLLabel::OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage) {
  // While the hand is shown the default handling is cut off, since it would bring back the arrow
  // on each mouse move.
  if (handShown_) return TRUE;
  return CVXLabel::OnSetCursor(window, hitTest, mouseMessage);
}

OptResult CVXHTMLLabel::OnDestroy() {
  if (timerRunning_) KillTimer(kHoverTimer);
  timerRunning_ = false;
  return CVXLabel::OnDestroy();
}

OptResult CVXHTMLLabel::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    // Done before the new text is stored, as the old areas do not fit it. The repaint is asked for
    // afterwards and finds the areas anew.
    Reset();
    LRESULT result = Default();
    Invalidate();
    return result;
  }
  return CVXLabel::OnMessage(message, wParam, lParam);
}

OptResult CVXHTMLLabel::OnLButtonDown(UINT flags, POINT pt) {
  // The static reports the click (STN_CLICKED) while handling this press.
  clickPoint_ = pt;
  return CVXLabel::OnLButtonDown(flags, pt);
}

OptResult CVXHTMLLabel::OnReflectedCommand(UINT code) {
  if (code != STN_CLICKED) return CVXLabel::OnReflectedCommand(code);
  POINT pt = clickPoint_;
  // No press was recorded, for example when the notification was sent by a program; the pointer's
  // present position is used instead.
  if (pt.x == kNoPoint) {
    GetCursorPos(&pt);
    ScreenToClient(&pt);
  }
  // Each recorded press serves one click only.
  clickPoint_ = {kNoPoint, kNoPoint};
  for (const HtmlLinkArea& a : links_) {
    if (a.rect.Contains(pt.x, pt.y)) {
      // The loop is left right after this call: a command handler may set the label's text, and
      // Reset would then empty links_ while it is being walked.
      OpenLink(ToWide(a.target));
      break;
    }
  }
  return 0;
}

// ---- CVXTransparentButton ---------------------------------------------------------

CVXTransparentButton::CVXTransparentButton() = default;

OptResult CVXTransparentButton::OnEraseBkgnd(HDC dc) {
  PaintParentBackground(m_hWnd, dc, nullptr);
  return TRUE;
}

void CVXTransparentButton::PostNcDestroy() {
  CButton::PostNcDestroy();
  if (autoDelete_) delete this;
}

BOOL AttachHtmlLabel(HWND control) {
  // A control that already has an object keeps it, so calling this twice does no harm and returns
  // FALSE.
  if (!control || CWnd::FromHandlePermanent(control)) return FALSE;
  auto* label = new CVXHTMLLabel(TRUE);
  if (label->SubclassWindow(control)) return TRUE;
  // Without a subclassed window PostNcDestroy never comes, so the label has to be deleted by hand.
  delete label;
  return FALSE;
}

void AttachControlObject(HWND control) {
  if (!control || CWnd::FromHandlePermanent(control)) return;
  // Longer class names are cut to 15 characters, which still cannot equal either of the two names
  // compared.
  wchar_t cls[16] = L"";
  ::GetClassNameW(control, cls, 16);
  const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
  if (CompareStringOrdinal(cls, -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
    wchar_t text[8] = L"";
    ::GetWindowTextW(control, text, 8);
    // Texts with this prefix get the HTML label whatever their static type; seven characters are
    // read, enough for the six compared.
    if (std::wcsncmp(text, L"id.ex.", 6) == 0) {
      AttachHtmlLabel(control);
      return;
    }
    const LONG_PTR kind = style & SS_TYPEMASK;
    // SS_LEFT is 0, so the type has to be compared as a value and cannot be tested as a bit. Other
    // static types keep the system's drawing.
    if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_ICON) {
      auto* label = new CVXLabel(TRUE);
      if (!label->SubclassWindow(control)) delete label;
    }
  } else if (CompareStringOrdinal(cls, -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
    const LONG_PTR kind = style & BS_TYPEMASK;
    // Push buttons are left alone; other kinds, such as check boxes and group boxes, get the
    // parent's background.
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) return;
    auto* button = new CVXTransparentButton();
    if (!button->SubclassWindow(control)) delete button;
  }
}

BOOL SetLabelImage(HWND control, const wchar_t* bitmapName, int fitMode) {
  // Gives null for a control with no object or one of another class, so the control must have been
  // attached as a label first; otherwise the result is FALSE.
  auto* label = dynamic_cast<CVXLabel*>(CWnd::FromHandlePermanent(control));
  return label && label->SetImage(bitmapName, fitMode);
}

}  // namespace ox
