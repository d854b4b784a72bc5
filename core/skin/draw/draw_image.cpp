#include "core/skin/draw/draw_image.h"

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <vector>

#include "core/skin/draw/blend_parts.h"
#include "core/skin/image/image_decode.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/theme/skin_xml.h"
#include "core/log/log.h"
#include "framework/gdi/gdi.h"

namespace ox {
namespace {

Gdiplus::Rect ToGdiplus(const SkinRect& r) { return Gdiplus::Rect(r.left, r.top, r.Width(), r.Height()); }

SkinRect ToSkin(const RECT& r) { return SkinRect{r.left, r.top, r.right, r.bottom}; }

// One region made at once from all its rectangles (within bounds): far
// faster than combining them.
HRGN RegionOf(const std::vector<RECT>& rects, const RECT& bounds) {
  std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* rgn = reinterpret_cast<RGNDATA*>(buffer.data());
  rgn->rdh.dwSize = sizeof(RGNDATAHEADER);
  rgn->rdh.iType = RDH_RECTANGLES;
  rgn->rdh.nCount = DWORD(rects.size());
  rgn->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  rgn->rdh.rcBound = bounds;
  std::copy(rects.begin(), rects.end(), reinterpret_cast<RECT*>(rgn->Buffer));
  return ExtCreateRegion(nullptr, DWORD(buffer.size()), rgn);
}

// A 32-bit ARGB copy of image; pixels whose red, green and blue equal the
// key colour's become fully transparent (keyColor 0: no key).
std::unique_ptr<Gdiplus::Bitmap> PrepareCopy(Gdiplus::Image* image, uint32_t keyColor) {
  if (!image) return nullptr;
  const int w = int(image->GetWidth()), h = int(image->GetHeight());
  if (w <= 0 || h <= 0) return nullptr;
  auto copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  if (copy->GetLastStatus() != Gdiplus::Ok) return nullptr;
  {
    Gdiplus::Graphics g(copy.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    g.DrawImage(image, Gdiplus::Rect(0, 0, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
  }
  if (keyColor != 0) {
    Gdiplus::BitmapData data;
    Gdiplus::Rect all(0, 0, w, h);
    if (copy->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB,
                       &data) == Gdiplus::Ok) {
      const uint32_t key = keyColor & 0xFFFFFF;
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
        for (int x = 0; x < w; ++x) {
          if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
        }
      }
      copy->UnlockBits(&data);
    }
  }
  return copy;
}

// The whole content of a stream.
bool ReadAll(IStream* stream, std::vector<uint8_t>* out) {
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < (uint64_t(1) << 30))
    out->reserve(size_t(stat.cbSize.QuadPart));
  uint8_t buffer[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return false;
    out->insert(out->end(), buffer, buffer + got);
    if (got == 0 || hr == S_FALSE) return true;
    if (out->size() >= (size_t(1) << 30)) return false;
  }
}

// Decoded pixels as the prepared 32-bit ARGB copy PrepareCopy makes.
std::unique_ptr<Gdiplus::Bitmap> BitmapOf(const DecodedImage& image, uint32_t keyColor) {
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(image.width, image.height, PixelFormat32bppARGB);
  if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, image.width, image.height);
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return nullptr;
  const uint32_t key = keyColor & 0xFFFFFF;
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + ptrdiff_t(y) * data.Stride);
    const uint32_t* src = image.pixels.data() + size_t(y) * size_t(image.width);
    if (keyColor == 0) {
      std::copy(src, src + image.width, row);
    } else {
      for (int x = 0; x < image.width; ++x) row[x] = (src[x] & 0xFFFFFF) == key ? 0 : src[x];
    }
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

}  // namespace

namespace {

std::atomic<int64_t> g_pictureBudget{0};

LogTarget PictureLog() { return LogTarget{GetDebugLog(), 1, kSkinLogTag}; }

const wchar_t* Named(const wchar_t* name) { return name && *name ? name : L"(unnamed)"; }

// Reads the whole picture and checks the size its header declares against
// the screen's limit and the budget; on success the pixels are taken from
// the budget (the caller gives them back when the picture is not kept).
HRESULT AdmitPicture(IStream* stream, PictureBudget* budget, const wchar_t* name, std::vector<uint8_t>* bytes,
                     ImageSize* size) {
  if (!ReadAll(stream, bytes)) {
    PictureLog().Print("Picture \"%ws\" cannot be read; not decoded\n", Named(name));
    return E_FAIL;
  }
  if (ReadImageSize(bytes->data(), bytes->size(), size) != ImageDecodeResult::kOk) {
    PictureLog().Print("Picture \"%ws\" declares no size that can be read (%zu bytes); not decoded\n", Named(name),
                       bytes->size());
    return E_FAIL;
  }
  // Without a package's budget, the screen's limit alone.
  PictureBudget screen(std::wstring(), INT64_MAX);
  if (!(budget ? budget : &screen)->Take(name, size->width, size->height)) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  return S_OK;
}

// The decoded picture, when it is not larger than its header said (a
// second header the system's decoder read instead); else given back.
HRESULT Keep(std::unique_ptr<Gdiplus::Bitmap> bitmap, const ImageSize& size, PictureBudget* budget,
             const wchar_t* name, std::unique_ptr<Gdiplus::Bitmap>* out) {
  const int64_t pixels = size.width * size.height;
  if (!bitmap) {
    if (budget) budget->Give(pixels);
    return E_FAIL;
  }
  if (int64_t(bitmap->GetWidth()) * int64_t(bitmap->GetHeight()) > pixels) {
    PictureLog().Print("Picture \"%ws\" decodes to %u x %u pixels, more than its header's %lld x %lld; dropped\n",
                       Named(name), bitmap->GetWidth(), bitmap->GetHeight(), static_cast<long long>(size.width),
                       static_cast<long long>(size.height));
    if (budget) budget->Give(pixels);
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  *out = std::move(bitmap);
  return S_OK;
}

// A memory stream over bytes already read (GDI+ reads from a stream).
ComPtr<IStream> StreamOver(const std::vector<uint8_t>& bytes) {
  return ComPtr<IStream>::Adopt(SHCreateMemStream(bytes.data(), UINT(bytes.size())));
}

std::unique_ptr<Gdiplus::Bitmap> GdiplusCopy(IStream* stream, uint32_t keyColor) {
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0)
    return nullptr;
  return PrepareCopy(bitmap.get(), keyColor);
}

}  // namespace

int RecentSystemMetric(int index) {
  struct Asked {
    int value;
    ULONGLONG at;
  };
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::map<int, Asked> asked;
  const ULONGLONG now = GetTickCount64();
  AcquireSRWLockShared(&lock);
  const auto it = asked.find(index);
  const bool recent = it != asked.end() && now - it->second.at <= 2000;
  const int value = recent ? it->second.value : 0;
  ReleaseSRWLockShared(&lock);
  if (recent) return value;
  const int fresh = GetSystemMetrics(index);
  AcquireSRWLockExclusive(&lock);
  asked[index] = Asked{fresh, now};
  ReleaseSRWLockExclusive(&lock);
  return fresh;
}

int64_t ScreenPixels() {
  const int64_t width = std::max(RecentSystemMetric(SM_CXVIRTUALSCREEN), 1920);
  const int64_t height = std::max(RecentSystemMetric(SM_CYVIRTUALSCREEN), 1080);
  return width * height;
}

int64_t PicturePixelLimit() { return 4 * ScreenPixels(); }

void SetPictureBudgetPixels(int64_t pixels) { g_pictureBudget = pixels > 0 ? pixels : 0; }

int64_t PictureBudgetPixels() {
  const int64_t set = g_pictureBudget;
  return set > 0 ? set : 8 * ScreenPixels();
}

