// The box model: the manager of known boxes, one box with its device
// connection, requests matched to replies, sessions with their queues of
// actions. Lock order: a box's lock before a session's lock; no code takes a
// box lock while it holds a session or action lock... except an action's own
// lock, which is taken first (an action sends through its box while it
// holds it) and is never taken under a box or session lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/box_message.h"
#include "core/box/config_exchange.h"
#include "core/dispatch/async_task.h"
#include "core/dispatch/thread_context.h"
#include "core/firmware/firmware_package.h"
#include "core/transport/stream_player.h"
#include "core/transport/stream_request.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "protocol/oxil.h"

namespace ox {

class COstrelBox;
class COstrelBoxSession;
class COstrelBoxAction;
class CProfileRecord;
class ProfileStore;

// A critical section that lives as long as its owner.
class CriticalLock {
 public:
  CriticalLock() = default;
  CriticalLock(const CriticalLock&) = delete;
  CriticalLock& operator=(const CriticalLock&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CriticalSection cs_;
};

class CriticalHold {
 public:
  explicit CriticalHold(CriticalLock& lock) : lock_(lock) { lock_.Enter(); }
  ~CriticalHold() { lock_.Leave(); }
  CriticalHold(const CriticalHold&) = delete;
  CriticalHold& operator=(const CriticalHold&) = delete;

 private:
  CriticalLock& lock_;
};

// ---- box ----

struct BoxConnectInfo {
  ByteBlob boxId;
  std::wstring name;
  std::wstring addressText;
  uint32_t ipv4 = 0xFFFFFFFF;  // host byte order
  uint32_t productCode = 0;
  uint32_t port = 5001;
  uint32_t mode = 0;  // 0 by box id, 1 by IPv4 address, 2 by host name
  std::wstring user = L"guest";
  std::wstring password;

  // Every field except the box id.
  void CopyFrom(const BoxConnectInfo& other);
};

struct BoxInfo {
  uint32_t flags = 0;
  uint32_t port = 0;
  std::wstring host, name, id, address, status, errorText;
  HRESULT error = S_OK;
  uint32_t connectionKind = 0;
  uint32_t networkKind = 0;
};

// Box flags.
enum BoxFlags : uint32_t {
  kBoxFound = 0x01,
  kBoxStored = 0x02,
  kBoxAwaitingRediscovery = 0x04,
  kBoxConnected = 0x10,
  kBoxStreaming = 0x20,
};

// What the user interface implements to follow boxes (UI thread only).
class IOstrelBoxCallback {
 public:
  // kind 2: value = the change bits; kind 4: value = the new state.
  virtual void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) = 0;

 protected:
  ~IOstrelBoxCallback() = default;
};

class COstrelBoxRequest;

// Forwards device events to a box until detached (it holds the box, the box
// holds it: Detach breaks the cycle).
class COxilNotifyProxy final : public ComObject<COxilNotifyProxy, IOXIL_Notify> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COxilNotifyProxy, IOXIL_Notify>(IID_IUnknown)};

  explicit COxilNotifyProxy(COstrelBox* box);
  HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) override;
  void Detach();

 private:
  ~COxilNotifyProxy() override;
  CriticalLock lock_;
  ComPtr<COstrelBox> box_;
};

