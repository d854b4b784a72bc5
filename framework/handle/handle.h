// Owned handles of the system that are not GDI objects (those are in
// gdi/gdi.h): each wrapper closes what it holds when it goes, when it is
// reset to another handle, or when another is moved into it; Detach gives the
// handle (and the duty to close it) away. Header only, so that every
// deliverable may use it.
#pragma once

#include <windows.h>

#include <utility>

namespace ox {

// One owned handle; Traits says its type, its empty value, which values hold
// nothing, and how it is closed (true when the close succeeded).
template <class Traits>
class UniqueHandleT {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandleT() = default;
  // Takes ownership of handle.
  explicit UniqueHandleT(Handle handle) : handle_(handle) {}
  ~UniqueHandleT() { Reset(); }
  UniqueHandleT(UniqueHandleT&& other) noexcept : handle_(other.Detach()) {}
  UniqueHandleT& operator=(UniqueHandleT&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  UniqueHandleT(const UniqueHandleT&) = delete;
  UniqueHandleT& operator=(const UniqueHandleT&) = delete;

  operator Handle() const { return handle_; }
  Handle Get() const { return handle_; }
  // True when a handle is held (not the empty value nor a failure value).
  // Ask this, never compare with null or INVALID_HANDLE_VALUE: an empty
  // wrapper may hold either.
  explicit operator bool() const { return Traits::IsValid(handle_); }
  friend bool operator==(const UniqueHandleT&, Handle) = delete;

  // Closes what is held and takes handle instead.
  void Reset(Handle handle = Traits::Empty()) {
    Handle old = std::exchange(handle_, handle);
    if (Traits::IsValid(old)) Traits::Close(old);
  }
  // Closes what is held; the address to write a new handle to.
  Handle* Put() {
    Reset();
    return &handle_;
  }
  // Gives the handle away, unclosed.
  Handle Detach() { return std::exchange(handle_, Traits::Empty()); }
  // Closes what is held now; false when the close failed (a file's write
  // that the system had deferred, say), true when nothing was held.
  bool Close() {
    Handle old = Detach();
    return !Traits::IsValid(old) || Traits::Close(old);
  }

 private:
  Handle handle_ = Traits::Empty();
};

namespace handle_traits {

// Kernel objects: events, threads, processes, mutexes, mappings and files.
// The functions that make them report failure either as null (CreateEvent,
// CreateThread ...) or as INVALID_HANDLE_VALUE (CreateFile): neither is
// closed.
struct Kernel {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return ::CloseHandle(h) != FALSE; }
};

// A FindFirstFile search.
struct Find {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return ::FindClose(h) != FALSE; }
};

// A registry key that RegOpenKeyEx or RegCreateKeyEx opened.
struct RegKey {
  using Handle = HKEY;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};

// A loaded module (LoadLibrary).
struct Module {
  using Handle = HMODULE;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return ::FreeLibrary(h) != FALSE; }
};

// A mapped view of a file (MapViewOfFile).
struct MappedView {
  using Handle = const void*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return ::UnmapViewOfFile(h) != FALSE; }
};

// Memory the system allocated for the caller with LocalAlloc
// (FormatMessage's buffer, CryptProtectData's output).
template <class T>
struct LocalMemory {
  using Handle = T*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) {
    return ::LocalFree(const_cast<void*>(static_cast<const void*>(h))) == nullptr;
  }
};

// A menu that no window owns (a window destroys its own menu bar).
struct Menu {
  using Handle = HMENU;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return ::DestroyMenu(h) != FALSE; }
};

}  // namespace handle_traits

using UniqueHandle = UniqueHandleT<handle_traits::Kernel>;
using UniqueFindHandle = UniqueHandleT<handle_traits::Find>;
using UniqueRegKey = UniqueHandleT<handle_traits::RegKey>;
using UniqueModule = UniqueHandleT<handle_traits::Module>;
using UniqueMappedView = UniqueHandleT<handle_traits::MappedView>;
template <class T>
using UniqueLocalMemory = UniqueHandleT<handle_traits::LocalMemory<T>>;
using UniqueMenu = UniqueHandleT<handle_traits::Menu>;

// A critical section, initialized and deleted with the object. It is a
// CRITICAL_SECTION, so its address goes wherever one is expected
// (EnterCriticalSection(&lock_), CriticalSectionLock).
class CriticalSection : public CRITICAL_SECTION {
 public:
  CriticalSection() { ::InitializeCriticalSection(this); }
  ~CriticalSection() { ::DeleteCriticalSection(this); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
};

}  // namespace ox
