/*
 * Collects named byte strings in a list, then writes the list out in one go as a folder, an
 * archive, a compound file or a zip. Write clears the target path first and then branches: three
 * kinds go entry by entry through the cabinet interface, while the zip is encoded in memory and
 * saved as a plain file. Images are encoded as they are added, so the list holds finished bytes.
 * The rest serves tests around such packages: temporary folders, and a bitmap reached both by GDI
 * calls and by direct memory access, which is why its pixel methods flush GDI first.
 */
#include "core/skin/testing/skin_builder.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>

#include "core/skin/storage/cabinet.h"
#include "framework/handle/handle.h"

namespace ox::skintest {
namespace {

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!f) return false;
  DWORD n = 0;
  return WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr) && n == bytes.size();
}

// Stores the entries in list order. The first failure ends the loop and is returned before Commit
// is reached.
HRESULT WriteThroughStorage(const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::wstring& path, CabinetType type) {
  ComPtr<IVXCabinet> cabinet;
  HRESULT hr = OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, type, nullptr, 0, 0, nullptr);
  if (FAILED(hr)) return hr;
  for (const auto& [name, data] : entries) {
    ComPtr<IStream> stream;
    hr = cabinet->OpenStream(Widen(name).c_str(), stream.Put(), GENERIC_WRITE);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(data.data(), ULONG(data.size()), &written);
    if (FAILED(hr)) return hr;
    // A short write counts as a failure even when the stream reported success.
    if (written != data.size()) return E_FAIL;
  }
  // Commit comes before Close, and its result is what the caller sees.
  hr = cabinet->Commit();
  cabinet->Close();
  return hr;
}

}  // namespace

const wchar_t* PackageKindName(PackageKind kind) {
  switch (kind) {
    case PackageKind::kFolder: return L"folder";
    case PackageKind::kArchive: return L"archive";
    case PackageKind::kZip: return L"zip";
    case PackageKind::kStorage: return L"compound";
  }
  return L"?";
}

std::string SkinProperties(int format, const char* products) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<VXProperties><VXProperty key=\"Type\" value=\"VXSKIN\"/>"
                    "<VXProperty key=\"FormatCompatible\" value=\"" + std::to_string(format) + "\"/>";
  // The text goes in unescaped, so it must already be valid inside an XML attribute.
  if (products) xml += std::string("<VXProperty key=\"ProductCompatible\" value=\"") + products + "\"/>";
  return xml + "</VXProperties>";
}

std::string SkinXml(const std::string& style, const std::string& layouts) {
  return "<?xml version=\"1.0\"?>\r\n<VXTheme><VXStyle>" + style + "</VXStyle><VXLayouts>" + layouts +
         "</VXLayouts></VXTheme>";
}

SkinPackageBuilder::SkinPackageBuilder() { Properties(SkinProperties()); }

// Names are compared exactly, including case. Replacing an entry keeps its place in the list, and
// so its place in the written package.
SkinPackageBuilder& SkinPackageBuilder::Entry(std::string name, std::string bytes) {
  for (auto& e : entries_) {
    if (e.first == name) {
      e.second = std::move(bytes);
      return *this;
    }
  }
  entries_.emplace_back(std::move(name), std::move(bytes));
  return *this;
}

SkinPackageBuilder& SkinPackageBuilder::Skin(std::string xml) { return Entry("Skin.xml", std::move(xml)); }
SkinPackageBuilder& SkinPackageBuilder::Properties(std::string xml) {
  return Entry("property.xml", std::move(xml));
}
SkinPackageBuilder& SkinPackageBuilder::NoProperties() {
  std::erase_if(entries_, [](const auto& e) { return e.first == "property.xml"; });
  return *this;
}
SkinPackageBuilder& SkinPackageBuilder::Png(std::string name, const TestImage& image) {
  return Entry(std::move(name), EncodePng(image));
}
SkinPackageBuilder& SkinPackageBuilder::Bmp(std::string name, const TestImage& image) {
  return Entry(std::move(name), EncodeBmp(image));
}

HRESULT SkinPackageBuilder::Write(PackageKind kind, const std::wstring& path) const {
  RemoveTree(path);
  switch (kind) {
    case PackageKind::kFolder:
      // The directory is made here, before the storage is opened on it.
      if (!CreateDirectoryW(path.c_str(), nullptr)) return HRESULT_FROM_WIN32(GetLastError());
      return WriteThroughStorage(entries_, path, CabinetFolder);
    case PackageKind::kArchive:
      return WriteThroughStorage(entries_, path, CabinetCustom);
    case PackageKind::kZip:
      return WriteBytes(path, EncodeZip(entries_)) ? S_OK : E_FAIL;
    case PackageKind::kStorage:
      return WriteThroughStorage(entries_, path, CabinetStorage);
  }
  return E_INVALIDARG;
}

// The first conversion call measures, the second fills. The byte length is passed explicitly, so
// no terminator is counted; empty text returns early because the API rejects a length of 0.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::wstring MakeTestFolder(const std::wstring& tag) {
  static std::atomic<int> serial{0};
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  // The counter separates calls within one process: process 1234 with tag "Open" gets
  // skintest_1234_0_Open on its first call. RemoveTree then clears anything left under that name
  // by an earlier process with the same id.
  std::wstring path = std::wstring(tmp) + L"skintest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                      std::to_wstring(serial++) + L"_" + tag;
  RemoveTree(path);
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

void RemoveTree(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // The shell expects a list of paths ended by two nulls: one is appended here, c_str() supplies
  // the other.
  std::wstring from = path + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

// ---- Memory canvas -----------------------------------------------------------

MemoryCanvas::MemoryCanvas(int width, int height, uint32_t fill) : width_(width), height_(height) {
  void* bits = nullptr;
  dc_.CreateCompatibleDC(nullptr);
  bitmap_.CreateDIBSection32(width, height, &bits);
  // The pixels belong to the bitmap, so this pointer is valid only as long as bitmap_ is.
  bits_ = static_cast<uint32_t*>(bits);
  old_ = dc_.SelectObject(bitmap_);
  Clear(fill);
}

// Puts the original bitmap back before the members go: bitmap_ is destroyed ahead of dc_, and GDI
// does not delete a bitmap that is still selected.
MemoryCanvas::~MemoryCanvas() { dc_.SelectObject(old_); }

void MemoryCanvas::Clear(uint32_t argb) {
  // GDI may batch drawing calls; without the flush a pending one could land after these direct
  // writes.
  GdiFlush();
  for (int i = 0; i < width_ * height_; ++i) bits_[i] = argb;
}

void MemoryCanvas::Set(int x, int y, uint32_t argb) {
  GdiFlush();
  // Points outside are ignored. Rows follow each other without padding: (3, 2) in a canvas 10 wide
  // is index 23.
  if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[size_t(y) * width_ + x] = argb;
}

uint32_t MemoryCanvas::At(int x, int y) const {
  GdiFlush();
  // Outside points read as 0, the same as a pixel holding 0.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return bits_[size_t(y) * width_ + x];
}

bool MemoryCanvas::SavePng(const std::wstring& path) const {
  GdiFlush();
  TestImage image(width_, height_);
  // Plain GDI drawing usually leaves the alpha byte at 0, which would make the PNG transparent, so
  // alpha is forced to opaque.
  for (int i = 0; i < width_ * height_; ++i) image.pixels[size_t(i)] = bits_[i] | 0xFF000000u;
  return WriteBytes(path, EncodePng(image));
}

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  // A zero token records the failure: ok() turns false and the destructor skips the shutdown.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

}  // namespace ox::skintest