class COstrelBox : public ComObject<COstrelBox, IThreadCallback> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COstrelBox, IThreadCallback>(IID_IThreadCallback)};

  explicit COstrelBox(const uint8_t id[16]);

  void STDMETHODCALLTYPE OnThreadCallback(LPARAM argument) override;
  virtual void OnDeviceNotify(UINT code, HRESULT hr, void* object);

  // Identity and flags.
  bool IsBoxId(const uint8_t* bytes, size_t length);
  void GetBoxId(ByteBlob* out);
  int GetState();
  bool IsProductType6();
  void ModifyFlags(uint32_t bits, bool set);
  uint32_t TestFlags(uint32_t mask);
  // The status word of the box's last discovery reply (0x10: never set up).
  uint32_t GetRemoteStatus();
  bool Advise(IOstrelBoxCallback* callback);
  bool Unadvise(IOstrelBoxCallback* callback);

  // Connection data.
  HRESULT GetDiscoveredInfo(BoxConnectInfo* out);
  HRESULT GetConnectInfo(bool* stored, BoxConnectInfo* out);
  // Refuses (E_INVALIDARG) to take the id of another box of the manager.
  HRESULT SetConnectInfo(const BoxConnectInfo& info);
  void GetCredentials(std::wstring* user, std::wstring* password);
  HRESULT SetCredentials(const wchar_t* user, const wchar_t* password, bool remember);
  void RevertCredentials();
  void SetDeviceCredentials();
  HRESULT GetInfo(uint32_t items, BoxInfo* out);
  std::wstring GetInfoText(uint32_t item);
  std::wstring GetLogLabel();

  // Discovery and timer.
  HRESULT OnDiscoveryReply(const uint8_t* record, size_t size, int round);
  bool OnTimerTick(int round);

  // Profile.
  void ClearStoredFlag();
  HRESULT SerializeProfile(CProfileRecord* record, bool save);
  HRESULT DeleteFromProfile();
  HRESULT GetProfileId(std::wstring* out, bool create);
  void SetProfileId(const std::wstring& id);

  // Connection side.
  HRESULT AttachSession(COstrelBoxSession* session);
  HRESULT DetachSession(COstrelBoxSession* session, HRESULT hr);
  HRESULT GetSession(int index, COstrelBoxSession** out);
  void IncrementBusy();
  void DecrementBusy();
  void FailSessions(HRESULT hr, const wchar_t* text);
  void SetConnected(bool connected);
  void SetConnectedAddress(const std::wstring& text, uint32_t port);
  bool GetConnectAddress(std::wstring* host, uint32_t* port);
  // The session id the box gave the control connection (0 without one).
  uint16_t GetConnectionSessionId();
  int CloseDevice(bool force);
  int GetBusyCount();

  // Requests.
  HRESULT SendRequest(COstrelBoxRequest* request, const RequestBuffer& message,
                      COstrelBoxSession* session, COstrelBoxAction* action);
  HRESULT RegisterRequest(COstrelBoxRequest* request);
  void ChangeRequestState(COstrelBoxRequest* request, int state);
  // Completes a request taken out of the list (with the list's reference).
  void CompleteRequest(ComPtr<COstrelBoxRequest> request, HRESULT hr);
  HRESULT CompleteRequestById(uint32_t number, HRESULT hr);
  void CancelRequests(HRESULT hr, COstrelBoxSession* session);
  void OnMessageSent(IOXIL_Message* message, HRESULT hr);
  void OnMessageReceived(IOXIL_Message* message, HRESULT hr);
  void CompleteReply(ComPtr<COstrelBoxRequest> request, IOXIL_Message* message, HRESULT hr);
  // Handles a batch of the received events (and the answers queued behind
  // them) on the user-interface thread; posts itself again while more wait.
  void DrainReceived();
  size_t PendingRequestCount();

 protected:
  ~COstrelBox() override;

 private:
  friend class COstrelBoxManager;
  void QueueBoxChange(uint32_t bits);  // under lock_
  bool QueueKind(uint32_t kind);       // under lock_
  void SetState(int state);            // under lock_
  void RefreshDisplayInfo();           // under lock_
  void WriteProfileOnUi();
  void PostSessionsNotify(int bits);
  // The watch over answers (UI thread): a thread timer runs while requests
  // are in flight or a login waits for its answer; a request or login whose
  // whole answer is overdue gives up the connection. CheckAnswers returns
  // whether the watch goes on.
  void WatchAnswers();
  bool CheckAnswers();
  // Ends the watch now when nothing is left to answer, rather than at its
  // next tick: the watch holds the box, which would count as still in use
  // (the box manager's shut-down waits for it) for up to a tick longer.
  void EndIdleAnswerWatch();
  void EndLoginWatch();
  static void CALLBACK AnswerTimerProc(HWND, UINT, UINT_PTR id, DWORD);

  CriticalLock lock_;
  std::vector<IOstrelBoxCallback*> callbacks_;
  ComPtr<IOXIL_Device> device_;
  ComPtr<COxilNotifyProxy> proxy_;
  uint32_t flags_ = 0;
  int busy_ = 0;
  int state_ = 0;
  uint32_t remoteStatus_ = 0;
  BoxConnectInfo discovered_, stored_, current_;
  std::wstring connectedAddress_;
  uint32_t connectedPort_ = 0;
  std::wstring lastAddress_;
  uint32_t lastPort_ = 0;
  std::wstring clientName_;
  std::wstring profileId_;
  uint32_t changeBits_ = 0;
  uint32_t pendingKinds_ = 0;
  bool postPending_ = false;
  HRESULT lastError_ = S_OK;
  std::wstring lastErrorText_;
  int lastSeenRound_ = 0;
  DWORD idleSince_ = 0;
  bool answerWatch_ = false;
  bool loginPending_ = false;  // a login is sent and its answer due by loginBy_
  DWORD loginBy_ = 0;
  std::map<uint32_t, ComPtr<COstrelBoxRequest>> requests_;
  // Box events received and not yet handled, in order, with the answers
  // that came behind them (request set).
  struct Received {
    ComPtr<IOXIL_Message> message;
    ComPtr<COstrelBoxRequest> request;
    HRESULT hr = S_OK;
  };
  std::deque<Received> received_;
  bool receivedPosted_ = false;
  uint32_t eventsDropped_ = 0;
  std::vector<ComPtr<COstrelBoxSession>> sessions_;
};

