// Fuzz target: the layout loader's reading of "VXLayout" and "Control"
// elements, then anchors, limits, hit tests and slider arithmetic over what
// it read. The input is a small line format: "<Name" opens a child element,
// ">" closes it, "name=value" sets an attribute, "'text" sets the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/skin/layout/control_desc.h"
#include "core/skin/layout/testing/fake_element.h"

namespace {

using ox::skin::testing::FakeElement;

void Build(const std::wstring& text, FakeElement* root) {
  std::vector<FakeElement*> stack{root};
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == L'<') {
      if (stack.size() < 8) stack.push_back(&stack.back()->Add(line.substr(1)));
    } else if (line[0] == L'>') {
      if (stack.size() > 1) stack.pop_back();
    } else if (line[0] == L'\'') {
      stack.back()->SetText(line.substr(1));
    } else {
      const size_t eq = line.find(L'=');
      stack.back()->Set(line.substr(0, eq), eq == std::wstring::npos ? L"" : line.substr(eq + 1));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes as UTF-16 code units, as the DOM hands the text over.
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  if (size % 2) text.push_back(static_cast<wchar_t>(data[size - 1]));

  FakeElement control(L"Control");
  Build(text, &control);
  ox::skin::testing::FakeCommands commands;
  ox::skin::ControlDesc d;
  ox::skin::LayoutDesc layout;
  ox::skin::ReadLayoutDesc(control, &layout);
  if (ox::skin::ReadControlDesc(control, commands.Lookup(), &d) != ox::skin::kDescOk) return 0;

  // What a layout pass and the mouse do with the values read.
  ox::skin::Rect r = d.rect;
  const ox::skin::Rect client{0, 0, layout.defWidth, layout.defHeight};
  ox::skin::EvaluateAnchors(d.anchors, &r, client, d.commandId, nullptr);
  for (int e = 0; e < 4; ++e) {
    if (d.alignRefs[e] >= 0)
      d.anchors.edge[e] = ox::skin::AlignAnchor(static_cast<ox::skin::Edge>(e), d.alignRefs[e], d.rect, r,
                                                {layout.minWidth, layout.minHeight});
  }
  ox::skin::EvaluateAnchors(d.anchors, &r, client, d.commandId, nullptr);
  ox::skin::RectContains(r, {d.fgMargins.left, d.fgMargins.top});
  ox::skin::OffsetEdges(r, d.fgMargins);
  ox::skin::ProgressFillRight(r, layout.minWidth, layout.minHeight, layout.defWidth);
  const ox::skin::SliderGeometry g{r, d.vertical, nullptr};
  const int32_t min = d.fgMargins.left, max = d.fgMargins.right, pos = d.fgMargins.top;
  ox::skin::ThumbRect(g, min, max, pos);
  ox::skin::SliderValueAtClick(g, min, max, pos, {r.left, r.bottom});
  ox::skin::SliderValueAtDrag(g, min, max, pos, {d.fgMargins.bottom, r.top}, {r.right, r.left});
  return 0;
}
