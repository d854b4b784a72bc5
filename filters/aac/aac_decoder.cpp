// AAC-LC decoder core. See aac_decoder.h for the interface and
// README.md for the design decisions.
#include "filters/aac/aac_decoder.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "filters/aac/aac_filterbank.h"
#include "filters/aac/aac_huffman.h"
#include "filters/aac/aac_tables_data.h"
#include "filters/codec/bit_reader.h"

namespace ox::aac {

namespace T = tables;
using codec::BitReader;

namespace {

// The enumerators equal the two-bit value ReadIcsInfo reads from the stream, and they also index
// the windowSequence counters, so their numbers must not change.
enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };
// These are the values of the four-bit codebook field in the section data. Codebooks 1 to 10 need
// no name, because ReadSpectralData hands their number straight to the run decoder.
enum Codebook { kZeroHcb = 0, kEscHcb = 11, kReservedHcb = 12, kNoiseHcb = 13, kIntensityHcb2 = 14, kIntensityHcb = 15 };
// The order matters: DecodeRawBlock compares these with a three-bit id, so the eight enumerators
// must stay 0 to 7.
enum ElementId { kIdSce = 0, kIdCpe, kIdCce, kIdLfe, kIdDse, kIdPce, kIdFil, kIdEnd };

// Sizes the second dimension of cb, sf and msUsed. ReadIcsInfo rejects a maxSfb above the band
// count, which keeps every band index below this.
constexpr int kMaxBands = 52;  // the most long-window bands (51, at 32 kHz) + 1
constexpr int kFrame = 1024;

const char* const kMsgPulse = "Pulse data coding not supported by this decoder\n";
const char* const kMsgTns = "TNS not supported by this decoder\n";
const char* const kMsgPns = "PNS not supported by this decoder\n";
const char* const kMsgGain = "Gain control not supported by this decoder\n";

void StderrSink(void*, const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
}

// Window layout of one channel stream. The group lengths add up to numWindows, and swbOffset
// points into a shared table rather than owning memory. The readers use swbOffset[b + 1], so the
// table holds one more entry than there are bands.
struct IcsInfo {
  int windowSequence = kOnlyLong;
  int windowShape = 0;
  int maxSfb = 0;
  int numWindows = 1;
  int numGroups = 1;
  int groupLen[8] = {1};
  int numSwb = 0;
  const uint16_t* swbOffset = nullptr;
};

// The state of one output channel. overlap and prevShape carry over from one block to the next,
// while the other fields are filled again as each block is parsed. cb and sf are valid only for
// the groups and bands below maxSfb that the current ics describes.
struct Channel {
  IcsInfo ics;
  int globalGain = 0;
  uint8_t cb[8][kMaxBands] = {};   // section codebook per group and band
  int16_t sf[8][kMaxBands] = {};   // scale factor, or intensity position
  alignas(64) double coefs[kFrame] = {};     // dequantised, window after window
  alignas(64) double overlap[kFrame] = {};  // the second half kept for the next frame
  int prevShape = 0;
};

}  // namespace

struct AacDecContext {
  uint32_t frameLength = kFrame;
  uint32_t sampleRate = 0;
  int objectType = 2;   // LC
  // -1 means that no usable rate is known. Raw blocks are then refused, but ADTS frames still
  // decode because they take the index from their own header.
  int streamSfIndex = -1;  // from the configured rate, or the ADIF header
  uint64_t framesDecoded = 0;
  AacDecMessageSink sink = StderrSink;
  void* sinkUser = nullptr;
  uint32_t options = 0;
  AacDecStats stats;
  // Kept apart from stats so that a frame failing halfway leaves no partial counts in the totals.
  AacDecStats pending;  // counts of the frame being decoded, added on success

  Channel ch[2];
  int msMaskPresent = 0;
  // Written only when msMaskPresent is 1. With other values it may hold flags of an earlier block,
  // so readers test msMaskPresent first.
  uint8_t msUsed[8][kMaxBands] = {};

  // Work areas.
  const FilterbankOps* fb = &SelectFilterbank();
  FbWork work;
  alignas(64) double timeOut[2][kFrame];
  // Staging buffer for ADTS frames with several blocks. It has room for four stereo blocks, the
  // most that the two-bit block count allows.
  int16_t pcm[kAacMaxFrameSamples];
};

