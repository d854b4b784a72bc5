// Test helpers: splitting an Annex B stream into access units, comparing
// pictures and naming the first difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ox::h264::testing {

struct Nal {
  size_t start;  // the header byte
  size_t end;
};

std::vector<Nal> SplitNals(const std::string& data);

// Access units as the decoder object would get them: a new unit starts at a
// parameter set, SEI or delimiter after a slice, or at a slice with
// first_mb_in_slice 0 after a slice. Each keeps its start codes.
std::vector<std::string> SplitAccessUnits(const std::string& data);

// The same units one after another in bytes: unit k is [ends[k-1], ends[k])
// (from 0 for the first). Both buffers are cleared first and keep their
// memory, so a caller splitting stream after stream allocates only when one
// is larger than all before.
struct AccessUnits {
  std::string bytes;
  std::vector<size_t> ends;
};
void SplitAccessUnits(const uint8_t* data, size_t size, AccessUnits* out);

// first_mb_in_slice of the slices of one access unit.
std::vector<uint32_t> SliceFirstMbs(const std::string& au);

// Compares two pictures of the layout in h264_decoder.h (coded size w x h).
// Returns "" when equal, else where they first differ: plane, macroblock
// and sample, with both values.
std::string ComparePictures(const uint8_t* got, const uint8_t* want, int w, int h);

}  // namespace ox::h264::testing
