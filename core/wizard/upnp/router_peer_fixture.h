// The fixture of the tests that talk to the fake router
// (tests/peers/router.py on 127.0.0.2): its ports, reset before each test,
// and its records.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {

using Records = std::vector<std::map<std::string, std::string>>;

class RouterPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    port_ = test::PeerPort("ROUTER_HTTP");
    ctl_ = test::PeerPort("ROUTER_CTL");
    ASSERT_NE(port_, 0);
    test::PeerCommand(ctl_, "reset");
  }
  // "http://127.0.0.2:<port>" followed by path.
  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.2:" + std::to_string(port_) + path;
  }
  Records Log(const std::string& kind) { return test::PeerRecords(ctl_, kind); }

  int port_ = 0;
  int ctl_ = 0;
};

}  // namespace ox
