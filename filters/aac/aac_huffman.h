// Huffman lookups of the AAC-LC core (internal; shared with the tests, which
// decode every codeword of every codebook with them).
#pragma once

#include <cstdint>

#include "filters/aac/aac_tables_data.h"
#include "filters/codec/bit_reader.h"

namespace ox::aac {

// One scale factor codeword: returns its index minus 60 (the difference).
inline int DecodeSf(codec::BitReader& br) {
  namespace T = tables;
  const T::SfHuffEntry* e = &T::kSfHuff[br.Peek(T::kHuffRootBits)];
  if (e->sub) {
    br.Skip(T::kHuffRootBits);
    e = &T::kSfHuff[e->value + br.Peek(e->sub)];
  }
  br.Skip(e->len);  // the codebook is complete: every pattern is a codeword
  return int(e->value) - 60;
}

// Looks up one spectral codeword in the 32 bits `w` at the reader's position
// (tab = kSpectralHuff + the codebook's offset); *len receives the codeword's
// length. The caller skips it together with the e->aux sign bits.
inline const tables::SpectralHuffEntry* LookupSpectral(uint32_t w, const tables::SpectralHuffEntry* tab,
                                                       int* len) {
  namespace T = tables;
  const T::SpectralHuffEntry* e = &tab[w >> (32 - T::kHuffRootBits)];
  if (e->sub) {
    e = &tab[e->aux + ((w << T::kHuffRootBits) >> (32 - e->sub))];
    *len = T::kHuffRootBits + e->len;
  } else {
    *len = e->len;
  }
  return e;
}

}  // namespace ox::aac
