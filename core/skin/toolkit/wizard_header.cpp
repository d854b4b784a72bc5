#include "core/skin/toolkit/wizard_header.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "core/lang/res_db.h"

namespace ox {

namespace {

// The header's text never comes closer than this to the band's top or foot.
constexpr int kHeaderGap = 4;
// A subtitle too long for the band shrinks down to this character height.
constexpr LONG kSmallestSubtitle = 7;
// How the subtitle is drawn (and measured): in lines broken at words, a
// line that cannot show whole left out rather than cut.
constexpr UINT kSubtitleFormat = DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL;

HFONT FontOr(HFONT font) { return font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

// font itself when height is its own; else the same font at that height,
// made in made.
HFONT FontAtHeight(HFONT font, LONG height, CFont* made) {
  LOGFONTW log = {};
  ::GetObjectW(font, sizeof log, &log);
  if (height == log.lfHeight) return font;
  log.lfHeight = height;
  made->CreateFontIndirect(log);
  return made->m_hObject ? static_cast<HFONT>(*made) : font;
}

}  // namespace

WizardHeaderLayout LayOutWizardHeader(HDC dc, const RECT& band, int titleLeft, int subtitleLeft, int textRight,
                                      HFONT titleFont, HFONT pageFont, const std::wstring& subtitle) {
  WizardHeaderLayout layout;
  layout.band = band;
  int titleLine = 0;
  {
    CSelectObject select(dc, FontOr(titleFont));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    titleLine = metrics.tmHeight + metrics.tmExternalLeading;
  }
  pageFont = FontOr(pageFont);
  LOGFONTW font = {};
  ::GetObjectW(pageFont, sizeof font, &font);
  layout.subtitleHeight = font.lfHeight;
  const RECT sub = {subtitleLeft, 0, textRight, 0};
  const int room = band.bottom - band.top - 2 * kHeaderGap;
  int block = 0, lines = 0, textHeight = 0;
  for (LONG height = font.lfHeight;; height += height < 0 ? 1 : -1) {
    CFont smaller;
    CSelectObject select(dc, FontAtHeight(pageFont, height, &smaller));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    const int line = std::max<int>(1, metrics.tmHeight);
    RECT needed = sub;
    textHeight = 0;
    if (!subtitle.empty()) {
      ::DrawTextW(dc, subtitle.c_str(), static_cast<int>(subtitle.size()), &needed, DT_CALCRECT | kSubtitleFormat);
      textHeight = needed.bottom - needed.top;
    }
    lines = (textHeight + line - 1) / line;
    block = titleLine + std::max(textHeight, 2 * line);
    layout.subtitleHeight = height;
    layout.pageFont = height == font.lfHeight;
    if (block <= room || std::abs(height) <= kSmallestSubtitle) break;
    // Two lines of room centred do not fit: the block as high as it goes.
    if (titleLine + textHeight <= room) {
      block = titleLine + textHeight;
      break;
    }
  }
  const int top = band.top + std::max<int>(kHeaderGap, (band.bottom - band.top - block) / 2);
  layout.title = {titleLeft, top, textRight, top + titleLine};
  layout.subtitle = {sub.left, top + titleLine, sub.right, top + titleLine + textHeight};
  layout.subtitleLines = lines;
  return layout;
}

void DrawWizardHeaderText(HDC dc, const WizardHeaderLayout& layout, COLORREF color, HFONT titleFont,
                          HFONT pageFont, const std::wstring& title, const std::wstring& subtitle) {
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = ::SetTextColor(dc, color);
  {
    CSelectObject select(dc, FontOr(titleFont));
    RECT place = layout.title;
    ::DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &place,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  if (!subtitle.empty()) {
    CFont smaller;
    CSelectObject select(dc, FontAtHeight(FontOr(pageFont), layout.subtitleHeight, &smaller));
    RECT place = layout.subtitle;
    place.bottom = std::min(place.bottom, layout.band.bottom);
    ::DrawTextW(dc, subtitle.c_str(), static_cast<int>(subtitle.size()), &place, kSubtitleFormat);
  }
  ::SetTextColor(dc, oldColor);
  ::SetBkMode(dc, oldMode);
}

bool DrawWizardBand(HDC dc, const RECT& place, HBITMAP background) {
  BITMAP info = {};
  if (!background || ::GetObjectW(background, sizeof info, &info) != sizeof info) return false;
  // The band's rows of the picture as drawn (the picture may be of another
  // height than the one it was drawn at).
  const int rows = ::MulDiv(std::abs(info.bmHeight), kWizardBandRows + kWizardAccentRows, kWizardBackgroundRows);
  CDC source;
  if (!source.CreateCompatibleDC(dc)) return false;
  CSelectObject in(source, background);
  const int oldMode = ::SetStretchBltMode(dc, HALFTONE);
  POINT oldOrigin = {};
  ::SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  const bool drawn = ::StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top,
                                  source, 0, 0, info.bmWidth, rows, SRCCOPY) != FALSE;
  ::SetStretchBltMode(dc, oldMode);
  ::SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  return drawn;
}

bool CreateWizardTitleFont(CFont* font) {
  const CResDB& db = GetLanguageDB();
  std::wstring face = db.GetText(L"font.name.page.title", L"wz.main", L"");
  if (face.empty()) face = db.GetText(L"font.name.page.title", L"wz.default", L"");
  if (face.empty()) face = L"Arial Narrow";
  const bool ownHeight = !db.GetString(L"wz.main", L"font.height.page.title", L"").empty();
  int points = db.GetInt(ownHeight ? L"wz.main" : L"wz.default", L"font.height.page.title", 22, INT_MIN, INT_MAX);
  if (points <= 0) points = 22;
  const int dpi = CClientDC(nullptr).GetDeviceCaps(LOGPIXELSY);
  LOGFONTW log = {};
  log.lfHeight = -::MulDiv(points, dpi, 72);
  log.lfWeight = FW_NORMAL;
  wcsncpy(log.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return font->CreateFontIndirect(log);
}

}  // namespace ox
