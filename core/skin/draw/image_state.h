// The frame table of image tools ("ImageStates"): for each of the 16 states
// the frame of the strip shown, an offset and a colour remap.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/com/com.h"

namespace ox {

struct ColorRemapEntry {
  uint32_t oldColor = 0;  // ARGB
  uint32_t newColor = 0;  // ARGB
};

struct ImageStateEntry {
  int32_t frameIndex = -1;  // -1: not given (and nothing drawn when not inherited)
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  std::vector<ColorRemapEntry> colorMap;
};

// QueryInterface answers IID_IUnknown only.
class CVXImageState : public ComObject<CVXImageState, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXImageState, IUnknown>(IID_IUnknown)};

  // Reads an "ImageStates" element: "id" and the "State" children, then the
  // inheritance of frame indexes. Any failing State fails the whole table.
  HRESULT Load(IXMLDOMElement* element);

  const std::wstring& id() const { return id_; }
  // The entry of a state (only the low four bits count).
  const ImageStateEntry& Entry(uint32_t state) const { return entries_[state & 15]; }
  // For tools built by hand (and tests): the entry of a state value.
  ImageStateEntry& MutableEntry(uint32_t state) { return entries_[state & 15]; }

 private:
  std::wstring id_;
  ImageStateEntry entries_[16];
};

}  // namespace ox
