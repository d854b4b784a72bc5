// The wizard tests find the fake box through the box manager's own
// discovery, over one adapter at the discovery responder's loopback address,
// so that only the test's responder answers.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "protocol/discovery/discovery.h"
#include "protocol/oxil.h"
#include "tests/support/test_support.h"

namespace ox::wizard::testing_support {

inline uint32_t g_boxAdapter = 0;

inline HRESULT ResponderAdapter(std::vector<discovery::Adapter>* out) {
  discovery::Adapter a;
  a.type = 6;
  a.index = 1;
  a.address = g_boxAdapter;
  a.mask = 0xFFFFFFFFu;
  *out = {a};
  return S_OK;
}

inline HRESULT __cdecl LoopbackDiscovery(IOXIL_Discovery** out) {
  SetAdapterSource(&ResponderAdapter);
  return OXIL_CreateDiscovery(out);
}

// The box manager made after this call discovers over the responder's
// address (OX_PEER_DISCOVERY_ADDR); false when the test has no responder.
inline bool UseResponderDiscovery() {
  const char* address = getenv("OX_PEER_DISCOVERY_ADDR");
  EXPECT_NE(address, nullptr);
  if (!address) return false;
  g_boxAdapter = ntohl(inet_addr(address));
  SetDiscoveryFactory(&LoopbackDiscovery);
  return true;
}

// A box manager, made the program's, searching over the responder; null
// when the test has no responder.
inline COstrelBoxManager* StartResponderManager() {
  if (!UseResponderDiscovery()) return nullptr;
  auto* manager = new COstrelBoxManager();
  g_pBoxManager = manager;
  EXPECT_EQ(manager->Initialize(), S_OK);
  EXPECT_EQ(manager->StartSearch(300), S_OK);
  return manager;
}

// Ends what StartResponderManager began (nothing when manager is null).
inline void StopResponderManager(COstrelBoxManager*& manager) {
  if (!manager) return;
  manager->StopSearch();
  manager->Shutdown(0);
  test::PumpUntil([] { return false; }, 100);
  g_pBoxManager = nullptr;
  manager->Release();
  manager = nullptr;
  SetDiscoveryFactory(nullptr);
  SetAdapterSource(nullptr);
}

}  // namespace ox::wizard::testing_support