namespace {

// Reports a refusal of codes 1 to 4 through the sink and hands the code back, so that callers can
// refuse and return in one expression. Codes without a message pass through silently, as does
// everything when the sink is null.
int Refuse(AacDecContext& c, int code) {
  const char* msg = nullptr;
  switch (code) {
    case kAacErrPulse: msg = kMsgPulse; break;
    case kAacErrTns: msg = kMsgTns; break;
    case kAacErrPns: msg = kMsgPns; break;
    case kAacErrGainControl: msg = kMsgGain; break;
    default: break;
  }
  if (msg && c.sink) c.sink(c.sinkUser, msg);
  return code;
}

// Only an exact match counts: a rate that differs by 1 Hz from a table entry gives -1, not the
// nearest index.
int SfIndexForRate(uint32_t rate) {
  for (int i = 0; i < T::kNumSfIndices; ++i) {
    if (T::kSampleRates[i] == rate) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Syntax: ics_info, section, scale factor and spectral data.

int ReadIcsInfo(BitReader& br, IcsInfo& ics, int sfIndex) {
  br.Skip(1);  // ics_reserved_bit
  ics.windowSequence = int(br.Read(2));
  ics.windowShape = int(br.Read(1));
  if (ics.windowSequence == kEightShort) {
    ics.maxSfb = int(br.Read(4));
    const uint32_t grouping = br.Read(7);
    ics.numWindows = 8;
    ics.numGroups = 1;
    ics.groupLen[0] = 1;
    // The seven bits describe windows 1 to 7, highest bit first: a set bit adds the window to the
    // current group, a clear bit starts a new one. For example, binary 1100000 gives group lengths
    // 3, 1, 1, 1, 1, 1, six groups covering eight windows.
    for (int i = 0; i < 7; ++i) {
      if (grouping & (1u << (6 - i))) {
        ++ics.groupLen[ics.numGroups - 1];
      } else {
        ics.groupLen[ics.numGroups++] = 1;
      }
    }
    ics.numSwb = T::kNumSwbShort[sfIndex];
    ics.swbOffset = T::kSwbOffsetShort[sfIndex];
  } else {
    ics.maxSfb = int(br.Read(6));
    if (br.Read(1)) return kAacErrPredictor;  // predictor_data_present: Main only
    ics.numWindows = 1;
    ics.numGroups = 1;
    ics.groupLen[0] = 1;
    ics.numSwb = T::kNumSwbLong[sfIndex];
    ics.swbOffset = T::kSwbOffsetLong[sfIndex];
  }
  // This bound protects everything that follows: the cb, sf and msUsed arrays, and the lookup of
  // swbOffset[maxSfb] in ReadSpectralData.
  if (ics.maxSfb > ics.numSwb) return kAacErrMaxSfb;
  return kAacOk;
}

// Assigns a codebook to each band below maxSfb, group by group. Sections must end exactly at
// maxSfb, so no entry that the later loops read is left over from an earlier block.
int ReadSectionData(BitReader& br, Channel& ch) {
  const IcsInfo& ics = ch.ics;
  const int bits = ics.windowSequence == kEightShort ? 3 : 5;
  const uint32_t esc = (1u << bits) - 1;
  for (int g = 0; g < ics.numGroups; ++g) {
    int k = 0;
    while (k < ics.maxSfb) {
      // Reads past the end give zeros (zero-length sections): stop there.
      if (br.Overrun()) return kAacErrTruncated;
      const uint32_t cb = br.Read(4);
      int len = 0;
      uint32_t incr;
      // A length field with all bits set means that another field follows and is added. With short
      // windows the field has 3 bits, so a length of 10 is sent as 7 then 3, and a length of 7 as
      // 7 then 0.
      do {
        incr = br.Read(bits);
        len += int(incr);
        // Checked after each increment and before the memset, so an overlong section can neither
        // write past the row nor keep growing len.
        if (k + len > ics.maxSfb) return kAacErrSection;
      } while (incr == esc);
      if (cb == kReservedHcb) return kAacErrCodebook;
      std::memset(&ch.cb[g][k], int(cb), size_t(len));
      k += len;
    }
  }
  return br.Overrun() ? kAacErrTruncated : kAacOk;
}

// Decodes the differences into absolute values, using the codebooks from ReadSectionData to decide
// what each value means. Scale factors start at globalGain and intensity positions at 0. The two
// sums run independently and continue across groups, so bands must be visited in stream order.
int ReadScaleFactors(AacDecContext& c, BitReader& br, Channel& ch) {
  const IcsInfo& ics = ch.ics;
  int sf = ch.globalGain;
  int isPos = 0;
  // The window is a second cursor over the same data. br stays where it was until done moves it
  // forward by the bits consumed, so every return after this point goes through done.
  BitWindow bits(br.Data(), br.Size(), br.Position());
  const auto done = [&](int code) {
    br.Skip(size_t(bits.Position() - br.Position()));
    return code;
  };
  uint64_t* counts = c.pending.codebookBands;
  for (int g = 0; g < ics.numGroups; ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      // Counts every band, including zero bands and the noise band that causes a refusal; the
      // latter count is dropped with the failed frame.
      ++counts[ch.cb[g][b]];
      switch (ch.cb[g][b]) {
        case kZeroHcb:
          ch.sf[g][b] = 0;
          break;
        case kNoiseHcb:
          return done(Refuse(c, kAacErrPns));
        case kIntensityHcb:
        case kIntensityHcb2:
          isPos += DecodeSf(bits);
          if (isPos < T::kIsPosMin || isPos > T::kIsPosMax) return done(kAacErrScaleFactor);
          ch.sf[g][b] = int16_t(isPos);
          break;
        default:
          sf += DecodeSf(bits);
          // The range is also what makes sf a valid index for the gain table in ReadSpectralData.
          // With a globalGain of 250, a difference of 6 gives 256 and is refused.
          if (sf < 0 || sf > 255) return done(kAacErrScaleFactor);
          ch.sf[g][b] = int16_t(sf);
          break;
      }
    }
  }
  return done(kAacOk);
}

// The bands' values are decoded here, inline, so that the bit window stays
// in registers from band to band (the function has them to itself).
[[gnu::noinline]] int ReadSpectralData(BitReader& br, Channel& ch, uint64_t* escapes) {
  const IcsInfo& ics = ch.ics;
  const uint16_t* off = ics.swbOffset;
  const int winLen = ics.numWindows == 8 ? 128 : kFrame;
  BitWindow bits(br.Data(), br.Size(), br.Position());
  int win = 0;
  for (int g = 0; g < ics.numGroups; ++g) {
    const int glen = ics.groupLen[g];
    for (int b = 0; b < ics.maxSfb; ++b) {
      const int cbn = ch.cb[g][b];
      const int start = off[b];
      const int width = off[b + 1] - start;
      // Zero and intensity bands carry no spectral bits. They still need clearing, since coefs
      // holds the previous block's values. The right channel's intensity bands are filled later by
      // ApplyIntensity, and noise bands were already refused with the scale factors.
      if (cbn == kZeroHcb || cbn >= kNoiseHcb) {
        for (int w = 0; w < glen; ++w) {
          std::memset(ch.coefs + (win + w) * winLen + start, 0, sizeof(double) * size_t(width));
        }
        continue;
      }
      const double gain = T::kGain[ch.sf[g][b]];
      for (int w = 0; w < glen; ++w) {
        double* dst = ch.coefs + (win + w) * winLen + start;
        const bool ok = cbn == kEscHcb ? huffman_detail::DecodeRun<true>(bits, cbn, gain, dst, width, escapes)
                                       : huffman_detail::DecodeRun<false>(bits, cbn, gain, dst, width, escapes);
        if (!ok) return kAacErrEscape;
      }
    }
    win += glen;
  }
  // br has not moved since the window was opened, so the difference is the number of bits the
  // spectrum used. Without this step the next element would be read from the start of the spectral
  // data.
  br.Skip(size_t(bits.Position() - br.Position()));
  // Bands from max_sfb up are zero in every window.
  const int top = off[ics.maxSfb];
  for (int w = 0; w < ics.numWindows; ++w) {
    std::memset(ch.coefs + w * winLen + top, 0, sizeof(double) * size_t(winLen - top));
  }
  return br.Overrun() ? kAacErrTruncated : kAacOk;
}

// Reads one channel stream in its fixed order: gain, window layout, sections, scale factors, tool
// flags, spectrum. Each part needs the results of the ones before it. With a common window, the
// caller must have filled ch.ics beforehand.
int ReadIcs(AacDecContext& c, BitReader& br, Channel& ch, bool commonWindow, int sfIndex) {
  ch.globalGain = int(br.Read(8));
  if (!commonWindow) {
    if (int r = ReadIcsInfo(br, ch.ics, sfIndex)) return r;
  }
  if (int r = ReadSectionData(br, ch)) return r;
  if (int r = ReadScaleFactors(c, br, ch)) return r;
  // Each flag bit announces optional data that has no reader here. Going on with a flag set would
  // take that data for the next field, so decoding stops at the first one.
  if (br.Read(1)) return Refuse(c, kAacErrPulse);
  if (br.Read(1)) return Refuse(c, kAacErrTns);
  if (br.Read(1)) return Refuse(c, kAacErrGainControl);
  ++c.pending.windowSequence[ch.ics.windowSequence];
  ++c.pending.windowShape[ch.ics.windowShape];
  return ReadSpectralData(br, ch, &c.pending.escapes);
}

// ---------------------------------------------------------------------------
// Stereo tools.

void ApplyMs(AacDecContext& c) {
  Channel& l = c.ch[0];
  Channel& r = c.ch[1];
  const IcsInfo& ics = l.ics;
  const int winLen = ics.numWindows == 8 ? 128 : kFrame;
  int win = 0;
  for (int g = 0; g < ics.numGroups; ++g) {
    // Neighbouring bands with M/S make one run, done in one loop per window.
    int runStart = 0, runEnd = 0;
    const auto flush = [&] {
      if (runEnd == runStart) return;
      for (int w = 0; w < ics.groupLen[g]; ++w) {
        const int at = (win + w) * winLen + runStart;
        c.fb->midSide(l.coefs + at, r.coefs + at, runEnd - runStart);
      }
    };
    for (int b = 0; b < ics.maxSfb; ++b) {
      // A mask of 1 selects bands by msUsed, and a mask of 2 selects them all. Bands with
      // intensity in the right channel are left out in both cases, because their right half is
      // derived from the left one.
      const bool ms = !(c.msMaskPresent == 1 && !c.msUsed[g][b]) && r.cb[g][b] < kIntensityHcb2 &&
                      l.cb[g][b] != kNoiseHcb;
      if (!ms) continue;
      const int start = ics.swbOffset[b], end = ics.swbOffset[b + 1];
      // A gap between selected bands ends the run. With band offsets 0, 4, 8, 12, 16 and bands 0,
      // 1 and 3 selected, midSide is called for 0 to 8 and then for 12 to 16 in each window of the
      // group.
      if (start != runEnd) {
        flush();
        runStart = start;
      }
      runEnd = end;
    }
    flush();
    win += ics.groupLen[g];
  }
}

// Returns whether any band was coded with intensity.
bool ApplyIntensity(AacDecContext& c) {
  const Channel& l = c.ch[0];
  Channel& r = c.ch[1];
  const IcsInfo& ics = r.ics;
  const int winLen = ics.numWindows == 8 ? 128 : kFrame;
  int win = 0;
  bool any = false;
  for (int g = 0; g < ics.numGroups; ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      const int cb = r.cb[g][b];
      if (cb != kIntensityHcb && cb != kIntensityHcb2) continue;
      any = true;
      // Positions can be negative, so the table is shifted: kIsPosMin maps to entry 0.
      // ReadScaleFactors has already checked both ends of the range.
      double scale = T::kIntensity[r.sf[g][b] - T::kIsPosMin];
      // Codebook 15 starts as in phase and 14 as out of phase, and each rule below may flip that.
      // Codebook 14 with its msUsed bit set under mask 1 therefore ends with a positive scale.
      int sign = cb == kIntensityHcb ? 1 : -1;
      // invert_intensity: 1 - 2 ms_used when ms_mask_present is 1, else 1.
      if (c.msMaskPresent == 1 && c.msUsed[g][b]) sign = -sign;
      if (c.msMaskPresent == 2 && (c.options & kAacOptFfmpegIntensitySign)) sign = -sign;
      if (sign < 0) scale = -scale;
      const int start = ics.swbOffset[b], end = ics.swbOffset[b + 1];
      for (int w = 0; w < ics.groupLen[g]; ++w) {
        const double* lp = l.coefs + (win + w) * winLen;
        double* rp = r.coefs + (win + w) * winLen;
        for (int i = start; i < end; ++i) rp[i] = lp[i] * scale;
      }
    }
    win += ics.groupLen[g];
  }
  return any;
}

// ---------------------------------------------------------------------------
// Elements and transport.

int DecodeSce(AacDecContext& c, BitReader& br, int sfIndex) {
  br.Skip(4);  // element_instance_tag
  return ReadIcs(c, br, c.ch[0], false, sfIndex);
}

// Reads a channel pair, then applies the stereo tools once both spectra are complete.
int DecodeCpe(AacDecContext& c, BitReader& br, int sfIndex) {
  br.Skip(4);  // element_instance_tag
  const bool common = br.Read(1) != 0;
  // Must be cleared even without a common window, since ApplyIntensity runs in either case and
  // would otherwise use the mask mode of an earlier pair.
  c.msMaskPresent = 0;
  if (common) {
    if (int r = ReadIcsInfo(br, c.ch[0].ics, sfIndex)) return r;
    c.msMaskPresent = int(br.Read(2));
    if (c.msMaskPresent == 3) return kAacErrMsMask;
    if (c.msMaskPresent == 1) {
      const IcsInfo& ics = c.ch[0].ics;
      for (int g = 0; g < ics.numGroups; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) c.msUsed[g][b] = uint8_t(br.Read(1));
      }
    }
    // The shared layout is read once and copied, because ReadIcs skips ReadIcsInfo for both
    // channels when the window is common.
    c.ch[1].ics = c.ch[0].ics;
  }
  if (int r = ReadIcs(c, br, c.ch[0], common, sfIndex)) return r;
  if (int r = ReadIcs(c, br, c.ch[1], common, sfIndex)) return r;
  ++c.pending.commonWindow[common];
  if (common) ++c.pending.msMask[c.msMaskPresent];
  if (common && c.msMaskPresent) ApplyMs(c);
  // ApplyIntensity has to stay on the left of the &&: it does the actual work, and swapping the
  // operands would skip it for every mask other than 2.
  if (ApplyIntensity(c) && c.msMaskPresent == 2) c.pending.lastFrameFlags |= kAacFlagMsAllWithIntensity;
  return kAacOk;
}