PictureBudget::PictureBudget(std::wstring owner, int64_t maxPixels, int64_t maxPicturePixels)
    : maxPicture_(maxPicturePixels) {
  Reset(std::move(owner), maxPixels);
}

void PictureBudget::Reset(std::wstring owner, int64_t maxPixels) {
  owner_ = std::move(owner);
  max_ = maxPixels > 0 ? maxPixels : PictureBudgetPixels();
  used_ = 0;
}

bool PictureBudget::Take(const wchar_t* name, int64_t width, int64_t height) {
  const int64_t screen = PicturePixelLimit();
  const int64_t limit = maxPicture_ > 0 ? maxPicture_ : screen;
  const std::wstring owner = owner_.empty() ? std::wstring(L"Picture") : L"Package " + owner_ + L": picture";
  if (width <= 0 || height <= 0 || width > limit / height) {
    PictureLog().Print("%ws \"%ws\" declares %lld x %lld pixels, past %s (%lld pixels); not "
                       "decoded\n",
                       owner.c_str(), Named(name), static_cast<long long>(width), static_cast<long long>(height),
                       maxPicture_ > 0 ? "its limit" : "the screen's limit", static_cast<long long>(limit));
    return false;
  }
  const int64_t pixels = width * height;
  if (pixels > max_ - used_) {
    PictureLog().Print("%ws \"%ws\" of %lld x %lld pixels would pass the package's budget of "
                       "decoded pixels (%lld of %lld taken); not decoded\n",
                       owner.c_str(), Named(name), static_cast<long long>(width), static_cast<long long>(height),
                       static_cast<long long>(used_), static_cast<long long>(max_));
    return false;
  }
  used_ += pixels;
  return true;
}

void PictureBudget::Give(int64_t pixels) { used_ = std::max<int64_t>(0, used_ - std::max<int64_t>(0, pixels)); }

HRESULT DecodeSkinImage(IStream* stream, uint32_t keyColor, std::unique_ptr<Gdiplus::Bitmap>* out,
                        PictureBudget* budget, const wchar_t* name) {
  if (!stream || !out) return E_POINTER;
  std::vector<uint8_t> bytes;
  ImageSize size;
  if (HRESULT hr = AdmitPicture(stream, budget, name, &bytes, &size); FAILED(hr)) return hr;
  // PNG and BMP in their common forms are decoded here (far faster than the
  // system's codecs); the rest, and damaged files, go through GDI+.
  DecodedImage decoded;
  if (DecodeImage(bytes.data(), bytes.size(), &decoded) == ImageDecodeResult::kOk) {
    if (auto bitmap = BitmapOf(decoded, keyColor)) return Keep(std::move(bitmap), size, budget, name, out);
  }
  decoded = DecodedImage();
  ComPtr<IStream> copy = StreamOver(bytes);
  return Keep(copy ? GdiplusCopy(copy.Get(), keyColor) : nullptr, size, budget, name, out);
}

HRESULT DecodeSkinImageWithGdiplus(IStream* stream, uint32_t keyColor, std::unique_ptr<Gdiplus::Bitmap>* out,
                                   PictureBudget* budget, const wchar_t* name) {
  if (!stream || !out) return E_POINTER;
  std::vector<uint8_t> bytes;
  ImageSize size;
  if (HRESULT hr = AdmitPicture(stream, budget, name, &bytes, &size); FAILED(hr)) return hr;
  ComPtr<IStream> copy = StreamOver(bytes);
  return Keep(copy ? GdiplusCopy(copy.Get(), keyColor) : nullptr, size, budget, name, out);
}

namespace {

// An image file of the package as its prepared copy (keyColor made
// transparent).
HRESULT DecodeEntry(SkinTheme* theme, const wchar_t* name, uint32_t keyColor, std::unique_ptr<Gdiplus::Bitmap>* out) {
  ComPtr<IStream> stream;
  HRESULT hr = theme->OpenStream(name, &stream, GENERIC_READ);
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return DecodeSkinImage(stream.Get(), keyColor, out, &theme->pictures(), name);
}

// The index of the attribute's value among keywords; -1 for an absent
// attribute or another value.
template <size_t N>
int KeywordAttribute(IXMLDOMElement* element, const wchar_t* name, const wchar_t* const (&keywords)[N]) {
  std::wstring value;
  if (FAILED(GetStringAttribute(element, name, &value))) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (value == keywords[i]) return int(i);
  }
  return -1;
}

}  // namespace

CVXDrawImage::CVXDrawImage() { UseBudget(std::make_shared<DrawingBudget>()); }
CVXDrawImage::~CVXDrawImage() { UseBudget(nullptr); }

HRESULT CVXDrawImage::Load(SkinTheme* theme, IXMLDOMElement* element) {
  if (!HasChildNodes(element)) return E_FAIL;
  HRESULT hr = GetStringAttribute(element, L"id", &id_);
  if (FAILED(hr)) return hr;
  int32_t count = 1;
  bool vertical = false;
  GetNumberAttribute(element, L"count", &count);
  GetBoolAttribute(element, L"vertical", &vertical);
  GetColorAttribute(element, L"mask", &cellMask_);
  std::wstring imageName;
  hr = S_OK;
  ForEachChildElement(element, [&](IXMLDOMElement* child) {
    const std::wstring name = ElementName(child);
    if (name == L"Image") {
      imageName = ElementText(child);
      GetColorAttribute(child, L"keyColor", &keyColor_);
      GetNumberAttribute(child, L"x", &srcX_);
      GetNumberAttribute(child, L"y", &srcY_);
      GetNumberAttribute(child, L"cx", &srcWidth_);
      GetNumberAttribute(child, L"cy", &srcHeight_);
    } else if (name == L"ImageStateRef") {
      ComPtr<CVXImageState> states;
      if (!theme) hr = E_FAIL;
      else hr = theme->GetImageState(ElementText(child).c_str(), &states);
      if (SUCCEEDED(hr)) states_ = std::move(states);
    } else if (name == L"Margins") {
      int32_t left = 0, right = 0, top = 0, bottom = 0;
      if (FAILED(hr = GetNumberAttribute(child, L"left", &left)) ||
          FAILED(hr = GetNumberAttribute(child, L"right", &right)) ||
          FAILED(hr = GetNumberAttribute(child, L"top", &top)) ||
          FAILED(hr = GetNumberAttribute(child, L"bottom", &bottom))) {
        return false;
      }
      SetMargins(left, top, right, bottom);
    } else if (name == L"ImageDPI") {
      int32_t x = 0, y = 0;
      if (FAILED(hr = GetNumberAttribute(child, L"x", &x)) || FAILED(hr = GetNumberAttribute(child, L"y", &y))) {
        return false;
      }
      SetImageDpi(x, y);
    } else if (name == L"StretchType") {
      std::wstring type;
      if (FAILED(hr = GetStringAttribute(child, L"type", &type))) return false;
      if (type == L"Stretch") {
        stretchMode_ = kStretchModeStretch;
      } else if (type == L"Nostretch") {
        stretchMode_ = kStretchModeNoStretch;
      } else if (type == L"Tile") {
        static const wchar_t* const kTiles[] = {L"NoFlip", L"FlipX", L"FlipY", L"FlipXY"};
        const int tile = KeywordAttribute(child, L"tileType", kTiles);
        if (tile >= 0) SetTile(tile);
        else stretchMode_ = kStretchModeTile;
      } else if (type == L"StretchEven") {
        static const wchar_t* const kAligns[] = {L"Center", L"LeftTop", L"RightTop", L"LeftBottom",
                                                 L"RightBottom"};
        bool inside = true;
        GetBoolAttribute(child, L"inside", &inside);
        const int align = KeywordAttribute(child, L"alignment", kAligns);
        if (align >= 0) SetAlign(align, inside);
        else stretchMode_ = inside ? kStretchModeFitInside : kStretchModeFillCrop;
      } else {
        hr = E_FAIL;
      }
    } else if (name == L"Region") {
      uint32_t color = 0;
      bool transparent = true;
      std::wstring file;
      GetColorAttribute(child, L"color", &color);
      GetBoolAttribute(child, L"transparent", &transparent);
      if (SUCCEEDED(GetStringAttribute(child, L"image", &file)) && !file.empty()) {
        if (!theme) {
          hr = E_FAIL;
        } else {
          std::unique_ptr<Gdiplus::Bitmap> region;
          hr = DecodeEntry(theme, file.c_str(), 0, &region);
          if (SUCCEEDED(hr)) AdoptRegionImage(std::move(region), color, transparent);
        }
      }
    }
    return SUCCEEDED(hr);
  });
  if (FAILED(hr)) return hr;
  if (imageName.empty()) return E_FAIL;
  return LoadImage(theme, imageName.c_str(), count, vertical);
}