// ---- requests ----

class COstrelBoxRequest final : public ComObject<COstrelBoxRequest, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COstrelBoxRequest, IUnknown>(IID_IUnknown)};

  COstrelBoxRequest(COstrelBoxSession* session, COstrelBoxAction* action);

  int GetState();
  // Moves the state forward only: false when the state is not above the
  // current one.
  bool SetState(int state);
  HRESULT GetResult();
  void SetResult(HRESULT hr);
  uint32_t number() const { return number_; }
  // The plain copy of what was sent (the library enciphers the posted
  // message in place).
  const RequestBuffer& plain() const { return plain_; }
  uint32_t code() const { return plain_.code(); }
  // The reply as received (empty when none).
  std::vector<uint8_t> ReplyBytes();
  COstrelBoxAction* action() const { return action_.Get(); }
  COstrelBoxSession* session() const { return session_.Get(); }

 private:
  friend class COstrelBox;
  ~COstrelBoxRequest() override;

  ComPtr<IOXIL_Message> message_;
  ComPtr<IOXIL_Message> reply_;
  ComPtr<COstrelBox> box_;  // while the request is in its box's list
  ComPtr<COstrelBoxSession> session_;
  ComPtr<COstrelBoxAction> action_;
  CriticalLock lock_;
  uint32_t number_ = 0;
  DWORD answerBy_ = 0;         // tick count by which the whole answer is due
  bool answerFollowsEvents_ = false;  // box events move answerBy_ on
  int state_ = 0;
  HRESULT result_ = S_OK;
  RequestBuffer plain_;
};

// ---- actions ----

enum BoxActionType : uint32_t {
  kActionSetAccountPassword = 0,
  kActionConfigGet = 1,
  kActionConfigSet = 2,
  kActionFirmware = 3,
  kActionChannel = 4,
  kActionChannelScan = 5,
  kActionIrDatabase = 7,
  kActionSendIrCodes = 8,
  kActionLearnIrKey = 9,
  kActionSetupResult = 10,
  kActionTransferData = 11,
  kActionStream = 12,
  kActionEventWait = 13,
  kActionTestCommand = 14,
};

