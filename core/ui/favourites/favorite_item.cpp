#include "core/ui/favourites/favorite_item.h"

#include <gdiplus.h>

#include <optional>

#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/theme/skin_xml.h"
#include "framework/com/bstr.h"

namespace ox {
namespace {

// A favourite's picture is a button's: larger entries or pictures are not
// decoded.
constexpr ULONGLONG kMaxPictureBytes = 16ull << 20;
constexpr uint64_t kMaxPicturePixels = 16ull << 20;

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> LoadPackagePicture(IVXCabinet* cabinet, const std::wstring& name) {
  if (!cabinet || name.empty() || !IsContainedEntryName(name.c_str())) return nullptr;
  ComPtr<IStream> entry;
  if (FAILED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_READ)) || !entry) return nullptr;
  STATSTG stat = {};
  if (FAILED(entry->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
      stat.cbSize.QuadPart > kMaxPictureBytes)
    return nullptr;
  // PNG and BMP through our own decoder, other formats through GDI+.
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  if (FAILED(DecodeSkinImage(entry.Get(), 0, &bitmap)) || !bitmap) return nullptr;
  const uint64_t pixels = uint64_t(bitmap->GetWidth()) * bitmap->GetHeight();
  if (pixels == 0 || pixels > kMaxPicturePixels) return nullptr;
  return bitmap;
}

FavoriteItem::FavoriteItem() = default;
FavoriteItem::~FavoriteItem() = default;
FavoriteItem::FavoriteItem(FavoriteItem&&) noexcept = default;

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
    HRESULT hr = v.bstrVal ? item->setAttribute(attribute.get(), v) : E_OUTOFMEMORY;
    VariantClear(&v);
    if (FAILED(hr)) return FALSE;
  }
  return TRUE;
}

}  // namespace ox