HRESULT CVXDrawImage::LoadImage(SkinTheme* theme, const wchar_t* name, int frameCount, bool vertical) {
  if (!theme || !name || !*name) return E_FAIL;
  if (theme->FindImage(name, keyColor_)) {
    SetImage(nullptr, frameCount, vertical, theme, name);
    return S_OK;
  }
  std::unique_ptr<Gdiplus::Bitmap> prepared;
  const HRESULT hr = DecodeEntry(theme, name, keyColor_, &prepared);
  if (FAILED(hr)) return hr;
  AdoptImage(std::move(prepared), frameCount, vertical, theme, name);
  return image_ ? S_OK : E_FAIL;
}

void CVXDrawImage::SetImage(Gdiplus::Image* image, int frameCount, bool vertical, SkinTheme* theme,
                            const wchar_t* name) {
  const bool cached = theme && theme->FindImage(name ? name : L"", keyColor_);
  AdoptImage(cached ? nullptr : PrepareCopy(image, keyColor_), frameCount, vertical, theme, name);
}

void CVXDrawImage::AdoptImage(std::unique_ptr<Gdiplus::Bitmap> prepared, int frameCount, bool vertical,
                              SkinTheme* theme, const wchar_t* name) {
  const std::wstring key = name ? name : L"";
  image_ = nullptr;
  ownImage_.reset();
  if (theme) {
    image_ = theme->FindImage(key, keyColor_);
    if (!image_ && prepared) image_ = theme->StoreImage(key, keyColor_, std::move(prepared));
  } else {
    ownImage_ = std::move(prepared);
    image_ = ownImage_.get();
  }
  // The drawings count against the theme's budget, or a budget of the
  // tool's own.
  std::shared_ptr<DrawingBudget> budget = theme ? theme->drawings() : nullptr;
  if (!budget) budget = owner_ ? std::make_shared<DrawingBudget>() : budget_;
  UseBudget(std::move(budget));
  owner_ = theme;
  imageName_ = key;
  frameCountWanted_ = frameCount;
  verticalWanted_ = vertical;
  alphaStale_ = true;
  ApplyStrip();
}

void CVXDrawImage::ApplyStrip() {
  ClearComposites();
  if (!image_) {
    strip_ = StripLayout{};
    return;
  }
  strip_ = ComputeStrip(int32_t(image_->GetWidth()), int32_t(image_->GetHeight()), srcX_, srcY_, srcWidth_,
                        srcHeight_, frameCountWanted_, verticalWanted_);
}

void CVXDrawImage::SetSourceRect(int x, int y, int cx, int cy) {
  srcX_ = x;
  srcY_ = y;
  srcWidth_ = cx;
  srcHeight_ = cy;
  ApplyStrip();
}

void CVXDrawImage::SetAlign(int alignment, BOOL inside) {
  stretchMode_ = inside ? kStretchModeFitInside : kStretchModeFillCrop;
  alignment_ = std::clamp(alignment, 0, 4);
  ClearComposites();
}

void CVXDrawImage::SetTile(int tileType) {
  stretchMode_ = kStretchModeTile;
  tileType_ = std::clamp(tileType, 0, 3);
  ClearComposites();
}

void CVXDrawImage::SetStretchMode(int mode) {
  stretchMode_ = std::clamp(mode, 0, 4);
  ClearComposites();
}

void CVXDrawImage::SetMargins(double left, double top, double right, double bottom) {
  marginLeft_ = left;
  marginTop_ = top;
  marginRight_ = right;
  marginBottom_ = bottom;
  Rescale();
}

void CVXDrawImage::SetImageDpi(int dpiX, int dpiY) {
  if (dpiX <= 0 || dpiY <= 0) return;  // would divide by zero or mirror: kept
  imageDpiX_ = dpiX;
  imageDpiY_ = dpiY;
  Rescale();
}

void CVXDrawImage::SetDPI(int dpiX, int dpiY) {
  if (dpiX <= 0 || dpiY <= 0) return;
  targetDpiX_ = dpiX;
  targetDpiY_ = dpiY;
  Rescale();
}

void CVXDrawImage::Rescale() {
  // Negative margins would turn the grid inside out: they count as 0.
  scaled_.left = std::max(0, ScaleForDpi(marginLeft_, targetDpiX_, imageDpiX_));
  scaled_.right = std::max(0, ScaleForDpi(marginRight_, targetDpiX_, imageDpiX_));
  scaled_.top = std::max(0, ScaleForDpi(marginTop_, targetDpiY_, imageDpiY_));
  scaled_.bottom = std::max(0, ScaleForDpi(marginBottom_, targetDpiY_, imageDpiY_));
  ClearComposites();
}

void CVXDrawImage::GetSize(SIZE* out, const wchar_t*) {
  if (!out) return;
  if (!image_) {
    *out = SIZE{0, 0};
    return;
  }
  *out = SIZE{ScaleForDpi(strip_.cellWidth, targetDpiX_, imageDpiX_),
              ScaleForDpi(strip_.cellHeight, targetDpiY_, imageDpiY_)};
}

BOOL CVXDrawImage::HasAlpha() {
  if (alphaStale_) {
    hasAlpha_ = image_ && Gdiplus::IsAlphaPixelFormat(image_->GetPixelFormat());
    alphaStale_ = false;
  }
  return hasAlpha_;
}

void CVXDrawImage::SetRegionImage(Gdiplus::Bitmap* bitmap, uint32_t color, BOOL transparent) {
  AdoptRegionImage(PrepareCopy(bitmap, 0), color, transparent);
}

void CVXDrawImage::AdoptRegionImage(std::unique_ptr<Gdiplus::Bitmap> prepared, uint32_t color, BOOL transparent) {
  regionImage_ = std::move(prepared);
  regionColor_ = color;
  regionTransparent_ = transparent != FALSE;
  regionWanted_ = true;
  regions_.clear();
  alphaStale_ = true;
}

// ---- Drawing -------------------------------------------------------------------

