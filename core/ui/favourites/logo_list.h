// CFVRTBListCtrl: the logo list of the favourite dialog: an icon view of
// the logos of the libraries added to it (CLogoLibrary), each drawn as its
// picture in a white square (navy when selected); the caption is the
// item's tool tip. Single selection.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/ui/favourites/logo_library.h"
#include "framework/controls/controls.h"

namespace ox {

class CFVRTBListCtrl : public CListCtrl {
 public:
  // Cells of the image list and the placeholder drawn for a logo whose
  // picture does not decode.
  static constexpr int kCellWidth = 48, kCellHeight = 36;
  // One line of scrolling, and the icon spacing.
  static constexpr int kLine = 54, kSpacing = 56;
  static constexpr size_t kTipLength = 80;

  CFVRTBListCtrl();
  ~CFVRTBListCtrl() override;

  // Lists the logos of a package (see CLogoLibrary::AddPackage) for the
  // country of the main window's box (GetLogoCountry).
  BOOL AddPackage(const std::wstring& path, int type, const std::wstring& search,
                  const std::vector<std::wstring>* supportedIds, int country);

  // Of an item (-1 or out of range: the selected one); empty when none.
  std::wstring GetSelectedImage(int index = -1) const;
  std::wstring GetSelectedCaption(int index = -1) const;
  std::wstring GetSelectedDescription(int index = -1) const;
  std::wstring GetSelectedId(int index = -1) const;
  // The package the item came from (no reference added), or null.
  IVXCabinet* GetSelectedPackage(int index = -1) const;
  int GetSelection() const { return GetFirstSelected(); }
  // Selects (or deselects) an item; -1: the selected one.
  void SetSelection(int index, bool select);

  const FavoriteItem* ItemAt(int index) const;

 protected:
  OptResult OnReflectedNotify(NMHDR* header) override;
  std::optional<LRESULT> OnNotify(const NMHDR& header) override;
  OptResult OnVScroll(UINT code, UINT pos, HWND bar) override;
  OptResult OnMouseWheel(UINT flags, short delta, POINT screenPt) override;
  OptResult OnDestroy() override;

 private:
  const FavoriteItem* Resolve(int index) const;
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  bool EnsureImageList();

  CLogoLibrary library_;
  CImageList images_;
};

}  // namespace ox