class COstrelBoxAction : public ComObject<COstrelBoxAction, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COstrelBoxAction, IUnknown>(IID_IUnknown)};

  COstrelBoxAction(uint32_t type, uint32_t cookie);
  virtual uint32_t GetType() { return type_; }
  // A completed request of this action (connection or UI thread).
  virtual void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request);

  uint32_t cookie() const { return cookie_; }
  HRESULT GetResult();
  std::wstring GetText();
  std::vector<uint8_t> GetReply();
  // Set once, by the session's CompleteAction.
  bool SetCompleted(HRESULT hr, const std::wstring& text);

 protected:
  ~COstrelBoxAction() override;
  CriticalLock actionLock_;  // serialises OnReply and the sends it makes

 private:
  uint32_t cookie_;
  uint32_t type_;
  CriticalLock lock_;
  HRESULT result_ = static_cast<HRESULT>(0x8000000A);
  std::wstring text_;
  std::vector<uint8_t> reply_;
};

class COXActionConfigGet : public COstrelBoxAction {
 public:
  COXActionConfigGet(const BoxConfigMask& mask, uint32_t cookie);
  uint32_t GetType() override { return kActionConfigGet; }
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;
  HRESULT Start(COstrelBoxSession* session);
  void ApplyEvent(std::span<const uint8_t> message);
  // A copy of what the read collected (complete once the action is).
  BoxConfig GetCollected();

 private:
  ConfigReadOperation op_;
};

class COXActionConfigSet : public COstrelBoxAction {
 public:
  COXActionConfigSet(const BoxConfig& config, const BoxConfigMask& mask, uint32_t cookie);
  uint32_t GetType() override { return kActionConfigSet; }
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;
  HRESULT Start(COstrelBoxSession* session, const BoxConfig& config);
  // The parts this write was asked for.
  const BoxConfigMask& GetMask() const { return op_.requested(); }

 private:
  ConfigWriteOperation op_;
};

class COXActionTransferData : public COstrelBoxAction {
 public:
  COXActionTransferData(uint32_t cookie);
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;
  std::vector<uint8_t> GetTransfer();
  void SetTransfer(const uint8_t message[72]);

 private:
  std::vector<uint8_t> transfer_ = std::vector<uint8_t>(72, 0);
};

// The firmware upload (121, event 3, windowed 122 blocks, events 2 and 1).
class COXActionFwUpgrade : public COstrelBoxAction {
 public:
  explicit COXActionFwUpgrade(uint32_t cookie);
  uint32_t GetType() override { return kActionFirmware; }
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;
  // The upload pump: sends blocks while fewer than the window are
  // unacknowledged; 0 or the first send failure.
  HRESULT SendBlocks(COstrelBoxSession* session);
  // The millisecond clock of the time-left estimate (GetTickCount by
  // default); for tests.
  using TickSource = DWORD (*)();
  static void SetTickSource(TickSource ticks);

 private:
  friend class COstrelBoxSession;
  FirmwarePackageInfo start_ = {};
  FirmwarePayload data_;
  uint32_t total_ = 0;
  uint32_t sent_ = 0;
  DWORD startTick_ = 0;
  uint32_t window_ = 1;
  uint32_t inFlight_ = 0;
};

// The infra-red database update (159, then 158).
class COXActionUpdateIRDatabase : public COstrelBoxAction {
 public:
  explicit COXActionUpdateIRDatabase(uint32_t cookie);
  uint32_t GetType() override { return kActionIrDatabase; }
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;

 private:
  friend class COstrelBoxSession;
  RequestBuffer data_;  // the prepared 158
};