void SkipDse(BitReader& br) {
  br.Skip(4);  // element_instance_tag
  const bool align = br.Read(1) != 0;
  uint32_t count = br.Read(8);
  // A first byte of 255 means that a second byte is added, so 255 followed by 10 gives 265 bytes
  // and the largest count is 510.
  if (count == 255) count += br.Read(8);
  if (align) br.ByteAlign();
  br.Skip(size_t(count) * 8);
}

// program_config_element; returns its sampling_frequency_index.
int ReadPce(BitReader& br) {
  br.Skip(4 + 2);  // element_instance_tag, object_type
  const int sfIndex = int(br.Read(4));
  const int front = int(br.Read(4)), side = int(br.Read(4)), back = int(br.Read(4));
  const int lfe = int(br.Read(2)), assoc = int(br.Read(3)), cc = int(br.Read(4));
  if (br.Read(1)) br.Skip(4);  // mono_mixdown
  if (br.Read(1)) br.Skip(4);  // stereo_mixdown
  if (br.Read(1)) br.Skip(3);  // matrix_mixdown_idx, pseudo_surround_enable
  // Front, side, back and coupling entries take 5 bits each, LFE and associated data entries 4.
  // Two front entries and one LFE entry skip 14 bits.
  br.Skip(size_t(5) * size_t(front + side + back) + size_t(4) * size_t(lfe + assoc) + size_t(5) * size_t(cc));
  br.ByteAlign();
  const uint32_t comment = br.Read(8);
  br.Skip(size_t(comment) * 8);
  return sfIndex;
}

