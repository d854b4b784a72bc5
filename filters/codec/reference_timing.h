// Times the reference decoder (Debian's ffmpeg) on a file, for the codec
// benchmarks: `ffmpeg -threads 1 -benchmark`, whose own figure leaves out its
// start-up, plus the median helpers the benchmarks use to damp a busy
// machine's noise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ox::codec {

// One `-benchmark` report, in seconds.
struct ReferenceTiming {
  bool ok = false;     // the report line was found
  double utime = 0;    // user CPU time of the transcode loop
  double stime = 0;    // system CPU time
  double rtime = 0;    // wall-clock time
};

// Reads the "bench: utime=Us stime=Ss rtime=Rs" line from ffmpeg's output.
// Returns false (and leaves *out untouched) when there is none.
bool ParseReferenceBenchmark(std::string_view output, ReferenceTiming* out);

// Runs `ffmpeg -nostdin -hide_banner -benchmark -threads 1 EXTRA -i PATH -f
// null -` once and returns its report. `extraFlags` is inserted as it
// stands before `-i` (for example "-cpuflags 0" for ffmpeg's plain C path);
// the path is quoted. ok is false when ffmpeg could not be run or printed no
// report (a missing file, for instance).
ReferenceTiming RunReferenceDecoder(const std::string& path, const std::string& extraFlags = {});

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
double Median(std::vector<double> values);

// The median of each field over the runs that succeeded; ok is false when
// none did.
ReferenceTiming MedianTiming(const std::vector<ReferenceTiming>& runs);

}  // namespace ox::codec
