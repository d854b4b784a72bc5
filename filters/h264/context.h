// The decoder context and the records shared by
// the stages of the core. Internal to filters/h264.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/codec/bit_reader.h"
#include "filters/h264/dsp.h"
#include "filters/h264/h264_decoder.h"

namespace ox::h264 {

using codec::BitReader;

// Sequence parameter set, clause 7.3.2.1.1.
struct Sps {
  bool valid = false;
  uint8_t profile_idc = 0;
  uint8_t constraint_flags = 0;  // constraint_set0..3_flag
  uint8_t reserved_bits = 0;     // reserved_zero_4bits
  uint8_t level_idc = 0;
  uint8_t seq_parameter_set_id = 0;
  uint8_t log2_max_frame_num = 4;  // log2_max_frame_num_minus4 + 4
  uint8_t pic_order_cnt_type = 0;
  uint8_t log2_max_pic_order_cnt_lsb = 4;
  uint8_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  uint8_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  uint8_t num_ref_frames = 0;
  uint8_t gaps_in_frame_num_value_allowed_flag = 0;
  uint16_t pic_width_in_mbs = 0;   // pic_width_in_mbs_minus1 + 1
  uint16_t pic_height_in_mbs = 0;  // pic_height_in_map_units_minus1 + 1
  uint8_t frame_mbs_only_flag = 1;
  uint8_t direct_8x8_inference_flag = 0;
  uint8_t frame_cropping_flag = 0;
  uint16_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  uint8_t vui_parameters_present_flag = 0;
};

// Picture parameter set, clause 7.3.2.2.
struct Pps {
  bool valid = false;
  uint8_t pic_parameter_set_id = 0;
  uint8_t seq_parameter_set_id = 0;
  uint8_t entropy_coding_mode_flag = 0;
  uint8_t pic_order_present_flag = 0;
  uint8_t num_slice_groups_minus1 = 0;
  uint8_t num_ref_idx_l0_active_minus1 = 0;
  uint8_t num_ref_idx_l1_active_minus1 = 0;
  uint8_t weighted_pred_flag = 0;
  uint8_t weighted_bipred_idc = 0;
  int8_t pic_init_qp_minus26 = 0;
  int8_t pic_init_qs_minus26 = 0;
  int8_t chroma_qp_index_offset = 0;
  uint8_t deblocking_filter_control_present_flag = 0;
  uint8_t constrained_intra_pred_flag = 0;
  uint8_t redundant_pic_cnt_present_flag = 0;
  uint8_t transform_8x8_mode_flag = 0;  // always 0 (no 8x8 transform)
};

// Slice header, clause 7.3.3.
struct SliceHeader {
  uint32_t first_mb_in_slice = 0;
  uint8_t slice_type = 0;  // 0 P, 2 I (after subtracting 5 from 5..9)
  uint8_t pic_parameter_set_id = 0;
  uint32_t frame_num = 0;
  uint32_t idr_pic_id = 0;
  uint32_t pic_order_cnt_lsb = 0;
  int32_t delta_pic_order_cnt_bottom = 0;
  uint32_t redundant_pic_cnt = 0;
  uint8_t num_ref_idx_active_override_flag = 0;
  uint8_t num_ref_idx_l0_active_minus1 = 0;
  uint8_t ref_pic_list_reordering_flag_l0 = 0;
  uint8_t no_output_of_prior_pics_flag = 0;
  uint8_t long_term_reference_flag = 0;
  uint8_t adaptive_ref_pic_marking_mode_flag = 0;
  int8_t slice_qp_delta = 0;
  uint8_t disable_deblocking_filter_idc = 0;
  int8_t slice_alpha_c0_offset_div2 = 0;
  int8_t slice_beta_offset_div2 = 0;
};

// Macroblock kinds.
enum MbKind : uint8_t {
  kMbI16x16 = 0,
  kMbI4x4 = 1,
  kMbP16x16 = 2,
  kMbPcm = 8,
  kMbPSkip = 9,
};

inline bool IsIntraKind(uint8_t kind) { return kind <= kMbI4x4 || kind == kMbPcm; }

// What later macroblocks need of a decoded one (H264MbInfo plus
// the deblocking state). One per column for the row above
// (holding the macroblock's bottom edge) and one for the left neighbour
// (holding its right edge).
struct MbInfo {
  int16_t mv[2];       // (0, 0) for intra macroblocks
  uint8_t kind;
  uint8_t intra;       // 1 for I_NxN, I_16x16, I_PCM
  uint8_t qp;          // qPp for deblocking luma (0 for I_PCM, clause 8.7.2.2)
  uint8_t qpc;         // the same for chroma
  int8_t modes[4];     // Intra4x4PredMode of the edge blocks (I_NxN only)
  uint8_t nz[8];       // TotalCoeff of the edge blocks: luma 4, Cb 2, Cr 2
  uint16_t nzMask;     // luma 4x4 blocks with coefficients (raster bits)
  uint8_t decoded;     // 1 when decoded in the current picture (0: not yet, or concealed)
};

// Samples, modes and counts the current macroblock works on, gathered from
// its neighbours at its start (the "cache" of FFmpeg's decoder).
struct MbState {
  int x = 0, y = 0, addr = 0;
  uint8_t kind = 0;
  bool availA = false, availB = false, availC = false, availD = false;  // 6.4.9
  bool intraA = false, intraB = false, intraC = false;  // usable for intra prediction
  uint8_t cbp = 0;
  uint8_t i16Mode = 0;
  uint8_t chromaMode = 0;
  int16_t mv[2] = {0, 0};
  uint16_t nzMask = 0;   // luma blocks with coefficients (raster bits)
  uint16_t dcMask = 0;   // luma blocks needing an inverse transform (raster bits)
  uint8_t chromaNz = 0;  // chroma blocks needing an inverse transform: Cb bits 0..3, Cr 4..7
  // Non-zero counts with the neighbours' edges: index 8 * (row + 1) + col + 1
  // in 4x4 blocks for luma; chroma Cb at 40 + ..., Cr at 64 + ... on a 3x3
  // grid of stride 8. 64 marks "not available" (clause 9.2.1).
  uint8_t nzCache[88];
  // Intra4x4PredMode with the neighbours' edges, index as for luma above;
  // -1 marks dcPredModePredictedFlag (clause 8.3.1.1).
  int8_t modeCache[40];
};

inline constexpr int kNzLuma = 0;
inline constexpr int kNzCb = 40;
inline constexpr int kNzCr = 64;
inline constexpr uint8_t kNzUnavailable = 64;

// Working buffers of one macroblock: the prediction and reconstruction
// with a border of neighbour samples (row -1: above-left, above, above-right;
// column -1: left), and the residual coefficients.
inline constexpr int kMbStrideY = 48;  // luma at column 16, left column at 15
inline constexpr int kMbStrideC = 16;  // chroma at column 8, left column at 7

struct alignas(16) MbBuffers {
  uint8_t y[17 * kMbStrideY];
  uint8_t cb[9 * kMbStrideC];
  uint8_t cr[9 * kMbStrideC];
  // Residual, dequantised, raster order within each 4x4 block: 16 luma
  // blocks (by luma4x4BlkIdx), 4 Cb, 4 Cr. Kept all zero between uses.
  alignas(16) int16_t luma[16][16];
  alignas(16) int16_t chroma[2][4][16];
  int32_t lumaDc[16];    // Intra16x16DCLevel before its transform (zig-zag placed)
  int32_t chromaDc[2][4];
  uint8_t* LumaAt(int bx, int by) { return y + (1 + 4 * by) * kMbStrideY + 16 + 4 * bx; }
};

// Deblocking thresholds of one qPav with the slice's filter offsets applied
// (clause 8.7.2.2): alpha, beta, and tC0 by bS 0..3 as the edge kernels
// take it, luma with -1 where bS is 0, chroma as tC0 + 1 with 0 where bS
// is 0, each value repeated in the four bytes of a word (the kernels take
// four bytes, one per group of an edge).
struct DeblockThresholds {
  uint8_t alpha, beta;
  uint32_t tcLuma[4];
  uint32_t tcChroma[4];
};

// Edge emulation: 21 rows of 21 luma samples (stride 24), then 9 rows of 9
// samples (stride 16) for each chroma plane.
inline constexpr int kEdgeStrideY = 24;
inline constexpr int kEdgeStrideC = 16;
inline constexpr size_t kEdgeBufSize = kEdgeStrideY * 21 + 2 * kEdgeStrideC * 9;

struct H264DecContext {
  // Creation parameters.
  int maxWidthMbs = 0, maxHeightMbs = 0;
  int sizeWidthMbs = 0, sizeHeightMbs = 0;  // from H264DecSetSize
  uint32_t outputMode = 0;

