// Sessions: one owner's work with one box, as a queue of actions whose
// requests the box sends and whose replies come back through here.
#include <winsock2.h>

#include <algorithm>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/box_requests.h"
#include "framework/text/format.h"

namespace ox {

namespace {

// Runs a session's actions against its box, from queueing to completion. Typically a request
// method builds a message, puts an action in pending_ and then sends. The reply enters at
// OnRequestCompleted, which updates the cached configuration and stream state before the action's
// OnReply. CompleteAction moves the action to completed_ and posts kSessionActions, and
// OnTaskNotify hands completed actions to the owner. Box events enter at OnBoxEvent. The session
// lock guards the queues, the box and the cached state; where an action's actionLock_ is needed as
// well, it is taken first.
const char kSession[] = "SESSION";

std::wstring ErrorText(HRESULT hr, const wchar_t* text) {
  if (text) return text;
  return FAILED(hr) ? BoxHost().FormatErrorMessage(hr) : std::wstring();
}

// Sends an action's requests through the session's box.
class ActionSender final : public ConfigSender {
 public:
  ActionSender(COstrelBoxSession* session, COstrelBoxAction* action)
      : session_(session), action_(action) {}
  // Unlike SendMessage, a failed send here does not complete the action. The result goes back to
  // the configuration operation, and Start or OnReply completes the action when the operation
  // reports kFailed.
  BoxResult Send(const RequestBuffer& request) override {
    ComPtr<COstrelBox> box;
    HRESULT hr = session_->GetBox(box.Put());
    if (FAILED(hr)) return hr;
    return box->SendRequest(nullptr, request, session_, action_);
  }

 private:
  COstrelBoxSession* session_;
  COstrelBoxAction* action_;
};

}  // namespace

// ---- actions ----

COstrelBoxAction::COstrelBoxAction(uint32_t type, uint32_t cookie) : cookie_(cookie), type_(type) {}

COstrelBoxAction::~COstrelBoxAction() = default;

HRESULT COstrelBoxAction::GetResult() {
  CriticalHold hold(lock_);
  return result_;
}

std::wstring COstrelBoxAction::GetText() {
  CriticalHold hold(lock_);
  return text_;
}

std::vector<uint8_t> COstrelBoxAction::GetReply() {
  CriticalHold hold(lock_);
  return reply_;
}

// The first completion wins. 0x8000000A is E_PENDING, so once a final result is stored, a later
// call returns false and changes nothing.
bool COstrelBoxAction::SetCompleted(HRESULT hr, const std::wstring& text) {
  CriticalHold hold(lock_);
  if (result_ != static_cast<HRESULT>(0x8000000A)) return false;
  result_ = hr;
  text_ = text;
  return true;
}

// Stores the reply first, so an owner told of the completion can read it with GetReply. lock_ is
// released before CompleteAction, which takes the session lock and then lock_ through
// SetCompleted; holding it here would reverse that order and could deadlock.
void COstrelBoxAction::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  {
    CriticalHold hold(lock_);
    reply_ = request->ReplyBytes();
  }
  session->CompleteAction(this, request->GetResult(), nullptr);
}

COXActionConfigGet::COXActionConfigGet(const BoxConfigMask& mask, uint32_t cookie)
    : COstrelBoxAction(kActionConfigGet, cookie), op_(mask) {}

// The action must already be queued, since CompleteAction finds it only in pending_. A step that
// is neither failed nor done leaves the action pending, and the next reply carries it on in
// OnReply.
HRESULT COXActionConfigGet::Start(COstrelBoxSession* session) {
  CriticalHold hold(actionLock_);
  ActionSender sender(session, this);
  ConfigStep step = op_.Start(sender);
  if (step == ConfigStep::kFailed) {
    session->CompleteAction(this, op_.failure(), nullptr);
    return op_.failure();
  }
  if (step == ConfigStep::kDone) session->CompleteAction(this, S_OK, nullptr);
  return S_OK;
}

void COXActionConfigGet::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  CriticalHold hold(actionLock_);
  if (GetResult() != static_cast<HRESULT>(0x8000000A)) return;  // late: nothing changes
  ActionSender sender(session, this);
  std::vector<uint8_t> reply = request->ReplyBytes();  // never kept: 111 carries a password
  ConfigStep step = op_.OnReply(request->plain(), request->GetResult(), reply, sender);
  SecureZeroMemory(reply.data(), reply.size());
  if (step == ConfigStep::kFailed) {
    session->CompleteAction(this, op_.failure(), nullptr);
  } else if (step == ConfigStep::kDone) {
    // The session's cache is updated before the action completes, so an owner that calls GetConfig
    // on completion already sees the new values.
    session->WithConfig([&](BoxConfig& config) { config.CopyFrom(op_.collected(), op_.done()); });
    session->CompleteAction(this, S_OK, nullptr);
  }
}

