/*
 * Turns ids into shared skin objects. Open fills the package, the parsed document and the parent
 * link. A request then goes through Lookup, which tries the cache, has FindNode search the path's
 * index, builds the object and keeps it. Ids missing here are passed up the parent chain, so an
 * object is cached by the theme whose document holds its element. Close empties the state that
 * came from the package, and Open runs it first, so one theme can be reopened.
 */
#include "core/skin/theme/skin_theme.h"

#include <cwchar>

#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/draw/draw_text.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 1, kSkinLogTag}; }

bool EmptyId(const wchar_t* id) { return !id || !*id; }

}  // namespace

SkinTheme::SkinTheme(CommandIdMap* commands)
    : commands_(commands), drawings_(std::make_shared<DrawingBudget>()), pictures_(std::make_unique<PictureBudget>()) {}

// Defined here because the header merely forward-declares PictureBudget, and destroying its
// unique_ptr needs the complete type.
SkinTheme::~SkinTheme() { Close(); }

HRESULT SkinTheme::Open(const wchar_t* path, SkinTheme* parent, DWORD flags, const wchar_t* productId) {
  Close();
  const std::wstring password = GetBuiltInSecret(BuiltInSecret::kPackagePassword);
  ComPtr<IVXCabinet> package;
  HRESULT hr = OpenCabinet(path, &package, flags & 0xF0000000u, CabinetSniff, password.c_str(), 1, 1,
                           productId);
  if (FAILED(hr)) return hr;
  // A success code other than S_OK is also returned with the theme left closed, so callers must
  // compare with S_OK and not use SUCCEEDED.
  if (hr != S_OK) return hr;
  package_ = package;
  ComPtr<IXMLDOMDocument> document;
  hr = CreateXmlDocument(&document);
  if (FAILED(hr)) return hr;
  hr = LoadXmlFromCabinet(kSkinEntryName, package_.Get(), document.Get());
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  // Set after the parse has succeeded: a non-null document_ is what IsOpen and the id lookups take
  // as open.
  document_ = std::move(document);
  flags_ = flags;
  path_ = path;
  pictures_->Reset(path_);
  // A parent chain that leads back to this theme would send every unknown
  // id round the loop for ever: the parent is dropped.
  int depth = 0;
  // With c -> b -> a and a reopened under c, p visits c, b, then a, which is this theme, and the
  // parent is dropped. The depth count also ends a loop among other themes that misses this one:
  // 32 ancestors pass, the 33rd drops the parent.
  for (SkinTheme* p = parent; p; p = p->parent_) {
    if (p == this || ++depth > kMaxParentDepth) {
      Log().Print("Skin %ws: its parent theme chain leads back to it; opened without a parent\n",
                  path);
      parent = nullptr;
      break;
    }
  }
  // Held as a bare pointer that later lookups follow, so the parent must outlive this theme's use
  // of it.
  parent_ = parent;
  return S_OK;
}

// Also frees the prepared bitmaps, so pointers from FindImage and StoreImage end here. Repeating
// the call is harmless, as everything is then already empty.
HRESULT SkinTheme::Close() {
  toolCache_.clear();
  stateCache_.clear();
  indexes_.clear();
  imageMap_.clear();
  pictures_->Reset(std::wstring());
  document_.Reset();
  if (package_) package_->Close();
  package_.Reset();
  path_.clear();
  parent_ = nullptr;
  return S_OK;
}

const SkinTheme::Index& SkinTheme::IndexOf(const wchar_t* path) {
  auto it = indexes_.find(path);
  if (it != indexes_.end()) return it->second;
  // Inserted before the walk, so a path without elements keeps an empty index and is not walked
  // again. Map nodes stay put, so the returned reference survives the indexing of other paths,
  // until Close.
  Index& index = indexes_[path];
  ForEachElementAtPath(document_.Get(), path, [&index](IXMLDOMElement* e) {
    std::wstring id;
    if (SUCCEEDED(GetStringAttribute(e, L"id", &id)) && !id.empty() &&
        id.find(L'"') == std::wstring::npos) {
      index.emplace(std::move(id), RetainCom(e));  // the first element of an id wins
    }
  });
  return index;
}

HRESULT SkinTheme::FindNode(const wchar_t* path, const wchar_t* id, ComPtr<IXMLDOMElement>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!document_) return E_POINTER;
  if (!path || EmptyId(id) || std::wcschr(id, L'"')) return E_FAIL;
  const Index& index = IndexOf(path);
  auto it = index.find(id);
  if (it == index.end()) return E_FAIL;
  *out = it->second;
  return S_OK;
}