// fill_element: its payloads (fill, data element, dynamic range, SBR, ...)
// are all skipped, and together they fill exactly `count` bytes.
void SkipFill(BitReader& br) {
  uint32_t count = br.Read(4);
  // The escape byte replaces the top value instead of adding to it, hence the -1: 15 followed by 1
  // still means 15 bytes, and the largest count is 269.
  if (count == 15) count += br.Read(8) - 1;
  br.Skip(size_t(count) * 8);
}

// Reads one raw_data_block up to the spectra (stereo tools applied); the
// filterbank is SynthesizeBlock's.
int DecodeRawBlock(AacDecContext& c, BitReader& br, int sfIndex, int* channels) {
  int elements = 0;
  int chans = 0;
  for (;;) {
    // The skipping helpers do not check for the end of the data themselves, so this catches an
    // element whose stated size ran past it.
    if (br.Overrun()) return kAacErrTruncated;
    const uint32_t id = br.Read(3);
    int r = kAacOk;
    switch (id) {
      case kIdSce:
        // The counter is shared by single and pair elements, so a second channel element of either
        // kind is refused before it can overwrite the first one's spectra.
        if (elements++) return kAacErrChannels;
        chans = 1;
        r = DecodeSce(c, br, sfIndex);
        break;
      case kIdCpe:
        if (elements++) return kAacErrChannels;
        chans = 2;
        r = DecodeCpe(c, br, sfIndex);
        break;
      case kIdCce:
        return kAacErrCce;
      case kIdLfe:
        return kAacErrLfe;
      case kIdDse:
        SkipDse(br);
        ++c.pending.dataElements;
        break;
      case kIdPce:
        ReadPce(br);  // skipped: the configuration comes from the transport
        ++c.pending.pceElements;
        break;
      case kIdFil:
        SkipFill(br);
        ++c.pending.fillElements;
        break;
      // Only kIdEnd arrives here, as the other seven values have their own case; the loop ends
      // below.
      default:
        break;
    }
    if (r) return r;
    if (id == kIdEnd) break;
  }
  if (br.Overrun()) return kAacErrTruncated;
  if (elements == 0) return kAacErrChannels;
  // A block ends on a byte boundary, which the check word or the next block of an ADTS frame
  // starts from, and which makes the byte count in DecodeRawOrAdif exact.
  br.ByteAlign();
  *channels = chans;
  return kAacOk;
}

