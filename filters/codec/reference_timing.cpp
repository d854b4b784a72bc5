/*
 * Runs ffmpeg through a shell, collects everything it prints and picks the benchmark line out of
 * that text. Success is judged by that line alone: the exit status is not looked at, and a result
 * without it keeps ok false. The median helpers then condense several such results into one,
 * leaving out the failed runs.
 */
#include "filters/codec/reference_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#define OX_POPEN _popen
#define OX_PCLOSE _pclose
#else
#define OX_POPEN popen
#define OX_PCLOSE pclose
#endif

namespace ox::codec {
namespace {

// Reads "KEY=<number>s" after `from`; false when missing or not a number.
bool ReadField(std::string_view line, std::string_view key, double* out) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string rest(line.substr(at + key.size()));
  char* end = nullptr;
  const double v = std::strtod(rest.c_str(), &end);
  if (end == rest.c_str() || *end != 's') return false;
  *out = v;
  return true;
}

std::string QuoteForShell(const std::string& s) {
#ifdef _WIN32
  return "\"" + s + "\"";
#else
  // Inside single quotes the shell takes everything literally except the quote itself, so that one
  // closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
#endif
}

}  // namespace

bool ParseReferenceBenchmark(std::string_view output, ReferenceTiming* out) {
  size_t pos = 0;
  while (pos <= output.size()) {
    // Carriage returns count as line ends too, because ffmpeg rewrites its progress line with
    // them.
    size_t nl = output.find_first_of("\r\n", pos);
    if (nl == std::string_view::npos) nl = output.size();
    const std::string_view line = output.substr(pos, nl - pos);
    pos = nl + 1;
    const size_t b = line.find("bench: utime=");
    if (b == std::string_view::npos) continue;
    const std::string_view rest = line.substr(b + 7);
    // Filled locally, so a line that breaks off after utime leaves *out untouched and the search
    // goes on.
    ReferenceTiming t;
    if (!ReadField(rest, "utime=", &t.utime) || !ReadField(rest, "stime=", &t.stime) ||
        !ReadField(rest, "rtime=", &t.rtime)) {
      continue;
    }
    t.ok = true;
    *out = t;
    return true;
  }
  return false;
}

ReferenceTiming RunReferenceDecoder(const std::string& path, const std::string& extraFlags) {
  std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -threads 1 ";
  if (!extraFlags.empty()) cmd += extraFlags + " ";
  // ffmpeg reports on stderr, so it is merged into the stream that the pipe reads.
  cmd += "-i " + QuoteForShell(path) + " -f null - 2>&1";
  ReferenceTiming t;
  FILE* pipe = OX_POPEN(cmd.c_str(), "r");
  if (!pipe) return t;
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  OX_PCLOSE(pipe);
  ParseReferenceBenchmark(output, &t);
  return t;
}

// Taken by value because nth_element reorders the elements.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double hi = values[mid];
  if (values.size() % 2) return hi;
  // Everything before mid is now no greater than hi, so the largest of it is the lower middle
  // value: {4, 1, 3, 2} gives hi 3, lo 2 and 2.5.
  const double lo = *std::max_element(values.begin(), values.begin() + mid);
  return (lo + hi) / 2;
}

ReferenceTiming MedianTiming(const std::vector<ReferenceTiming>& runs) {
  std::vector<double> u, s, r;
  for (const ReferenceTiming& t : runs) {
    if (!t.ok) continue;
    u.push_back(t.utime);
    s.push_back(t.stime);
    r.push_back(t.rtime);
  }
  ReferenceTiming m;
  if (u.empty()) return m;
  m.ok = true;
  // Each field gets its own median, so the three figures may come from different runs.
  m.utime = Median(u);
  m.stime = Median(s);
  m.rtime = Median(r);
  return m;
}

}  // namespace ox::codec