int CVXDrawImage::PlanCell(const SkinRect& target, const SkinRect& cell, uint32_t mask, Piece out[9]) const {
  if (target.IsEmpty() || cell.IsEmpty()) return 0;
  // GDI+ bleeds the next pixel in when it enlarges much; the tool has always
  // stretched one pixel less then, and its drawings keep that look.
  auto stretched = [](const SkinRect& dst, const SkinRect& src) {
    return Piece{ShrinkSourceForEnlarge(src, dst.Width(), dst.Height()), dst, false};
  };
  if (target.Width() == cell.Width() && target.Height() == cell.Height()) {
    out[0] = Piece{cell, target, false};
    return 1;
  }
  int n = 0;
  switch (stretchMode_) {
    case kStretchModeStretch:
    case kStretchModeTile: {
      GridCell cells[9];
      const int count = ComputeGrid(target, cell, scaled_, mask, stretchMode_ == kStretchModeTile, cells);
      for (int i = 0; i < count; ++i) {
        out[n++] = cells[i].tiled ? Piece{cells[i].source, cells[i].target, true}
                                  : stretched(cells[i].target, cells[i].source);
      }
      break;
    }
    case kStretchModeNoStretch: {
      // Unscaled and centred, kept inside the target.
      const SkinRect placed = CenterUnscaled(target, cell.Width(), cell.Height());
      SkinRect dst{std::max(placed.left, target.left), std::max(placed.top, target.top),
                   std::min(placed.right, target.right), std::min(placed.bottom, target.bottom)};
      SkinRect src{cell.left + (dst.left - placed.left), cell.top + (dst.top - placed.top), 0, 0};
      src.right = src.left + dst.Width();
      src.bottom = src.top + dst.Height();
      if (!dst.IsEmpty() && !src.IsEmpty()) out[n++] = Piece{src, dst, false};
      break;
    }
    case kStretchModeFitInside: {
      SkinRect dst;
      if (FitInside(target, cell.Width(), cell.Height(), alignment_, &dst)) out[n++] = stretched(dst, cell);
      break;
    }
    case kStretchModeFillCrop: {
      SkinRect src;
      if (FillCrop(target, cell, alignment_, &src)) out[n++] = stretched(target, src);
      break;
    }
  }
  return n;
}

namespace {

// The pixels of a GDI+ bitmap as 32-bit ARGB while locked (GDI+ itself
// cannot draw from a locked bitmap).
class LockedPixels {
 public:
  explicit LockedPixels(Gdiplus::Bitmap* bitmap) : bitmap_(bitmap) { Lock(); }
  ~LockedPixels() { Unlock(); }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;
  bool Lock() {
    if (locked_) return true;
    const int w = int(bitmap_->GetWidth()), h = int(bitmap_->GetHeight());
    Gdiplus::Rect all(0, 0, w, h);
    locked_ = bitmap_->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data_) == Gdiplus::Ok;
    if (locked_) view_ = PixelView{static_cast<const uint32_t*>(data_.Scan0), data_.Stride / 4, w, h};
    return locked_;
  }
  void Unlock() {
    if (locked_) bitmap_->UnlockBits(&data_);
    locked_ = false;
  }
  const PixelView& view() const { return view_; }

 private:
  Gdiplus::Bitmap* bitmap_;
  Gdiplus::BitmapData data_{};
  PixelView view_;
  bool locked_ = false;
};

// A colour remap as GDI+ image attributes (null without one).
std::unique_ptr<Gdiplus::ImageAttributes> RemapAttributes(const std::vector<ColorRemapEntry>* colors) {
  if (!colors || colors->empty()) return nullptr;
  std::vector<Gdiplus::ColorMap> map;
  for (const ColorRemapEntry& c : *colors) {
    Gdiplus::ColorMap m;
    m.oldColor = Gdiplus::Color(Gdiplus::ARGB(c.oldColor));
    m.newColor = Gdiplus::Color(Gdiplus::ARGB(c.newColor));
    map.push_back(m);
  }
  auto attributes = std::make_unique<Gdiplus::ImageAttributes>();
  attributes->SetRemapTable(UINT(map.size()), map.data());
  return attributes;
}

}  // namespace

void CVXDrawImage::Tile(Gdiplus::Bitmap* source, const Piece& piece, const std::vector<ColorRemapEntry>* colors,
                        const PixelTarget& out) {
  static constexpr Gdiplus::WrapMode kWrap[4] = {Gdiplus::WrapModeTile, Gdiplus::WrapModeTileFlipX,
                                                 Gdiplus::WrapModeTileFlipY, Gdiplus::WrapModeTileFlipXY};
  Gdiplus::Bitmap surface(out.area.Width(), out.area.Height(), out.stride * 4, PixelFormat32bppPARGB,
                          reinterpret_cast<BYTE*>(out.pixels));
  Gdiplus::Graphics g(&surface);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
  g.SetPageUnit(Gdiplus::UnitPixel);
  g.TranslateTransform(Gdiplus::REAL(-out.area.left), Gdiplus::REAL(-out.area.top));
  const auto attributes = RemapAttributes(colors);
  Gdiplus::TextureBrush brush(source, ToGdiplus(piece.source), attributes.get());
  brush.SetWrapMode(kWrap[tileType_ & 3]);
  brush.TranslateTransform(Gdiplus::REAL(piece.target.left), Gdiplus::REAL(piece.target.top));
  g.FillRectangle(&brush, ToGdiplus(piece.target));
}

namespace {

// The pixels a drawing of a cell reads: the image's own, locked, or (with a
// recolouring) the cell and the pixels around it that stretching reads,
// mapped once. Source rectangles of the image are placed in the view with
// InView.
class CellPixels {
 public:
  CellPixels(Gdiplus::Bitmap* source, const SkinRect& cell, const std::vector<ColorRemapEntry>* colors)
      : locked_(source) {
    if (!locked_.Lock() || !colors || colors->empty()) return;
    const PixelView& all = locked_.view();
    const SkinRect around{std::max(0, cell.left - 1), std::max(0, cell.top - 1), std::min(all.width, cell.right + 1),
                          std::min(all.height, cell.bottom + 1)};
    if (around.IsEmpty()) {
      failed_ = true;
      return;
    }
    mapped_.resize(size_t(around.Width()) * size_t(around.Height()));
    for (int32_t y = around.top; y < around.bottom; ++y) {
      const uint32_t* row = all.pixels + ptrdiff_t(y) * all.stride;
      uint32_t* to = mapped_.data() + size_t(y - around.top) * size_t(around.Width());
      for (int32_t x = around.left; x < around.right; ++x) {
        uint32_t p = row[x];
        for (const ColorRemapEntry& c : *colors) {
          if (p == c.oldColor) {
            p = c.newColor;
            break;
          }
        }
        to[x - around.left] = p;
      }
    }
    mappedView_ = PixelView{mapped_.data(), around.Width(), around.Width(), around.Height()};
    originX_ = around.left;
    originY_ = around.top;
  }
  // False when the pixels cannot be had (the image does not lock).
  bool Ready() {
    if (failed_) return false;
    return !mapped_.empty() || locked_.Lock();
  }
  const PixelView& view() const { return mapped_.empty() ? locked_.view() : mappedView_; }
  SkinRect InView(const SkinRect& r) const {
    return SkinRect{r.left - originX_, r.top - originY_, r.right - originX_, r.bottom - originY_};
  }
  // GDI+ itself cannot draw from a locked bitmap (tiles): Ready locks again.
  void Unlock() { locked_.Unlock(); }

 private:
  LockedPixels locked_;
  std::vector<uint32_t> mapped_;
  PixelView mappedView_;
  int32_t originX_ = 0, originY_ = 0;
  bool failed_ = false;
};

}  // namespace

void CVXDrawImage::Render(Gdiplus::Bitmap* source, const SkinRect& cell, const std::vector<ColorRemapEntry>* colors,
                          uint32_t mask, int32_t width, int32_t height, const PixelTarget& out) {
  Piece pieces[9];
  const int n = PlanCell(SkinRect{0, 0, width, height}, cell, mask, pieces);
  if (!n || !source) return;
  CellPixels pixels(source, cell, colors);
  for (int i = 0; i < n; ++i) {
    const Piece& p = pieces[i];
    if (p.tiled) {
      // Tiles go through GDI+, which reads the bitmap itself.
      pixels.Unlock();
      Tile(source, p, colors, out);
      continue;
    }
    if (!pixels.Ready()) return;
    StretchBlend(pixels.view(), pixels.InView(p.source), p.target, out);
  }
}

