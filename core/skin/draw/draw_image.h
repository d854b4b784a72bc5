// The image draw tool: one frame of an image strip drawn stretched, tiled,
// unscaled, fitted or filled, through a nine-cell margin grid so that
// borders keep their size, recoloured per state, with a hit region built
// from the visible pixels.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/draw/draw_math.h"
#include "core/skin/draw/draw_tool.h"
#include "core/skin/draw/resample.h"
#include "core/skin/draw/image_state.h"
#include "framework/com/com.h"
#include "framework/gdi/gdi.h"

namespace ox {

class SkinTheme;
class DrawingBudget;

// An image file (PNG, BMP, or any format GDI+ reads) as the 32-bit ARGB copy
// the image tool draws from, pixels whose colour equals keyColor's (0: no
// key) made transparent. PNG and BMP in their common forms are decoded
// without GDI+; the WithGdiplus form always goes through GDI+ (the two give
// the same pixels: see the tests).
//
// Before a pixel is decoded the size the file's header declares is checked:
// a picture past its limit (the screen's, PicturePixelLimit, or the
// budget's own), past what is left of budget (when given), or whose size
// cannot be read is refused, with a log line naming it (name: the file or
// entry), and not decoded.
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) for a picture too large.
class PictureBudget;
HRESULT DecodeSkinImage(IStream* stream, uint32_t keyColor, std::unique_ptr<Gdiplus::Bitmap>* out,
                        PictureBudget* budget = nullptr, const wchar_t* name = nullptr);
HRESULT DecodeSkinImageWithGdiplus(IStream* stream, uint32_t keyColor, std::unique_ptr<Gdiplus::Bitmap>* out,
                                   PictureBudget* budget = nullptr, const wchar_t* name = nullptr);

// GetSystemMetrics(index), asked of the system again at most every 2 s.
// Under Wine each question about the screen's size is a round trip to its
// server with a check of its display cache (about 0.1 ms), and loading a
// skin asks for each picture and each control.
int RecentSystemMetric(int index);

// The pixels of a screen the limits below are counted in: the desktop's
// (all monitors), at least 1920 x 1080.
int64_t ScreenPixels();
// The most pixels one picture may have: four screens' worth (a strip of
// four frames of a picture as large as the screen).
int64_t PicturePixelLimit();
// The decoded pixels one package may hold together (Main/MaxPictureMegapixels,
// applied when the core starts); 0 restores the default, eight screens'
// worth.
void SetPictureBudgetPixels(int64_t pixels);
int64_t PictureBudgetPixels();

// What the pictures decoded for one package take together: a theme's, a
// remote package's, a favourites group's, the logo list's. A picture is
// taken by the size its header declares before it is decoded; one that
// would pass the budget is refused and the refusal logged with the
// package's and the picture's names. UI thread only.
class PictureBudget {
 public:
  // maxPixels 0: the program's setting; maxPicturePixels bounds each
  // picture in place of the screen's limit (0: the screen's).
  explicit PictureBudget(std::wstring owner = std::wstring(), int64_t maxPixels = 0, int64_t maxPicturePixels = 0);
  PictureBudget(const PictureBudget&) = delete;
  PictureBudget& operator=(const PictureBudget&) = delete;

  // Takes width x height pixels for picture name; false, and a log line,
  // when the picture is past its limit (the screen's, or the budget's own)
  // or the rest of the budget.
  bool Take(const wchar_t* name, int64_t width, int64_t height);
  // Gives pixels taken back (a picture that did not decode, or was
  // dropped).
  void Give(int64_t pixels);
  // Everything given back, for a package opened anew under owner (maxPixels
  // 0: the program's setting).
  void Reset(std::wstring owner, int64_t maxPixels = 0);

  const std::wstring& owner() const { return owner_; }
  int64_t maxPixels() const { return max_; }
  int64_t usedPixels() const { return used_; }

 private:
  std::wstring owner_;
  int64_t max_ = 0;
  int64_t used_ = 0;
  int64_t maxPicture_ = 0;
};

