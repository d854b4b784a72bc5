// The device object: the client's connection to one box. It owns the
// control connection, tracks the requests a caller waits for, and turns the
// connection's events into its own state and into calls of the caller's
// sink.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "protocol/connection/control_socket.h"
#include "protocol/oxil.h"

namespace ox {

class COXIL_Device;

// The sink of one connection, marked with the connection's generation: the
// device discards events of any generation but its current one, so a
// replaced connection never acts on the device. It holds no reference to the
// device; the device detaches it and waits for calls in flight before it
// goes away.
class COXIL_DeviceNotify : public ComObject<COXIL_DeviceNotify, IOXIL_Notify> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COXIL_DeviceNotify, IOXIL_Notify>(IID_IUnknown)};

  COXIL_DeviceNotify(COXIL_Device* device, LONG generation);
  LONG Generation() const { return generation_; }
  HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) override;
  void Detach();
  // Waits until no other thread is inside OnEvent.
  void WaitIdle();

 protected:
  ~COXIL_DeviceNotify() override;

 private:
  CriticalSection lock_;
  UniqueHandle changed_;
  COXIL_Device* device_;
  const LONG generation_;
  std::vector<DWORD> in_flight_;  // thread ids
  int watchers_ = 0;              // threads in WaitIdle
};

class COXIL_Device : public ComObject<COXIL_Device, IOXIL_Device> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<COXIL_Device, IOXIL_Device>(IID_IUnknown)};

  COXIL_Device();

  HRESULT STDMETHODCALLTYPE Connect(const ConnectParams* params) override;
  HRESULT STDMETHODCALLTYPE Disconnect(BOOL graceful) override;
  HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify* notify) override;
  HRESULT STDMETHODCALLTYPE SetCredentials(const wchar_t* user, const wchar_t* password,
                                           const wchar_t* clientName) override;
  HRESULT STDMETHODCALLTYPE PostMessage(IOXIL_Message* message, DWORD waitMs,
                                        HANDLE cancelEvent) override;
  HRESULT STDMETHODCALLTYPE SendMessageWait(IOXIL_Message* request, IOXIL_Message** reply,
                                            DWORD timeoutMs, HANDLE cancelEvent) override;
  HRESULT STDMETHODCALLTYPE CancelMessage(IOXIL_Message* message) override;
  BOOL STDMETHODCALLTYPE IsDisconnected() override;
  BOOL STDMETHODCALLTYPE IsNotConnected() override;
  HRESULT STDMETHODCALLTYPE GetStatus(DeviceStatus* status) override;
  WORD STDMETHODCALLTYPE GetSessionId() override;

  // An event of the connection whose sink is `from` (null: the device's
  // own); events of an older connection are discarded.
  void OnEvent(COXIL_DeviceNotify* from, UINT code, HRESULT hr, void* object);

  // Pending requests, for tests of the device's bookkeeping.
  size_t PendingCount();

 protected:
  ~COXIL_Device() override;

 private:
  struct SMessageData {
    SMessageData();
    BOOL sent = FALSE;
    UniqueHandle event;
    ComPtr<IOXIL_Message> message;
    ComPtr<IOXIL_Message> reply;
  };
  using Record = std::shared_ptr<SMessageData>;

  UINT32 NextSequence();
  void DropConnection();
  void RemoveRecord(UINT32 sequence, const Record& record);
  void WipeTexts();

  CriticalSection lock_;
  UniqueHandle abort_;
  std::atomic<LONG> sequence_{0};
  std::atomic<bool> started_{false}, connected_{false};
  ComPtr<IOXIL_Notify> sink_;
  ComPtr<COXIL_ClientControlSocket> connection_;
  LONG generation_ = 0;  // of the current (or last) connection
  std::vector<ComPtr<COXIL_DeviceNotify>> forwarders_;
  std::map<UINT32, Record> pending_;
  std::wstring user_, password_, client_name_;
  bool has_user_ = false, has_password_ = false, has_client_name_ = false;
};

}  // namespace ox