void CVXDrawImage::OpaqueParts(const SkinRect& cell, const std::vector<ColorRemapEntry>* colors, uint32_t mask,
                               int32_t width, int32_t height, std::vector<SkinRect>* out) {
  Piece pieces[9];
  const int n = PlanCell(SkinRect{0, 0, width, height}, cell, mask, pieces);
  if (!n || !image_) return;
  CellPixels pixels(image_, cell, colors);
  if (!pixels.Ready()) return;
  for (int i = 0; i < n; ++i) {
    // Tiles (drawn by GDI+) count as see-through: a part of the opaque
    // pixels is all that is asked for.
    if (!pieces[i].tiled) OpaqueRects(pixels.view(), pixels.InView(pieces[i].source), pieces[i].target, out);
  }
}

HRGN CVXDrawImage::CreateOpaqueRegion(const RECT& rect, uint32_t state) {
  int32_t frame = 0;
  const std::vector<ColorRemapEntry>* colors = nullptr;
  RECT moved = rect;
  if (states_) {
    const ImageStateEntry& entry = states_->Entry(state);
    frame = entry.frameIndex;
    colors = entry.colorMap.empty() ? nullptr : &entry.colorMap;
    OffsetRect(&moved, entry.offsetX, entry.offsetY);
  }
  SkinRect cell;
  const SkinRect target = ToSkin(moved);
  if (!image_ || target.IsEmpty() || !StripFrameRect(strip_, frame, &cell)) return nullptr;
  const int32_t width = target.Width(), height = target.Height();
  KeptOpaque* kept = nullptr;
  for (KeptOpaque& k : opaque_) {
    if (k.frame == frame && k.colors == colors && k.mask == cellMask_ && k.width == width && k.height == height)
      kept = &k;
  }
  if (!kept) {
    if (opaque_.size() >= kMaxComposites)
      opaque_.erase(std::min_element(opaque_.begin(), opaque_.end(),
                                     [](const KeptOpaque& a, const KeptOpaque& b) { return a.used < b.used; }));
    kept = &opaque_.emplace_back(KeptOpaque{frame, colors, cellMask_, width, height, {}, 0});
    OpaqueParts(cell, colors, cellMask_, width, height, &kept->parts);
  }
  kept->used = ++regionClock_;
  if (kept->parts.empty()) return nullptr;
  std::vector<RECT> rects;
  rects.reserve(kept->parts.size());
  for (const SkinRect& r : kept->parts)
    rects.push_back(RECT{r.left + target.left, r.top + target.top, r.right + target.left, r.bottom + target.top});
  return RegionOf(rects, moved);
}

void CVXDrawImage::UseBudget(std::shared_ptr<DrawingBudget> budget) {
  if (budget_ == budget) return;
  ClearComposites();
  if (budget_) budget_->Leave(this);
  budget_ = std::move(budget);
  if (budget_) budget_->Join(this);
}

void CVXDrawImage::DropComposite(size_t index) {
  const Composite& c = composites_[index];
  if (budget_) budget_->kept_ -= int64_t(c.stride) * c.rows;
  composites_.erase(composites_.begin() + ptrdiff_t(index));
}

void CVXDrawImage::ClearComposites() {
  regions_.clear();
  opaque_.clear();
  while (!composites_.empty()) DropComposite(composites_.size() - 1);
}

void DrawingBudget::Join(CVXDrawImage* tool) { tools_.push_back(tool); }

void DrawingBudget::Leave(CVXDrawImage* tool) { std::erase(tools_, tool); }

bool DrawingBudget::MakeRoom(int32_t width, int32_t height, CVXDrawImage::Composite* recycled) {
  const int64_t pixels = int64_t(width) * height;
  if (pixels > max_) return false;
  int64_t needed = pixels;
  while (kept_ + needed > max_) {
    CVXDrawImage* owner = nullptr;
    size_t index = 0;
    uint64_t oldest = UINT64_MAX;
    for (CVXDrawImage* tool : tools_) {
      for (size_t i = 0; i < tool->composites_.size(); ++i) {
        if (tool->composites_[i].used < oldest) {
          oldest = tool->composites_[i].used;
          owner = tool;
          index = i;
        }
      }
    }
    if (!owner) return false;
    CVXDrawImage::Composite& dropped = owner->composites_[index];
    const int64_t size = int64_t(dropped.stride) * dropped.rows;
    if (recycled && !recycled->bitmap && width <= dropped.stride && height <= dropped.rows && size <= 2 * pixels &&
        size <= max_) {
      recycled->bitmap = std::move(dropped.bitmap);
      recycled->bits = dropped.bits;
      recycled->stride = dropped.stride;
      recycled->rows = dropped.rows;
      needed = size;
    }
    owner->DropComposite(index);
  }
  return true;
}

namespace {

// A memory DC for the calling thread, kept until the thread ends.
HDC BlendSourceDC() {
  thread_local CDC dc;
  if (!dc) dc.CreateCompatibleDC(nullptr);
  return dc;
}

// Bands of opaque pixels found in a drawing at most: more (a drawing whose
// see-through edge changes at every row) are not worth the calls, and the
// drawing is blended whole.
constexpr size_t kMaxOpaqueBands = 32;
// Runs narrower than this are blended with the rest of their rows.
constexpr int32_t kMinOpaqueRun = 32;

// The bands of rows of a premultiplied drawing whose longest run of opaque
// pixels is the same (rows without a run of kMinOpaqueRun end a band).
std::vector<SkinRect> OpaqueBands(const uint32_t* bits, int32_t stride, int32_t width, int32_t height) {
  std::vector<SkinRect> bands;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = bits + size_t(y) * size_t(stride);
    int32_t best = 0, bestLeft = 0;
    // Most rows of a background are opaque throughout: told at once.
    uint32_t all = 0xFFFFFFFFu;
    for (int32_t x = 0; x < width; ++x) all &= row[x];
    if ((all >> 24) == 0xFF) best = width;
    for (int32_t x = best == width ? width : 0; x < width;) {
      while (x < width && (row[x] >> 24) != 0xFF) ++x;
      const int32_t start = x;
      while (x < width && (row[x] >> 24) == 0xFF) ++x;
      if (x - start > best) best = x - start, bestLeft = start;
    }
    if (best < kMinOpaqueRun) continue;
    SkinRect* last = bands.empty() ? nullptr : &bands.back();
    if (last && last->bottom == y && last->left == bestLeft && last->right == bestLeft + best) {
      last->bottom = y + 1;
      continue;
    }
    if (bands.size() == kMaxOpaqueBands) return {};
    bands.push_back(SkinRect{bestLeft, y, bestLeft + best, y + 1});
  }
  return bands;
}

// Rows of a band drawn at once: about a million pixels.
int32_t BandRows(int32_t width) { return std::max<int32_t>(1, int32_t((int64_t(1) << 20) / std::max(1, width))); }

// Blends the bitmap's part from (sx, sy) of width x height at (x, y).
void AlphaBlendBits(HDC dc, int x, int y, HBITMAP bitmap, int width, int height, int sx = 0, int sy = 0) {
  // One memory DC per thread serves every blend: making and freeing one
  // per draw cost more than the blend itself.
  HDC source = BlendSourceDC();
  HGDIOBJ old = SelectObject(source, bitmap);
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  GdiAlphaBlend(dc, x, y, width, height, source, sx, sy, width, height, blend);
  SelectObject(source, old);  // the bitmap stays free to be deleted
}

// Copies the bitmap's part from (sx, sy) of width x height to (x, y).
void CopyBits(HDC dc, int x, int y, HBITMAP bitmap, int width, int height, int sx = 0, int sy = 0) {
  HDC source = BlendSourceDC();
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(dc, x, y, width, height, source, sx, sy, SRCCOPY);
  SelectObject(source, old);
}