  Sps sps;
  Pps pps;
  SliceHeader sh;
  uint8_t nalRefIdc = 0, nalUnitType = 0;

  // Geometry of the picture being decoded (from the SPS at the slice).
  int widthMbs = 0, heightMbs = 0, sizeMbs = 0;
  int width = 0, height = 0;  // coded size in samples

  // Quantisation state.
  int qp = 0;     // running QPY (QPY,PRED for the next macroblock)
  int qpc = 0;    // QPC of qp
  int chromaQpOffset = 0;

  // Pictures.
  uint8_t* cur = nullptr;
  const uint8_t* ref = nullptr;
  uint8_t* ownPictures[2] = {nullptr, nullptr};  // output mode 1
  int ownCurrent = 0;
  // Bytes at the start of each own picture that decoding may have written
  // since they were last cleared (a reset clears only those).
  size_t ownWritten = 0;

  // RBSP buffer for NAL units that carry emulation-prevention bytes.
  uint8_t* rbsp = nullptr;
  size_t rbspCapacity = 0;

  // Per-column state for the row above (widthMbs + 1 entries) and the left
  // neighbour; unfiltered bottom rows of the row above (with room for the
  // above-right samples past the last column); the above-left corner
  // samples. (The left macroblock's unfiltered right column stays in the
  // macroblock buffers.)
  MbInfo* top = nullptr;
  MbInfo left{};
  MbInfo topLeft{};  // the row above's entry of column x - 1, before it was replaced
  uint8_t* topY = nullptr;   // maxWidth + 32
  uint8_t* topCb = nullptr;  // maxWidth / 2 + 16
  uint8_t* topCr = nullptr;
  uint8_t cornerY = 128, cornerCb = 128, cornerCr = 128;

