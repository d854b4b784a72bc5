// The program's own query strings: no boxes, no text; the common
// parameters from the settings and the program's version.
#include "core/web/box_web_params.h"

#include <gtest/gtest.h>

#include "core/box/box_model.h"
#include "framework/app/app.h"

namespace ox {
namespace {

TEST(BoxWebParamsTest, CommonParamsAndNoBoxes) {
  ASSERT_EQ(g_pBoxManager, nullptr);
  EXPECT_EQ(FormatAllBoxesParams(), L"");
  EXPECT_EQ(FormatBoxParams(nullptr, nullptr), L"");
  std::wstring common = FormatCommonParams(L"log in&out");
  // Without a language file the text is its key.
  EXPECT_EQ(common, L"action=log%20in%26out&lang_id=language.id&product_id=&sw_ver=1.5.1.338%20(test%20build)");
}

}  // namespace
}  // namespace ox
