// CLogoLibrary: the logos a favourite can take its picture, caption and id
// from. A logo library is a package ("*.tql" in "Library\" of the program
// folder, or a remote-control package of "Remote\") of any kind the package
// storage reads, zip archives included (opened with the package password of
// the settings, never logged), whose "library.xml" (root "VXlibrary") holds
// "Country" elements (attribute "code", -1 for every country) and "Item"
// elements read as favourites. The logo list of the favourite dialog lists
// through it. UI thread only.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/ui/favourites/favorite_item.h"
#include "framework/com/com.h"

namespace ox {

class BoxConfig;
class PictureBudget;

// The country libraries are chosen by: the RF input's (input type 3), else
// the current input's.
int GetLogoCountry(const BoxConfig& config);
// Whether a library document is for country (see CountryMatches).
bool LibraryCountryMatches(IXMLDOMDocument* document, int country);

class CLogoLibrary {
 public:
  CLogoLibrary();
  ~CLogoLibrary();
  CLogoLibrary(const CLogoLibrary&) = delete;
  CLogoLibrary& operator=(const CLogoLibrary&) = delete;

  // Lists the logos of a package that IsLogoListed keeps (type 1 or 2,
  // search in lower case or empty, supportedIds or null) when the library
  // is for country. Every failure (open, parse, country) lists nothing;
  // FALSE then. A package is opened once and kept.
  BOOL AddPackage(const std::wstring& path, int type, const std::wstring& search,
                  const std::vector<std::wstring>* supportedIds, int country);
  const std::vector<std::unique_ptr<FavoriteItem>>& Items() const { return items_; }
  // Empties the list (the packages stay open).
  void Clear() { items_.clear(); }
  // Deletes one item (with its decoded picture).
  void Remove(const FavoriteItem* item);
  // The item's index, or -1.
  int IndexOf(const FavoriteItem* item) const;
  // The package an item came from (no reference added), or null.
  IVXCabinet* GetItemPackage(size_t index) const;
  // The item's picture, decoded on first use and kept with the item; null
  // when its name is refused or it does not decode.
  Gdiplus::Image* GetPicture(size_t index);

 private:
  IVXCabinet* GetPackage(const std::wstring& path);

  std::map<std::wstring, ComPtr<IVXCabinet>> packageCache_;  // by lower-case path
  std::vector<std::unique_ptr<FavoriteItem>> items_;
  // What the logos' pictures take decoded, together.
  std::unique_ptr<PictureBudget> pictures_;
};

}  // namespace ox