  // Picture being decoded: its slices come in increasing address order and
  // cover [0, nextMb) so far, apart from concealed gaps.
  bool pictureOpen = false;
  bool pictureDamaged = false;  // macroblocks no slice covered were concealed
  int nextMb = 0;
  SliceHeader pictureSh;        // the first slice's header (clause 7.4.1.2.4)
  uint8_t pictureNalRefIdc = 0, pictureNalType = 0;
  // The reference picture holds a decoded picture of this geometry (for
  // concealment: an IDR picture has none).
  int refWidthMbs = 0, refHeightMbs = 0;

  // Slice being decoded.
  int firstMb = 0;
  bool sliceIsP = false;
  bool deblock = true;
  bool deblockAcrossSlices = true;  // disable_deblocking_filter_idc 0 (2: slice edges stay)
  int filterOffsetA = 0, filterOffsetB = 0;
  // The slice's deblocking thresholds by qPav (SetDeblockThresholds).
  DeblockThresholds deblockTh[52];
  BitReader br;
  size_t stopBit = 0;  // position of the rbsp_stop_one_bit of the unit

  MbState mb;
  MbBuffers* buf = nullptr;
  uint8_t* edgeBuf = nullptr;  // edge emulation for motion compensation (kEdgeBufSize)

  Dsp dsp;
  // Decodes a coded macroblock: the build of the macroblock layer for this
  // CPU (SelectMacroblockLayer, macroblock.h).
  int (*decodeMacroblock)(H264DecContext& c, int addr) = nullptr;
  size_t allocated = 0;
  int lastWidth = 0, lastHeight = 0;
};

using Context = H264DecContext;

}  // namespace ox::h264
