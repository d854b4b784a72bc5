// COM objects in C++: a counted pointer (com_ptr.h), an object base with an
// atomic count and a table-driven QueryInterface, the parts of an object
// that count on it, and the aggregatable object.
//
//   class CThing : public ox::ComObject<CThing, IThing, IOther> {
//    public:
//     static constexpr ox::QiEntry kInterfaces[] = {
//         ox::QiEntryOf<CThing, IThing>(IID_IThing),
//         ox::QiEntryOf<CThing, IOther>(IID_IOther),
//     };
//     ...
//    protected:
//     ~CThing() override;
//   };
//   ox::ComPtr<CThing> thing = ox::make_com<CThing>(args...);
//
// The first entry of kInterfaces is the object's identity: QueryInterface for
// IID_IUnknown always answers it, so every IUnknown of one object compares
// equal. An object starts with one reference, owned by the ComPtr that
// make_com returns; Release at zero deletes it.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "common/com/com_ptr.h"

namespace ox {

// One row of a QueryInterface table: an interface id and the cast from the
// implementing class to that interface.
struct QiEntry {
  const IID* iid;
  IUnknown* (*cast)(void* self);
};

template <class Derived, class Interface>
IUnknown* QiCast(void* self) {
  return static_cast<Interface*>(static_cast<Derived*>(self));
}

template <class Derived, class Interface>
constexpr QiEntry QiEntryOf(const IID& iid) {
  return QiEntry{&iid, &QiCast<Derived, Interface>};
}

// Walks a table: *out is cleared first; IID_IUnknown answers the first entry;
// unknown ids give E_NOINTERFACE; a found interface is AddRef'd.
HRESULT QueryInterfaceTable(void* self, const QiEntry* table, size_t count, REFIID iid,
                            void** out);

// The base of our COM classes: implements IUnknown for every interface in
// First and Rest from Derived::kInterfaces, with an atomic count starting at
// 1. First may be an implementation class rather than a bare interface (a
// DirectShow base filter that implements IBaseFilter): the constructor's
// arguments go to it, and Derived lists its interfaces in the table too.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryInterfaceTable(static_cast<Derived*>(this), Derived::kInterfaces,
                               std::size(Derived::kInterfaces), iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() = default;
  template <class... Args>
    requires(sizeof...(Args) > 0)
  explicit ComObject(Args&&... args) : First(std::forward<Args>(args)...) {}
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A part of another COM object that lives exactly as long as it (a
// filter's pins, a site's further interfaces): AddRef and Release count on
// the owner, which Derived names through `IUnknown* ComOwner() const`.
// QueryInterface walks Derived::kInterfaces when Derived has a table (a pin
// is an object of its own for QueryInterface, with its own identity), and
// is the owner's otherwise (an interface the owner answers). The part has
// no count of its own: the owner destroys it with itself.
template <class Derived, class First, class... Rest>
class ComPart : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if constexpr (requires { Derived::kInterfaces; }) {
      return QueryInterfaceTable(static_cast<Derived*>(this), Derived::kInterfaces,
                                 std::size(Derived::kInterfaces), iid, out);
    } else {
      return Owner()->QueryInterface(iid, out);
    }
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Owner()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Owner()->Release(); }

  ComPart(const ComPart&) = delete;
  ComPart& operator=(const ComPart&) = delete;

 protected:
  ComPart() = default;
  template <class... Args>
    requires(sizeof...(Args) > 0)
  explicit ComPart(Args&&... args) : First(std::forward<Args>(args)...) {}
  ~ComPart() = default;

 private:
  IUnknown* Owner() const { return static_cast<const Derived*>(this)->ComOwner(); }
};

// An object that can be aggregated: every interface's IUnknown is the
// controlling unknown's (the outer object's, or the object's own inner
// unknown when it stands alone), and Inner() is the non-delegating unknown
// that owns the count (starting at 1) and deletes the object at zero. The
// inner unknown answers IID_IUnknown with itself and every other id from
// InnerQueryInterface (Derived::kInterfaces unless Derived overrides it).
template <class Derived, class First, class... Rest>
class ComAggregate : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return outer_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  // The non-delegating unknown.
  IUnknown* Inner() { return &inner_; }
  // The controlling unknown.
  IUnknown* Outer() const { return outer_; }

  ComAggregate(const ComAggregate&) = delete;
  ComAggregate& operator=(const ComAggregate&) = delete;

 protected:
  explicit ComAggregate(IUnknown* outer) : outer_(outer ? outer : &inner_) {}
  virtual ~ComAggregate() = default;

  virtual HRESULT InnerQueryInterface(REFIID iid, void** out) {
    return QueryInterfaceTable(static_cast<Derived*>(this), Derived::kInterfaces,
                               std::size(Derived::kInterfaces), iid, out);
  }

 private:
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComAggregate* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown)) {
        *out = RetainRaw(static_cast<IUnknown*>(this));
        return S_OK;
      }
      return owner_->InnerQueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
      return owner_->refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
      ULONG left = owner_->refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (left == 0) delete owner_;
      return left;
    }

   private:
    ComAggregate* owner_;
  };

  std::atomic<ULONG> refs_{1};
  InnerUnknown inner_{this};
  IUnknown* outer_;
};

// Creates an aggregatable object (ComAggregate) of class T from its
// controlling unknown and further arguments: the result is its inner
// unknown, holding the only reference (empty when the memory ran out), and
// *made (when given) the object itself.
template <class T, class... Args>
[[nodiscard]] ComPtr<IUnknown> try_make_aggregate(T** made, IUnknown* outer, Args&&... args) {
  T* object = new (std::nothrow) T(outer, std::forward<Args>(args)...);
  if (made) *made = object;
  return ComPtr<IUnknown>::Adopt(object ? object->Inner() : nullptr);
}

// The current count of an object, for tests: AddRef then Release.
inline ULONG RefCountOf(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

}  // namespace ox
