/*
 * Decodes one slice at a time into the picture held open in the context. A slice's header is
 * parsed first, then compared with the header that opened the picture; the slice either joins that
 * picture, opens a new one, or is handed back undecoded because the old picture must be finished
 * first. Macroblocks are decoded in address order, with nextMb marking how far the picture has
 * got, and gaps before a slice or at the picture's end are concealed.
 */
#include "filters/h264/slice.h"

#include "filters/h264/deblock.h"
#include "filters/h264/macroblock.h"
#include "filters/h264/tables.h"

namespace ox::h264 {
namespace {

int ParseSliceHeaderFields(Context& c);

// A refusal found while the unit had already run out is reported as the
// truncation it is.
int ParseSliceHeader(Context& c) {
  const int e = ParseSliceHeaderFields(c);
  return (e != kH264Ok && c.br.Overrun()) ? kH264ErrSliceSyntax : e;
}

// Which fields are present, and how wide some are, depends on the held parameter sets, the NAL
// type and nal_ref_idc, so each value must be read even if unused or all later ones shift. The
// result is built locally and reaches c.sh only when the whole header is accepted.
int ParseSliceHeaderFields(Context& c) {
  BitReader& br = c.br;
  SliceHeader h;
  const Sps& sps = c.sps;
  const Pps& pps = c.pps;
  const bool idr = c.nalUnitType == 5;
  h.first_mb_in_slice = br.ReadUE();
  uint32_t type = br.ReadUE();
  if (type > 9) return kH264ErrSliceSyntax;
  // Types 5 to 9 mean the same as 0 to 4, so 5 becomes 0 (P) and 7 becomes 2 (I).
  if (type > 4) type -= 5;
  if (type != 0 && type != 2) return kH264ErrSliceType;
  h.slice_type = uint8_t(type);
  // An IDR picture holds I slices only and is a reference (clause 7.4.1.2.4).
  if (idr && (type != 2 || c.nalRefIdc == 0)) return kH264ErrSliceSyntax;
  const uint32_t ppsId = br.ReadUE();
  if (ppsId > 255) return kH264ErrSliceSyntax;
  h.pic_parameter_set_id = uint8_t(ppsId);
  // This must come before the macroblock count and frame_num, which both take their limits from
  // the sequence parameter set.
  if (!sps.valid || !pps.valid) return kH264ErrNoParameterSets;
  const int sizeMbs = sps.pic_width_in_mbs * sps.pic_height_in_mbs;
  if (h.first_mb_in_slice >= uint32_t(sizeMbs)) return kH264ErrSliceSyntax;
  h.frame_num = br.Read(sps.log2_max_frame_num);
  if (idr) {
    h.idr_pic_id = br.ReadUE();
    if (h.idr_pic_id > 65535) return kH264ErrSliceSyntax;
  }
  if (sps.pic_order_cnt_type == 0) {
    h.pic_order_cnt_lsb = br.Read(sps.log2_max_pic_order_cnt_lsb);
    if (pps.pic_order_present_flag) h.delta_pic_order_cnt_bottom = br.ReadSE();
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    br.ReadSE();  // delta_pic_order_cnt[0]
    if (pps.pic_order_present_flag) br.ReadSE();  // delta_pic_order_cnt[1]
  }
  if (pps.redundant_pic_cnt_present_flag) {
    h.redundant_pic_cnt = br.ReadUE();
    if (h.redundant_pic_cnt > 127) return kH264ErrSliceSyntax;
  }
  const bool p = type == 0;
  if (p) {
    // The picture parameter set gives the default and the slice may override it. The limit is
    // tested after the override, so a default of 3 is accepted when the slice overrides it with 0.
    h.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_active_minus1;
    h.num_ref_idx_active_override_flag = uint8_t(br.ReadBit());
    if (h.num_ref_idx_active_override_flag) {
      const uint32_t n = br.ReadUE();
      if (n > 15) return kH264ErrSliceSyntax;
      h.num_ref_idx_l0_active_minus1 = uint8_t(n);
    }
    // More than one active reference index means ref_idx_l0 syntax in
    // every inter macroblock, which this decoder does not read.
    if (h.num_ref_idx_l0_active_minus1 > 0) return kH264ErrNumRefIdx;
    h.ref_pic_list_reordering_flag_l0 = uint8_t(br.ReadBit());
    if (h.ref_pic_list_reordering_flag_l0) return kH264ErrReordering;
    // pred_weight_table would follow (clause 7.3.3.2).
    if (pps.weighted_pred_flag) return kH264ErrWeightedPred;
  }
  if (c.nalRefIdc != 0) {
    if (idr) {
      h.no_output_of_prior_pics_flag = uint8_t(br.ReadBit());
      h.long_term_reference_flag = uint8_t(br.ReadBit());
    } else {
      h.adaptive_ref_pic_marking_mode_flag = uint8_t(br.ReadBit());
      if (h.adaptive_ref_pic_marking_mode_flag) return kH264ErrMmco;
    }
  }
  const int32_t qpDelta = br.ReadSE();
  const int32_t qp = 26 + pps.pic_init_qp_minus26 + qpDelta;  // clause 7.4.3: SliceQPY in 0..51
  if (qpDelta < -51 || qpDelta > 51 || qp < 0 || qp > 51) return kH264ErrSliceSyntax;
  h.slice_qp_delta = int8_t(qpDelta);
  if (pps.deblocking_filter_control_present_flag) {
    const uint32_t idc = br.ReadUE();
    if (idc > 2) return kH264ErrSliceSyntax;
    h.disable_deblocking_filter_idc = uint8_t(idc);
    // The two offsets are coded only while the filter is on; with a value of 1 the header ends
    // here.
    if (idc != 1) {
      const int32_t a = br.ReadSE(), b = br.ReadSE();
      if (a < -6 || a > 6 || b < -6 || b > 6) return kH264ErrSliceSyntax;
      h.slice_alpha_c0_offset_div2 = int8_t(a);
      h.slice_beta_offset_div2 = int8_t(b);
    }
  }
  if (br.Overrun()) return kH264ErrSliceSyntax;
  c.sh = h;
  return kH264Ok;
}

// The slice data ends where the reader reaches stopBit, so a reader standing exactly on it has
// nothing left. stopBit must be set before DecodeSlice is called.
inline bool MoreRbspData(const Context& c) { return c.br.Position() < c.stopBit; }


// Clause 7.4.1.2.4: a slice whose header differs from the picture's first
// slice in these fields starts the next picture.
bool StartsNextPicture(const Context& c) {
  const SliceHeader& a = c.pictureSh;
  const SliceHeader& b = c.sh;
  const bool idr = c.nalUnitType == 5;
  // nal_ref_idc counts only as zero or non-zero: 1 against 3 stays in the picture, 0 against 1
  // starts another. idr_pic_id is reached only when both slices agree on being IDR, since a
  // difference there has already given true.
  return a.frame_num != b.frame_num || a.pic_parameter_set_id != b.pic_parameter_set_id ||
         (c.pictureNalRefIdc == 0) != (c.nalRefIdc == 0) || (c.pictureNalType == 5) != idr ||
         a.pic_order_cnt_lsb != b.pic_order_cnt_lsb ||
         a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom || (idr && a.idr_pic_id != b.idr_pic_id);
}

}  // namespace

// nextPicture is only ever set to true here, so the caller must clear it beforehand. When it comes
// back true nothing was decoded: the picture has to be closed with FinishPicture, and the slice
// then decoded again with the reader back at the start of its header.
int DecodeSlice(Context& c, bool& nextPicture) {
  int e = ParseSliceHeader(c);
  if (e != kH264Ok) return e;
  const SliceHeader& h = c.sh;
  if (c.pictureOpen) {
    if (StartsNextPicture(c)) {
      nextPicture = true;
      return kH264Ok;
    }
    // A slice over macroblocks already decoded or concealed (a redundant
    // slice, a repeat, or slices out of order) is not decoded again.
    if (int(h.first_mb_in_slice) < c.nextMb) return kH264Ok;
  } else {
    // Geometry from the SPS, against the size given to the core.
    const Sps& sps = c.sps;
    if (sps.pic_width_in_mbs > c.sizeWidthMbs || sps.pic_height_in_mbs > c.sizeHeightMbs) return kH264ErrPictureSize;
    c.widthMbs = sps.pic_width_in_mbs;
    c.heightMbs = sps.pic_height_in_mbs;
    c.sizeMbs = c.widthMbs * c.heightMbs;
    c.width = 16 * c.widthMbs;
    c.height = 16 * c.heightMbs;
    c.pictureOpen = true;
    c.pictureDamaged = false;
    c.nextMb = 0;
    // Kept for the whole picture: each later slice is compared with this first header, while c.sh
    // is overwritten by every header accepted.
    c.pictureSh = h;
    c.pictureNalRefIdc = c.nalRefIdc;
    c.pictureNalType = c.nalUnitType;
    StartPictureMacroblocks(c);
  }
  // Macroblocks between the last slice and this one were lost.
  if (int(h.first_mb_in_slice) > c.nextMb) ConcealMacroblocks(c, c.nextMb, int(h.first_mb_in_slice));

  // Slice start.
  c.chromaQpOffset = c.pps.chroma_qp_index_offset;
  c.qp = 26 + c.pps.pic_init_qp_minus26 + h.slice_qp_delta;
  {
    // The sum can leave the table's range, so it is clamped to 0 to 51: a qp of 3 with offset -12
    // gives -9 and uses entry 0, and 51 with offset 5 gives 56 and uses entry 51.
    int q = c.qp + c.chromaQpOffset;
    c.qpc = tables::kQpcFromQpi[q < 0 ? 0 : (q > 51 ? 51 : q)];
  }
  c.sliceIsP = h.slice_type == 0;
  c.firstMb = int(h.first_mb_in_slice);
  // A value of 0 filters all edges, 1 turns the filter off, and 2 filters inside the slice but not
  // across its borders.
  c.deblock = h.disable_deblocking_filter_idc != 1;
  c.deblockAcrossSlices = h.disable_deblocking_filter_idc == 0;
  // The header holds half the offset, so its range of -6 to 6 becomes -12 to 12.
  c.filterOffsetA = 2 * h.slice_alpha_c0_offset_div2;
  c.filterOffsetB = 2 * h.slice_beta_offset_div2;
  if (c.deblock) SetDeblockThresholds(c);

  // Slice data, clause 7.3.4 (CAVLC).
  BitReader& br = c.br;
  int addr = c.firstMb;
  bool more = true;
  while (more && addr < c.sizeMbs) {
    if (c.sliceIsP) {
      const uint32_t run = br.ReadUE();
      if (br.Overrun()) return kH264ErrTruncated;
      // A run may reach exactly to the picture's end: with 99 macroblocks and addr at 90, a run of
      // 9 is accepted and 10 is refused. This bound keeps the loop below from passing the last
      // macroblock.
      if (run > uint32_t(c.sizeMbs - addr)) return kH264ErrMbSyntax;
      for (uint32_t i = 0; i < run; ++i) DecodeSkipMacroblock(c, addr++);
      // A slice may end with skipped macroblocks, so the data is tested again after a run. After a
      // run of 0 a coded macroblock must follow, and more is still true.
      if (run > 0) more = MoreRbspData(c);
      if (!more || addr >= c.sizeMbs) break;
    }
    e = DecodeMacroblock(c, addr++);
    if (e != kH264Ok) return e;
    if (br.Overrun()) return kH264ErrTruncated;
    more = MoreRbspData(c);
  }
  // Reached only when the slice decoded without error. An early return leaves nextMb where it was,
  // so later concealment starts there and also covers what the failed slice had decoded.
  c.nextMb = addr;
  c.lastWidth = c.width;
  c.lastHeight = c.height;
  return kH264Ok;
}

// Closes the open picture, so that the next slice opens a new one. Macroblocks from nextMb to the
// end, which no slice completed, are concealed first.
void FinishPicture(Context& c) {
  if (c.nextMb < c.sizeMbs) ConcealMacroblocks(c, c.nextMb, c.sizeMbs);
  c.nextMb = c.sizeMbs;
  c.pictureOpen = false;
  // Only a picture with a non-zero nal_ref_idc serves as reference, so any other leaves the
  // recorded reference size as it was.
  if (c.pictureNalRefIdc != 0) {
    c.refWidthMbs = c.widthMbs;
    c.refHeightMbs = c.heightMbs;
  }
}

}  // namespace ox::h264