// Takes the whole message, header included. OnBoxEvent calls this without the session lock, which
// keeps the order of actionLock_ first and session lock second.
void COXActionConfigGet::ApplyEvent(std::span<const uint8_t> message) {
  CriticalHold hold(actionLock_);
  op_.ApplyEvent(message);
}

BoxConfig COXActionConfigGet::GetCollected() {
  CriticalHold hold(actionLock_);
  return op_.collected();
}

COXActionConfigSet::COXActionConfigSet(const BoxConfig& config, const BoxConfigMask& mask,
                                       uint32_t cookie)
    : COstrelBoxAction(kActionConfigSet, cookie), op_(config, mask) {}

HRESULT COXActionConfigSet::Start(COstrelBoxSession* session, const BoxConfig& config) {
  CriticalHold hold(actionLock_);
  ActionSender sender(session, this);
  ConfigStep step = op_.Start(config, BoxHost().MtuSize(), sender);
  if (step == ConfigStep::kFailed) {
    session->CompleteAction(this, op_.failure(), nullptr);
    return op_.failure();
  }
  if (step == ConfigStep::kDone) session->CompleteAction(this, S_OK, nullptr);
  return S_OK;
}

void COXActionConfigSet::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  CriticalHold hold(actionLock_);
  if (GetResult() != static_cast<HRESULT>(0x8000000A)) return;  // late: nothing changes
  ActionSender sender(session, this);
  std::vector<uint8_t> reply = request->ReplyBytes();
  ConfigStep step = op_.OnReply(request->plain(), request->GetResult(), reply, sender);
  if (step == ConfigStep::kFailed)
    session->CompleteAction(this, op_.failure(), nullptr);
  else if (step == ConfigStep::kDone)
    session->CompleteAction(this, S_OK, nullptr);
}

COXActionTransferData::COXActionTransferData(uint32_t cookie)
    : COstrelBoxAction(kActionTransferData, cookie) {}

std::vector<uint8_t> COXActionTransferData::GetTransfer() {
  CriticalHold hold(actionLock_);
  return transfer_;
}

void COXActionTransferData::SetTransfer(const uint8_t message[72]) {
  CriticalHold hold(actionLock_);
  transfer_.assign(message, message + 72);
}

// The reply is applied only when the request succeeded; otherwise transfer_ keeps the caller's
// message. actionLock_ ends with the inner block, before CompleteAction takes the session lock.
void COXActionTransferData::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  HRESULT hr = request->GetResult();
  if (SUCCEEDED(hr)) {
    CriticalHold hold(actionLock_);
    std::vector<uint8_t> reply = request->ReplyBytes();
    hr = ApplyTransferReply(transfer_, reply);
    if (hr == kBoxFail)
      BoxLog(1, kSession, "Unexpected/invalid data size in the response %d\n",
             static_cast<int>(ReadU8(MessageView{reply}.body(), 13)));
  }
  session->CompleteAction(this, hr, nullptr);
}

// ---- the session callback ----

void IOXSessionCallback::OnTaskNotify(CAsyncTask* task, int bits) {
  auto* session = dynamic_cast<COstrelBoxSession*>(task);
  if (!session) return;
  // The queue is drained completely, so several completions behind one notification are all
  // delivered, and a later notification that finds the queue empty delivers nothing.
  if (bits & kSessionActions) {
    ComPtr<COstrelBoxAction> action;
    while (session->PopCompletedAction(action.Put()) == S_OK) OnActionCompleted(session, action.Get());
  }
  int rest = bits & ~kSessionActions;
  if (rest) OnSessionNotify(session, rest);
}

// ---- sessions ----

COstrelBoxSession::COstrelBoxSession(IOXSessionCallback* callback) : CAsyncTask(callback, nullptr) {}

COstrelBoxSession::~COstrelBoxSession() = default;

// After the swap, old holds the previous box. It is declared before hold and so destroyed after
// it, which keeps the destructor of a last reference from running under the session lock.
void COstrelBoxSession::SetBoxLocked(COstrelBox* box) {
  ComPtr<COstrelBox> old = RetainCom(box);  // released outside the lock
  Lock hold(this);
  std::swap(box_, old);
}