// A stream request (123 or 181, after 166 when due), completed by the
// request's reply.
class COXActionStream : public COstrelBoxAction {
 public:
  explicit COXActionStream(uint32_t cookie);
  uint32_t GetType() override { return kActionStream; }
  void OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) override;
};

// ---- sessions ----

class IOXSessionCallback : public IAsyncTaskCallback {
 public:
  // Default: delivers completed actions (0x200) one by one, then the rest.
  void OnTaskNotify(CAsyncTask* task, int bits) override;
  CThreadContext* GetDispatcher() override { return GetAppThreadContext(); }
  virtual void OnSessionNotify(COstrelBoxSession* session, int bits) {}
  virtual void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {}

 protected:
  ~IOXSessionCallback() = default;
};

enum SessionNotifyBits : int {
  kSessionConnection = 0x0100,
  kSessionActions = 0x0200,
  kSessionStream = 0x0400,
  kSessionPlayer = 0x0800,
  kSessionChannel = 0x1000,
  kSessionSignal = 0x2000,
};

struct StreamStatus {
  uint32_t state = 0;
  HRESULT result = S_OK;
  std::wstring text;
};

class COstrelBoxSession : public CAsyncTask {
 public:
  explicit COstrelBoxSession(IOXSessionCallback* callback);

  HRESULT GetBox(COstrelBox** out);
  HRESULT QueueAction(COstrelBoxAction* action);
  HRESULT SendMessage(COstrelBoxAction* action, const RequestBuffer& message);
  HRESULT SendHeaderOnly(COstrelBoxAction* action, uint32_t code);
  HRESULT CompleteAction(COstrelBoxAction* action, HRESULT hr, const wchar_t* text);
  HRESULT CompleteAllActions(HRESULT hr, const wchar_t* text);
  HRESULT PopCompletedAction(COstrelBoxAction** out);
  HRESULT FindPendingAction(uint32_t type, COstrelBoxAction** out);
  size_t PendingActionCount();
  std::wstring GetPendingText();
  std::wstring GetStatusText();
  // The Complete slot: finishes the session once.
  HRESULT Complete(HRESULT hr, const wchar_t* text) override;
  HRESULT Finish(HRESULT hr, const wchar_t* text) { return Complete(hr, text); }
  virtual void OnRequestCompleted(COstrelBoxRequest* request);
  virtual void OnBoxEvent(IOXIL_Message* message);
  uint32_t GetSignalState(uint8_t* detail);
  void SetSignalState(uint32_t state, std::span<const uint8_t> event);
  void SetCurrentChannel(const OXChannel& channel);
  OXChannel GetCurrentChannel();
  HRESULT QueueEventWait(uint32_t cookie);

  // A copy of the session's configuration, taken under the session lock.
  BoxConfig GetConfig();
  // Runs fn on the configuration under the session lock.
  template <class Fn>
  void WithConfig(Fn fn) {
    Lock hold(this);
    fn(config_);
  }
  uint32_t PingSuccessCount() { return pingSuccess_.load(); }
  uint32_t PingTimeoutCount() { return pingTimeout_.load(); }
  void ResetPingCounts() { pingSuccess_ = 0, pingTimeout_ = 0; }

