// Static controls for dialogs and wizard pages: a label that sits on its
// parent's picture (text with the static's styles, or a bitmap in one of
// four fits), the HTML label (a small HTML subset with links), and a push
// button that paints its parent's background.
//
// Links of the HTML label: "APP:name" sends the message of the application
// command registered under name (AddAppCommand); http, https and mailto
// addresses open in the user's program for them (quotes around the target
// removed once). Nothing else is ever opened or run.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/skin/controls/html_text.h"
#include "framework/controls/controls.h"
#include "framework/gdi/gdi.h"

namespace ox {

// Makes the parent of control erase its background into dc (in control
// coordinates), clipped to rect (control coordinates; null: the whole
// control). The result of the parent's WM_ERASEBKGND.
LRESULT PaintParentBackground(HWND control, HDC dc, const RECT* rect);

// The module the current language's resources come from.
HMODULE CurrentResourceModule();

class CVXLabel : public CStatic {
 public:
  // With autoDelete the object deletes itself after its window is gone.
  explicit CVXLabel(BOOL autoDelete = FALSE);
  ~CVXLabel() override;

  // Loads the bitmap resource name of the current resource module as the
  // picture, drawn in fit mode 0 (centred), 1 (scaled), 2 (filled) or 3
  // (scaled when larger than the label, else centred). FALSE when it
  // cannot be loaded (the previous picture stays).
  BOOL SetImage(const wchar_t* name, int fitMode);
  HBITMAP GetImage() const { return picture_; }

  // The text with the static's alignment, wrapping and ellipsis styles
  // (SS_ICON: the icon at 0,0).
  virtual void DrawContent(HDC dc);
  virtual void DrawImage(HDC dc);

 protected:
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnPaint() override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  BOOL autoDelete_;
  COLORREF textColor_ = CLR_INVALID;  // CLR_INVALID: the system's colour
  CBitmap picture_;
  int fitMode_ = 0;
};

class CVXHTMLLabel : public CVXLabel {
 public:
  explicit CVXHTMLLabel(BOOL autoDelete = FALSE);
  ~CVXHTMLLabel() override;

  // Takes the window over (or creates it) and sets the label up: clicks
  // reach it (SS_NOTIFY) and it keeps a copy of the window's font.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // Colour setters (texts as CVXNamedColors reads them); the old colour.
  virtual COLORREF SetBackgroundColorText(const wchar_t* text);
  virtual COLORREF SetBackgroundColor(COLORREF color);
  virtual COLORREF SetTextColorText(const wchar_t* text);
  virtual COLORREF SetTextColor(COLORREF color);
  COLORREF GetBackgroundColor() const { return background_; }
  COLORREF GetTextColor() const { return text_; }

  // A font used instead of the window's (null: the window's again), and
  // margins left and right of the text.
  void SetLogFont(const LOGFONTW* font);
  void SetMargins(int left, int right);

  // A link "APP:name" (name compared ignoring case) sends window message
  // with wParam (lParam 0); the first record whose window still exists.
  void AddAppCommand(HWND window, UINT message, WPARAM wParam, const wchar_t* name);

  // Opens a link target as a click does: TRUE when an application command
  // was sent or the address was handed on.
  BOOL OpenLink(const std::wstring& target);

  // The link areas of the last paint (client coordinates).
  const std::vector<HtmlLinkArea>& GetLinkAreas() const { return links_; }
  bool IsHandShown() const { return handShown_; }

  void DrawContent(HDC dc) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage) override;
  OptResult OnDestroy() override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnReflectedCommand(UINT code) override;
  OptResult OnLButtonDown(UINT flags, POINT pt) override;

 private:
  struct AppCommand {
    HWND window;
    UINT message;
    WPARAM wParam;
    std::wstring name;
  };
  void SetUp();
  void Reset();
  void OnHoverTimer();

  COLORREF background_ = 0, text_ = 0;
  CFont font_;
  LOGFONTW logFont_ = {};
  bool useLogFont_ = false;
  int marginLeft_ = 0, marginRight_ = 0;
  std::vector<HtmlLinkArea> links_;
  bool timerRunning_ = false;
  bool handShown_ = false;
  HCURSOR savedCursor_ = nullptr;
  std::vector<AppCommand> commands_;
  static constexpr LONG kNoPoint = LONG(0x80000000);
  POINT clickPoint_ = {kNoPoint, kNoPoint};  // of the press being handled
};

// Deletes itself after its window is gone: make it with new.
class CVXTransparentButton : public CButton {
 public:
  CVXTransparentButton();

 protected:
  OptResult OnEraseBkgnd(HDC dc) override;
  void PostNcDestroy() override;

 private:
  BOOL autoDelete_ = TRUE;
};

// The hand shown over links: cursor 106 of the system's winhlp32.exe, or
// the system's hand where that is missing. Loaded once for the process.
HCURSOR GetLinkHandCursor();

}  // namespace ox
