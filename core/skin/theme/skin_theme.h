// A skin theme: a package (cabinet) whose entry "Skin.xml" describes the
// draw tools, frame tables, text colour tables and layouts of the skinned
// windows. The theme answers lookups by id, creates tools and frame tables
// on demand and caches them (one shared object per id), keeps the prepared
// images shared by its image tools, and asks its parent theme for every id
// it does not hold. UI thread only.
//
// "Skin.xml" is outside input: ids are compared with the file's attributes
// (never built into a query), and a parent chain that would loop is cut
// when the theme is opened.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/skin/draw/draw_tool.h"
#include "core/skin/draw/image_state.h"
#include "core/skin/storage/cabinet.h"
#include "framework/com/com.h"

namespace ox {

class CommandIdMap;
class CVXLayout;
class DrawingBudget;
class PictureBudget;

// Element paths of "Skin.xml".
inline constexpr wchar_t kSkinLayoutPath[] = L"VXTheme/VXLayouts/VXLayout";
inline constexpr wchar_t kSkinToolPath[] = L"VXTheme/VXStyle/ImageList";
inline constexpr wchar_t kSkinImageStatesPath[] = L"VXTheme/VXStyle/ImageStates";
inline constexpr wchar_t kSkinTextStatesPath[] = L"VXTheme/VXStyle/TextStates";
inline constexpr wchar_t kSkinEntryName[] = L"Skin.xml";
// Log tag of the skin engine.
inline constexpr char kSkinLogTag[] = "SKIN";

class SkinTheme {
 public:
  // An empty, closed theme bound to a command map (not owned).
  explicit SkinTheme(CommandIdMap* commands);
  ~SkinTheme();
  SkinTheme(const SkinTheme&) = delete;
  SkinTheme& operator=(const SkinTheme&) = delete;

  // Opens the package at path (format range 1 to 1, the product id checked
  // when given; flags & 0xF0000000 are the access, callers pass
  // GENERIC_READ) and loads its "Skin.xml". parent is asked for every id
  // this theme does not hold; it is dropped (and the drop logged) when it is
  // this theme or its own chain leads back here. Errors: the cabinet's
  // (0x95500001, 0x95500002 for incompatible packages), the stream's when
  // there is no "Skin.xml", the parser's for a malformed one (the path is
  // then not kept).
  HRESULT Open(const wchar_t* path, SkinTheme* parent, DWORD flags, const wchar_t* productId);
  // Drops everything but the command-map binding; S_OK.
  HRESULT Close();
  bool IsOpen() const { return document_ != nullptr; }

  // A new layout from the "VXLayout" of that id, one reference for the
  // caller; a layout found only in a parent is built by that parent. (The
  // layout library defines it: core/skin/layout.)
  HRESULT CreateLayout(const wchar_t* layoutId, ComPtr<CVXLayout>* out);
  // The "VXLayout" element of an id and the theme of the chain that holds
  // it (this one or a parent), which builds the layout. E_POINTER when
  // closed, E_FAIL when no theme of the chain has it.
  HRESULT FindLayout(const wchar_t* layoutId, ComPtr<IXMLDOMElement>* element, SkinTheme** owner);

  // The shared tool of an id (this theme's, else the parent's); null or
  // empty ids are E_FAIL, E_POINTER when closed.
  HRESULT GetDrawTool(const wchar_t* toolId, ComPtr<IVXDrawTool>* out);
  // The shared frame table of an id, as GetDrawTool.
  HRESULT GetImageState(const wchar_t* stateId, ComPtr<CVXImageState>* out);
  // The first element at a path (kSkin...Path) whose "id" is id, in this
  // theme only. S_OK, E_FAIL, E_POINTER when closed.
  HRESULT FindNode(const wchar_t* path, const wchar_t* id, ComPtr<IXMLDOMElement>* out);
  // A new, uncached tool from an "ImageList" element: "image" or "text"
  // (other types E_NOINTERFACE).
  HRESULT CreateDrawTool(IXMLDOMElement* element, ComPtr<IVXDrawTool>* out);
  // An entry of the package (flags & 0xF0000000); E_FAIL when closed.
  HRESULT OpenStream(const wchar_t* name, ComPtr<IStream>* out, DWORD flags);

  // The prepared image (32-bit ARGB) of an image file under a key colour,
  // shared by this theme's image tools; null when not yet prepared.
  Gdiplus::Bitmap* FindImage(const std::wstring& name, uint32_t keyColor) const;
  // Keeps a prepared image; the theme owns it until Close. Returns it.
  Gdiplus::Bitmap* StoreImage(const std::wstring& name, uint32_t keyColor,
                              std::unique_ptr<Gdiplus::Bitmap> image);

  // What the theme's image tools keep of their drawings, together (see
  // DrawingBudget): kept across Close, shared with the tools.
  const std::shared_ptr<DrawingBudget>& drawings() const { return drawings_; }
  // What the pictures decoded for this theme's package take together (see
  // PictureBudget): given back when the theme is closed.
  PictureBudget& pictures() { return *pictures_; }

  CommandIdMap* commands() const { return commands_; }
  SkinTheme* parent() const { return parent_; }
  const std::wstring& path() const { return path_; }
  DWORD flags() const { return flags_; }
  IXMLDOMDocument* document() const { return document_.Get(); }
  IVXCabinet* package() const { return package_.Get(); }

  // Themes of a chain longer than this are refused as a parent.
  static constexpr int kMaxParentDepth = 32;

 private:
  struct Entry {
    ComPtr<IXMLDOMElement> node;
    ComPtr<IUnknown> object;
  };
  using Cache = std::unordered_map<std::wstring, Entry>;
  using Index = std::unordered_map<std::wstring, ComPtr<IXMLDOMElement>>;

  // The id index of one path, built by one walk on first use.
  const Index& IndexOf(const wchar_t* path);
  template <class T, class Create>
  HRESULT Lookup(const wchar_t* id, const wchar_t* path, Cache& cache, ComPtr<T>* out,
                 HRESULT (SkinTheme::*parentLookup)(const wchar_t*, ComPtr<T>*), Create create);

  CommandIdMap* commands_ = nullptr;
  ComPtr<IVXCabinet> package_;
  std::wstring path_;
  DWORD flags_ = 0;
  ComPtr<IXMLDOMDocument> document_;
  Cache toolCache_;
  Cache stateCache_;
  std::map<std::wstring, Index> indexes_;
  SkinTheme* parent_ = nullptr;
  std::map<std::pair<std::wstring, uint32_t>, std::unique_ptr<Gdiplus::Bitmap>> imageMap_;
  std::shared_ptr<DrawingBudget> drawings_;
  std::unique_ptr<PictureBudget> pictures_;
};

// The application's own theme (the one its windows and dialogs draw with),
// set by the process-wide objects when they make it and cleared when they
// destroy it; null outside a run. Not owned.
void SetApplicationTheme(SkinTheme* theme);
SkinTheme* ApplicationTheme();

}  // namespace ox
