// The program's own query strings: no boxes, no text; the common
// parameters from the settings and the program's version.
#include "core/web/box_web_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/box/box_message.h"
#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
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

// The form of every box the program knows, through the real box manager: a
// box found on the network and a stored one are listed, a box that is
// neither is not, and no line carries a password, while the single-box form
// of the stored box does.
TEST(BoxWebParamsTest, AllBoxesFormOfTheBoxManagersBoxes) {
  test::EnsureDispatcher();
  test::TempProfile profile;
  test::TestHost host;
  host.profile = &profile.store;
  SetBoxModelHost(&host);
  auto* manager = new COstrelBoxManager();
  g_pBoxManager = manager;
  const uint8_t stored[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t found[16] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};
  const uint8_t neither[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  COstrelBox* a = nullptr;
  COstrelBox* b = nullptr;
  COstrelBox* c = nullptr;
  ASSERT_EQ(manager->FindOrCreateBox(stored, &a), S_OK);
  ASSERT_EQ(manager->FindOrCreateBox(found, &b), S_OK);
  ASSERT_EQ(manager->FindOrCreateBox(neither, &c), S_OK);
  BoxConnectInfo info;
  info.boxId.Assign(stored, 16);
  info.name = L"Living room";
  ASSERT_EQ(a->SetConnectInfo(info), S_OK);
  ASSERT_EQ(a->SetCredentials(L"admin", L"s3cret&pw", true), S_OK);
  std::vector<uint8_t> record(140, 0);
  std::memcpy(&record[40], found, 16);
  WriteUtf16Field(record, 56, u"Kitchen", 31);
  WriteU16(record, 120, 5001);
  b->OnDiscoveryReply(record.data(), record.size(), 0);

  const std::wstring all = FormatAllBoxesParams();
  std::vector<std::wstring> lines;
  for (size_t start = 0, end; (end = all.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    lines.push_back(all.substr(start, end - start));
  ASSERT_EQ(lines.size(), 2u) << std::string(all.begin(), all.end());
  EXPECT_NE(all.find(L"name=Living%20room"), std::wstring::npos);
  EXPECT_NE(all.find(L"username=admin"), std::wstring::npos);
  EXPECT_NE(all.find(L"name=Kitchen"), std::wstring::npos);
  EXPECT_EQ(all.find(L"password"), std::wstring::npos);
  EXPECT_EQ(all.find(L"s3cret"), std::wstring::npos);
  EXPECT_NE(FormatBoxParams(a, nullptr).find(L"password=s3cret%26pw"), std::wstring::npos);

  a->Release();
  b->Release();
  c->Release();
  manager->Shutdown(0);
  test::PumpUntil([] { return false; }, 50);
  g_pBoxManager = nullptr;
  manager->Release();
  SetBoxModelHost(nullptr);
}

}  // namespace
}  // namespace ox
