#include "framework/com/com.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct IAlpha : IUnknown {
  virtual int STDMETHODCALLTYPE Alpha() = 0;
};
struct IAlphaPlus : IAlpha {
  virtual int STDMETHODCALLTYPE Plus() = 0;
};
struct IBeta : IUnknown {
  virtual int STDMETHODCALLTYPE Beta() = 0;
};

const IID IID_IAlpha = {0x1a2b3c4d, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const IID IID_IAlphaPlus = {0x1a2b3c4d, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const IID IID_IBeta = {0x1a2b3c4d, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};
const IID IID_IUnrelated = {0x1a2b3c4d, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};

static_assert(!std::has_virtual_destructor_v<IAlpha>);

class CThing : public ox::ComObject<CThing, IAlphaPlus, IBeta> {
 public:
  static constexpr ox::QiEntry kInterfaces[] = {
      ox::QiEntryOf<CThing, IAlphaPlus>(IID_IAlphaPlus),
      ox::QiEntryOf<CThing, IAlpha>(IID_IAlpha),
      ox::QiEntryOf<CThing, IBeta>(IID_IBeta),
  };
  explicit CThing(bool* destroyed) : destroyed_(destroyed) {}
  int STDMETHODCALLTYPE Alpha() override { return 1; }
  int STDMETHODCALLTYPE Plus() override { return 2; }
  int STDMETHODCALLTYPE Beta() override { return 3; }

 protected:
  ~CThing() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

static_assert(!std::is_destructible_v<CThing>, "destructor must stay protected");

TEST(ComObject, CountsFromOneAndDeletesAtZero) {
  bool destroyed = false;
  ox::ComPtr<CThing> thing = ox::make_com<CThing>(&destroyed);
  EXPECT_EQ(ox::RefCountOf(static_cast<IAlpha*>(thing.Get())), 1u);
  EXPECT_EQ(thing->AddRef(), 2u);
  EXPECT_EQ(thing->Release(), 1u);
  thing.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(ComObject, QueryInterfaceTable) {
  bool destroyed = false;
  ox::ComPtr<CThing> thing = ox::make_com<CThing>(&destroyed);

  // Every path to IUnknown gives the same pointer, and each answer counts.
  IUnknown* u1 = nullptr;
  IUnknown* u2 = nullptr;
  ASSERT_EQ(static_cast<IBeta*>(thing.Get())->QueryInterface(IID_IUnknown, (void**)&u1), S_OK);
  ASSERT_EQ(static_cast<IAlpha*>(thing.Get())->QueryInterface(IID_IUnknown, (void**)&u2), S_OK);
  EXPECT_EQ(u1, u2);
  EXPECT_EQ(ox::RefCountOf(u1), 3u);
  u1->Release();
  u2->Release();

  IBeta* beta = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IBeta, (void**)&beta), S_OK);
  EXPECT_EQ(beta->Beta(), 3);
  IAlpha* alpha = nullptr;
  ASSERT_EQ(beta->QueryInterface(IID_IAlpha, (void**)&alpha), S_OK);
  EXPECT_EQ(alpha->Alpha(), 1);
  EXPECT_EQ(ox::RefCountOf(beta), 3u);
  alpha->Release();
  beta->Release();

  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(thing->QueryInterface(IID_IUnrelated, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(thing->QueryInterface(IID_IBeta, nullptr), E_POINTER);
  EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(thing.Get())), 1u);
}

TEST(ComPtr, AdoptAndRetainAreDistinct) {
  bool destroyed = false;
  CThing* raw = ox::make_com<CThing>(&destroyed).Detach();  // count 1, ours
  {
    auto retained = ox::ComPtr<CThing>::Retain(raw);  // 2
    EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(raw)), 2u);
    ox::ComPtr<IBeta> copy = retained;  // 3, converted
    EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(raw)), 3u);
    ox::ComPtr<IBeta> moved = std::move(copy);  // still 3
    EXPECT_FALSE(copy);
    EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(raw)), 3u);
  }
  EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(raw)), 1u);
  EXPECT_FALSE(destroyed);
  { auto adopted = ox::ComPtr<CThing>::Adopt(raw); }
  EXPECT_TRUE(destroyed);
}

TEST(ComPtr, QueryToAndPut) {
  bool destroyed = false;
  ox::ComPtr<CThing> thing = ox::make_com<CThing>(&destroyed);
  ox::ComPtr<IBeta> beta;
  ASSERT_EQ(thing.QueryTo(IID_IBeta, &beta), S_OK);
  EXPECT_EQ(ox::RefCountOf(beta.Get()), 2u);
  // A failed query leaves the target empty and the old target released.
  EXPECT_EQ(thing.QueryTo(IID_IUnrelated, &beta), E_NOINTERFACE);
  EXPECT_FALSE(beta);
  EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(thing.Get())), 1u);

  ox::ComPtr<IAlphaPlus> plus;
  ASSERT_EQ(thing->QueryInterface(IID_IAlphaPlus, plus.PutVoid()), S_OK);
  EXPECT_EQ(plus->Plus(), 2);
  IAlphaPlus* out = nullptr;
  ASSERT_EQ(plus.CopyTo(&out), S_OK);
  EXPECT_EQ(ox::RefCountOf(out), 3u);
  out->Release();
  thing.Reset();
  plus.Reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
