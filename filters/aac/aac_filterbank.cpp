// Baseline build of the filterbank, and the choice between it and the AVX2
// build (aac_filterbank_avx2.cpp, x86-64 only).
#define OX_AAC_FB_NS fb_baseline
#include "filters/aac/aac_filterbank_impl.h"

#include <cstdlib>
#include <cstring>

namespace ox::aac {

#if defined(OX_AAC_HAVE_AVX2)
namespace fb_avx2 {
// Defined through the shared implementation header in the AVX2 source; these signatures must match
// it exactly, as a mismatch surfaces only at link time.
void SynthesizeImpl(FbWork& w, const double* coefs, double* overlap, int windowSequence, int windowShape,
                    int prevShape, double* out);
void WritePcmImpl(const double* a, int16_t* dst);
void WritePcmStereoImpl(const double* a, const double* b, int16_t* dst);
void ImdctImpl(FbWork& w, const double* coefs, int m, double* out);
void MidSideImpl(double* l, double* r, int n);
}  // namespace fb_avx2
#endif

namespace {

// Filled by position, so the order must follow FilterbankOps' fields.
constexpr FilterbankOps kBaseline = {fb_baseline::SynthesizeImpl, fb_baseline::WritePcmImpl,
                                     fb_baseline::WritePcmStereoImpl, fb_baseline::ImdctImpl,
                                     fb_baseline::MidSideImpl, "baseline"};
#if defined(OX_AAC_HAVE_AVX2)
constexpr FilterbankOps kAvx2 = {fb_avx2::SynthesizeImpl, fb_avx2::WritePcmImpl, fb_avx2::WritePcmStereoImpl,
                                 fb_avx2::ImdctImpl, fb_avx2::MidSideImpl, "avx2"};
#endif

}  // namespace

const FilterbankOps& BaselineFilterbank() { return kBaseline; }

// Caches nothing: each call reads the environment again. The returned reference stays valid for
// the whole process.
const FilterbankOps& SelectFilterbank() {
#if defined(OX_AAC_HAVE_AVX2)
  const char* force = std::getenv("OX_AAC_FILTERBANK");
  // Only the exact text "baseline" counts; unset, empty or "avx2" falls through to the CPU test.
  if (force && std::strcmp(force, "baseline") == 0) return kBaseline;
  // Must precede any call through kAvx2, whose instructions would fault on a CPU without AVX2.
  if (__builtin_cpu_supports("avx2")) return kAvx2;
#endif
  return kBaseline;
}

}  // namespace ox::aac
