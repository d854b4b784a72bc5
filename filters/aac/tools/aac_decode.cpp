// aac_decode: runs the AAC-LC core over a file of ADTS frames (or raw data
// blocks with --raw RATE) and writes interleaved 16-bit PCM. A debugging and
// fixture helper; the tests and the benchmark do not need it.
//
//   aac_decode [--raw RATE] IN.aac [OUT.s16]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filters/aac/aac_decoder.h"

using namespace ox::aac;

// Reads the whole input into memory, then calls the decoder in a loop, each time offering
// everything from pos to the end and moving on by the bytesConsumed it reports. One AacDecParams
// carries both the input and the results of each call. The exit code is 2 for bad usage, 1 if the
// input cannot be opened or a decode call failed, and 0 otherwise.
int main(int argc, char** argv) {
  uint32_t rawRate = 0;
  int i = 1;
  // Needs a word after --raw; as the last argument, "--raw" is taken as the input file name.
  if (i + 1 < argc && std::strcmp(argv[i], "--raw") == 0) {
    rawRate = uint32_t(std::atoi(argv[i + 1]));
    i += 2;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: aac_decode [--raw RATE] IN.aac [OUT.s16]\n");
    return 2;
  }
  FILE* f = std::fopen(argv[i], "rb");
  if (!f) {
    std::perror(argv[i]);
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  FILE* out = i + 1 < argc ? std::fopen(argv[i + 1], "wb") : nullptr;

  AacDecContext* dec = AacDecCreate();
  if (std::getenv("AAC_DECODE_FFMPEG_IS")) AacDecSetOptions(dec, kAacOptFfmpegIntensitySign);
  AacDecParams p;
  // A rate that atoi reads as 0 counts as no rate, so 48000 is used.
  p.sampleRate = rawRate ? rawRate : 48000;
  AacDecSetParams(dec, &p);
  std::vector<int16_t> pcm(kAacMaxFrameSamples);
  size_t pos = 0, frames = 0, errors = 0;
  while (pos < data.size()) {
    p.data = data.data() + pos;
    p.length = uint32_t(data.size() - pos);
    p.output = pcm.data();
    p.outputSize = uint32_t(pcm.size());
    int r = AacDecDecode(dec, &p);
    if (r != 0) {
      std::fprintf(stderr, "frame %zu at %zu: code %d (%s)\n", frames, pos, r, AacDecResultName(r));
      ++errors;
      // With nothing consumed, pos would stay put and the same call would repeat forever.
      if (p.bytesConsumed == 0) break;
      // A failed frame that consumed bytes is skipped; frames does not advance, so messages number
      // frames by the successes before them.
      pos += p.bytesConsumed;
      continue;
    }
    // Each block holds 1024 samples per channel: 2 blocks of stereo make 4096 samples, or 8192
    // bytes.
    if (out) std::fwrite(pcm.data(), 2, size_t(p.blocks) * 1024 * p.channels, out);
    if (std::getenv("AAC_DECODE_FLAGS") && AacDecGetStats(dec)->lastFrameFlags) {
      std::fprintf(stderr, "frame %zu: flags %u\n", frames, AacDecGetStats(dec)->lastFrameFlags);
    }
    pos += p.bytesConsumed;
    ++frames;
  }
  if (out) std::fclose(out);
  if (std::getenv("AAC_DECODE_STATS")) {
    // The statistics are fetched through dec, so this must come before AacDecDestroy.
    const AacDecStats* st = AacDecGetStats(dec);
    std::fprintf(stderr, "windows %llu %llu %llu %llu, shapes %llu %llu, ms %llu %llu %llu, common %llu %llu, escapes %llu\n",
                 (unsigned long long)st->windowSequence[0], (unsigned long long)st->windowSequence[1],
                 (unsigned long long)st->windowSequence[2], (unsigned long long)st->windowSequence[3],
                 (unsigned long long)st->windowShape[0], (unsigned long long)st->windowShape[1],
                 (unsigned long long)st->msMask[0], (unsigned long long)st->msMask[1], (unsigned long long)st->msMask[2],
                 (unsigned long long)st->commonWindow[0], (unsigned long long)st->commonWindow[1],
                 (unsigned long long)st->escapes);
    std::fprintf(stderr, "codebooks:");
    for (int i = 0; i < 16; ++i) std::fprintf(stderr, " %llu", (unsigned long long)st->codebookBands[i]);
    std::fprintf(stderr, "\n");
  }
  AacDecDestroy(dec);
  std::fprintf(stderr, "%zu frames, %zu errors\n", frames, errors);
  return errors ? 1 : 0;
}
