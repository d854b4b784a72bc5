// The filterbank compiled for AVX2 (x86-64 only; chosen at run time by
// SelectFilterbank when the CPU has it). Same source as the baseline.
#define OX_AAC_FB_NS fb_avx2
#include "filters/aac/aac_filterbank_impl.h"
