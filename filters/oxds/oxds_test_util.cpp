/*
 * Loads the plug-in that lies beside the running executable and supplies a scripted byte source
 * and a recording callback. The callback's On methods append to lists under a lock and then set an
 * event; its Wait methods copy a list, search the copy and sleep on that event until their time is
 * up. The stream serves bytes from one atomic offset, which each successful read moves on.
 */
#include "filters/oxds/oxds_test_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ox::oxds::test {

const Plugin& OXDS() {
  // The lambda runs on the first call only. A failed load is kept too: module and the function
  // pointers stay null, while path still tells which file was tried.
  static Plugin plugin = [] {
    Plugin p;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    // Keeps the trailing separator. Without one, npos + 1 wraps to 0 and the folder is empty.
    dir.resize(dir.find_last_of(L"\\/") + 1);
    p.path = dir + L"OXDS.ax";
    p.module = LoadLibraryW(p.path.c_str());
    if (!p.module) return p;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(p.module, name)));
    };
    get(p.getClassObject, "DllGetClassObject");
    get(p.canUnloadNow, "DllCanUnloadNow");
    get(p.registerServer, "DllRegisterServer");
    get(p.unregisterServer, "DllUnregisterServer");
    get(p.h264RegisterServer, "H264RegisterServer");
    get(p.aacRegisterServer, "AACRegisterServer");
    return p;
  }();
  return plugin;
}

std::wstring Wide(const std::string& text) {
  // Length -1 counts the terminating null: "abc" gives 4, so the string gets 3 characters. A
  // failed conversion gives 0 and an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
  return w;
}

ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return {};
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    // The index counts down only on pins of the wanted direction, because && skips the right side
    // for the others.
    if (d == dir && index-- == 0) return pin;
  }
  return {};
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
CByteStream::CByteStream(std::string bytes, size_t chunk, DWORD pauseMs)
    : bytes_(std::move(bytes)), chunk_(chunk), pauseMs_(pauseMs) {}

HRESULT CByteStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  size_t at = at_;
  // Tested before the end of the data, so a stall set at the very size of the bytes holds back the
  // end code.
  if (at >= stallAt_) {
    ++stalledReads;
    Sleep(5);
    return S_FALSE;
  }
  if (at >= bytes_.size()) return kReaderSourceEnded;
  size_t n = std::min<size_t>(size, bytes_.size() - at);
  if (chunk_) {
    n = std::min(n, chunk_);
    if (pauseMs_) Sleep(pauseMs_);
  }
  // Stops short at the stall offset: at 90 with a stall at 100, a 64-byte read gets 10 bytes and
  // the next one stalls.
  n = std::min(n, stallAt_.load() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  at_ = at + n;
  if (read) *read = static_cast<ULONG>(n);
  // S_FALSE may still carry data, so the caller has to look at the count.
  return n == size ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------
CReaderCallback::CReaderCallback() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CReaderCallback::~CReaderCallback() = default;

HRESULT CReaderCallback::OnReaderStatus(HRESULT code) {
  EnterCriticalSection(&lock_);
  statuses_.push_back(code);
  LeaveCriticalSection(&lock_);
  SetEvent(changed_);
  return S_OK;
}

HRESULT CReaderCallback::OnReaderSignal() {
  ++signals_;
  return S_OK;
}

HRESULT CReaderCallback::OnReaderRequest(int type, int value) {
  EnterCriticalSection(&lock_);
  requests_.emplace_back(type, value);
  LeaveCriticalSection(&lock_);
  SetEvent(changed_);
  return S_OK;
}

size_t CReaderCallback::WaitRequest(const std::function<bool(int, int)>& match, size_t from,
                                    DWORD ms) {
  DWORD begin = GetTickCount();
  for (;;) {
    // A request that arrives after this copy leaves the event set, so the wait below returns at
    // once. The match runs outside the lock. Entries are never removed, so a returned index plus 1
    // is a valid next starting point.
    std::vector<std::pair<int, int>> r = Requests();
    for (size_t i = from; i < r.size(); ++i)
      if (match(r[i].first, r[i].second)) return i;
    DWORD spent = GetTickCount() - begin;
    if (spent >= ms) return SIZE_MAX;
    WaitForSingleObject(changed_, ms - spent);
  }
}

bool CReaderCallback::WaitStatus(HRESULT code, DWORD ms) {
  DWORD begin = GetTickCount();
  for (;;) {
    // Searches from the first status on, so a code reported before the call also counts.
    std::vector<HRESULT> s = Statuses();
    if (std::find(s.begin(), s.end(), code) != s.end()) return true;
    DWORD spent = GetTickCount() - begin;
    if (spent >= ms) return false;
    WaitForSingleObject(changed_, ms - spent);
  }
}

std::vector<HRESULT> CReaderCallback::Statuses() {
  EnterCriticalSection(&lock_);
  std::vector<HRESULT> s = statuses_;
  LeaveCriticalSection(&lock_);
  return s;
}

std::vector<std::pair<int, int>> CReaderCallback::Requests() {
  EnterCriticalSection(&lock_);
  auto r = requests_;
  LeaveCriticalSection(&lock_);
  return r;
}

}  // namespace ox::oxds::test
