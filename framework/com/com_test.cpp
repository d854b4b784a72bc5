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

// ---------------------------------------------------------------------------
// An implementation base first, its constructor's arguments forwarded; a
// part with its own table that counts on its owner; a part that is only an
// interface of its owner.

struct IGamma : IUnknown {
  virtual int STDMETHODCALLTYPE Gamma() = 0;
};
const IID IID_IGamma = {0x1a2b3c4d, 0x0005, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 5}};

class CAlphaBase : public IAlpha {
 public:
  int STDMETHODCALLTYPE Alpha() override { return value_; }

 protected:
  explicit CAlphaBase(int value) : value_(value) {}
  virtual ~CAlphaBase() = default;

 private:
  int value_;
};

class CPartOwner;

// Its own identity and table (a pin of a filter).
class COwnPart final : public ox::ComPart<COwnPart, IGamma> {
 public:
  static constexpr ox::QiEntry kInterfaces[] = {ox::QiEntryOf<COwnPart, IGamma>(IID_IGamma)};
  explicit COwnPart(IUnknown* owner) : owner_(owner) {}
  IUnknown* ComOwner() const { return owner_; }
  int STDMETHODCALLTYPE Gamma() override { return 7; }

 private:
  IUnknown* owner_;
};

// Only an interface of its owner (no table): QueryInterface is the owner's.
class CBetaPart final : public ox::ComPart<CBetaPart, IBeta> {
 public:
  explicit CBetaPart(IUnknown* owner) : owner_(owner) {}
  IUnknown* ComOwner() const { return owner_; }
  int STDMETHODCALLTYPE Beta() override { return 8; }

 private:
  IUnknown* owner_;
};

class CPartOwner final : public ox::ComObject<CPartOwner, CAlphaBase> {
 public:
  static IUnknown* AsBeta(void* self) { return &static_cast<CPartOwner*>(self)->beta_; }
  static constexpr ox::QiEntry kInterfaces[] = {
      ox::QiEntryOf<CPartOwner, IAlpha>(IID_IAlpha),
      {&IID_IBeta, &AsBeta},
  };
  CPartOwner(int value, bool* destroyed)
      : ComObject(value), part_(static_cast<IAlpha*>(this)), beta_(static_cast<IAlpha*>(this)),
        destroyed_(destroyed) {}
  COwnPart* Part() { return &part_; }

 private:
  ~CPartOwner() override { *destroyed_ = true; }
  COwnPart part_;
  CBetaPart beta_;
  bool* destroyed_;
};

TEST(ComPart, PartsCountOnTheirOwner) {
  bool destroyed = false;
  ox::ComPtr<CPartOwner> owner = ox::make_com<CPartOwner>(42, &destroyed);
  EXPECT_EQ(owner->Alpha(), 42);  // the implementation base got its argument
  IAlpha* alpha = owner.Get();
  ox::ComPtr<IGamma> gamma = ox::RetainCom<IGamma>(owner->Part());
  EXPECT_EQ(ox::RefCountOf(alpha), 2u);
  // The part answers its own table, with its own identity.
  ox::ComPtr<IUnknown> partUnknown, ownerUnknown;
  ASSERT_EQ(gamma.QueryTo(IID_IUnknown, &partUnknown), S_OK);
  ASSERT_EQ(owner.QueryTo(IID_IUnknown, &ownerUnknown), S_OK);
  EXPECT_NE(partUnknown, ownerUnknown);
  ox::ComPtr<IAlpha> notThere;
  EXPECT_EQ(gamma.QueryTo(IID_IAlpha, &notThere), E_NOINTERFACE);
  partUnknown = ownerUnknown = nullptr;
  // The interface part is the owner's: its QueryInterface too.
  ox::ComPtr<IBeta> beta;
  ASSERT_EQ(owner.QueryTo(IID_IBeta, &beta), S_OK);
  EXPECT_EQ(beta->Beta(), 8);
  EXPECT_EQ(ox::RefCountOf(alpha), 3u);
  ox::ComPtr<IAlpha> back;
  ASSERT_EQ(beta.QueryTo(IID_IAlpha, &back), S_OK);
  EXPECT_EQ(back.Get(), alpha);
  back = nullptr;
  // Parts keep the owner alive.
  owner = nullptr;
  EXPECT_FALSE(destroyed);
  beta = nullptr;
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(gamma->Gamma(), 7);
  gamma = nullptr;
  EXPECT_TRUE(destroyed);
}

// ---------------------------------------------------------------------------
// Aggregation: the inner unknown owns the count; every other IUnknown is the
// controlling one's.