HRESULT COstrelBoxSession::GetBox(COstrelBox** out) {
  Lock hold(this);
  if (!box_) return E_UNEXPECTED;
  return box_.CopyTo(out);
}

// The check and the push share a lock with Complete, which finishes the task and empties pending_
// in one hold. An action is therefore either queued in time to be aborted with the others or
// refused. A refused action gets no completion, just the returned E_UNEXPECTED.
HRESULT COstrelBoxSession::QueueAction(COstrelBoxAction* action) {
  Lock hold(this);
  if (!box_ || GetState() == kDone) return E_UNEXPECTED;
  pending_.push_back(RetainCom(action));
  return S_OK;
}

// A send failure completes the action here, so callers return the error and must not complete it
// again. With a null action, the return value alone reports it.
HRESULT COstrelBoxSession::SendMessage(COstrelBoxAction* action, const RequestBuffer& message) {
  ComPtr<COstrelBox> box;
  HRESULT hr = GetBox(box.Put());
  if (SUCCEEDED(hr)) hr = box->SendRequest(nullptr, message, this, action);
  if (FAILED(hr) && action) CompleteAction(action, hr, nullptr);
  return hr;
}

HRESULT COstrelBoxSession::SendHeaderOnly(COstrelBoxAction* action, uint32_t code) {
  return SendMessage(action, RequestBuffer(code, 0));
}

// Finds the action by address in pending_. If it is not there, for example because it has already
// completed, the result is E_FAIL and nothing is delivered twice. Otherwise hr itself is returned,
// so an error code can simply be the action's own result.
HRESULT COstrelBoxSession::CompleteAction(COstrelBoxAction* action, HRESULT hr,
                                          const wchar_t* text) {
  {
    Lock hold(this);
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const ComPtr<COstrelBoxAction>& a) { return a.Get() == action; });
    if (it == pending_.end()) return E_FAIL;
    action->SetCompleted(hr, ErrorText(hr, text));
    completed_.push_back(std::move(*it));
    pending_.erase(it);
  }
  PostNotify(kSessionActions);
  return hr;
}

// Completes the pending actions in queue order with one shared text and a single notification. An
// empty queue returns S_OK and posts nothing, whatever hr is.
HRESULT COstrelBoxSession::CompleteAllActions(HRESULT hr, const wchar_t* text) {
  {
    Lock hold(this);
    if (pending_.empty()) return S_OK;
    std::wstring message = ErrorText(hr, text);
    for (ComPtr<COstrelBoxAction>& a : pending_) {
      a->SetCompleted(hr, message);
      completed_.push_back(std::move(a));
    }
    pending_.clear();
  }
  PostNotify(kSessionActions);
  return hr;
}

// Hands over the oldest completed action together with the queue's reference. S_FALSE for an empty
// queue is a success code, so a loop must compare with S_OK; with SUCCEEDED it would not end.
HRESULT COstrelBoxSession::PopCompletedAction(COstrelBoxAction** out) {
  Lock hold(this);
  if (completed_.empty()) return S_FALSE;
  *out = completed_.front().Detach();
  completed_.erase(completed_.begin());
  return S_OK;
}

HRESULT COstrelBoxSession::FindPendingAction(uint32_t type, COstrelBoxAction** out) {
  Lock hold(this);
  for (const ComPtr<COstrelBoxAction>& a : pending_) {
    if (a->GetType() == type) return a.CopyTo(out);
  }
  return E_FAIL;
}

size_t COstrelBoxSession::PendingActionCount() {
  Lock hold(this);
  return pending_.size();
}

std::wstring COstrelBoxSession::GetPendingText() {
  size_t n = PendingActionCount();
  if (n == 0) return {};
  return HostText("ostrelbox.session.pending", {static_cast<long>(n)});
}

// Takes the first text that is not empty: the task's own, then, with a connected box, the pending
// count, the stream's start or stop and the player. Without a connection the box's information
// text is used. A finished session has no status.
std::wstring COstrelBoxSession::GetStatusText() {
  ComPtr<COstrelBox> box;
  if (GetState() == kDone || FAILED(GetBox(box.Put()))) return {};
  std::wstring text = CAsyncTask::GetStatusText();
  if (text.empty()) {
    if (box->TestFlags(kBoxConnected)) {
      text = GetPendingText();
      uint32_t stream;
      {
        Lock hold(this);
        stream = stream_.state;
      }
      if (text.empty() && stream == 1) text = BoxHost().GetString("stream.starting");
      if (text.empty() && stream == 3) text = BoxHost().GetString("stream.disconnecting");
      // Otherwise the player says how its stream goes (on the UI thread,
      // where the player is set).
      if (text.empty() && player_ && player_->GetPlayState() != kPlayStateNotConnected)
        text = player_->GetStatusText();
    } else {
      text = box->GetInfoText(0x1000);
    }
  }
  if (text.empty()) text = BoxHost().GetString("stream.connected");
  return text;
}

