/*
 * Carries a favourite between its XML element and memory, and decodes the picture that goes with
 * it. Read empties the record before filling it and Save writes the same seven attributes, so the
 * two have to agree on the names. LoadPackagePicture and LoadPictureFile open their streams
 * differently, but both check the size in bytes and then hand the stream to DecodePicture, where
 * the pixel budget applies. A picture that fails at any step ends as a null pointer, without a
 * reason.
 */
#include "core/ui/favourites/favorite_item.h"

#include <gdiplus.h>

#include <shlwapi.h>

#include <optional>

#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/theme/skin_xml.h"
#include "framework/com/bstr.h"

namespace ox {
namespace {

// A favourite's picture is a button's: larger entries are not read.
constexpr ULONGLONG kMaxPictureBytes = 16ull << 20;

// PNG and BMP through our own decoder, other formats through GDI+; the size
// the header declares is checked before anything is decoded (without a
// budget of the caller's, against a button's limit alone).
std::unique_ptr<Gdiplus::Bitmap> DecodePicture(IStream* stream, const std::wstring& name, PictureBudget* budget) {
  // The limit is 16 << 20 = 16777216 pixels, which a 4096 x 4096 picture just reaches; own serves
  // only a call without a budget.
  PictureBudget own(L"Favorites", kMaxFavoritePicturePixels, kMaxFavoritePicturePixels);
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  if (FAILED(DecodeSkinImage(stream, 0, &bitmap, budget ? budget : &own, name.c_str())) || !bitmap) return nullptr;
  return bitmap;
}

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> LoadPackagePicture(IVXCabinet* cabinet, const std::wstring& name,
                                                    PictureBudget* budget) {
  if (!cabinet || name.empty() || !IsContainedEntryName(name.c_str())) return nullptr;
  ComPtr<IStream> entry;
  if (FAILED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_READ)) || !entry) return nullptr;
  STATSTG stat = {};
  // Judged before decoding: 0 bytes is refused, 16777216 still passes, one more does not.
  // STATFLAG_NONAME leaves no name string to free.
  if (FAILED(entry->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
      stat.cbSize.QuadPart > kMaxPictureBytes)
    return nullptr;
  return DecodePicture(entry.Get(), name, budget);
}

std::unique_ptr<Gdiplus::Bitmap> LoadPictureFile(const std::wstring& path, PictureBudget* budget) {
  if (path.empty()) return nullptr;
  ComPtr<IStream> file;
  if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                    nullptr, file.Put())) ||
      !file)
    return nullptr;
  STATSTG stat = {};
  if (FAILED(file->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
      stat.cbSize.QuadPart > kMaxPictureBytes)
    return nullptr;
  return DecodePicture(file.Get(), path, budget);
}

FavoriteItem::FavoriteItem() = default;
// Defined here, where Gdiplus::Image is a complete type: the header only declares it, and
// unique_ptr needs the whole type to delete the picture.
FavoriteItem::~FavoriteItem() = default;
FavoriteItem::FavoriteItem(FavoriteItem&&) noexcept = default;

// commandId and sourcePackage keep their values too, which is why Read clears the package itself.
void FavoriteItem::Reset() {
  static_cast<FavoriteRecord&>(*this) = FavoriteRecord();
  button = nullptr;
}

void FavoriteItem::CopyFrom(const FavoriteItem& other) {
  static_cast<FavoriteRecord&>(*this) = other;
  button = other.button;
}

BOOL FavoriteItem::Read(IXMLDOMElement* item) {
  Reset();
  sourcePackage.clear();
  auto text = [&](const wchar_t* name) {
    std::wstring value;
    GetStringAttribute(item, name, &value);
    return value;
  };
  id = text(L"id");
  type = ParseFavoriteType(text(L"type"));
  image = text(L"image");
  std::wstring shown;
  // A missing attribute gives false although Reset has just set true; a present but empty one
  // gives true.
  isImage = ParseIsImage(SUCCEEDED(GetStringAttribute(item, L"is.image", &shown))
                             ? std::optional<std::wstring>(shown)
                             : std::nullopt);
  caption = text(L"caption");
  number = text(L"number");
  description = text(L"description");
  return TRUE;
}

BOOL FavoriteItem::Save(IXMLDOMDocument*, IXMLDOMElement* item) const {
  if (!item) return FALSE;
  const std::pair<const wchar_t*, std::wstring> attributes[] = {
      {L"id", id},
      {L"type", FavoriteTypeText(type)},
      {L"is.image", isImage ? L"true" : L"false"},
      {L"image", image},
      {L"caption", caption},
      {L"number", number},
      {L"description", description},
  };
  for (const auto& [name, value] : attributes) {
    Bstr attribute(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    HRESULT hr = v.bstrVal ? item->setAttribute(attribute.Get(), v) : E_OUTOFMEMORY;
    // Frees the BSTR after success and failure alike, so it has to come before the return.
    VariantClear(&v);
    if (FAILED(hr)) return FALSE;
  }
  return TRUE;
}

}  // namespace ox
