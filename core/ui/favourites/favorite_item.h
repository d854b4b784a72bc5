// FavoriteItem: one favourite as a group or a logo library holds it, read
// from and written to an "Item" element of "library.xml".
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/ui/favourites/favorite_rules.h"

namespace Gdiplus {
class Bitmap;
class Image;
}

namespace ox {

class CVXButtonControl;
class PictureBudget;
struct IVXCabinet;

struct FavoriteItem : FavoriteRecord {
  FavoriteItem();
  ~FavoriteItem();
  FavoriteItem(const FavoriteItem&) = delete;
  FavoriteItem& operator=(const FavoriteItem&) = delete;
  FavoriteItem(FavoriteItem&&) noexcept;

  // The button that shows the favourite in the toolbar's strip, or null.
  CVXButtonControl* button = nullptr;
  // The favourite's command id while its group is open (0: none, the group
  // holds more favourites than there are ids).
  uint32_t commandId = 0;
  // The decoded picture (the logo list's), deleted with the record.
  std::unique_ptr<Gdiplus::Image> cachedImage;
  // The package the record was read from (the logo list's).
  std::wstring sourcePackage;

  // Fills the record from an "Item" element (missing attributes read as
  // empty texts); TRUE.
  BOOL Read(IXMLDOMElement* item);
  // Writes the seven attributes in their order; FALSE at the first that
  // cannot be set.
  BOOL Save(IXMLDOMDocument* document, IXMLDOMElement* item) const;
  // Empties every text, type channel, shown as picture, no button; the
  // decoded picture stays.
  void Reset();
  // The record and the button; neither the decoded picture nor the package.
  void CopyFrom(const FavoriteItem& other);
};

// A favourite's picture is a button's: pictures declaring more pixels are
// not decoded.
inline constexpr int64_t kMaxFavoritePicturePixels = int64_t(16) << 20;

// A favourite's picture from a package entry, decoded in memory; null when
// the name leaves the package (the package storage's name check), the entry
// is missing or too large, the size its header declares is past a button's
// limit or what is left of budget (when given), or it does not decode.
std::unique_ptr<Gdiplus::Bitmap> LoadPackagePicture(IVXCabinet* cabinet, const std::wstring& name,
                                                    PictureBudget* budget = nullptr);
// A picture file, decoded under the same bounds; null as above.
std::unique_ptr<Gdiplus::Bitmap> LoadPictureFile(const std::wstring& path, PictureBudget* budget = nullptr);

}  // namespace ox
