// The counted pointer of every COM reference (framework/com/com.h uses it
// for the platform's interfaces), kept here so that the portable libraries
// use it too for their counted interfaces (the ASF demultiplexer's samples):
// any T with AddRef and Release. QueryTo and CopyTo, which speak HRESULT,
// exist on Windows only.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#ifdef _WIN32
// What QueryTo and CopyTo need of COM, declared as the platform's headers
// declare it, so that this header includes none of them: HRESULT is a
// long, an interface id a struct _GUID.
typedef long HRESULT;
struct _GUID;
#endif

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

#ifdef _WIN32
  // QueryInterface for iid into out (cleared on failure).
  template <class U>
  HRESULT QueryTo(const _GUID& iid, ComPtr<U>* out) const {
    if (!out) return kPointerError;
    if (!p_) {
      out->Reset();
      return kPointerError;
    }
    return p_->QueryInterface(iid, out->PutVoid());
  }

  // Gives out a new reference through a raw out-parameter (E_POINTER for
  // null; *out null when this pointer is empty).
  HRESULT CopyTo(T** out) const {
    if (!out) return kPointerError;
    *out = p_;
    if (p_) p_->AddRef();
    return 0;  // S_OK
  }
#endif

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
#ifdef _WIN32
  static constexpr HRESULT kPointerError = static_cast<HRESULT>(0x80004003L);  // E_POINTER
#endif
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

// Creates a counted object (a ComObject, a RefCounted); the result holds its
// only reference.
template <class T, class... Args>
[[nodiscard]] ComPtr<T> make_com(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}
// The same for COM methods that answer E_OUTOFMEMORY: empty when the
// memory ran out.
template <class T, class... Args>
[[nodiscard]] ComPtr<T> try_make_com(Args&&... args) {
  return ComPtr<T>::Adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

// The count of an object behind a portable counted interface (AddRef and
// Release without QueryInterface, returning nothing: the ASF
// demultiplexer's samples). Starts at 1 (make_com's reference) and deletes
// the object at zero.
template <class Interface>
class RefCounted : public Interface {
 public:
  void AddRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() override {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<unsigned> refs_{1};
};

// A reference held in a raw slot that a platform structure or a raw
// out-parameter owns (AM_MEDIA_TYPE::pUnk, STGMEDIUM's stream, PIN_INFO's
// filter, VARIANT's object), where no ComPtr can stand: RetainRaw gives p
// with a new reference for the slot, ReleaseRaw gives up the slot's
// reference and clears it.
template <class T>
[[nodiscard]] T* RetainRaw(T* p) {
  if (p) p->AddRef();
  return p;
}
template <class T>
void ReleaseRaw(T*& slot) {
  ComPtr<T>::Adopt(std::exchange(slot, nullptr)).Reset();
}

}  // namespace ox