// The filterbank and 16-bit output of the block just read (1024 x channels
// values at dst).
void SynthesizeBlock(AacDecContext& c, int chans, int16_t* dst) {
  for (int i = 0; i < chans; ++i) {
    Channel& ch = c.ch[i];
    c.fb->synthesize(c.work, ch.coefs, ch.overlap, ch.ics.windowSequence, ch.ics.windowShape, ch.prevShape,
                     c.timeOut[i]);
    // Updated after synthesis, because the filterbank needs the shape of the preceding block as
    // well as the current one.
    ch.prevShape = ch.ics.windowShape;
  }
  if (chans == 1) {
    c.fb->writePcm(c.timeOut[0], dst);
  } else {
    c.fb->writePcmStereo(c.timeOut[0], c.timeOut[1], dst);
  }
}

struct FrameResult {
  int code = kAacOk;
  int channels = 0;
  int blocks = 0;
  uint32_t bytes = 0;  // consumed (also reported on errors for ADTS)
  bool direct = false;  // the samples went straight to the caller's output
};

// A single block goes straight to the caller's buffer once nothing can fail
// any more; blocks of a multi-block frame are staged in c.pcm so that an
// error in a later one leaves the output untouched.
bool SynthesizeDirect(AacDecContext& c, int chans, int16_t* output, uint32_t outputSize) {
  // Tested before any synthesis, so a buffer that is too small leaves the output and the overlap
  // state untouched.
  if (uint32_t(chans) * kFrame > outputSize) return false;
  SynthesizeBlock(c, chans, output);
  return true;
}