// Ends the session once; a later call returns the first result unchanged.
HRESULT COstrelBoxSession::Complete(HRESULT hr, const wchar_t* text) {
  ComPtr<COstrelBox> box;
  HRESULT result;
  {
    // Finishing the task and aborting its actions happen in one hold. CompleteAllActions takes the
    // same lock again inside it, so the lock has to be re-entrant.
    Lock hold(this);
    if (GetState() == kDone) return GetResult();
    // An empty text counts as none here, so a failure gets its standard message instead of a blank
    // one.
    std::wstring message = ErrorText(hr, text && *text ? text : nullptr);
    result = CAsyncTask::Complete(hr, message.c_str());
    if (FAILED(result)) {
      BoxLog(1, kSession, "Session finished with error: %08X\n", result);
      BoxLogIndentScope indent;
      BoxLog(1, kSession, "Message: %ws\n", message.c_str());
    } else {
      BoxLog(1, kSession, "Session finished succesfully\n");
    }
    CompleteAllActions(E_ABORT, nullptr);
    box = box_;
  }
  // The stop request goes out before the session is detached. Both calls use a local reference,
  // taken under the lock and used after its release.
  if (box) {
    StopStreamOnFinish(box.Get());
    box->DetachSession(this, result);
  }
  return result;
}

// Updates the cached input from the request that was sent, then the stream state, and the action
// last. Its completion can wake the owner, who must find the rest up to date.
void COstrelBoxSession::OnRequestCompleted(COstrelBoxRequest* request) {
  if (GetState() == kDone || request->GetState() != 3) return;
  const RequestBuffer& sent = request->plain();
  if (sent.code() == kMsgWriteInput) {
    Lock hold(this);
    // Byte 64 names the input written, with 255 standing for the current one. With currentInput 2,
    // a write to 255 or 2 reaches the cache, with 255 replaced by 2, and a write to 5 does not.
    uint32_t index = sent.body()[64];
    if (index == 255 || index == config_.currentInput) {
      // The sent descriptor, read with the 131 reader.
      RequestBuffer echo(kMsgReadInput, 72);
      std::copy(sent.body().begin(), sent.body().begin() + 72, echo.body().begin());
      echo.body()[64] = static_cast<uint8_t>(index == 255 ? config_.currentInput : index);
      config_.LoadInput(echo.bytes());
    }
  } else if (sent.code() == kMsgSelectInput) {
    Lock hold(this);
    config_.currentInput = sent.body()[0];
  }
  if (sent.code() == kMsgStreamControl || sent.code() == kMsgTakeOver) OnStreamReply(request);
  if (COstrelBoxAction* action = request->action()) action->OnReply(this, request);
}

