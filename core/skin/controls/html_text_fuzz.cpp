// The HTML label's text (from language files) on arbitrary input: entities,
// tags, colours and the whole layout, drawn on a canvas whose characters
// have widths from 0 to 13 pixels (zero-width characters included).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/skin/controls/html_text.h"

namespace {

class Canvas : public ox::IHtmlCanvas {
 public:
  void SelectFont(const ox::HtmlFont& f) override { height_ = 10 + (f.height & 7); }
  ox::HtmlMetrics Metrics() override { return {height_, height_ - 3, 3}; }
  int TextWidth(std::u16string_view t) override {
    int w = 0;
    for (char16_t c : t) w += c % 14;
    return w;
  }
  void SetColors(ox::HtmlColor, ox::HtmlColor) override {}
  void DrawText(int, int, std::u16string_view) override {}
  void DrawRule(const ox::HtmlRect&, ox::HtmlColor) override {}

 private:
  int height_ = 10;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::u16string text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  ox::HtmlRenderInput input;
  input.client = {0, 0, data[0] + 1, data[1] * 4 + 1};
  input.font.height = -11;
  Canvas canvas;
  ox::RenderHtml(ox::ReplaceHtmlEntities(text), input, canvas);
  ox::CVXNamedColors::Parse(text);
  return 0;
}
