// Fuzzes the Skin.xml value parsers and the draw arithmetic they feed: the
// input is split into a value text and numbers for strips, grids and fits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/skin/draw/draw_math.h"
#include "core/skin/theme/skin_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox;
  std::wstring text;
  for (size_t i = 0; i + 1 < size && i < 256; i += 2) text += wchar_t(data[i] | (data[i + 1] << 8));
  int32_t n = 0, state = 0;
  bool b = false;
  double d = 0;
  ParseSkinNumber(text, &n);
  ParseSkinBool(text, &b);
  ParseSkinReal(text, &d);
  ParseStateList(text, &state);
  (void)TruncToInt(d);

  // The same bytes as the numbers of a tool.
  int32_t v[16] = {};
  std::memcpy(v, data, std::min(size, sizeof(v)));
  const StripLayout strip = ComputeStrip(v[0] & 0xFFFF, v[1] & 0xFFFF, v[2], v[3], v[4], v[5], v[6], v[7] & 1);
  SkinRect cell;
  if (StripFrameRect(strip, v[8], &cell)) {
    if (cell.right > (v[0] & 0xFFFF) || cell.bottom > (v[1] & 0xFFFF) || cell.left < 0 || cell.top < 0) __builtin_trap();
  }
  const SkinRect target{v[9] % 4096, v[10] % 4096, v[11] % 4096, v[12] % 4096};
  const SkinMargins m{ScaleForDpi(v[13] % 100000, v[14], v[15]), v[13] % 512, v[14] % 512, v[15] % 512};
  GridCell cells[9];
  const int count = ComputeGrid(target, cell, m, uint32_t(v[2]), v[3] & 1, cells);
  for (int i = 0; i < count; ++i) {
    if (cells[i].target.IsEmpty() || cells[i].source.IsEmpty()) __builtin_trap();  // never mirrored
  }
  SkinRect out;
  if (FitInside(target, cell.Width(), cell.Height(), v[4] % 5, &out) && out.IsEmpty()) __builtin_trap();
  if (FillCrop(target, cell, v[5] % 5, &out) && out.IsEmpty()) __builtin_trap();
  int32_t frames[16];
  for (int i = 0; i < 16; ++i) frames[i] = (i < int(size) && (data[i] & 1)) ? data[i] >> 1 : -1;
  InheritFrameIndexes(frames);
  return 0;
}