// Parts of a band put on its own at most (blended or copied): past that
// the band is blended whole.
constexpr size_t kMaxBandParts = 64;

// The part of target that dc's clipping lets through (target itself when
// the clipping is unknown); false when nothing of it is visible.
bool VisiblePart(HDC dc, const SkinRect& target, SkinRect* part) {
  RECT clip;
  const int kind = GetClipBox(dc, &clip);
  if (kind == NULLREGION) return false;
  *part = target;
  if (kind == ERROR) return true;
  *part = SkinRect{std::max<int32_t>(clip.left, target.left), std::max<int32_t>(clip.top, target.top),
                   std::min<int32_t>(clip.right, target.right), std::min<int32_t>(clip.bottom, target.bottom)};
  return !part->IsEmpty();
}

// Rectangles of the clipping region a caller set on dc taken at most: past
// that the clip box stands for them.
constexpr size_t kMaxVisibleParts = 256;

// The parts of target that dc's clipping lets through (target coordinates,
// apart): the rectangles of the clipping region set on dc, or else the
// part in the clip box; false when nothing of it is visible.
bool VisibleParts(HDC dc, const SkinRect& target, std::vector<SkinRect>* parts) {
  SkinRect box;
  if (!VisiblePart(dc, target, &box)) return false;
  parts->assign(1, box);
  // The region is in device coordinates: read in a plain mapping only.
  if (GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE) return true;
  CRgn clip;
  if (!clip.CreateRectRgn(0, 0, 0, 0) || GetClipRgn(dc, clip) != 1) return true;
  const DWORD size = GetRegionData(clip, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return true;
  std::vector<uint8_t> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(clip, size, data) != size || data->rdh.nCount > kMaxVisibleParts) return true;
  POINT origin = {0, 0};  // the device's origin in logical coordinates
  DPtoLP(dc, &origin, 1);
  const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
  parts->clear();
  for (DWORD i = 0; i < data->rdh.nCount; ++i) {
    const SkinRect r{std::max<int32_t>(rects[i].left + origin.x, box.left),
                     std::max<int32_t>(rects[i].top + origin.y, box.top),
                     std::min<int32_t>(rects[i].right + origin.x, box.right),
                     std::min<int32_t>(rects[i].bottom + origin.y, box.bottom)};
    if (!r.IsEmpty()) parts->push_back(r);
  }
  return !parts->empty();
}

// The bitmap the calling thread draws bands into before blending them, kept
// until the thread ends (a bitmap made per drawing cost more than the
// drawing of a small part): at least width pixels wide, of about a million
// pixels. Null when none can be made.
struct BandBitmap {
  CBitmap bitmap;
  uint32_t* bits = nullptr;
  int32_t width = 0, rows = 0;
};
BandBitmap* BandFor(int32_t width) {
  thread_local BandBitmap band;
  if (band.bits && band.width >= width) {
    GdiFlush();  // the last blend from it is done before it is drawn into again
    return &band;
  }
  const int32_t w = std::max(width, band.width);
  band.bitmap.DeleteObject();
  band.bits = nullptr;
  band.width = band.rows = 0;
  void* bits = nullptr;
  if (!band.bitmap.CreateDIBSection32(w, BandRows(w), &bits) || !bits) return nullptr;
  band.bits = static_cast<uint32_t*>(bits);
  band.width = w;
  band.rows = BandRows(w);
  return &band;
}

}  // namespace

const CVXDrawImage::Composite* CVXDrawImage::CompositeFor(int32_t frame, const SkinRect& cell,
                                                          const std::vector<ColorRemapEntry>* colors,
                                                          uint32_t mask, int32_t width, int32_t height) {
  const int64_t pixels = int64_t(width) * height;
  if (pixels > kMaxCompositePixels || !budget_) return nullptr;
  for (Composite& c : composites_) {
    if (c.frame == frame && c.colors == colors && c.mask == mask && c.width == width && c.height == height) {
      c.used = budget_->Tick();
      return &c;
    }
  }
  // The least recently used drawing goes when the tool keeps as many as it
  // may; its bitmap takes the new one when big enough (a frame being sized
  // draws its background at a new size at every step, and fresh memory of
  // that size costs more than the drawing).
  Composite c;
  if (composites_.size() >= kMaxComposites) {
    auto oldest = std::min_element(composites_.begin(), composites_.end(),
                                   [](const Composite& a, const Composite& b) { return a.used < b.used; });
    if (width <= oldest->stride && height <= oldest->rows &&
        int64_t(oldest->stride) * oldest->rows <= 2 * pixels) {
      c = std::move(*oldest);
      composites_.erase(oldest);
      for (int32_t y = 0; y < height; ++y) std::fill_n(c.bits + size_t(y) * size_t(c.stride), size_t(width), 0u);
    } else {
      DropComposite(size_t(oldest - composites_.begin()));
    }
  }
  if (!c.bitmap) {
    if (!budget_->MakeRoom(width, height, &c)) return nullptr;
    if (c.bitmap) {
      for (int32_t y = 0; y < height; ++y) std::fill_n(c.bits + size_t(y) * size_t(c.stride), size_t(width), 0u);
    } else {
      auto bitmap = std::make_unique<CBitmap>();
      void* bits = nullptr;
      if (!bitmap->CreateDIBSection32(width, height, &bits) || !bits) return nullptr;
      c.bitmap = std::move(bitmap);
      c.bits = static_cast<uint32_t*>(bits);
      c.stride = width;
      c.rows = height;
    }
    budget_->kept_ += int64_t(c.stride) * c.rows;
  }
  Render(image_, cell, colors, mask, width, height, PixelTarget{c.bits, c.stride, SkinRect{0, 0, width, height}});
  c.opaque = OpaqueBands(c.bits, c.stride, width, height);
  c.frame = frame;
  c.colors = colors;
  c.mask = mask;
  c.width = width;
  c.height = height;
  c.used = budget_->Tick();
  composites_.push_back(std::move(c));
  return &composites_.back();
}

void CVXDrawImage::BlendComposite(HDC dc, const Composite& c, const SkinRect& target, const SkinRect& part) {
  HDC source = BlendSourceDC();
  HGDIOBJ old = SelectObject(source, c.bitmap->GetSafeHandle());
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Rows top..bottom, columns left..right of the part (target coordinates).
  auto blendPart = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right > left && bottom > top)
      GdiAlphaBlend(dc, left, top, right - left, bottom - top, source, left - target.left, top - target.top,
                    right - left, bottom - top, blend);
  };
  int32_t y = part.top;
  for (const SkinRect& band : c.opaque) {
    const int32_t top = std::max(part.top, band.top + target.top);
    const int32_t bottom = std::min(part.bottom, band.bottom + target.top);
    if (bottom <= top) continue;
    blendPart(part.left, y, part.right, top);
    const int32_t left = std::clamp(band.left + target.left, part.left, part.right);
    const int32_t right = std::clamp(band.right + target.left, part.left, part.right);
    blendPart(part.left, top, left, bottom);
    if (right > left)
      BitBlt(dc, left, top, right - left, bottom - top, source, left - target.left, top - target.top, SRCCOPY);
    blendPart(right, top, part.right, bottom);
    y = bottom;
  }
  blendPart(part.left, y, part.right, part.bottom);
  SelectObject(source, old);  // the bitmap stays free to be deleted
}

