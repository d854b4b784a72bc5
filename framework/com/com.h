// COM objects in C++: a counted pointer, an object base with an atomic count
// and a table-driven QueryInterface.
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
#include <type_traits>
#include <utility>

namespace ox {

// A counted pointer to a COM interface. Taking a raw pointer is always one
// of two named operations: Adopt (the caller hands over a reference it
// owns) or Retain (the ComPtr takes a reference of its own).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ~ComPtr() { Reset(); }

  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : p_(other.Get()) {
    if (p_) p_->AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference the caller owns (no AddRef).
  [[nodiscard]] static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Takes a reference of its own (AddRef when p is set).
  [[nodiscard]] static ComPtr Retain(T* p) {
    ComPtr r;
    r.p_ = p;
    if (p) p->AddRef();
    return r;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the current pointer and gives the address of the (now null)
  // slot to a function that stores a new reference there (adopted).
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Gives up ownership without Release.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // QueryInterface for iid into out (cleared on failure).
  template <class U>
  HRESULT QueryTo(REFIID iid, ComPtr<U>* out) const {
    if (!out) return E_POINTER;
    if (!p_) {
      out->Reset();
      return E_POINTER;
    }
    return p_->QueryInterface(iid, out->PutVoid());
  }

  // Gives out a new reference through a raw out-parameter (E_POINTER for
  // null; *out null when this pointer is empty).
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T>
[[nodiscard]] ComPtr<T> AdoptCom(T* p) {
  return ComPtr<T>::Adopt(p);
}
template <class T>
[[nodiscard]] ComPtr<T> RetainCom(T* p) {
  return ComPtr<T>::Retain(p);
}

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
// Interfaces from Derived::kInterfaces, with an atomic count starting at 1.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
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
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Creates a COM object; the result holds its only reference.
template <class T, class... Args>
[[nodiscard]] ComPtr<T> make_com(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// The current count of an object, for tests: AddRef then Release.
inline ULONG RefCountOf(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

}  // namespace ox
