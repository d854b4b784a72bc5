/*
 * Lists the logos of packages opened on demand and decodes their pictures when they are asked for.
 * AddPackage opens a package through GetPackage, checks its country and appends the items that
 * IsLogoListed keeps, each marked with its path. GetPicture follows that path back to the open
 * package. The pictures share one pixel budget, which Remove refills.
 */
#include "core/ui/favourites/logo_library.h"

#include <gdiplus.h>

#include "core/box/box_config.h"
#include "core/settings/app_settings.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {

// Gives -1 when neither input exists, for instance when the box has no inputs at all.
int GetLogoCountry(const BoxConfig& config) {
  int input = config.FindInput(3);
  if (input < 0) input = static_cast<int>(config.currentInput);
  if (input < 0 || input >= config.GetInputCount()) return -1;
  return static_cast<int>(config.GetInput(input).country);
}

// A Country element without a readable code still gives an entry, an empty one, so CountryMatches
// sees one entry per element.
bool LibraryCountryMatches(IXMLDOMDocument* document, int country) {
  std::vector<std::optional<int>> codes;
  ForEachElementAtPath(document, L"VXlibrary/Country", [&](IXMLDOMElement* element) {
    std::wstring code;
    codes.push_back(SUCCEEDED(GetStringAttribute(element, L"code", &code)) ? ParseCountryCode(code)
                                                                            : std::nullopt);
  });
  return CountryMatches(codes, country);
}

CLogoLibrary::CLogoLibrary()
    : pictures_(std::make_unique<PictureBudget>(L"Logos", 0, kMaxFavoritePicturePixels)) {}
CLogoLibrary::~CLogoLibrary() = default;

// The map owns the cabinet and the caller gets a plain pointer. A failed open is not remembered,
// so the next call for that path tries again.
IVXCabinet* CLogoLibrary::GetPackage(const std::wstring& path) {
  const std::wstring key = LowerText(path);
  if (auto found = packageCache_.find(key); found != packageCache_.end()) return found->second.Get();
  ComPtr<IVXCabinet> cabinet;
  PackagePassword password;
  if (FAILED(OpenCabinet(path.c_str(), &cabinet, GENERIC_READ, CabinetSniff, password.get(), 0, 0, nullptr)) ||
      !cabinet)
    return nullptr;
  IVXCabinet* result = cabinet.Get();
  packageCache_[key] = std::move(cabinet);
  return result;
}

BOOL CLogoLibrary::AddPackage(const std::wstring& path, int type, const std::wstring& search,
                              const std::vector<std::wstring>* supportedIds, int country) {
  if (path.empty()) return FALSE;
  IVXCabinet* cabinet = GetPackage(path);
  if (!cabinet || !cabinet->IsOpen()) return FALSE;
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CreateXmlDocument(&document)) ||
      FAILED(LoadXmlFromCabinet(L"library.xml", cabinet, document.Get())))
    return FALSE;
  // All the checks that can fail come before the first item is appended, so FALSE leaves the list
  // as it was.
  if (!LibraryCountryMatches(document.Get(), country)) return FALSE;
  ForEachElementAtPath(document.Get(), L"VXlibrary/Item", [&](IXMLDOMElement* element) {
    auto item = std::make_unique<FavoriteItem>();
    item->Read(element);
    if (!IsLogoListed(*item, type, search, supportedIds)) return;
    item->sourcePackage = path;
    items_.push_back(std::move(item));
  });
  return TRUE;
}

// The pointer is only compared, so one that is not in the list removes nothing. A decoded picture
// of 100 x 50 gives 5000 pixels back to the budget.
void CLogoLibrary::Remove(const FavoriteItem* item) {
  std::erase_if(items_, [&](const auto& own) {
    if (own.get() != item) return false;
    if (own->cachedImage)
      pictures_->Give(int64_t(own->cachedImage->GetWidth()) * int64_t(own->cachedImage->GetHeight()));
    return true;
  });
}

int CLogoLibrary::IndexOf(const FavoriteItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

IVXCabinet* CLogoLibrary::GetItemPackage(size_t index) const {
  if (index >= items_.size()) return nullptr;
  auto found = packageCache_.find(LowerText(items_[index]->sourcePackage));
  return found == packageCache_.end() ? nullptr : found->second.Get();
}

Gdiplus::Image* CLogoLibrary::GetPicture(size_t index) {
  if (index >= items_.size()) return nullptr;
  FavoriteItem& item = *items_[index];
  // Only a decoded picture is kept; after a failure the next call tries again.
  if (!item.cachedImage)
    item.cachedImage = LoadPackagePicture(GetItemPackage(index), item.image, pictures_.get());
  return item.cachedImage.get();
}

}  // namespace ox