// Each cache must be used with one T, because the stored IUnknown is cast back without a check.
// The parent is asked when the element is missing here, not when create fails: a broken element in
// the child still hides the parent's good one.
template <class T, class Create>
HRESULT SkinTheme::Lookup(const wchar_t* id, const wchar_t* path, Cache& cache, ComPtr<T>* out,
                          HRESULT (SkinTheme::*parentLookup)(const wchar_t*, ComPtr<T>*), Create create) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!document_) return E_POINTER;
  if (EmptyId(id)) return E_FAIL;
  auto it = cache.find(id);
  if (it == cache.end()) {
    ComPtr<IXMLDOMElement> node;
    if (FAILED(FindNode(path, id, &node))) {
      if (parent_) return (parent_->*parentLookup)(id, out);
      return E_FAIL;
    }
    it = cache.emplace(id, Entry{node, nullptr}).first;
  }
  if (it->second.object) {
    *out = RetainCom(static_cast<T*>(it->second.object.Get()));
    return S_OK;
  }
  ComPtr<T> object;
  // The iterator is used again after this call, so create must not add entries to the same cache:
  // a rehash would invalidate it.
  const HRESULT hr = create(it->second.node.Get(), &object);
  if (FAILED(hr)) return hr;  // the entry keeps its element: a later request retries
  it->second.object = ComPtr<IUnknown>(object);
  *out = std::move(object);
  return S_OK;
}

HRESULT SkinTheme::GetDrawTool(const wchar_t* toolId, ComPtr<IVXDrawTool>* out) {
  // In a lookup passed up the chain, the captured theme is the parent, so the tool loads against
  // the theme that defines it.
  return Lookup<IVXDrawTool>(toolId, kSkinToolPath, toolCache_, out, &SkinTheme::GetDrawTool,
                             [this](IXMLDOMElement* e, ComPtr<IVXDrawTool>* tool) {
                               return CreateDrawTool(e, tool);
                             });
}

HRESULT SkinTheme::GetImageState(const wchar_t* stateId, ComPtr<CVXImageState>* out) {
  return Lookup<CVXImageState>(stateId, kSkinImageStatesPath, stateCache_, out, &SkinTheme::GetImageState,
                               [](IXMLDOMElement* e, ComPtr<CVXImageState>* table) {
                                 ComPtr<CVXImageState> made = make_com<CVXImageState>();
                                 const HRESULT hr = made->Load(e);
                                 if (FAILED(hr)) return hr;
                                 *table = std::move(made);
                                 return S_OK;
                               });
}

// The type is matched exactly, so "Image" gives E_NOINTERFACE. The tool is handed out after its
// Load succeeds; on failure out stays null.
HRESULT SkinTheme::CreateDrawTool(IXMLDOMElement* element, ComPtr<IVXDrawTool>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!HasAttributes(element)) return E_FAIL;
  std::wstring type;
  HRESULT hr = GetStringAttribute(element, L"type", &type);
  if (FAILED(hr)) return hr;
  if (type == L"image") {
    ComPtr<CVXDrawImage> tool = make_com<CVXDrawImage>();
    hr = tool->Load(this, element);
    if (FAILED(hr)) return hr;
    *out = std::move(tool);
    return S_OK;
  }
  if (type == L"text") {
    ComPtr<CVXDrawText> tool = make_com<CVXDrawText>();
    hr = tool->Load(this, element);
    if (FAILED(hr)) return hr;
    *out = std::move(tool);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT SkinTheme::FindLayout(const wchar_t* layoutId, ComPtr<IXMLDOMElement>* element, SkinTheme** owner) {
  if (!element || !owner) return E_POINTER;
  element->Reset();
  *owner = nullptr;
  if (!document_) return E_POINTER;
  if (SUCCEEDED(FindNode(kSkinLayoutPath, layoutId, element))) {
    *owner = this;
    return S_OK;
  }
  // The recursion ends because Open cuts chains that loop. Each level resets both results, so a
  // failed search leaves them null.
  if (parent_) return parent_->FindLayout(layoutId, element, owner);
  return E_FAIL;
}

HRESULT SkinTheme::OpenStream(const wchar_t* name, ComPtr<IStream>* out, DWORD flags) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!package_) return E_FAIL;
  // Keeps the top four bits, the generic access rights: 0x80000001 is passed on as 0x80000000.
  // Parent packages are not searched.
  return package_->OpenStream(name, out->Put(), flags & 0xF0000000u);
}

Gdiplus::Bitmap* SkinTheme::FindImage(const std::wstring& name, uint32_t keyColor) const {
  auto it = imageMap_.find({name, keyColor});
  return it == imageMap_.end() ? nullptr : it->second.get();
}

// Storing again under the same name and key colour destroys the earlier bitmap, and with it any
// pointer already given out, so call FindImage first.
Gdiplus::Bitmap* SkinTheme::StoreImage(const std::wstring& name, uint32_t keyColor,
                                       std::unique_ptr<Gdiplus::Bitmap> image) {
  auto& slot = imageMap_[{name, keyColor}];
  slot = std::move(image);
  return slot.get();
}

namespace {
SkinTheme* g_applicationTheme = nullptr;
}  // namespace

// Neither Close nor the destructor resets this pointer: whoever set it must pass null before the
// theme is destroyed.
void SetApplicationTheme(SkinTheme* theme) { g_applicationTheme = theme; }
SkinTheme* ApplicationTheme() { return g_applicationTheme; }

}  // namespace ox