// Decodes one ADTS frame of one to four blocks. A single block is written directly to the output,
// while several are staged in c.pcm and copied by AacDecDecode after the last one succeeded.
FrameResult DecodeAdts(AacDecContext& c, const uint8_t* data, uint32_t length, int16_t* output,
                       uint32_t outputSize) {
  FrameResult fr;
  if (length < 7) {
    fr.code = kAacErrTruncated;
    return fr;
  }
  BitReader hb(data, length);
  hb.Skip(12 + 1 + 2);  // syncword, ID, layer
  const bool protectionAbsent = hb.Read(1) != 0;
  hb.Skip(2);  // profile (object type is LC whatever it says)
  const int sfIndex = int(hb.Read(4));
  hb.Skip(1 + 3 + 1 + 1 + 1 + 1);  // private, channel_configuration, original_copy, home, copyright bits
  const uint32_t frameLength = hb.Read(13);
  hb.Skip(11);  // adts_buffer_fullness
  const int extraBlocks = int(hb.Read(2));
  // The fixed header is 7 bytes. With protection there is a 2-byte check word plus a 2-byte
  // position for each extra block, so four blocks give 7 + 2 + 6 = 15 bytes, the same 120 bits
  // that the skips below pass over.
  const uint32_t headerBytes = 7 + (protectionAbsent ? 0 : 2 + 2 * uint32_t(extraBlocks));
  if (frameLength < headerBytes || frameLength > length) {
    fr.code = kAacErrTruncated;
    return fr;
  }
  // Set before the remaining checks, so that their failures still tell the caller how far to step.
  fr.bytes = frameLength;
  if (sfIndex >= T::kNumSfIndices) {
    fr.code = kAacErrSampleRate;
    return fr;
  }
  // The channel count is not known yet, so this tests the mono minimum. The exact size is checked
  // after decoding.
  if (outputSize < uint32_t(extraBlocks + 1) * kFrame) {
    fr.code = kAacErrOutput;
    return fr;
  }
  BitReader br(data, frameLength);  // the frame's blocks end at its length
  br.Skip(56);
  if (!protectionAbsent) br.Skip(extraBlocks ? 16 * size_t(extraBlocks) + 16 : 16);
  int16_t* dst = c.pcm;
  for (int b = 0; b <= extraBlocks; ++b) {
    int chans = 0;
    if (int r = DecodeRawBlock(c, br, sfIndex, &chans)) {
      fr.code = r;
      return fr;
    }
    // The caller gets one channel count for the whole frame, so blocks with different counts could
    // not be described.
    if (b > 0 && chans != fr.channels) {
      fr.code = kAacErrChannels;
      return fr;
    }
    fr.channels = chans;
    fr.blocks = b + 1;
    if (extraBlocks == 0) {
      fr.direct = SynthesizeDirect(c, chans, output, outputSize);
      if (!fr.direct) fr.code = kAacErrOutput;
      return fr;
    }
    SynthesizeBlock(c, chans, dst);
    dst += kFrame * chans;
    if (!protectionAbsent) br.Skip(16);  // adts_raw_data_block_error_check
  }
  if (br.Overrun()) fr.code = kAacErrTruncated;
  return fr;
}

