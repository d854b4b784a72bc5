// AAC-LC decoder core: one frame of the box's AAC audio in,
// 1024 16-bit PCM samples per channel and raw data block out.
//
// A plain, portable library (no COM, no windows.h): four entry points, used
// by the AAC decoder object. The subset is ours: the LC
// object type; ADTS, ADIF and raw data blocks; 1024-sample frames; one SCE
// (mono) or one CPE (stereo) per block; all window sequences, sine and KBD
// windows; M/S and intensity stereo. PNS, TNS, pulse data and gain control
// are refused with codes 1 to 4 (and their messages).
//
// Design decisions (see README.md):
//  * an ADTS frame with several raw data blocks decodes every block, so the
//    caller gives the size of its output buffer (outputSize) and learns how
//    many blocks were written (blocks);
//  * data stream and program config elements are skipped; coupling channel
//    and LFE elements, a reserved M/S mask and a predictor flag are refused;
//  * every read of the input is bounded and every refusal has a code (7 to
//    18 below), and nothing is written past outputSize;
//  * bytesConsumed is 32 bits wide (fill elements can make a raw block long);
//  * by default the intensity sign follows the standard, not ffmpeg's decoder
//    (kAacOptFfmpegIntensitySign below).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::aac {

// Result codes of AacDecDecode (0 = a frame was decoded).
enum AacDecResult : int {
  kAacOk = 0,
  // Tools outside the subset, and invalid scale factors or codebooks.
  kAacErrPulse = 1,         // pulse_data_present set
  kAacErrTns = 2,           // tns_data_present set
  kAacErrPns = 3,           // a band coded with the noise codebook (13)
  kAacErrGainControl = 4,   // gain_control_data_present set
  kAacErrScaleFactor = 5,   // a scale factor outside 0..255 (or an intensity
                            // position outside -155..100)
  kAacErrCodebook = 6,      // reserved codebook 12, or a code not in its table
  // Malformed or unsupported streams, and bad calls.
  kAacErrTruncated = 7,     // the frame ends before its syntax does (or an
                            // ADTS aac_frame_length beyond the data)
  kAacErrMaxSfb = 8,        // max_sfb above the band count of the window length
  kAacErrSection = 9,       // a section running past max_sfb
  kAacErrEscape = 10,       // a codebook 11 escape longer than 13 bits (N > 8)
  kAacErrSampleRate = 11,   // no band table: index 12..15, or a rate not in the table
  kAacErrCce = 12,          // coupling channel element
  kAacErrLfe = 13,          // LFE channel element
  kAacErrMsMask = 14,       // ms_mask_present 3 (reserved)
  kAacErrPredictor = 15,    // predictor_data_present set (LC has no prediction)
  kAacErrChannels = 16,     // a block without exactly one SCE or CPE, or blocks
                            // of one ADTS frame with different channel counts
  kAacErrOutput = 17,       // the output buffer is too small for the frame
  kAacErrArgument = 18,     // no handle, no parameters, or no data
};

// The most samples one call writes: 4 raw data blocks of 1024 samples for
// 2 channels (an ADTS frame holds 1 to 4 blocks).
inline constexpr uint32_t kAacMaxFrameSamples = 4 * 1024 * 2;

struct AacDecParams {
  // AacDecSetParams: the stream's sampling rate in Hz (raw blocks use it).
  uint32_t sampleRate = 0;
  // AacDecDecode: the input, starting at a frame, and its length in bytes.
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // AacDecDecode: where the PCM goes and how many int16 values fit there. A
  // frame needs 1024 x channels x blocks; a buffer of kAacMaxFrameSamples
  // always suffices. Stereo is interleaved left first; blocks follow each
  // other in stream order.
  int16_t* output = nullptr;
  uint32_t outputSize = 0;
  // Out: channels written (1 or 2), raw data blocks decoded (1..4), bytes of
  // the input the frame used, and 1 when a frame was decoded.
  uint16_t channels = 0;
  uint16_t blocks = 0;
  uint32_t bytesConsumed = 0;
  uint16_t frameDecoded = 0;
};

struct AacDecContext;

// Receives the messages of codes 1 to 4 (the text ends in "\n"). The default
// writes them to the standard error stream; nullptr silences them.
using AacDecMessageSink = void (*)(void* user, const char* message);

// Allocates a decoder (all memory, at once); nullptr when allocation fails.
AacDecContext* AacDecCreate();
// Frame length 1024, object type LC, the sample rate; clears both channels'
// stream information and overlap. Returns 1.
int AacDecSetParams(AacDecContext* ctx, const AacDecParams* params);
// Decodes one frame: returns 0 or a code above. Sets frameDecoded, channels,
// blocks and bytesConsumed; on an error frameDecoded is 0, the output is not
// written and bytesConsumed is the ADTS frame length when the ADTS header
// was read (else 0), so a caller can step over a refused frame.
int AacDecDecode(AacDecContext* ctx, AacDecParams* params);
// Frees everything. Returns 1.
int AacDecDestroy(AacDecContext* ctx);

// What the decoder has met since creation: for tests that show a corpus
// covers the syntax (every codebook, escapes, short windows, M/S, intensity).
struct AacDecStats {
  uint64_t frames = 0;              // frames decoded
  uint64_t blocks = 0;              // raw data blocks decoded
  uint64_t windowSequence[4] = {};  // channel streams by window_sequence
  uint64_t windowShape[2] = {};     // channel streams by window_shape
  uint64_t codebookBands[16] = {};  // scale factor bands (per group) by codebook
  uint64_t escapes = 0;             // codebook 11 escape sequences
  uint64_t commonWindow[2] = {};    // CPEs without / with a common window
  uint64_t msMask[4] = {};          // CPEs by ms_mask_present
  uint64_t fillElements = 0, dataElements = 0, pceElements = 0;
  // Flags of the last frame decoded (bits below).
  uint32_t lastFrameFlags = 0;
};
// A CPE with ms_mask_present 2 and intensity bands: the standard takes the
// intensity sign from the codebook alone; ffmpeg's decoder
// also inverts it, as if every ms_used bit were 1. See README.md.
inline constexpr uint32_t kAacFlagMsAllWithIntensity = 1;

const AacDecStats* AacDecGetStats(const AacDecContext* ctx);

// Options (bits; 0, the default, decodes as the standard says).
// kAacOptFfmpegIntensitySign: in a CPE with ms_mask_present 2, invert the
// intensity bands as ffmpeg's decoder does (and as ffmpeg's encoder, which
// writes such frames, expects). The oracle tests use it to compare every
// frame with ffmpeg; see README.md.
inline constexpr uint32_t kAacOptFfmpegIntensitySign = 1;
void AacDecSetOptions(AacDecContext* ctx, uint32_t options);

// Replaces where the messages of codes 1 to 4 go (default: stderr).
void AacDecSetMessageSink(AacDecContext* ctx, AacDecMessageSink sink, void* user);

// A short English name of a result code, for logs and tests.
const char* AacDecResultName(int code);

}  // namespace ox::aac
