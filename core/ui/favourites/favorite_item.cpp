#include "core/ui/favourites/favorite_item.h"

#include <gdiplus.h>

#include <optional>

#include "core/skin/theme/skin_xml.h"
#include "framework/com/bstr.h"

namespace ox {

FavoriteItem::FavoriteItem() = default;
FavoriteItem::~FavoriteItem() = default;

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