void COstrelBoxSession::OnBoxEvent(IOXIL_Message* message) {
  if (GetState() == kDone || !message || !message->Buffer()) return;
  std::span<const uint8_t> bytes(message->Buffer(), message->TotalSize());
  MessageView view{bytes};
  std::span<const uint8_t> body = view.body();
  switch (view.status()) {
    case kEventSignalPresent:
    case kEventSignalLost: {
      bool present = view.status() == kEventSignalPresent;
      SetSignalState(present ? 1 : 0, present ? body : std::span<const uint8_t>());
      uint32_t input;
      {
        Lock hold(this);
        input = config_.currentInput;
      }
      // A signal change completes an event wait only when input 0 is selected and the host's test
      // output reads "event", in any letter case. The DVB-T setting is asked only if the ATSC one
      // is empty.
      if (input != 0) break;
      std::wstring output = BoxHost().MfgTestOutput("mfg.av.input.rf.atsc");
      if (output.empty()) output = BoxHost().MfgTestOutput("mfg.av.input.rf.dvbt");
      if (CompareStringOrdinal(output.c_str(), -1, L"event", -1, TRUE) != CSTR_EQUAL) break;
      ComPtr<COstrelBoxAction> wait;
      if (FindPendingAction(kActionEventWait, wait.Put()) == S_OK)
        CompleteAction(wait.Get(), present ? S_OK : E_FAIL, nullptr);
      break;
    }
    case kEventChannelProgress: {
      if (body.size() < 4) {
        BoxLog(1, kSession, "Short box event %u: %u bytes\n", view.status(),
               static_cast<unsigned>(body.size()));
        return;
      }
      // The done count comes first, then the total. A zero total leaves before the division;
      // otherwise 3 of 12 gives 3 * 100 / 12 = 25 percent. Both counts are 16-bit, so the product
      // fits in 32 bits.
      uint32_t done = ReadU16(body, 0), total = ReadU16(body, 2);
      if (total == 0) return;
      ComPtr<COstrelBoxAction> scan;
      if (FindPendingAction(kActionChannelScan, scan.Put()) == S_OK) {
        Lock hold(this);
        std::wstring text =
            HostText("scanning.available.channels", {static_cast<long>(done * 100 / total)});
        SetStatusText(text.c_str());
        int progress[2] = {static_cast<int>(total), static_cast<int>(done)};
        SetProgress(progress);
      }
      OXChannel channel;
      channel.FromBody(body);
      SetCurrentChannel(channel);
      break;
    }
    case kEventPingSuccess:
      ++pingSuccess_;
      break;
    case kEventPingTimeout:
      ++pingTimeout_;
      break;
    case kEventChannelEntry: {
      if (body.size() < 53) {
        BoxLog(1, kSession, "Short box event %u: %u bytes\n", view.status(),
               static_cast<unsigned>(body.size()));
        return;
      }
      ComPtr<COstrelBoxAction> action;
      // The cast relies on kActionConfigGet being used for COXActionConfigGet objects alone.
      if (FindPendingAction(kActionConfigGet, action.Put()) == S_OK)
        static_cast<COXActionConfigGet*>(action.Get())->ApplyEvent(bytes);
      break;
    }
    case kEventFirmwareDone:
    case kEventFirmwareProgress:
    case kEventFirmwareReady:
      OnFirmwareEvent(view.status(), body);
      break;
    case kEventTakenOver:
      OnTakenOver(body);
      break;
    default:
      break;
  }
}

uint32_t COstrelBoxSession::GetSignalState(uint8_t* detail) {
  Lock hold(this);
  if (detail) *detail = signalDetail_;
  return signal_;
}

// The detail is byte 1 of an event of at least 8 bytes; a shorter or empty one gives 0. The
// notification goes out even if the state is unchanged.
void COstrelBoxSession::SetSignalState(uint32_t state, std::span<const uint8_t> event) {
  {
    Lock hold(this);
    signal_ = state;
    signalDetail_ = event.size() > 7 ? event[1] : 0;
  }
  PostNotify(kSessionSignal);
}

void COstrelBoxSession::SetCurrentChannel(const OXChannel& channel) {
  {
    Lock hold(this);
    if (channel == channel_) return;
    channel_ = channel;
  }
  PostNotify(kSessionChannel);
}

OXChannel COstrelBoxSession::GetCurrentChannel() {
  Lock hold(this);
  return channel_;
}

BoxConfig COstrelBoxSession::GetConfig() {
  Lock hold(this);
  return config_;
}

// Sends nothing. The action waits until a signal event completes it in OnBoxEvent or the end of
// the session aborts it.
HRESULT COstrelBoxSession::QueueEventWait(uint32_t cookie) {
  auto action = make_com<COstrelBoxAction>(kActionEventWait, cookie);
  return QueueAction(action.Get());
}

// Queues before sending, because the reply may arrive before the send returns and CompleteAction
// finds an action only in pending_.
HRESULT COstrelBoxSession::QueueAndSend(COstrelBoxAction* action, const RequestBuffer& message) {
  HRESULT hr = QueueAction(action);
  if (FAILED(hr)) return hr;
  return SendMessage(action, message);
}

