// The H.264 decoder core (Parts 3.111 to 3.113): a portable library with
// five entry points (create, reset, set size, decode, destroy). No threads,
// no COM, no Windows headers. Its caller (the H.264 decoder object) hands it
// one access unit per call and owns the picture buffers.
//
// Subset: ITU-T H.264 Baseline profile (profile_idc 66), CAVLC, I and P
// slices, frames only, one slice group, one reference picture, any number
// of slices per picture in increasing address order, P_L0_16x16 and P_Skip
// as the only inter macroblocks. Pictures come out in decoding order; cropping
// is not applied by the core (the picture is the coded size).
//
// Picture layout: one buffer of W*H*3/2 bytes, W and H the coded
// size (16 * PicWidthInMbs, 16 * PicHeightInMbs): Y (stride W) at 0, Cb
// (stride W/2) at W*H, Cr at W*H*5/4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::h264 {

// Results of H264DecDecode (1 is success). The original codes are
// kept as they are; the ones marked "added" are refusals of streams the
// subset cannot decode correctly, each instead of misreading them.
enum H264DecResult : int {
  kH264Ok = 1,
  kH264ErrForbiddenBit = 2,        // forbidden_zero_bit set in a NAL unit header
  kH264ErrNalType = 3,             // NAL unit type 2..4 (data partitioning; see README)
  kH264ErrNalTooLong = 4,          // added: a NAL unit longer than the core's RBSP buffer
  kH264ErrNumRefFrames = 0x1001,   // num_ref_frames greater than 1
  kH264ErrProfile = 0x1002,        // profile_idc other than 66
  kH264ErrFrameMbsOnly = 0x1003,   // frame_mbs_only_flag is 0
  kH264ErrPictureSize = 0x1004,    // added: picture larger than the size given to the core
  kH264ErrSpsSyntax = 0x1005,      // added: SPS syntax value out of range, or truncated
  kH264ErrSliceGroups = 0x2001,    // num_slice_groups_minus1 is not 0
  kH264ErrCabac = 0x2002,          // added: entropy_coding_mode_flag 1 (CABAC)
  kH264ErrPpsSyntax = 0x2003,      // added: PPS syntax value out of range, or truncated
  kH264ErrSliceType = 0x3001,      // slice type other than P or I
  kH264ErrReordering = 0x3002,     // reference list reordering present
  kH264ErrMmco = 0x3003,           // adaptive reference picture marking present
  kH264ErrNumRefIdx = 0x3004,      // added: num_ref_idx_l0_active above 1 in a P slice
  kH264ErrWeightedPred = 0x3005,   // added: weighted prediction in a P slice
  kH264ErrNoParameterSets = 0x3006,  // added: a slice before any SPS and PPS
  kH264ErrSliceSyntax = 0x3007,    // added: slice header value out of range, or truncated
  kH264ErrCoeffToken = 0x4001,     // a code prefix longer than the tables allow
  kH264ErrTotalCoeff = 0x4002,     // TotalCoeff greater than the block's maximum
  kH264ErrTotalZeros = 0x4003,     // TotalCoeff + total_zeros greater than the maximum
  kH264ErrRunBefore = 0x4004,      // run_before greater than the zeros left
  kH264ErrTotalZerosCode = 0x4005,  // an invalid total_zeros code
  kH264ErrRunBeforeCode = 0x4006,  // an invalid run_before code
  kH264ErrPartition = 0x5001,      // added: P partitions other than 16x16 and skip
  kH264ErrMbSyntax = 0x5002,       // added: macroblock syntax value out of range
  kH264ErrQpDelta = 0x5003,        // added: mb_qp_delta outside -26..25
  kH264ErrTruncated = 0x5004,      // added: slice data runs past the end of its NAL unit
};

// The parameter block of every entry point.
struct H264DecParams {
  uint16_t width = 0;    // create: maximum; set size: the caller's picture size
  uint16_t height = 0;
  uint32_t length = 0;   // decode: bytes at data
  const uint8_t* data = nullptr;  // decode: one access unit in byte-stream form
  uint8_t* currentPicture = nullptr;    // mode 0: picture written; mode 1: YUY2 output
  uint8_t* referencePicture = nullptr;  // mode 0: the reference picture (never written)
  uint16_t pictureReady = 0;  // out: 1 when the decode completed a picture
  // out (added): 1 when the completed picture is a reference
  // picture (nal_ref_idc != 0). In output mode 0 the caller copies the
  // current picture into the reference only when it is set.
  uint16_t isReference = 0;
  // out (added): 1 when macroblocks of the completed picture were covered
  // by no slice (lost slices) and were concealed: copied from the
  // reference picture, mid-grey in an IDR picture or without a reference.
  uint16_t damaged = 0;
  uint32_t outputMode = 0;  // 0: caller-owned pictures; 1: core-owned, YUY2 output
};

struct H264DecContext;
using H264DecHandle = H264DecContext*;

// Allocates a core for pictures of at most params.width x params.height
// (rounded up to whole macroblocks) in params.outputMode. Null on failure.
H264DecHandle H264DecCreate(const H264DecParams& params);

// Returns the core to the state H264DecCreate left it in, without
// allocating: parameter sets, the picture in progress, the reference
// picture's geometry, its own pictures and the caller's size (back to the
// maximum) are forgotten. A stream decoded after a reset decodes as it
// would by a new core. Returns 1.
int H264DecReset(H264DecHandle handle);

// Sets the caller's picture size: streams whose coded size exceeds it
// (rounded up to whole macroblocks) are refused with kH264ErrPictureSize.
// Returns 1, or kH264ErrPictureSize (size unchanged) when the size exceeds
// the maximum given at creation.
int H264DecSetSize(H264DecHandle handle, const H264DecParams& params);

// Decodes one buffer: the slices of one picture (a unit that starts the next
// picture ends the call). Returns 1 or an error code; sets pictureReady,
// isReference and damaged on success (an error leaves them as the caller
// set them).
// In output mode 0 the current and reference pictures must each hold
// W*H*3/2 bytes for the size given to H264DecSetSize rounded up to
// macroblocks; in mode 1 currentPicture receives W*H*2 bytes of YUY2.
int H264DecDecode(H264DecHandle handle, H264DecParams& params);

// Frees everything. Returns 1.
int H264DecDestroy(H264DecHandle handle);

// The coded size of the pictures the last decode produced (0 before any).
void H264DecGetCodedSize(H264DecHandle handle, int* width, int* height);

// Bytes the core allocated (for reports).
size_t H264DecMemoryUsage(H264DecHandle handle);

// Packed YUY2 (Y0 Cb Y1 Cr) from a picture of the layout above,
// width x height (coded size, both multiples of 16), row stride 2 * width.
void H264ConvertToYuy2(const uint8_t* picture, int width, int height, uint8_t* out);

// BGRA pixels (blue, green, red, 255; studio-range BT.601) of the top-left
// width x height of a picture of the layout above at its coded size
// codedWidth x codedHeight: row r goes to out + r * outStride (a negative
// stride writes the rows bottom-up). The kernels are those of bgra.h.
void H264ConvertToBgra(const uint8_t* picture, int codedWidth, int codedHeight, int width, int height,
                       uint8_t* out, ptrdiff_t outStride);

}  // namespace ox::h264
