/*
 * Reads sequence and picture parameter sets field by field, in bitstream order, into a local
 * struct, and copies that struct into the context only after the last check has passed. A refused
 * set therefore leaves the held one untouched. The two outer functions wrap the field parsers and
 * settle which error code is reported when the reader has run past the end.
 */
#include "filters/h264/parameter_sets.h"

namespace ox::h264 {

namespace {

int ParseSpsFields(Context& c, BitReader& br) {
  Sps s;
  s.profile_idc = uint8_t(br.Read(8));
  s.constraint_flags = uint8_t(br.Read(4));
  s.reserved_bits = uint8_t(br.Read(4));
  s.level_idc = uint8_t(br.Read(8));
  const uint32_t id = br.ReadUE();
  // The id is read first but judged second, so a set of another profile is reported as a profile
  // error whatever its id.
  if (s.profile_idc != 66) return kH264ErrProfile;
  if (id > 31) return kH264ErrSpsSyntax;
  s.seq_parameter_set_id = uint8_t(id);
  const uint32_t log2FrameNum = br.ReadUE();
  if (log2FrameNum > 12) return kH264ErrSpsSyntax;
  // The stream codes the width minus 4, so 0 to 12 become 4 to 16 bits. The slice header parser
  // reads frame_num with exactly this width.
  s.log2_max_frame_num = uint8_t(log2FrameNum + 4);
  const uint32_t pocType = br.ReadUE();
  if (pocType > 2) return kH264ErrSpsSyntax;
  s.pic_order_cnt_type = uint8_t(pocType);
  if (pocType == 0) {
    const uint32_t v = br.ReadUE();
    if (v > 12) return kH264ErrSpsSyntax;
    s.log2_max_pic_order_cnt_lsb = uint8_t(v + 4);
  } else if (pocType == 1) {
    s.delta_pic_order_always_zero_flag = uint8_t(br.ReadBit());
    s.offset_for_non_ref_pic = br.ReadSE();
    s.offset_for_top_to_bottom_field = br.ReadSE();
    const uint32_t n = br.ReadUE();
    if (n > 255) return kH264ErrSpsSyntax;
    s.num_ref_frames_in_pic_order_cnt_cycle = uint8_t(n);
    // The values are dropped, but they must be consumed because num_ref_frames follows them in the
    // stream.
    for (uint32_t i = 0; i < n; ++i) br.ReadSE();  // offset_for_ref_frame, not kept
  }
  const uint32_t refFrames = br.ReadUE();
  if (refFrames > 1) return kH264ErrNumRefFrames;
  s.num_ref_frames = uint8_t(refFrames);
  s.gaps_in_frame_num_value_allowed_flag = uint8_t(br.ReadBit());
  const uint32_t wMinus1 = br.ReadUE();
  const uint32_t hMinus1 = br.ReadUE();
  s.frame_mbs_only_flag = uint8_t(br.ReadBit());
  // A set with this flag at 0 carries one more flag here. Refusing it means the next bit read is
  // direct_8x8_inference_flag.
  if (!s.frame_mbs_only_flag) return kH264ErrFrameMbsOnly;
  // The picture must fit the size given to the core.
  if (wMinus1 >= uint32_t(c.sizeWidthMbs) || hMinus1 >= uint32_t(c.sizeHeightMbs)) {
    return kH264ErrPictureSize;
  }
  // The size test above bounds both values, so adding 1 cannot wrap.
  s.pic_width_in_mbs = uint16_t(wMinus1 + 1);
  s.pic_height_in_mbs = uint16_t(hMinus1 + 1);
  s.direct_8x8_inference_flag = uint8_t(br.ReadBit());
  s.frame_cropping_flag = uint8_t(br.ReadBit());
  if (s.frame_cropping_flag) {
    // For a width of 120 macroblocks (1920 samples, 960 crop units) left plus right may be at most
    // 959, which leaves at least one unit visible. The sums are taken in 64 bits so that two huge
    // values cannot wrap to a small one.
    const uint32_t l = br.ReadUE(), r = br.ReadUE(), t = br.ReadUE(), b = br.ReadUE();
    // Clause 7.4.2.1.1 (4:2:0 frames: crop units of 2 samples).
    if (uint64_t(l) + r >= 8u * s.pic_width_in_mbs || uint64_t(t) + b >= 8u * s.pic_height_in_mbs) {
      return kH264ErrSpsSyntax;
    }
    s.crop_left = uint16_t(l);
    s.crop_right = uint16_t(r);
    s.crop_top = uint16_t(t);
    s.crop_bottom = uint16_t(b);
  }
  s.vui_parameters_present_flag = uint8_t(br.ReadBit());
  // The VUI and anything after it are not needed.
  if (br.Overrun()) return kH264ErrSpsSyntax;
  s.valid = true;
  c.sps = s;
  return kH264Ok;
}

int ParsePpsFields(Context& c, BitReader& br) {
  Pps p;
  const uint32_t id = br.ReadUE();
  const uint32_t spsId = br.ReadUE();
  if (id > 255 || spsId > 31) return kH264ErrPpsSyntax;
  p.pic_parameter_set_id = uint8_t(id);
  p.seq_parameter_set_id = uint8_t(spsId);
  p.entropy_coding_mode_flag = uint8_t(br.ReadBit());
  if (p.entropy_coding_mode_flag) return kH264ErrCabac;
  p.pic_order_present_flag = uint8_t(br.ReadBit());
  const uint32_t groups = br.ReadUE();
  // The count is coded minus 1, so 0 is a single slice group and no group map follows.
  if (groups != 0) return kH264ErrSliceGroups;
  const uint32_t l0 = br.ReadUE(), l1 = br.ReadUE();
  if (l0 > 31 || l1 > 31) return kH264ErrPpsSyntax;
  p.num_ref_idx_l0_active_minus1 = uint8_t(l0);
  p.num_ref_idx_l1_active_minus1 = uint8_t(l1);
  p.weighted_pred_flag = uint8_t(br.ReadBit());
  p.weighted_bipred_idc = uint8_t(br.Read(2));
  if (p.weighted_bipred_idc > 2) return kH264ErrPpsSyntax;
  // The first range keeps 26 + pic_init_qp_minus26 within 0 to 51: -26 gives 0 and 25 gives 51.
  const int32_t qp = br.ReadSE(), qs = br.ReadSE(), cqo = br.ReadSE();
  if (qp < -26 || qp > 25 || qs < -26 || qs > 25 || cqo < -12 || cqo > 12) {
    return kH264ErrPpsSyntax;
  }
  p.pic_init_qp_minus26 = int8_t(qp);
  p.pic_init_qs_minus26 = int8_t(qs);
  p.chroma_qp_index_offset = int8_t(cqo);
  p.deblocking_filter_control_present_flag = uint8_t(br.ReadBit());
  p.constrained_intra_pred_flag = uint8_t(br.ReadBit());
  p.redundant_pic_cnt_present_flag = uint8_t(br.ReadBit());
  // transform_8x8_mode_flag and scaling lists (other profiles) are not read.
  if (br.Overrun()) return kH264ErrPpsSyntax;
  p.valid = true;
  c.pps = p;
  return kH264Ok;
}

}  // namespace

// A refusal found while the unit had already run out is reported as the
// truncation it is.
int ParseSps(Context& c, BitReader& br) {
  // Success needs no second look, because the field parser itself refuses an overrun before it
  // stores the set.
  const int e = ParseSpsFields(c, br);
  return (e != kH264Ok && br.Overrun()) ? kH264ErrSpsSyntax : e;
}

int ParsePps(Context& c, BitReader& br) {
  const int e = ParsePpsFields(c, br);
  return (e != kH264Ok && br.Overrun()) ? kH264ErrPpsSyntax : e;
}

}  // namespace ox::h264
