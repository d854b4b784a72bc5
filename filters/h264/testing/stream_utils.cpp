/*
 * Cuts a byte stream at its 00 00 01 start codes, groups the units into access units and names the
 * first sample in which two pictures differ. The string overload of SplitAccessUnits runs the
 * buffer version and copies each unit out. SliceFirstMbs cuts such a unit again with SplitNals and
 * reads the first value of each slice. No state is kept between calls.
 */
#include "filters/h264/testing/stream_utils.h"

#include <cstring>
#include <sstream>

namespace ox::h264::testing {

// The ranges are offsets into d without start codes. Zeros before the next start code are dropped,
// which also removes the first byte of a four-byte one: in 00 00 01 65 88 00 00 00 01 the unit is
// [3, 5). Empty units are skipped.
std::vector<Nal> SplitNals(const std::string& d) {
  std::vector<Nal> out;
  const size_t n = d.size();
  auto find = [&](size_t i) {
    for (; i + 3 <= n; ++i) {
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
    }
    return n;
  };
  size_t i = find(0);
  while (i < n) {
    size_t s = i + 3, j = find(s), e = j;
    while (e > s && d[e - 1] == 0) --e;
    if (e > s) out.push_back({s, e});
    i = j;
  }
  return out;
}

void SplitAccessUnits(const uint8_t* d, size_t n, AccessUnits* out) {
  out->bytes.clear();
  out->ends.clear();
  // The first 00 00 01 at i or after: each 01 found (by memchr) is checked
  // for the two zero bytes before it.
  auto find = [&](size_t i) {
    // p is where the 01 byte may be; starting at i + 2 keeps both looks backwards at or after i.
    for (size_t p = i + 2; p < n;) {
      const void* one = std::memchr(d + p, 1, n - p);
      if (!one) break;
      p = size_t(static_cast<const uint8_t*>(one) - d);
      if (d[p - 1] == 0 && d[p - 2] == 0) return p - 2;
      ++p;
    }
    return n;
  };
  bool haveSlice = false;
  for (size_t i = find(0); i < n;) {
    const size_t s = i + 3, j = find(s);
    size_t e = j;
    while (e > s && d[e - 1] == 0) --e;
    i = j;
    if (e == s) continue;
    const int t = d[s] & 31;
    const bool slice = t == 1 || t == 5;
    // The value 0 is coded as a single 1 bit, so the top bit after the header byte is enough to
    // tell.
    const bool firstMb0 = slice && e > s + 1 && (d[s + 1] & 0x80);
    const bool starts = (t == 6 || t == 7 || t == 8 || t == 9) || firstMb0;
    // Only a unit that already has a slice is closed, so parameter sets ahead of a slice stay with
    // it.
    if (starts && haveSlice) {
      out->ends.push_back(out->bytes.size());
      haveSlice = false;
    }
    // Every unit gets a four-byte start code here, whichever length the stream used.
    out->bytes.append("\0\0\0\1", 4).append(reinterpret_cast<const char*>(d + s), e - s);
    haveSlice = haveSlice || slice;
  }
  // Closes the last access unit, even one without a slice, and adds no end when nothing was
  // appended.
  if (out->bytes.size() > (out->ends.empty() ? 0 : out->ends.back())) out->ends.push_back(out->bytes.size());
}

std::vector<std::string> SplitAccessUnits(const std::string& d) {
  AccessUnits units;
  SplitAccessUnits(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &units);
  std::vector<std::string> aus;
  size_t begin = 0;
  for (size_t end : units.ends) {
    aus.push_back(units.bytes.substr(begin, end - begin));
    begin = end;
  }
  return aus;
}

std::vector<uint32_t> SliceFirstMbs(const std::string& au) {
  std::vector<uint32_t> out;
  for (const Nal& u : SplitNals(au)) {
    const int t = uint8_t(au[u.start]) & 31;
    if (t != 1 && t != 5) continue;
    // ue(v) right after the header (no emulation prevention this early).
    uint64_t bits = 0;
    // Loads a 64-bit window, with zeros for bytes past the unit's end.
    for (int k = 0; k < 8; ++k) {
      bits <<= 8;
      if (u.start + 1 + k < u.end) bits |= uint8_t(au[u.start + 1 + k]);
    }
    int lz = 0;
    while (lz < 32 && !((bits >> (63 - lz)) & 1)) ++lz;
    // After lz zeros come lz + 1 bits holding the value plus 1. A first byte of 0x28 has lz = 2;
    // the top five bits are 00101, the mask leaves 5, and the result is 4.
    out.push_back(uint32_t(((bits >> (63 - 2 * lz)) & ((uint64_t(1) << (lz + 1)) - 1)) - 1));
  }
  return out;
}

std::string ComparePictures(const uint8_t* got, const uint8_t* want, int w, int h) {
  const char* names[3] = {"Y", "Cb", "Cr"};
  size_t offset = 0;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? w / 2 : w, ph = p ? h / 2 : h, mb = p ? 8 : 16;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const size_t i = offset + size_t(y) * pw + x;
        if (got[i] != want[i]) {
          std::ostringstream s;
          // Chroma macroblocks are 8 samples wide, so the address is the same for all planes: at w
          // = 176, chroma sample (9, 17) is macroblock (1, 2), address 2 * 11 + 1 = 23.
          s << "plane " << names[p] << ", macroblock (" << x / mb << ", " << y / mb << ") = address "
            << (y / mb) * (w / 16) + x / mb << ", sample (" << x << ", " << y << "): got " << int(got[i])
            << ", want " << int(want[i]);
          return s.str();
        }
      }
    }
    offset += size_t(pw) * ph;
  }
  return "";
}

}  // namespace ox::h264::testing