void CVXDrawImage::DrawInBands(HDC dc, const SkinRect& target, const SkinRect& part, const SkinRect& cell,
                               const std::vector<ColorRemapEntry>* colors) {
  // The part in the drawing's coordinates.
  const SkinRect local{part.left - target.left, part.top - target.top, part.right - target.left,
                       part.bottom - target.top};
  if (local.IsEmpty()) return;
  BandBitmap* band = BandFor(local.Width());
  if (!band) return;
  std::vector<BlendPart> blendParts;
  for (int32_t y = local.top; y < local.bottom; y += band->rows) {
    const int32_t h = std::min(band->rows, local.bottom - y);
    for (int32_t row = 0; row < h; ++row)
      std::fill_n(band->bits + size_t(row) * size_t(band->width), size_t(local.Width()), 0u);
    Render(image_, cell, colors, cellMask_, target.Width(), target.Height(),
           PixelTarget{band->bits, band->width, SkinRect{local.left, y, local.right, y + h}});
    // Its opaque parts are copied and its transparent ones left out: the
    // same picture as its blend, at a fraction of the work (a shaped
    // control's drawing is mostly one or the other).
    HBITMAP bits = band->bitmap.GetSafeHandle();
    if (PlanBlendParts(band->bits, band->width, local.Width(), h, kMaxBandParts, &blendParts)) {
      for (const BlendPart& p : blendParts) {
        const SkinRect& r = p.rect;
        if (p.copy)
          CopyBits(dc, part.left + r.left, target.top + y + r.top, bits, r.Width(), r.Height(), r.left, r.top);
        else
          AlphaBlendBits(dc, part.left + r.left, target.top + y + r.top, bits, r.Width(), r.Height(), r.left, r.top);
      }
    } else {
      AlphaBlendBits(dc, part.left, target.top + y, bits, local.Width(), h);
    }
    if (y + h < local.bottom) GdiFlush();
  }
}

void CVXDrawImage::DrawFrameTo(HDC dc, const RECT* rect, int32_t frame,
                               const std::vector<ColorRemapEntry>* colors) {
  if (!dc || !rect || !image_) return;
  SkinRect cell;
  if (!StripFrameRect(strip_, frame, &cell)) return;  // outside the strip: nothing
  const SkinRect target = ToSkin(*rect);
  if (target.IsEmpty()) return;
  // Only what the clipping shows: a paint of a small part of a big drawing
  // (a child window's background, a control mostly hidden under others)
  // draws that part alone.
  std::vector<SkinRect> parts;
  if (!VisibleParts(dc, target, &parts)) return;
  int64_t visible = 0;
  SkinRect bounds = parts.front();
  for (const SkinRect& p : parts) {
    visible += int64_t(p.Width()) * p.Height();
    bounds = SkinRect{std::min(bounds.left, p.left), std::min(bounds.top, p.top), std::max(bounds.right, p.right),
                      std::max(bounds.bottom, p.bottom)};
  }
  // A drawing kept at this size is blended; one is made only when all of it
  // shows (making it draws it whole, into memory of its whole size: for a
  // drawing partly hidden, more than drawing what shows).
  const int32_t width = target.Width(), height = target.Height();
  if (KeptComposite(frame, colors, cellMask_, width, height) || visible == int64_t(width) * height) {
    if (const Composite* c = CompositeFor(frame, cell, colors, cellMask_, width, height)) {
      BlendComposite(dc, *c, target, bounds);  // the clipping keeps out what is hidden
      return;
    }
  }
  for (const SkinRect& part : parts) DrawInBands(dc, target, part, cell, colors);
}

void CVXDrawImage::DrawFrame(HDC dc, const RECT* rect, int frame) { DrawFrameTo(dc, rect, frame, nullptr); }

void CVXDrawImage::Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t*) {
  if (!states_) {
    DrawFrameTo(dc, rect, 0, nullptr);
    return;
  }
  if (!rect) return;
  const ImageStateEntry& entry = states_->Entry(state);
  RECT moved = *rect;
  OffsetRect(&moved, entry.offsetX, entry.offsetY);
  DrawFrameTo(dc, &moved, entry.frameIndex, entry.colorMap.empty() ? nullptr : &entry.colorMap);
}

// ---- Regions -------------------------------------------------------------------

namespace {

// The runs of rows scanned so far as region rectangles: a row whose runs
// are those of the row above widens that row's rectangles downwards, so a
// stretched drawing gives a few rectangles per band of equal rows, not one
// per row and run.
class RunCollector {
 public:
  // Adds the runs of a row's pixels that are inside (different from color
  // when equalIsOutside, else equal to it); notes a run narrower than the
  // row.
  void AddRow(const uint32_t* row, int width, int y, uint32_t color, bool equalIsOutside) {
    row_.clear();
    int x = 0;
    while (x < width) {
      while (x < width && ((row[x] == color) == equalIsOutside)) ++x;
      const int start = x;
      while (x < width && ((row[x] == color) != equalIsOutside)) ++x;
      if (x > start) {
        row_.push_back(start);
        row_.push_back(x);
      }
    }
    TakeRow(width, y);
  }
  // Adds row y as its runs ([start, end) pairs, left to right, apart).
  void AddRuns(const std::vector<int32_t>& runs, int width, int y) {
    row_.assign(runs.begin(), runs.end());
    TakeRow(width, y);
  }
  // Adds row y, whose pixels are those of row y - 1 just added: its runs
  // without a scan.
  void RepeatRow(int y) {
    if (last_.empty()) return;
    for (size_t i = firstOfLast_; i < rects_.size(); ++i) rects_[i].bottom = y + 1;
    lastY_ = y;
  }
  bool partial() const { return partial_; }
  const std::vector<RECT>& rects() const { return rects_; }

 private:
  // The runs of row y in row_ join the rectangles.
  void TakeRow(int width, int y) {
    for (size_t i = 0; i < row_.size(); i += 2)
      if (row_[i + 1] - row_[i] < width) partial_ = true;
    if (!row_.empty() && row_ == last_ && lastY_ == y - 1) {
      for (size_t i = firstOfLast_; i < rects_.size(); ++i) rects_[i].bottom = y + 1;
    } else {
      firstOfLast_ = rects_.size();
      for (size_t i = 0; i < row_.size(); i += 2) rects_.push_back(RECT{row_[i], y, row_[i + 1], y + 1});
      last_.swap(row_);
    }
    if (!last_.empty()) lastY_ = y;
  }

  std::vector<RECT> rects_;
  std::vector<int> row_, last_;
  size_t firstOfLast_ = 0;
  int lastY_ = -2;
  bool partial_ = false;
};

// Pixels of a band of rows drawn at once for a region.
constexpr int32_t kRegionBandPixels = 1 << 16;

}  // namespace

const CVXDrawImage::Composite* CVXDrawImage::KeptComposite(int32_t frame, const void* colors, uint32_t mask,
                                                           int32_t width, int32_t height) const {
  for (const Composite& c : composites_)
    if (c.frame == frame && c.colors == colors && c.mask == mask && c.width == width && c.height == height) return &c;
  return nullptr;
}

