/*
 * Parses the state table into sixteen local entries, runs frame inheritance over their indexes,
 * and only then moves them into the object, so a failed load leaves the earlier entries in place.
 */
#include "core/skin/draw/image_state.h"

#include "core/skin/draw/draw_math.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {

HRESULT CVXImageState::Load(IXMLDOMElement* element) {
  if (!HasChildNodes(element)) return E_FAIL;
  HRESULT hr = GetStringAttribute(element, L"id", &id_);
  if (FAILED(hr)) return hr;
  ImageStateEntry entries[16];
  hr = S_OK;
  ForEachChildElement(element, [&](IXMLDOMElement* state) {
    if (ElementName(state) != L"State") return true;
    int32_t value = 0;
    if (FAILED(hr = GetStateListAttribute(state, L"type", &value))) return false;
    // Only the low four bits pick the entry, so 17 lands on entry 1; a repeated state overwrites
    // the index but appends to the same colour map.
    ImageStateEntry& entry = entries[value & 15];
    if (FAILED(hr = GetNumberAttribute(state, L"index", &entry.frameIndex))) return false;
    // Offsets are optional: their results stay out of hr, so a failed read does not fail the load.
    GetNumberAttribute(state, L"offsetX", &entry.offsetX);
    GetNumberAttribute(state, L"offsetY", &entry.offsetY);
    return ForEachChildElement(state, [&](IXMLDOMElement* remap) {
      if (ElementName(remap) != L"ColorRemap") return true;
      ColorRemapEntry color;
      if (FAILED(hr = GetColorAttribute(remap, L"old", &color.oldColor))) return false;
      if (FAILED(hr = GetColorAttribute(remap, L"new", &color.newColor))) return false;
      entry.colorMap.push_back(color);
      return true;
    });
  });
  // The callbacks return only a bool, so the captured hr carries their error out.
  if (FAILED(hr)) return hr;
  int32_t frames[16];
  for (int i = 0; i < 16; ++i) frames[i] = entries[i].frameIndex;
  InheritFrameIndexes(frames);
  for (int i = 0; i < 16; ++i) {
    entries[i].frameIndex = frames[i];
    entries_[i] = std::move(entries[i]);
  }
  return S_OK;
}

}  // namespace ox
