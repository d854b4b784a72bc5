// Skin packages for tests: an inline "Skin.xml" and "property.xml" per case,
// generated images, written as a folder or our archive through the package
// storage (core/skin/storage), or as a zip archive (which the storage reads
// only). Windows tree.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "core/skin/testing/test_images.h"
#include "framework/gdi/gdi.h"

namespace ox::skintest {

// kStorage (a compound file) is not in kAllPackageKinds: skins are not
// made in that form, other packages are.
enum class PackageKind { kFolder, kArchive, kZip, kStorage };
inline constexpr PackageKind kAllPackageKinds[] = {PackageKind::kFolder, PackageKind::kArchive,
                                                    PackageKind::kZip};
const wchar_t* PackageKindName(PackageKind kind);

// A "property.xml" for a skin: FormatCompatible (1 for themes) and, when
// given, ProductCompatible.
std::string SkinProperties(int format = 1, const char* products = nullptr);
// "<VXTheme><VXStyle>style</VXStyle><VXLayouts>layouts</VXLayouts></VXTheme>"
std::string SkinXml(const std::string& style, const std::string& layouts = std::string());

class SkinPackageBuilder {
 public:
  // Starts with the skin's property.xml (format 1) and no Skin.xml.
  SkinPackageBuilder();

  // The entry "Skin.xml" (replaces an earlier one).
  SkinPackageBuilder& Skin(std::string xml);
  SkinPackageBuilder& Properties(std::string xml);
  SkinPackageBuilder& NoProperties();
  SkinPackageBuilder& Entry(std::string name, std::string bytes);
  SkinPackageBuilder& Png(std::string name, const TestImage& image);
  SkinPackageBuilder& Bmp(std::string name, const TestImage& image);

  // Writes the package at path (a folder path, or a file for the archives);
  // what was there is replaced. S_OK or the storage's error.
  HRESULT Write(PackageKind kind, const std::wstring& path) const;

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A fresh empty folder under the temporary folder, unique to the process and
// the tag; removed with everything in it by RemoveTree.
std::wstring MakeTestFolder(const std::wstring& tag);
void RemoveTree(const std::wstring& path);
std::wstring Widen(const std::string& text);

// Pixels of a 32-bit top-down memory bitmap, to draw into and probe.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height, uint32_t fill = 0);
  ~MemoryCanvas();
  MemoryCanvas(const MemoryCanvas&) = delete;
  MemoryCanvas& operator=(const MemoryCanvas&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void Clear(uint32_t argb);
  void Set(int x, int y, uint32_t argb);
  // The pixel as 0xAARRGGBB (after GdiFlush).
  uint32_t At(int x, int y) const;
  // The pixel's colour without alpha, 0x00RRGGBB.
  uint32_t Rgb(int x, int y) const { return At(x, y) & 0xFFFFFF; }
  RECT Rect() const { return RECT{0, 0, width_, height_}; }
  // Writes the pixels as a PNG file (for looking at a result).
  bool SavePng(const std::wstring& path) const;

 private:
  int width_, height_;
  CDC dc_;
  CBitmap bitmap_;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Starts GDI+ for the life of the object.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

}  // namespace ox::skintest