// adif_header; sets *sfIndex to the last program config element's index.
int ReadAdifHeader(BitReader& br, int* sfIndex) {
  br.Skip(32);  // "ADIF"
  if (br.Read(1)) br.Skip(72);  // copyright_id
  br.Skip(2);  // original_copy, home
  const bool variableRate = br.Read(1) != 0;  // bitstream_type
  br.Skip(23);  // bitrate
  const int numPce = int(br.Read(4)) + 1;
  for (int i = 0; i < numPce; ++i) {
    if (!variableRate) br.Skip(20);  // adif_buffer_fullness
    *sfIndex = ReadPce(br);
  }
  br.ByteAlign();
  if (br.Overrun()) return kAacErrTruncated;
  if (*sfIndex >= T::kNumSfIndices) return kAacErrSampleRate;
  return kAacOk;
}

// Decodes one raw block, preceded by an ADIF header if this is the start of such a stream. Neither
// form states a frame length, so the bytes used are known only once the block has been parsed.
FrameResult DecodeRawOrAdif(AacDecContext& c, const uint8_t* data, uint32_t length, int16_t* output,
                            uint32_t outputSize) {
  FrameResult fr;
  BitReader br(data, length);
  int sfIndex = c.streamSfIndex;
  if (length >= 4 && std::memcmp(data, "ADIF", 4) == 0 && c.framesDecoded == 0) {
    if (int r = ReadAdifHeader(br, &sfIndex)) {
      fr.code = r;
      return fr;
    }
  }
  if (sfIndex < 0 || sfIndex >= T::kNumSfIndices) {
    fr.code = kAacErrSampleRate;
    return fr;
  }
  if (outputSize < kFrame) {
    fr.code = kAacErrOutput;
    return fr;
  }
  c.streamSfIndex = sfIndex;  // an ADIF header's index holds for later raw blocks
  int chans = 0;
  if (int r = DecodeRawBlock(c, br, sfIndex, &chans)) {
    fr.code = r;
    return fr;
  }
  fr.channels = chans;
  fr.blocks = 1;
  // The position counts from the start of data, so an ADIF header is included in the bytes
  // consumed.
  fr.bytes = uint32_t(br.Position() / 8);
  fr.direct = SynthesizeDirect(c, chans, output, outputSize);
  if (!fr.direct) fr.code = kAacErrOutput;
  return fr;
}

}  // namespace

AacDecContext* AacDecCreate() {
  // The parentheses value-initialise the object, which also zeroes members without an initialiser,
  // such as timeOut and pcm.
  return new (std::nothrow) AacDecContext();
}

// Returns 1 even when a pointer is null and nothing was set. Statistics, options and the message
// sink are kept; the overlap is cleared so that a new stream does not begin with the tail of the
// old one.
int AacDecSetParams(AacDecContext* ctx, const AacDecParams* params) {
  if (!ctx || !params) return 1;
  ctx->frameLength = kFrame;
  ctx->objectType = 2;
  ctx->sampleRate = params->sampleRate;
  ctx->streamSfIndex = SfIndexForRate(params->sampleRate);
  for (Channel& ch : ctx->ch) {
    ch.ics = IcsInfo();
    ch.globalGain = 0;
    std::memset(ch.cb, 0, sizeof ch.cb);
    std::memset(ch.sf, 0, sizeof ch.sf);
    std::memset(ch.coefs, 0, sizeof ch.coefs);
    std::memset(ch.overlap, 0, sizeof ch.overlap);
    ch.prevShape = 0;
  }
  ctx->msMaskPresent = 0;
  std::memset(ctx->msUsed, 0, sizeof ctx->msUsed);
  return 1;
}

