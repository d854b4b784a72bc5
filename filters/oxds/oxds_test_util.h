// Shared pieces of the OXDS tests: the plug-in loaded from its file, sources
// and callbacks the way the player provides them, and the ffmpeg media.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/media/oxds_interfaces.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox::oxds::test {

// OXDS.ax loaded once from the test program's folder.
struct Plugin {
  HMODULE module = nullptr;
  HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
  HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* h264RegisterServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* aacRegisterServer)() = nullptr;
  std::wstring path;
};
const Plugin& OXDS();

// Creates an object of the plug-in through its class object (no registry).
template <class T>
ComPtr<T> Create(const CLSID& clsid, const IID& iid) {
  ComPtr<IClassFactory> factory;
  if (FAILED(OXDS().getClassObject(clsid, IID_IClassFactory, factory.PutVoid()))) return {};
  ComPtr<T> object;
  if (FAILED(factory->CreateInstance(nullptr, iid, object.PutVoid()))) return {};
  return object;
}

std::wstring Wide(const std::string& text);
// The filter's index-th pin of the direction, or null.
ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
std::string ReadAll(const std::string& path);

// An ISequentialStream over bytes: optionally paced (chunk bytes per pause),
// stalled (short empty reads) until released, and ending with the host's
// end code 0x93300005.
class CByteStream final : public ComObject<CByteStream, ISequentialStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CByteStream, ISequentialStream>(IID_ISequentialStream),
  };
  explicit CByteStream(std::string bytes, size_t chunk = 0, DWORD pauseMs = 0);
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Reads past stallAt return nothing (after a short pause) until Release.
  void StallAt(size_t offset) { stallAt_ = offset; }
  void ReleaseStall() { stallAt_ = SIZE_MAX; }
  size_t Position() const { return at_; }
  std::atomic<int> stalledReads{0};

 private:
  std::string bytes_;
  std::atomic<size_t> at_{0};
  size_t chunk_;
  DWORD pauseMs_;
  std::atomic<size_t> stallAt_{SIZE_MAX};
};

class CReaderCallback final : public ComObject<CReaderCallback, IKvAsfReaderCallback> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CReaderCallback, IKvAsfReaderCallback>(IID_IUnknown),
  };
  CReaderCallback();
  ~CReaderCallback() override;
  HRESULT STDMETHODCALLTYPE OnReaderStatus(HRESULT code) override;
  HRESULT STDMETHODCALLTYPE OnReaderSignal() override;
  HRESULT STDMETHODCALLTYPE OnReaderRequest(int type, int value) override;
  bool WaitStatus(HRESULT code, DWORD ms);
  std::vector<HRESULT> Statuses();
  int Signals() const { return signals_; }
  std::vector<std::pair<int, int>> Requests();
  // The index of the first request from index `from` on that matches
  // (type, value), waiting at most ms for it; SIZE_MAX when none came.
  size_t WaitRequest(const std::function<bool(int, int)>& match, size_t from, DWORD ms);

 private:
  CriticalSection lock_;
  UniqueHandle changed_;
  std::vector<HRESULT> statuses_;
  std::vector<std::pair<int, int>> requests_;
  std::atomic<int> signals_{0};
};

}  // namespace ox::oxds::test