HRESULT COstrelBoxSession::ReadConfig(const BoxConfigMask& mask, uint32_t cookie) {
  if (ConfigReadOperation::CheckMask(mask) != kBoxOk) return E_INVALIDARG;
  auto action = make_com<COXActionConfigGet>(mask, cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  return action->Start(this);
}

HRESULT COstrelBoxSession::SetConfig(const BoxConfig& config, const BoxConfigMask& mask,
                                     uint32_t cookie) {
  if (ConfigWriteOperation::CheckMask(config, mask) != kBoxOk) return E_INVALIDARG;
  auto action = make_com<COXActionConfigSet>(config, mask, cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  return action->Start(this, config);
}

// Forms the whole body of a small request method: it declares message for the build expression to
// fill and uses the method's own cookie. A failed build returns before an action exists, so no
// completion follows it.
#define OX_SMALL_ACTION(type, build)                                   \
  RequestBuffer message;                                               \
  HRESULT built = (build);                                             \
  if (FAILED(built)) return built;                                     \
  auto action = make_com<COstrelBoxAction>((type), cookie);           \
  return QueueAndSend(action.Get(), message)

HRESULT COstrelBoxSession::SetAccountPassword(const wchar_t* account, const wchar_t* password,
                                              uint32_t cookie) {
  // The cast relies on wchar_t being 16 bits wide, as it is on Windows. A null account or password
  // becomes an empty string.
  std::u16string a(reinterpret_cast<const char16_t*>(account ? account : L""));
  std::u16string p(reinterpret_cast<const char16_t*>(password ? password : L""));
  OX_SMALL_ACTION(kActionSetAccountPassword, BuildSetAccountPassword(a, p, message));
}

HRESULT COstrelBoxSession::LearnIrKey(uint8_t key, uint8_t timeoutSeconds, uint8_t value,
                                      uint32_t cookie) {
  OX_SMALL_ACTION(kActionLearnIrKey, BuildLearnIrKey(key, timeoutSeconds, value, message));
}

HRESULT COstrelBoxSession::SendIrCodes(const uint32_t* codes, uint32_t count, uint8_t value,
                                       uint32_t cookie) {
  OX_SMALL_ACTION(kActionSendIrCodes, BuildSendIrCodes(codes, count, value, message));
}

HRESULT COstrelBoxSession::ChangeChannel(uint8_t operation, uint32_t number, uint8_t value,
                                         uint32_t cookie) {
  OX_SMALL_ACTION(kActionChannel, BuildChangeChannel(operation, number, value, message));
}

HRESULT COstrelBoxSession::TuneChannelEntry(uint16_t entry, uint32_t flag, uint32_t value,
                                            uint32_t cookie) {
  OX_SMALL_ACTION(kActionChannel, BuildTuneChannelEntry(entry, flag, value, message));
}

HRESULT COstrelBoxSession::ReportSetupResult(bool success, uint32_t cookie) {
  OX_SMALL_ACTION(kActionSetupResult, BuildReportSetupResult(success, message));
}

HRESULT COstrelBoxSession::StartChannelScan(uint8_t input, uint32_t cookie, bool digital) {
  OX_SMALL_ACTION(kActionChannelScan, BuildChannelScan(input, digital, message));
}

HRESULT COstrelBoxSession::SendTestCommand(uint32_t command, uint32_t param2, uint32_t param3,
                                           uint32_t cookie) {
  OX_SMALL_ACTION(kActionTestCommand, BuildTestCommand(command, param2, param3, message));
}

#undef OX_SMALL_ACTION

// Sends a ready-made message of a 32-byte header and 40 body bytes. The action keeps the original
// in transfer_, to which the reply is applied; marker and length are set in the request only. out
// is written only after a successful send and then holds a reference the caller must release.
HRESULT COstrelBoxSession::TransferData(const uint8_t message[72], uint32_t cookie,
                                        COstrelBoxAction** out) {
  if (!message) return E_INVALIDARG;
  auto action = make_com<COXActionTransferData>(cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  action->SetTransfer(message);
  std::vector<uint8_t> copy = action->GetTransfer();
  RequestBuffer request(ReadU32(copy, 4), 40);
  std::copy(copy.begin(), copy.end(), request.data());
  // The message is 72 bytes whatever its header says: marker and length
  // are the transfer's own (the caller's flag bits are kept).
  std::span<uint8_t> header(request.data(), kMessageHeaderSize);
  WriteU16(header, 0, kMessageMarker);
  WriteU32(header, 16, (ReadU32(header, 16) & ~kMessageLengthMask) | 40);
  hr = SendMessage(action.Get(), request);
  if (SUCCEEDED(hr) && out) *out = ComPtr<COstrelBoxAction>(action).Detach();
  return hr;
}

// No action goes with this request, so the owner gets no completion; a failed send shows in the
// return value.
HRESULT COstrelBoxSession::StartBoxDebugLog(uint32_t level, uint32_t address, uint16_t port) {
  RequestBuffer message;
  BuildBoxDebugLog(level, address, port, message);
  return SendMessage(nullptr, message);
}


}  // namespace ox