  // Operations that build actions (UI thread). Each answers 0 or the
  // failure; E_UNEXPECTED when the session is not attached.
  HRESULT ReadConfig(const BoxConfigMask& mask, uint32_t cookie);
  HRESULT SetConfig(const BoxConfig& config, const BoxConfigMask& mask, uint32_t cookie);
  HRESULT SetAccountPassword(const wchar_t* account, const wchar_t* password, uint32_t cookie);
  HRESULT LearnIrKey(uint8_t key, uint8_t timeoutSeconds, uint8_t value, uint32_t cookie);
  HRESULT SendIrCodes(const uint32_t* codes, uint32_t count, uint8_t value, uint32_t cookie);
  HRESULT ChangeChannel(uint8_t operation, uint32_t number, uint8_t value, uint32_t cookie);
  HRESULT TuneChannelEntry(uint16_t entry, uint32_t flag, uint32_t value, uint32_t cookie);
  HRESULT ReportSetupResult(bool success, uint32_t cookie);
  HRESULT StartChannelScan(uint8_t input, uint32_t cookie, bool digital);
  HRESULT SendTestCommand(uint32_t command, uint32_t param2, uint32_t param3, uint32_t cookie);
  HRESULT TransferData(const uint8_t message[72], uint32_t cookie, COstrelBoxAction** out);
  // Request 105: the box sends its debug log (level 0 stops it) to the
  // listener at address (IPv4, host byte order) and port. The address is
  // the one the listener is bound to: this computer's on the box's network.
  HRESULT StartBoxDebugLog(uint32_t level, uint32_t address, uint16_t port);
  // Request 126 (1 start, 3 stop). The stream state changes to the
  // operation before the request goes out (a fast reply then finds it) and
  // returns to its former value when the send fails; then waits at most
  // 500 ms while the state stays 1 or 3.
  HRESULT SendStreamControl(uint32_t operation);
  // Request 106 (take-over flag).
  HRESULT SendTakeOver(uint32_t flag);
  // Starts the stream on the box (state 0) with the take-over flag given.
  HRESULT StartBoxStream(bool takeOver);
  HRESULT GetStreamState(StreamStatus* out);
  // Stores a new state (for state 0 with its result and text) and posts
  // the stream notification; nothing when the state does not change.
  void SetStreamState(uint32_t state, HRESULT result, const wchar_t* text);
  // Queues an action of type 12 and sends 166 (when due) and the stream
  // request built from the player's encoder settings.
  HRESULT StartStream(const EncodeControl& settings, uint32_t cookie);
  bool HighResolutionStream();
  void SetHighResolutionStream(bool on);
  // Replies of 126 and 106, and box event 6.
  void OnStreamReply(COstrelBoxRequest* request);
  void OnTakenOver(std::span<const uint8_t> body);
  // The player that shows this session's stream (not owned: a player lets
  // go with SetPlayer(null) before it goes away). UI thread.
  void SetPlayer(IStreamPlayer* player);
  // Starts (or shows a running stream) or stops; E_POINTER without a player.
  HRESULT EnableStream(bool start, bool takeOver);
  void OnPlayerEvent(IStreamPlayer* player, int event, int value);
  // Sets the player's message; FALSE without a player (window), or when an
  // empty text would clear a message someone else put there.
  BOOL SetPlayerText(const std::wstring& text);
  std::wstring GetNoVideoText();
  void SetTestMode(bool on);
  // The task notification on the UI thread: the owner first, then the
  // player follows the stream state (given the stream once each time it
  // becomes running) and the signal.
  void Notify(int bits) override;
  // A finished session stops a starting or running stream once (no wait).
  void StopStreamOnFinish(COstrelBox* box);
  // Uploads a firmware package: info is its description (sent as 121),
  // payload its payloadLength bytes (owned by the action from now on). A
  // payload whose length differs from the description's is refused with
  // E_INVALIDARG before anything is sent.
  HRESULT UpgradeFirmware(const FirmwarePackageInfo& info, FirmwarePayload payload,
                          uint64_t payloadLength, uint32_t cookie);
  // Sends the infra-red data (cut to 456 bytes) once the box acknowledged
  // the announcement 159.
  HRESULT UpdateIrDatabase(uint32_t first, uint32_t second, const uint8_t* data, uint32_t length,
                           uint32_t cookie);
  // Box events 1 (finished), 2 (erasing) and 3 (ready for data) of an upload.
  void OnFirmwareEvent(uint32_t kind, std::span<const uint8_t> body);
  // The status text and progress (total, done) of an upload, set together.
  void SetTransferProgress(const std::wstring& text, uint32_t total, uint32_t done);

