/*
 * Checks the address helpers and the name helpers against the running system. Winsock is started
 * before each test and released after it, because resolving fails without it.
 */
#include "core/util/net_helpers.h"

#include <winsock2.h>

#include <gtest/gtest.h>

namespace ox {
namespace {

class NetHelpersTest : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(NetHelpersTest, ResolveAndFormat) {
  EXPECT_EQ(ResolveHostAddress(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(ResolveHostAddress(L""), 0xFFFFFFFFu);
  // The resolver's result is in network order, hence htonl here, while FormatIPv4 below takes host
  // order.
  EXPECT_EQ(ResolveHostAddress(L"127.0.0.1"), htonl(0x7F000001));
  EXPECT_EQ(ResolveHostAddress(L"no-such-host.invalid"), 0xFFFFFFFFu);
  EXPECT_EQ(FormatIPv4(0xC0A80105), L"192.168.1.5");
  EXPECT_EQ(FormatIPv4(0), L"0.0.0.0");
}

TEST_F(NetHelpersTest, Names) {
  std::wstring computer, user;
  GetComputerNameText(&computer);
  GetUserNameText(&user);
  EXPECT_FALSE(computer.empty());
  EXPECT_FALSE(user.empty());
}

}  // namespace
}  // namespace ox
