// Test-only: writes H.264 syntax (u(n), ue(v), se(v)) and wraps RBSPs into
// NAL units with emulation prevention, for hand-made units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ox::h264::testing {

// Holds one int per bit in writing order, so syntax elements can start at any bit position.
// Packing into bytes happens only in Bytes(), highest bit first.
class BitWriter {
 public:
  // Writes the low n bits of v, highest first. Higher bits of v are dropped, n = 0 writes nothing,
  // and n may be at most 64.
  void U(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back(int((v >> i) & 1));
  }
  void Bit(bool b) { bits_.push_back(b ? 1 : 0); }
  // Writes n zeros and then v + 1 in n + 1 bits, n being the position of its highest set bit. For
  // v = 4, x is 101 in binary and n is 2, giving 00101; v = 0 gives the single bit 1.
  void Ue(uint64_t v) {
    const uint64_t x = v + 1;
    int n = 0;
    while ((x >> n) > 1) ++n;
    U(n, 0);
    U(n + 1, x);
  }
  // Positive values take the odd code numbers, the others the even ones: 1 becomes 1, -1 becomes
  // 2, 2 becomes 3, and 0 stays 0.
  void Se(int64_t v) { Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
  // A code given as a string of '0' and '1'.
  void Code(const std::string& s) {
    for (char c : s) bits_.push_back(c == '1');
  }
  void AlignZero() {
    while (bits_.size() % 8) bits_.push_back(0);
  }
  // On an aligned writer this adds a whole byte 0x80. The last byte is therefore nonzero, and
  // splitters that strip zeros from the end of a unit cut nothing off.
  void Trailing() {
    bits_.push_back(1);
    AlignZero();
  }
  size_t Size() const { return bits_.size(); }
  // Rounds up to whole bytes and leaves unused low bits 0. Bit 10, for instance, lands in byte 1
  // under mask 0x20.
  std::string Bytes() const {
    std::string out((bits_.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] = char(uint8_t(out[i / 8]) | (0x80 >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

// Puts a 3 before a byte of 0 to 3 that follows two zeros, so no start code can appear in the
// payload: 00 00 01 becomes 00 00 03 01.
inline std::string AddEmulationPrevention(const std::string& rbsp) {
  std::string out;
  int zeros = 0;
  for (char ch : rbsp) {
    const uint8_t b = uint8_t(ch);
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      // The inserted 3 ends the run, so 00 00 00 00 becomes 00 00 03 00 00 with a single
      // insertion.
      zeros = 0;
    }
    out.push_back(char(b));
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// A NAL unit with a four-byte start code.
inline std::string Nal(int refIdc, int type, const std::string& rbsp) {
  // The explicit length 4 is needed because the literal begins with a zero byte and would
  // otherwise give an empty string.
  return std::string("\0\0\0\1", 4) + char((refIdc << 5) | type) + AddEmulationPrevention(rbsp);
}

// The defaults describe a 16x16 picture. SliceHeader writes no picture order count, which fits the
// default pocType 2.
struct SpsFields {
  int profile = 66;
  int spsId = 0;
  int log2MaxFrameNum = 4;
  int pocType = 2;
  int numRefFrames = 1;
  int widthMbs = 1, heightMbs = 1;
  int frameMbsOnly = 1;
  bool truncate = false;  // stop after level_idc
};

inline std::string Sps(const SpsFields& f) {
  BitWriter w;
  w.U(8, uint64_t(f.profile));
  w.U(8, 0xC0);
  w.U(8, 30);
  // A truncated set still gets its trailing bits, so it is a well-formed unit whose fields end too
  // early.
  if (!f.truncate) {
    w.Ue(uint64_t(f.spsId));
    w.Ue(uint64_t(f.log2MaxFrameNum - 4));
    w.Ue(uint64_t(f.pocType));
    if (f.pocType == 0) w.Ue(0);
    w.Ue(uint64_t(f.numRefFrames));
    w.Bit(false);
    w.Ue(uint64_t(f.widthMbs - 1));
    w.Ue(uint64_t(f.heightMbs - 1));
    w.Bit(f.frameMbsOnly);
    if (!f.frameMbsOnly) w.Bit(false);
    w.Bit(true);
    w.Bit(false);
    w.Bit(false);
  }
  w.Trailing();
  return Nal(3, 7, w.Bytes());
}

struct PpsFields {
  int ppsId = 0;
  int entropy = 0;
  int sliceGroupsMinus1 = 0;
  int numRefIdxL0Minus1 = 0;
  int weightedPred = 0;
  int initQp = 26;
  int chromaQpOffset = 0;
  int deblockingControl = 1;
  int constrainedIntra = 0;
  int redundantPicCnt = 0;
};

inline std::string Pps(const PpsFields& f) {
  BitWriter w;
  w.Ue(uint64_t(f.ppsId));
  w.Ue(0);
  w.Bit(f.entropy);
  w.Bit(false);
  w.Ue(uint64_t(f.sliceGroupsMinus1));
  if (f.sliceGroupsMinus1 > 0) w.Ue(0);  // slice_group_map_type 0 and its run lengths
  // One run length per slice group, each 0 for a run of one: sliceGroupsMinus1 = 1 writes two
  // values, 0 writes none.
  for (int i = 0; i < f.sliceGroupsMinus1 + (f.sliceGroupsMinus1 > 0 ? 1 : 0); ++i) w.Ue(0);
  w.Ue(uint64_t(f.numRefIdxL0Minus1));
  w.Ue(0);
  w.Bit(f.weightedPred);
  w.U(2, 0);
  w.Se(f.initQp - 26);
  w.Se(0);
  w.Se(f.chromaQpOffset);
  w.Bit(f.deblockingControl);
  w.Bit(f.constrainedIntra);
  w.Bit(f.redundantPicCnt);
  w.Trailing();
  return Nal(3, 8, w.Bytes());
}

// log2MaxFrameNum and deblockingControl must agree with the parameter sets the slice refers to,
// since they decide which bits the header has. No weight table, field flag or redundant picture
// count is written, so parameter sets calling for those do not fit.
struct SliceFields {
  int nalType = 5;
  int refIdc = 3;
  int firstMb = 0;
  int sliceType = 7;
  int frameNum = 0;
  int log2MaxFrameNum = 4;
  int overrideFlag = 0;
  int numRefIdxMinus1 = 0;
  int reorder = 0;
  int mmco = 0;
  int qpDelta = 0;
  int deblockIdc = 0;
  int alpha = 0, beta = 0;
  bool deblockingControl = true;
};

// The slice header; the caller appends the slice data and Trailing().
inline BitWriter SliceHeader(const SliceFields& f) {
  BitWriter w;
  w.Ue(uint64_t(f.firstMb));
  w.Ue(uint64_t(f.sliceType));
  w.Ue(0);
  w.U(f.log2MaxFrameNum, uint64_t(f.frameNum));
  if (f.nalType == 5) w.Ue(0);
  const int t = f.sliceType % 5;
  if (t == 0) {
    w.Bit(f.overrideFlag);
    if (f.overrideFlag) w.Ue(uint64_t(f.numRefIdxMinus1));
    w.Bit(f.reorder);
  }
  if (f.refIdc) {
    if (f.nalType == 5) {
      w.Bit(false);
      w.Bit(false);
    } else {
      w.Bit(f.mmco);
    }
  }
  w.Se(f.qpDelta);
  if (f.deblockingControl) {
    w.Ue(uint64_t(f.deblockIdc));
    // With idc 1 the filter is off and the syntax has no offsets.
    if (f.deblockIdc != 1) {
      w.Se(f.alpha);
      w.Se(f.beta);
    }
  }
  return w;
}

// Adds the trailing bits to its own copy of w, so the caller's writer can be extended and wrapped
// again.
inline std::string SliceNal(const SliceFields& f, BitWriter w) {
  w.Trailing();
  return Nal(f.refIdc, f.nalType, w.Bytes());
}

}  // namespace ox::h264::testing