 protected:
  ~COstrelBoxSession() override;

 private:
  friend class COstrelBox;
  HRESULT QueueAndSend(COstrelBoxAction* action, const RequestBuffer& message);
  // True once for each time the stream became running (or a new player
  // came): the player is to be given the stream now.
  bool TakeStreamToGive();
  void SetBoxLocked(COstrelBox* box);  // by the box, under the box lock

  ComPtr<COstrelBox> box_;
  StreamStatus stream_;
  bool takeOver_ = false;
  bool highResStream_ = false;
  bool testMode_ = false;
  bool finishStopSent_ = false;
  // The player was given the stream since it last became running: the
  // notifications of one start (starting, then running) may both find the
  // state running, and the player asks for the stream once.
  bool streamGiven_ = false;
  std::wstring playerText_;
  IStreamPlayer* player_ = nullptr;
  class PlayerSink final : public IAsfPlayerAdviceSink {
   public:
    explicit PlayerSink(COstrelBoxSession* session) : session_(session) {}
    void OnPlayerEvent(IStreamPlayer* player, int event, int value) override {
      session_->OnPlayerEvent(player, event, value);
    }

   private:
    COstrelBoxSession* session_;
  } playerSink_{this};
  std::vector<ComPtr<COstrelBoxAction>> pending_;
  std::vector<ComPtr<COstrelBoxAction>> completed_;
  OXChannel channel_;
  uint32_t signal_ = 0;
  uint8_t signalDetail_ = 0;
  BoxConfig config_;
  std::atomic<uint32_t> pingSuccess_{0};
  std::atomic<uint32_t> pingTimeout_{0};
  bool finished_ = false;
};

// ---- manager ----

class COstrelBoxManager final : public ComObject<COstrelBoxManager, IOXIL_Notify> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COstrelBoxManager, IOXIL_Notify>(IID_IUnknown)};

  COstrelBoxManager();
  HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) override;

  HRESULT Initialize(bool startTimer = true);
  HRESULT StartSearch(DWORD roundMs);
  HRESULT StopSearch();
  HRESULT SearchOnce(DWORD roundMs);
  int GetBoxCount();
  HRESULT GetBox(int index, COstrelBox** out);
  HRESULT FindBox(const uint8_t* id, COstrelBox** out);
  HRESULT FindOrCreateBox(const uint8_t id[16], COstrelBox** out);
  HRESULT RemoveBox(COstrelBox* box);
  bool Advise(IOstrelBoxCallback* callback);
  bool Unadvise(IOstrelBoxCallback* callback);
  HRESULT ClearStoredFlags();
  HRESULT LoadStoredBoxes(ProfileStore* store);
  // Stops the search, then waits (up to waitMs, running the thread's
  // messages) until no box is in use, and lets every box go. Returns how
  // many of its checks found a box still in use (0: it waited for none).
  int Shutdown(DWORD waitMs = 5000);
  void OnTimer();

 private:
  ~COstrelBoxManager() override;
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);

  std::vector<ComPtr<COstrelBox>> boxes_;
  ComPtr<IOXIL_Discovery> discovery_;
  std::vector<IOstrelBoxCallback*> callbacks_;
  UINT_PTR timer_ = 0;
  int searchCount_ = 0;
  std::atomic<int> round_{0};
  CriticalLock lock_;
};

// The process's box manager. A raw slot that owns one reference (taken and
// given up by the two functions below), not a ComPtr: no static destructor
// may release the manager at exit, after the run's shutdown.
extern COstrelBoxManager* g_pBoxManager;

// Makes a new box manager the process's (releasing an earlier one) and
// initialises it with its discovery object; on failure there is none.
HRESULT CreateProcessBoxManager();
// Shuts the process's box manager down (waiting for busy boxes) and
// releases it; nothing when there is none.
void DestroyProcessBoxManager();

}  // namespace ox