class CVXDrawImage : public ComObject<CVXDrawImage, IVXDrawTool> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXDrawImage, IVXDrawTool>(IID_IUnknown)};

  CVXDrawImage();

  // Reads an "ImageList" element of type "image" and loads its image from
  // the theme's package. Called by the theme.
  HRESULT Load(SkinTheme* theme, IXMLDOMElement* element);
  // Prepares and keeps image (a 32-bit ARGB copy, the key colour made
  // transparent), cut into frameCount frames. With a theme the prepared
  // copy is shared through the theme's image map under name; without one
  // the tool owns its copy. The caller keeps image.
  void SetImage(Gdiplus::Image* image, int frameCount, bool vertical, SkinTheme* theme,
                const wchar_t* name);
  // Reads the image file name from the theme's package (or takes it from
  // the theme's image map) and calls SetImage. E_FAIL without a theme or
  // name, or for a file that does not decode.
  HRESULT LoadImage(SkinTheme* theme, const wchar_t* name, int frameCount, bool vertical);

  // Stretch mode 3 (inside) or 4, with an alignment (SkinAlignment).
  void SetAlign(int alignment, BOOL inside);
  // Stretch mode 1 with a tile type (0 none, 1 flip X, 2 flip Y, 3 both).
  void SetTile(int tileType);
  // Margins of the grid in image pixels.
  void SetMargins(double left, double top, double right, double bottom);
  // The resolution the image was drawn for (values of 0 or less refused).
  void SetImageDpi(int dpiX, int dpiY);
  // A copy of bitmap becomes the source of the hit region: pixels equal to
  // color (ARGB) are outside when transparent is set, else the others are.
  void SetRegionImage(Gdiplus::Bitmap* bitmap, uint32_t color, BOOL transparent);
  void SetStretchMode(int mode);
  void SetCellMask(uint32_t mask) { cellMask_ = mask; }
  void SetKeyColor(uint32_t argb) { keyColor_ = argb; }
  void SetSourceRect(int x, int y, int cx, int cy);
  void SetStates(CVXImageState* states) { states_ = RetainCom(states); }

  // IVXDrawTool
  std::wstring STDMETHODCALLTYPE GetId() override { return id_; }
  void STDMETHODCALLTYPE Reserved1(WORD, WORD) override {}
  void STDMETHODCALLTYPE SetDPI(int dpiX, int dpiY) override;
  void STDMETHODCALLTYPE DrawFrame(HDC dc, const RECT* rect, int frame) override;
  void STDMETHODCALLTYPE Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) override;
  HRGN STDMETHODCALLTYPE CreateRegion(int width, int height) override;
  void STDMETHODCALLTYPE GetSize(SIZE* out, const wchar_t* text) override;
  BOOL STDMETHODCALLTYPE IsTextTool() override { return FALSE; }
  void STDMETHODCALLTYPE Reserved2(WORD) override {}
  BOOL STDMETHODCALLTYPE HasAlpha() override;

  // For tests and callers that inspect a tool.
  const StripLayout& strip() const { return strip_; }
  int stretchMode() const { return stretchMode_; }
  int alignment() const { return alignment_; }
  int tileType() const { return tileType_; }
  uint32_t cellMask() const { return cellMask_; }
  SkinMargins scaledMargins() const { return scaled_; }
  CVXImageState* states() const { return states_.Get(); }
  Gdiplus::Bitmap* image() const { return image_; }
  bool regionWanted() const { return regionWanted_; }
  // How many drawn cells at a size are kept for the next paint.
  size_t compositeCount() const { return composites_.size(); }
  // How many regions made at a size are kept for the next call.
  size_t regionCount() const { return regions_.size(); }

  // The part of what Draw(dc, rect, state, ...) draws that is of opaque
  // pixels (all of them but, at most, those at the edges of see-through
  // parts): what the drawing hides of anything drawn beneath it. A region in
  // rect's coordinates, the caller's; null when no part is opaque. Kept per
  // frame and size for the next call.
  HRGN CreateOpaqueRegion(const RECT& rect, uint32_t state);
  const std::shared_ptr<DrawingBudget>& budget() const { return budget_; }

  // Drawn cells kept per tool (the least recently used one goes first), and
  // the largest size kept (bigger targets are drawn a band of rows at a
  // time, only where the target is visible).
  static constexpr size_t kMaxComposites = 8;
  // Regions kept per tool (the least recently asked for goes first): a
  // frame sized to and fro asks for the same few sizes again.
  static constexpr size_t kMaxRegions = 4;
  static constexpr int64_t kMaxCompositePixels = int64_t(4096) * 4096;

 protected:
  ~CVXDrawImage() override;

 private:
  friend class DrawingBudget;

  void Rescale();
  // Takes a prepared copy (or, with a theme, the one its image map holds).
  void AdoptImage(std::unique_ptr<Gdiplus::Bitmap> prepared, int frameCount, bool vertical, SkinTheme* theme,
                  const wchar_t* name);
  void AdoptRegionImage(std::unique_ptr<Gdiplus::Bitmap> prepared, uint32_t color, BOOL transparent);
  void ApplyStrip();

  // One piece of a cell drawn over a target: a source rectangle stretched
  // (or tiled) over a target rectangle.
  struct Piece {
    SkinRect source, target;
    bool tiled = false;
  };
  // The pieces of a source cell drawn over target by the stretch mode.
  int PlanCell(const SkinRect& target, const SkinRect& cell, uint32_t mask, Piece out[9]) const;
  // Draws source's cell (recoloured, through the cell mask) at width x
  // height into out, only the part out.area (coordinates of the drawing);
  // out holds premultiplied pixels, zeroed by the caller.
  void Render(Gdiplus::Bitmap* source, const SkinRect& cell, const std::vector<ColorRemapEntry>* colors,
              uint32_t mask, int32_t width, int32_t height, const PixelTarget& out);
  void Tile(Gdiplus::Bitmap* source, const Piece& piece, const std::vector<ColorRemapEntry>* colors,
            const PixelTarget& out);
  void DrawFrameTo(HDC dc, const RECT* rect, int32_t frame, const std::vector<ColorRemapEntry>* colors);
  // Draws part (target coordinates) of the drawing placed at target without
  // keeping it, a band of rows at a time.
  void DrawInBands(HDC dc, const SkinRect& target, const SkinRect& part, const SkinRect& cell,
                   const std::vector<ColorRemapEntry>* colors);
  // Per row of the drawing of source's cell at width x height (all cells, no
  // recolouring), whether it equals the row above: told from the source
  // rows each piece samples, without drawing (none is when unknown).
  std::vector<uint8_t> RepeatedRows(Gdiplus::Bitmap* source, const SkinRect& cell, int32_t width,
                                    int32_t height) const;
  // Hands the runs of visible pixels of each row of the drawing of
  // source's cell at width x height (all cells, no recolouring), told from
  // the pixels' alphas, to runs: AddRuns(runs, width, y), or RepeatRow(y)
  // for a row repeats marks as the one above. False, and nothing handed,
  // when it cannot tell (tiles).
  template <class Runs>
  bool CoverageRuns(Gdiplus::Bitmap* source, const SkinRect& cell, int32_t width, int32_t height,
                    const std::vector<uint8_t>& repeats, Runs* runs) const;
  // Appends the rectangles of Render's drawing (at width x height) that are
  // of opaque pixels only (see OpaqueRects).
  void OpaqueParts(const SkinRect& cell, const std::vector<ColorRemapEntry>* colors, uint32_t mask, int32_t width,
                   int32_t height, std::vector<SkinRect>* out);

  // A frame drawn at one size (with its recolouring and cell mask) into a
  // premultiplied 32-bit bitmap: a paint is then one alpha blend.
  struct Composite {
    int32_t frame = 0;
    const void* colors = nullptr;
    uint32_t mask = 0;
    int32_t width = 0, height = 0;
    // The bitmap's size (at least width x height: it may have held a
    // bigger drawing before); bits has stride pixels a row.
    int32_t stride = 0, rows = 0;
    std::unique_ptr<CBitmap> bitmap;
    uint32_t* bits = nullptr;
    uint64_t used = 0;
    // Bands of rows whose pixels between left and right are all opaque
    // (top to bottom, apart): copied rather than blended, which is the
    // same picture at a fraction of the work.
    std::vector<SkinRect> opaque;
  };
  // Draws the part (target coordinates) of the drawing c placed at target.
  static void BlendComposite(HDC dc, const Composite& c, const SkinRect& target, const SkinRect& part);
  const Composite* CompositeFor(int32_t frame, const SkinRect& cell, const std::vector<ColorRemapEntry>* colors,
                                uint32_t mask, int32_t width, int32_t height);
  // The drawing kept for those values, if any (none is made).
  const Composite* KeptComposite(int32_t frame, const void* colors, uint32_t mask, int32_t width,
                                 int32_t height) const;
  void DropComposite(size_t index);
  // Drops the drawings, the regions and the opaque parts kept (what they
  // were made from changed).
  void ClearComposites();
  void UseBudget(std::shared_ptr<DrawingBudget> budget);

  std::wstring id_;
  Gdiplus::Bitmap* image_ = nullptr;           // shared with the theme's image map, or owned
  std::unique_ptr<Gdiplus::Bitmap> ownImage_;  // set when no theme holds the image
  ComPtr<CVXImageState> states_;
  uint32_t keyColor_ = 0;
  int32_t srcX_ = -1, srcY_ = -1, srcWidth_ = -1, srcHeight_ = -1;
  int stretchMode_ = kStretchModeStretch;
  int alignment_ = kAlignCenter;
  int tileType_ = 0;
  uint32_t cellMask_ = 0xFFFFFFFFu;
  int frameCountWanted_ = 1;
  bool verticalWanted_ = false;
  StripLayout strip_;
  std::unique_ptr<Gdiplus::Bitmap> regionImage_;
  uint32_t regionColor_ = 0;
  bool regionTransparent_ = true;
  bool regionWanted_ = true;
  bool hasAlpha_ = true;
  bool alphaStale_ = true;
  SkinMargins scaled_;
  double marginLeft_ = 0, marginTop_ = 0, marginRight_ = 0, marginBottom_ = 0;
  int targetDpiX_ = kDefaultDpi, targetDpiY_ = kDefaultDpi;
  int imageDpiX_ = kDefaultDpi, imageDpiY_ = kDefaultDpi;
  SkinTheme* owner_ = nullptr;
  std::wstring imageName_;
  std::vector<Composite> composites_;
  struct KeptRegion {
    int32_t width = 0, height = 0;
    CRgn region;
    uint64_t used = 0;
  };
  std::vector<KeptRegion> regions_;
  // The opaque parts of a frame drawn at a size (drawing coordinates).
  struct KeptOpaque {
    int32_t frame = 0;
    const void* colors = nullptr;
    uint32_t mask = 0;
    int32_t width = 0, height = 0;
    std::vector<SkinRect> parts;
    uint64_t used = 0;
  };
  std::vector<KeptOpaque> opaque_;
  uint64_t regionClock_ = 0;
  std::shared_ptr<DrawingBudget> budget_;
};

