// The partner link menu's owner-drawn items (CHalvernCustomMenu): each item
// is a cell of the bitmap strip "HALVERN_MENUITEMS" (4 x 4 cells; column c
// the item c, row 0 its normal look, row 2 its highlighted look); an item
// without a cell in the strip draws its text. And the monitor id the
// tuning check compares with the tuning wizard's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/settings/command_ranges.h"
#include "framework/gdi/gdi.h"
#include "framework/menu/menu.h"

namespace ox {

inline constexpr wchar_t kPartnerMenuBitmap[] = L"HALVERN_MENUITEMS";
inline constexpr int kPartnerMenuColumns = 4;
inline constexpr int kPartnerMenuRows = 4;
inline constexpr int kMaxPartnerLinks = 10;

// "device;WIDTHxHEIGHT;BITS" of a monitor; empty when its information or a
// display context for it cannot be had.
std::wstring GetMonitorId(HMONITOR monitor);

// The partner links of the settings ([URL_OEM] url.name.N, url.link.N), up
// to the first N whose name or link is empty.
struct PartnerLink {
  std::wstring name;
  std::wstring link;
};
std::vector<PartnerLink> ReadPartnerLinks();

class CHalvernCustomMenu : public CMenu {
 public:
  // Loads the strip from the program's resources.
  CHalvernCustomMenu();
  ~CHalvernCustomMenu() override;

  void MeasureItem(MEASUREITEMSTRUCT* mis) override;
  void DrawItem(DRAWITEMSTRUCT* dis) override;

  // The texts of items that have no cell in the strip, by command id.
  void SetItemText(UINT id, const std::wstring& text);
  CBitmap& bitmap() { return bitmap_; }

 private:
  CBitmap bitmap_;
  std::vector<std::pair<UINT, std::wstring>> texts_;
};

}  // namespace ox