class CInnerThing final : public ox::ComAggregate<CInnerThing, IAlpha> {
 public:
  static constexpr ox::QiEntry kInterfaces[] = {ox::QiEntryOf<CInnerThing, IAlpha>(IID_IAlpha)};
  CInnerThing(IUnknown* outer, bool* destroyed) : ComAggregate(outer), destroyed_(destroyed) {}
  int STDMETHODCALLTYPE Alpha() override { return 5; }

 private:
  ~CInnerThing() override { *destroyed_ = true; }
  bool* destroyed_;
};

// An outer object that aggregates the inner one for IAlpha.
class COuter final : public ox::ComObject<COuter, IBeta> {
 public:
  static constexpr ox::QiEntry kInterfaces[] = {ox::QiEntryOf<COuter, IBeta>(IID_IBeta)};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && IsEqualIID(iid, IID_IAlpha)) return inner->QueryInterface(iid, out);
    return ComObject::QueryInterface(iid, out);
  }
  int STDMETHODCALLTYPE Beta() override { return 6; }
  ox::ComPtr<IUnknown> inner;
};

TEST(ComAggregate, StandsAloneOrDelegatesToItsOuter) {
  bool destroyed = false;
  {
    CInnerThing* made = nullptr;
    ox::ComPtr<IUnknown> inner = ox::try_make_aggregate<CInnerThing>(&made, nullptr, &destroyed);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner.Get(), made->Inner());
    ox::ComPtr<IAlpha> alpha;
    ASSERT_EQ(inner.QueryTo(IID_IAlpha, &alpha), S_OK);
    EXPECT_EQ(ox::RefCountOf(inner.Get()), 2u);
    ox::ComPtr<IUnknown> identity;
    ASSERT_EQ(alpha.QueryTo(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, inner);  // alone, the controlling unknown is its own inner one
  }
  EXPECT_TRUE(destroyed);

  destroyed = false;
  ox::ComPtr<COuter> outer = ox::make_com<COuter>();
  outer->inner = ox::try_make_aggregate<CInnerThing>(nullptr, static_cast<IBeta*>(outer.Get()),
                                                     &destroyed);
  ox::ComPtr<IAlpha> alpha;
  ASSERT_EQ(outer.QueryTo(IID_IAlpha, &alpha), S_OK);
  EXPECT_EQ(alpha->Alpha(), 5);
  EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(outer.Get())), 2u);  // counted on the outer
  EXPECT_EQ(ox::RefCountOf(outer->inner.Get()), 1u);
  ox::ComPtr<IBeta> beta;
  ASSERT_EQ(alpha.QueryTo(IID_IBeta, &beta), S_OK);  // the outer's interfaces
  EXPECT_EQ(beta.Get(), static_cast<IBeta*>(outer.Get()));
  alpha = nullptr;
  beta = nullptr;
  outer = nullptr;
  EXPECT_TRUE(destroyed);
}

// ---------------------------------------------------------------------------
// Raw slots of platform structures, and portable counted interfaces.

TEST(ComPtr, RawSlotsTakeAndGiveUpTheirReference) {
  bool destroyed = false;
  ox::ComPtr<CThing> thing = ox::make_com<CThing>(&destroyed);
  IBeta* slot = ox::RetainRaw<IBeta>(thing.Get());
  EXPECT_EQ(ox::RefCountOf(slot), 2u);
  EXPECT_EQ(ox::RetainRaw<IBeta>(nullptr), nullptr);
  ox::ReleaseRaw(slot);
  EXPECT_EQ(slot, nullptr);
  ox::ReleaseRaw(slot);  // an empty slot stays empty
  EXPECT_EQ(ox::RefCountOf(static_cast<IBeta*>(thing.Get())), 1u);
  thing = nullptr;
  EXPECT_TRUE(destroyed);
}

struct ICounted {
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual int Value() = 0;

 protected:
  ~ICounted() = default;
};

class CCounted final : public ox::RefCounted<ICounted> {
 public:
  explicit CCounted(bool* destroyed) : destroyed_(destroyed) {}
  int Value() override { return 3; }

 private:
  ~CCounted() override { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(RefCounted, ItsLastReferenceDeletesIt) {
  bool destroyed = false;
  ox::ComPtr<ICounted> a = ox::make_com<CCounted>(&destroyed);
  ox::ComPtr<ICounted> b = a;
  a = nullptr;
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(b->Value(), 3);
  b = nullptr;
  EXPECT_TRUE(destroyed);
}

}  // namespace