// What the image tools of one theme (or a tool without a theme) keep of
// their drawings, together: at most maxPixels pixels. Making room drops the
// least recently used drawing of any of its tools first. UI thread only.
class DrawingBudget {
 public:
  // Room for a 4096 x 4096 drawing (64 MB), or many small ones.
  static constexpr int64_t kDefaultPixels = int64_t(4096) * 4096;

  explicit DrawingBudget(int64_t maxPixels = kDefaultPixels) : max_(maxPixels) {}
  DrawingBudget(const DrawingBudget&) = delete;
  DrawingBudget& operator=(const DrawingBudget&) = delete;

  int64_t maxPixels() const { return max_; }
  // The pixels its tools keep now.
  int64_t keptPixels() const { return kept_; }

 private:
  friend class CVXDrawImage;
  uint64_t Tick() { return ++clock_; }
  void Join(CVXDrawImage* tool);
  void Leave(CVXDrawImage* tool);
  // Drops drawings until a drawing of width x height more fits; false when
  // it never can. The bitmap of a dropped drawing that serves that size (as
  // a tool's own does) goes to recycled, which then counts as the room
  // needed: tools drawing in turn more than the budget keeps draw into
  // memory in use, where fresh memory of that size cost more than drawing.
  bool MakeRoom(int32_t width, int32_t height, CVXDrawImage::Composite* recycled);

  std::vector<CVXDrawImage*> tools_;
  int64_t max_;
  int64_t kept_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace ox