int AacDecDecode(AacDecContext* ctx, AacDecParams* p) {
  if (!p) return kAacErrArgument;
  p->frameDecoded = 0;
  p->channels = 0;
  p->blocks = 0;
  p->bytesConsumed = 0;
  if (!ctx || !p->data || p->length == 0) return kAacErrArgument;
  ctx->pending = AacDecStats();
  // A null output counts as size 0, so the size checks refuse the frame before anything is written
  // through the pointer.
  const uint32_t outputSize = p->output ? p->outputSize : 0;
  FrameResult fr;
  // Twelve set bits mark an ADTS header. A raw block cannot be mistaken for one: its first three
  // bits would be the end id, and a block without a channel element is refused anyway.
  if (p->length >= 2 && p->data[0] == 0xFF && (p->data[1] & 0xF0) == 0xF0) {
    fr = DecodeAdts(*ctx, p->data, p->length, p->output, outputSize);
  } else {
    fr = DecodeRawOrAdif(*ctx, p->data, p->length, p->output, outputSize);
  }
  if (fr.code == kAacOk) {
    const uint32_t samples = uint32_t(fr.blocks) * kFrame * uint32_t(fr.channels);
    // This is the exact check for staged frames. Two stereo blocks need 4096 values, although
    // DecodeAdts lets them through with room for 2048.
    if (samples > outputSize) fr.code = kAacErrOutput;
  }
  if (fr.code != kAacOk) {
    p->bytesConsumed = fr.bytes;
    return fr.code;
  }
  if (!fr.direct) {
    std::memcpy(p->output, ctx->pcm, sizeof(int16_t) * size_t(fr.blocks) * kFrame * size_t(fr.channels));
  }
  p->frameDecoded = 1;
  p->channels = uint16_t(fr.channels);
  p->blocks = uint16_t(fr.blocks);
  p->bytesConsumed = fr.bytes;
  ++ctx->framesDecoded;
  AacDecStats& st = ctx->stats;
  const AacDecStats& f = ctx->pending;
  ++st.frames;
  st.blocks += uint64_t(fr.blocks);
  for (int i = 0; i < 4; ++i) st.windowSequence[i] += f.windowSequence[i];
  for (int i = 0; i < 2; ++i) st.windowShape[i] += f.windowShape[i];
  for (int i = 0; i < 16; ++i) st.codebookBands[i] += f.codebookBands[i];
  st.escapes += f.escapes;
  for (int i = 0; i < 2; ++i) st.commonWindow[i] += f.commonWindow[i];
  for (int i = 0; i < 4; ++i) st.msMask[i] += f.msMask[i];
  st.fillElements += f.fillElements;
  st.dataElements += f.dataElements;
  st.pceElements += f.pceElements;
  // Assigned, not accumulated, as the flags describe the latest decoded frame. A failed frame
  // returns earlier and leaves the previous flags in place.
  st.lastFrameFlags = f.lastFrameFlags;
  return kAacOk;
}

int AacDecDestroy(AacDecContext* ctx) {
  delete ctx;
  return 1;
}

// Points into the context: the values change with later decodes, and the pointer is valid until
// AacDecDestroy.
const AacDecStats* AacDecGetStats(const AacDecContext* ctx) { return ctx ? &ctx->stats : nullptr; }

// Keeps the address of ops, not a copy, so the table must outlive its use by the context. ctx must
// not be null here or in AacDecFilterbank.
void AacDecUseFilterbank(AacDecContext* ctx, const FilterbankOps& ops) { ctx->fb = &ops; }
const FilterbankOps& AacDecFilterbank(const AacDecContext* ctx) { return *ctx->fb; }

void AacDecSetOptions(AacDecContext* ctx, uint32_t options) {
  if (ctx) ctx->options = options;
}

// The user pointer is stored as given and passed back with each message, so it must stay valid for
// as long as the sink uses it.
void AacDecSetMessageSink(AacDecContext* ctx, AacDecMessageSink sink, void* user) {
  if (!ctx) return;
  ctx->sink = sink;
  ctx->sinkUser = user;
}

const char* AacDecResultName(int code) {
  switch (code) {
    case kAacOk: return "ok";
    case kAacErrPulse: return "pulse data not supported";
    case kAacErrTns: return "TNS not supported";
    case kAacErrPns: return "PNS not supported";
    case kAacErrGainControl: return "gain control not supported";
    case kAacErrScaleFactor: return "scale factor out of range";
    case kAacErrCodebook: return "reserved codebook or invalid code";
    case kAacErrTruncated: return "frame truncated";
    case kAacErrMaxSfb: return "max_sfb beyond the band table";
    case kAacErrSection: return "section beyond max_sfb";
    case kAacErrEscape: return "escape too long";
    case kAacErrSampleRate: return "sampling rate without band table";
    case kAacErrCce: return "coupling channel element not supported";
    case kAacErrLfe: return "LFE element not supported";
    case kAacErrMsMask: return "reserved ms_mask_present";
    case kAacErrPredictor: return "prediction not supported";
    case kAacErrChannels: return "not one SCE or CPE per block";
    case kAacErrOutput: return "output buffer too small";
    case kAacErrArgument: return "bad argument";
    default: return "unknown";
  }
}

}  // namespace ox::aac
