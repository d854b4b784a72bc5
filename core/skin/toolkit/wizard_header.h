// The header of the program's wizards: a dark band across the top (the
// band of the wizards' page background, make_wizard_pictures.py), with the
// page's title in the wizards' title font and its subtitle in the page's
// font below it, light on the band. The setup wizard's pages draw it over
// their own background; the clip-and-send wizard draws it in its sheet's
// header area.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "framework/gdi/gdi.h"

namespace ox {

// The band in the wizards' page backgrounds (drawn 196 rows high): its top
// 40 rows, then its two-row accent line.
inline constexpr int kWizardBackgroundRows = 196;
inline constexpr int kWizardBandRows = 40;
inline constexpr int kWizardAccentRows = 2;

// Where the header puts the title and a subtitle: the title and the
// subtitle's lines, as many as it needs, set clear of the band's foot; a
// subtitle too long for the band at the page's font takes a smaller one
// (subtitleHeight, the font's height in pixels as LOGFONT has it: negative
// for the character height).
struct WizardHeaderLayout {
  RECT band = {};      // the band above its accent line
  RECT title = {};     // the title's line
  RECT subtitle = {};  // the subtitle's lines as drawn
  int subtitleLines = 0;
  LONG subtitleHeight = 0;
  bool pageFont = true;  // the subtitle in the page's own font
};

// The title and the subtitle are one block, centred in band; the block
// keeps room for two lines of subtitle (as the system's wizard header
// does), so that the title stands in the same place on every page. A
// subtitle of more lines moves the block up to the band's top, and one that
// still does not fit takes a smaller font. The title starts at titleLeft,
// the subtitle at subtitleLeft; both end at textRight. (Null fonts: the
// system's GUI font.)
WizardHeaderLayout LayOutWizardHeader(HDC dc, const RECT& band, int titleLeft, int subtitleLeft, int textRight,
                                      HFONT titleFont, HFONT pageFont, const std::wstring& subtitle);

// Draws the title and the subtitle where layout puts them, in color (the
// subtitle kept to the band: a line that cannot fit is never drawn below
// it).
void DrawWizardHeaderText(HDC dc, const WizardHeaderLayout& layout, COLORREF color, HFONT titleFont,
                          HFONT pageFont, const std::wstring& title, const std::wstring& subtitle);

// Draws the band of background (a page background picture as
// make_wizard_pictures.py draws it) into place: its band and accent line
// stretched to the place. False when the picture cannot be drawn.
bool DrawWizardBand(HDC dc, const RECT& place, HBITMAP background);

// The wizards' title font: the language's "font.name.page.title" and
// "font.height.page.title" (points) of section "wz.main", else of
// "wz.default"; Arial Narrow at 22 points without them.
bool CreateWizardTitleFont(CFont* font);

}  // namespace ox