std::vector<uint8_t> CVXDrawImage::RepeatedRows(Gdiplus::Bitmap* source, const SkinRect& cell, int32_t width,
                                                int32_t height) const {
  std::vector<uint8_t> repeats(size_t(height), 0);
  Piece pieces[9];
  const int n = PlanCell(SkinRect{0, 0, width, height}, cell, 0xFFFFFFFFu, pieces);
  if (!n || !source || height < 2) return repeats;
  for (int i = 0; i < n; ++i)
    if (pieces[i].tiled) return repeats;  // tiles are GDI+'s: nothing known
  LockedPixels locked(source);
  if (!locked.Lock()) return repeats;
  const PixelView& view = locked.view();
  // Source rows alike over the columns the cell's drawing reads (one beyond
  // it on each side): a blend of two of them is the first.
  const int32_t left = std::max(0, cell.left - 1), right = std::min(view.width, cell.right + 1);
  int32_t comparedA = -1, comparedB = -1;
  bool comparedEqual = false;
  auto alike = [&](int32_t a, int32_t b) {
    if (a == b) return true;
    if (a < 0 || b < 0 || a >= view.height || b >= view.height || left >= right) return false;
    if (a != comparedA || b != comparedB) {
      const uint32_t* rowA = view.pixels + ptrdiff_t(a) * view.stride;
      const uint32_t* rowB = view.pixels + ptrdiff_t(b) * view.stride;
      comparedA = a;
      comparedB = b;
      comparedEqual = std::equal(rowA + left, rowA + right, rowB + left);
    }
    return comparedEqual;
  };
  // A row repeats the one above when every piece over it lies over that row
  // too and samples the same source rows there with the same weight (or
  // rows alike).
  std::fill(repeats.begin() + 1, repeats.end(), 1);
  std::vector<SampleTap> taps;
  for (int i = 0; i < n; ++i) {
    const SkinRect& target = pieces[i].target;
    const SkinRect& from = pieces[i].source;
    const int32_t top = std::max(0, target.top), bottom = std::min(height, target.bottom);
    if (top >= bottom) continue;
    if (top < height) repeats[size_t(top)] = 0;
    if (bottom < height) repeats[size_t(bottom)] = 0;
    ComputeSampleTaps(from.top, from.Height(), target.Height(), top - target.top, bottom - target.top, &taps);
    auto key = [&](const SampleTap& t) {
      const bool single = t.weight == 0 || alike(t.i0, t.i1);
      return std::array<int32_t, 3>{t.i0, single ? t.i0 : t.i1, single ? 0 : t.weight};
    };
    std::array<int32_t, 3> last = key(taps[0]);
    for (int32_t y = top + 1; y < bottom; ++y) {
      const std::array<int32_t, 3> now = key(taps[size_t(y - top)]);
      if (now != last) repeats[size_t(y)] = 0;
      last = now;
    }
  }
  return repeats;
}

template <class Runs>
bool CVXDrawImage::CoverageRuns(Gdiplus::Bitmap* source, const SkinRect& cell, int32_t width, int32_t height,
                                const std::vector<uint8_t>& repeats, Runs* runs) const {
  Piece pieces[9];
  const int n = PlanCell(SkinRect{0, 0, width, height}, cell, 0xFFFFFFFFu, pieces);
  if (!source) return false;
  for (int i = 0; i < n; ++i)
    if (pieces[i].tiled) return false;  // tiles are GDI+'s
  LockedPixels locked(source);
  if (!locked.Lock()) return false;
  // Left to right: the runs of a row follow each other.
  std::sort(pieces, pieces + n, [](const Piece& a, const Piece& b) { return a.target.left < b.target.left; });
  std::vector<StretchCoverage> coverage;
  for (int i = 0; i < n; ++i) coverage.emplace_back(locked.view(), pieces[i].source, pieces[i].target);
  std::vector<int32_t> row, piece;
  for (int32_t y = 0; y < height; ++y) {
    if (repeats[size_t(y)]) {
      runs->RepeatRow(y);
      continue;
    }
    row.clear();
    for (const StretchCoverage& c : coverage) {
      piece.clear();
      c.VisibleRuns(y, &piece);
      for (size_t k = 0; k < piece.size(); k += 2) {
        const int32_t start = std::max(piece[k], 0), end = std::min(piece[k + 1], width);
        if (start >= end) continue;
        if (!row.empty() && row.back() == start)
          row.back() = end;  // a run going on in the next piece
        else
          row.insert(row.end(), {start, end});
      }
    }
    runs->AddRuns(row, width, y);
  }
  return true;
}

HRGN CVXDrawImage::CreateRegion(int width, int height) {
  if (!regionWanted_ || width <= 0 || height <= 0) return nullptr;
  // Frame 0 as it is drawn at that size (all cells, no recolouring), or the
  // region image through the same grid. Its see-through pixels outside (the
  // usual region): told from the alphas of the picture, row by row. Else
  // drawn a band of rows at a time and scanned, so that nothing of the size
  // of the control is drawn or kept (frame 0 already kept drawn at that size
  // for paints is scanned as it is). Either way a row equal to the one above
  // is taken as such.
  Gdiplus::Bitmap* source = regionImage_ ? regionImage_.get() : image_;
  SkinRect cell;
  if (regionImage_) {
    cell = SkinRect{0, 0, int32_t(regionImage_->GetWidth()), int32_t(regionImage_->GetHeight())};
  } else if (!image_ || !StripFrameRect(strip_, 0, &cell)) {
    return nullptr;
  }
  // A size asked for before: a copy of the region made then.
  for (KeptRegion& kept : regions_) {
    if (kept.width != width || kept.height != height) continue;
    kept.used = ++regionClock_;
    CRgn copy;
    if (!copy.CreateRectRgn(0, 0, 0, 0) || copy.CombineRgn(kept.region, nullptr, RGN_COPY) == ERROR) return nullptr;
    return copy.Detach();
  }
  const uint32_t key = PremultiplyArgb(regionColor_);
  RunCollector runs;
  const std::vector<uint8_t> repeats = RepeatedRows(source, cell, width, height);
  if (key == 0 && regionTransparent_ && CoverageRuns(source, cell, width, height, repeats, &runs)) {
    // told from the alphas
  } else if (const Composite* kept = regionImage_ ? nullptr : KeptComposite(0, nullptr, 0xFFFFFFFFu, width, height)) {
    for (int32_t y = 0; y < height; ++y) {
      if (repeats[size_t(y)])
        runs.RepeatRow(y);
      else
        runs.AddRow(kept->bits + size_t(y) * size_t(kept->stride), width, y, key, regionTransparent_);
    }
  } else {
    // The other rows drawn in small bands: memory the heap hands out again,
    // where a band of a million pixels was fresh memory at every call (its
    // first touch cost more than drawing and scanning it).
    const int32_t rows = std::min(std::max<int32_t>(1, kRegionBandPixels / width), height);
    std::vector<uint32_t> band(size_t(width) * size_t(rows));
    for (int32_t y = 0; y < height;) {
      if (repeats[size_t(y)]) {
        runs.RepeatRow(y++);
        continue;
      }
      int32_t end = y + 1;
      while (end < height && end - y < rows && !repeats[size_t(end)]) ++end;
      std::fill_n(band.begin(), size_t(end - y) * size_t(width), 0u);
      Render(source, cell, nullptr, 0xFFFFFFFFu, width, height,
             PixelTarget{band.data(), width, SkinRect{0, y, width, end}});
      for (int32_t r = y; r < end; ++r)
        runs.AddRow(band.data() + size_t(r - y) * size_t(width), width, r, key, regionTransparent_);
      y = end;
    }
  }
  if (!runs.partial()) {
    // The visible pixels fill the rectangle (or there are none): the whole
    // rectangle, and no further scans for this tool.
    regionWanted_ = false;
    return nullptr;
  }
  HRGN region = RegionOf(runs.rects(), RECT{0, 0, width, height});
  if (!region) return nullptr;
  KeptRegion kept;
  kept.width = width;
  kept.height = height;
  kept.used = ++regionClock_;
  if (!kept.region.CreateRectRgn(0, 0, 0, 0) || kept.region.CombineRgn(region, nullptr, RGN_COPY) == ERROR)
    return region;  // not kept: made again next time
  if (regions_.size() >= kMaxRegions)
    regions_.erase(std::min_element(regions_.begin(), regions_.end(),
                                    [](const KeptRegion& a, const KeptRegion& b) { return a.used < b.used; }));
  regions_.push_back(std::move(kept));
  return region;
}

bool RegionHit(HRGN region, int width, int height, POINT point) {
  if (!region) return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height;
  return PtInRegion(region, point.x, point.y) != FALSE;
}

}  // namespace ox
