#include "filters/h264/cavlc.h"

namespace ox::h264::cavlc_detail {

// Built once at start-up from the run_before tables (all codes for
// zerosLeft 1..6 have at most 3 bits; above, the 3-bit ones). Row 0 (no
// zeros left) reads nothing: run 0 of length 0.
const std::array<std::array<uint8_t, 8>, 16> kRunBeforeShort = [] {
  std::array<std::array<uint8_t, 8>, 16> t{};
  t[7][0] = kRunBeforeLong;
  for (int k = 1; k <= 7; ++k) {
    for (uint32_t top = k < 7 ? 0 : 1; top < 8; ++top) {
      const uint8_t bytes[4] = {uint8_t(top << 5), 0, 0, 0};
      codec::BitReader br(bytes, 4);
      const int run = h264::ReadVlc(br, tables::kRunBefore[k], tables::kRunBeforeBits[k]);
      t[size_t(k)][top] = uint8_t(run | int(br.Position()) << 4);
    }
  }
  for (size_t k = 8; k < 16; ++k) t[k] = t[7];
  return t;
}();

}  // namespace ox::h264::cavlc_detail
