// The media filters registered in the test's prefix for a test that plays
// the box's stream (OXDS.ax beside the test program): COM initialised for
// the test's thread while it lives.
#pragma once

#include <windows.h>

namespace ox::test {

class StreamDecoders {
 public:
  StreamDecoders() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    oxds_ = LoadLibraryW(L"OXDS.ax");
    auto reg = oxds_ ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                           reinterpret_cast<void*>(GetProcAddress(oxds_, "DllRegisterServer")))
                     : nullptr;
    // Test programs side by side register in one prefix: a registration
    // that meets another's is tried again.
    for (int attempt = 0; reg && !registered && attempt < 10; ++attempt) {
      if (attempt) Sleep(200);
      registered = reg() == S_OK;
    }
  }
  ~StreamDecoders() { CoUninitialize(); }
  StreamDecoders(const StreamDecoders&) = delete;
  StreamDecoders& operator=(const StreamDecoders&) = delete;

  bool registered = false;

 private:
  HMODULE oxds_ = nullptr;
};

}  // namespace ox::test
