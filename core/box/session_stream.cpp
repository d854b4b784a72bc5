// The stream side of a session: starting and stopping the box's stream,
// the stream request built from the player's encoder settings, and a
// take-over by another viewer.
#include <cstring>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/box_requests.h"

namespace ox {
namespace {

// Keeps the state of the box's stream and ties it to the player. EnableStream leads to
// SendStreamControl, whose reply comes back through OnStreamReply and moves the state; the change
// is posted as kSessionStream, and Notify then attaches or detaches the player. StartStream is a
// separate path: it sends the encoder settings under a queued action that COXActionStream
// completes. State 0 is stopped and carries the result and text of the last end. stream_,
// streamGiven_ and takeOver_ are used under the session lock.
const char kSession[] = "SESSION";
// The starting and stopping values are also the operation numbers in a stream control message, so
// SendStreamControl can use its argument as the new state.
constexpr uint32_t kStreamStarting = 1;
constexpr uint32_t kStreamRunning = 2;
constexpr uint32_t kStreamStopping = 3;
constexpr HRESULT kTakenOver = static_cast<HRESULT>(0x93260400);
// The failure bit is set, so FAILED is true for this value; COXActionStream::OnReply has to turn
// it into S_OK explicitly.
constexpr HRESULT kStreamModeAccepted = static_cast<HRESULT>(0x93260026);
constexpr size_t kViewerRecordSize = 4 + 32 + 128;

// Reads little-endian two-byte units up to the first zero. A field of 16 units gives at most 15
// characters.
std::wstring WideField(std::span<const uint8_t> b, size_t off, size_t units) {
  std::wstring text;
  for (size_t i = 0; i + 1 < units; ++i) {  // the last unit is taken as 0
    wchar_t c = static_cast<wchar_t>(b[off + 2 * i] | b[off + 2 * i + 1] << 8);
    if (!c) break;
    text += c;
  }
  return text;
}

}  // namespace

// "%s|%s|%s": the viewer's 64-character text, its 16-character text and its
// IPv4 address (host order) as dotted text. record holds 164 bytes.
std::wstring FormatViewerArgs(std::span<const uint8_t> record) {
  const uint32_t ip = ReadU32(record, 0);
  std::wstring address = std::to_wstring(ip >> 24) + L"." + std::to_wstring((ip >> 16) & 0xFF) + L"." +
                         std::to_wstring((ip >> 8) & 0xFF) + L"." + std::to_wstring(ip & 0xFF);
  return WideField(record, 36, 64) + L"|" + WideField(record, 4, 16) + L"|" + address;
}

namespace {

// The failure's user text naming the viewer of the record.
std::wstring ViewerMessage(HRESULT hr, std::span<const uint8_t> record) {
  return BoxHost().FormatErrorMessage(hr, FormatViewerArgs(record).c_str());
}

}  // namespace

// The return value is the state number in an HRESULT, not a success or error code, and callers
// cast it back. out may be null.
HRESULT COstrelBoxSession::GetStreamState(StreamStatus* out) {
  Lock hold(this);
  if (out) *out = stream_;
  return static_cast<HRESULT>(stream_.state);
}

// An unchanged state returns at once, so the first reason for reaching 0 stays: a take-over's text
// is not overwritten when a later reply also leads to 0. A change clears streamGiven_, so the next
// running stream can be attached.
void COstrelBoxSession::SetStreamState(uint32_t state, HRESULT result, const wchar_t* text) {
  {
    Lock hold(this);
    if (stream_.state == state) return;
    streamGiven_ = false;
    if (state == 0) {
      stream_.result = result;
      stream_.text = text ? text : L"";
    }
    stream_.state = state;
  }
  PostNotify(kSessionStream);
}

HRESULT COstrelBoxSession::SendStreamControl(uint32_t operation) {
  RequestBuffer message;
  BuildStreamControl(operation, message);
  StreamStatus before;
  {
    Lock hold(this);
    before = stream_;
  }
  // The state changes first: the reply may be handled before the send
  // returns, and it must find the request's state to move on from.
  SetStreamState(operation, S_OK, nullptr);
  HRESULT hr = SendMessage(nullptr, message);
  if (FAILED(hr)) {
    bool restored = false;
    {
      Lock hold(this);
      // The old state comes back only if nothing has moved it since; a reply or event that got in
      // first is left alone.
      if (stream_.state == operation) {
        stream_ = before;
        restored = true;
      }
    }
    if (restored) PostNotify(kSessionStream);
    return hr;
  }
  // Waits up to ten rounds of 50 ms for the reply to settle the state. This blocks the calling
  // thread, and S_OK is returned even if the state is still starting or stopping.
  for (int waited = 0; waited < 500; waited += 50) {
    uint32_t state;
    {
      Lock hold(this);
      state = stream_.state;
    }
    if (state != kStreamStarting && state != kStreamStopping) break;
    Sleep(50);
  }
  return S_OK;
}

// Complete calls this when the session is done and OnRequestCompleted ignores replies, so the stop
// is sent without session or action. finishStopSent_ keeps it to one request.
void COstrelBoxSession::StopStreamOnFinish(COstrelBox* box) {
  {
    Lock hold(this);
    if (stream_.state != kStreamStarting && stream_.state != kStreamRunning) return;
    if (finishStopSent_) return;
    finishStopSent_ = true;
  }
  RequestBuffer message;
  BuildStreamControl(kStreamStopping, message);
  box->SendRequest(nullptr, message, nullptr, nullptr);
}

HRESULT COstrelBoxSession::SendTakeOver(uint32_t flag) {
  RequestBuffer message;
  BuildTakeOver(flag, message);
  return SendMessage(nullptr, message);
}

// S_FALSE means the stream was not in state 0 and nothing was sent. takeOver is kept for
// OnStreamReply, which needs it if the box answers that it is in use.
HRESULT COstrelBoxSession::StartBoxStream(bool takeOver) {
  {
    Lock hold(this);
    if (stream_.state != 0) return S_FALSE;
    takeOver_ = takeOver;
  }
  return SendStreamControl(kStreamStarting);
}

bool COstrelBoxSession::HighResolutionStream() {
  Lock hold(this);
  return highResStream_;
}

void COstrelBoxSession::SetHighResolutionStream(bool on) {
  Lock hold(this);
  highResStream_ = on;
}

void COstrelBoxSession::OnStreamReply(COstrelBoxRequest* request) {
  const RequestBuffer& sent = request->plain();
  const HRESULT hr = request->GetResult();
  if (sent.code() == kMsgTakeOver) {
    if (FAILED(hr))
      SetStreamState(0, hr, nullptr);
    else
      SendStreamControl(kStreamStarting);
    return;
  }
  const uint32_t operation = ReadU32(sent.body(), 0);
  // A stop ends in state 0 whatever the box answered.
  if (operation == kStreamStopping) {
    SetStreamState(0, S_OK, nullptr);
    return;
  }
  if (operation != kStreamStarting) return;
  if (SUCCEEDED(hr)) {
    SetStreamState(kStreamRunning, S_OK, nullptr);
    return;
  }
  if (hr == static_cast<HRESULT>(kBoxStatusInUse)) {
    bool takeOver;
    {
      Lock hold(this);
      takeOver = takeOver_;
    }
    if (takeOver) {
      // The state stays at starting while the take-over is asked for. Its reply comes back to the
      // top of this method, which sends the start again if it was granted.
      SendTakeOver(1);
      return;
    }
    // The holder's record sits at body offset 4 of a full (208-byte) reply.
    // The text is the holder's parts ("%s|%s|%s"): the conflict dialog
    // shows them in its own sentence.
    std::vector<uint8_t> reply = request->ReplyBytes();
    if (reply.size() == 208) {
      std::span<const uint8_t> body(reply.data() + kMessageHeaderSize, reply.size() - kMessageHeaderSize);
      std::wstring text = FormatViewerArgs(body.subspan(4, kViewerRecordSize));
      SetStreamState(0, hr, text.c_str());
      return;
    }
  }
  SetStreamState(0, hr, nullptr);
}

void COstrelBoxSession::OnTakenOver(std::span<const uint8_t> body) {
  if (body.size() < 172) {
    BoxLog(1, kSession, "Short box event 6: %u bytes\n", static_cast<unsigned>(body.size()));
    return;
  }
  const uint32_t kind = ReadU32(body, 168);
  if (kind != 16 && kind != 32) return;
  std::wstring text = ViewerMessage(kTakenOver, body.subspan(0, kViewerRecordSize));
  SetStreamState(0, kTakenOver, text.c_str());
}

// ---- the stream request ----

COXActionStream::COXActionStream(uint32_t cookie) : COstrelBoxAction(kActionStream, cookie) {}

// StartStream may send two messages under this one action, and only the reply to the stream
// request completes it. Modes 5 to 7 in that request mark high resolution; the flag is set before
// completion so the owner can read it then.
void COXActionStream::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  const RequestBuffer& sent = request->plain();
  if (sent.code() != kMsgStreamRequest && sent.code() != kMsgStreamRequestExt) return;  // 166
  HRESULT hr = request->GetResult();
  if (hr == kStreamModeAccepted) hr = S_OK;
  if (SUCCEEDED(hr)) {
    const uint32_t mode = ReadU32(sent.body(), 8);
    session->SetHighResolutionStream(mode >= 5 && mode <= 7);
  }
  session->CompleteAction(this, hr, nullptr);
}

HRESULT COstrelBoxSession::StartStream(const EncodeControl& settings, uint32_t cookie) {
  BoxLogIndentScope indent;
  BoxConfig config = GetConfig();
  StreamRequestContext context;
  context.fixedEncodingSupported = config.HasCapability(7);
  ComPtr<COstrelBox> box;
  if (SUCCEEDED(GetBox(box.Put()))) {
    context.haveBox = true;
    context.local = box->TestFlags(kBoxFound) != 0;
  } else {
    context.haveBox = false;
  }
  // The lambda refers to the local config, so context must not outlive this method. Entry bytes 8
  // and 9 are little-endian: 0x10 and 0x27 give 0x2710, or 10000.
  context.videoMode = [&config](int mode, uint16_t* maxBitRate) {
    uint8_t entry[28];
    if (!config.GetVideoModeEntry(mode, entry)) return false;
    *maxBitRate = static_cast<uint16_t>(entry[8] | entry[9] << 8);
    return true;
  };
  StreamRequest built = BuildStreamRequest(settings, context);
  auto action = make_com<COXActionStream>(cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  if (!built.parameterBody.empty()) {
    RequestBuffer parameter(kMsgSetParameter, built.parameterBody.size());
    std::memcpy(parameter.body().data(), built.parameterBody.data(), built.parameterBody.size());
    hr = SendMessage(action.Get(), parameter);
    if (FAILED(hr)) return hr;
  }
  RequestBuffer request(built.code, built.body.size());
  std::memcpy(request.body().data(), built.body.data(), built.body.size());
  return SendMessage(action.Get(), request);
}

// ---- the player ----

void COstrelBoxSession::SetPlayer(IStreamPlayer* player) {
  if (player == player_) return;
  // The sink goes first, so the old player's events stop arriving during the change. The text is
  // cleared while player_ still points to the old player, because SetPlayerText works on player_.
  if (player_) {
    player_->SetAdviceSink(nullptr);
    SetPlayerText(L"");
    player_->DetachSession();
  }
  if (static_cast<uint32_t>(GetStreamState(nullptr)) != 0) SendStreamControl(kStreamStopping);
  {
    Lock hold(this);
    streamGiven_ = false;
  }
  player_ = player;
  if (player_) player_->SetAdviceSink(&playerSink_);
}

// Tests and sets in one hold, so a single caller gets true until SetStreamState or SetPlayer
// clears the flag.
bool COstrelBoxSession::TakeStreamToGive() {
  Lock hold(this);
  if (streamGiven_) return false;
  streamGiven_ = true;
  return true;
}

HRESULT COstrelBoxSession::EnableStream(bool start, bool takeOver) {
  if (!player_) return E_POINTER;
  const uint32_t state = static_cast<uint32_t>(GetStreamState(nullptr));
  if (!start) return state != 0 ? SendStreamControl(kStreamStopping) : S_OK;
  if (state == 0) return StartBoxStream(takeOver);
  if (state == kStreamRunning) {
    // Marks the stream as given, so a kSessionStream notification still on its way does not attach
    // the player again.
    TakeStreamToGive();
    player_->ShowVideo(TRUE);
    return player_->AttachSession(this);
  }
  return S_OK;  // starting or stopping: nothing
}

void COstrelBoxSession::OnPlayerEvent(IStreamPlayer* player, int event, int value) {
  if (!player || player != player_) return;
  if (event == kPlayerEventError) {
    BoxLog(1, kSession, "On player error: %08X\n", static_cast<unsigned>(value));
    Finish(static_cast<HRESULT>(value), nullptr);
  } else if (event == kPlayerEventPlayState) {
    PostNotify(kSessionPlayer);
  }
}

// An empty text clears the player's message only if it equals playerText_, the last one set here.
// FALSE also covers a missing player or window.
BOOL COstrelBoxSession::SetPlayerText(const std::wstring& text) {
  if (!player_ || !player_->HasWindow()) return FALSE;
  {
    Lock hold(this);
    if (text.empty()) {
      std::wstring current = player_->GetMessageText();
      // Someone else's message stays.
      if (!current.empty() && current != playerText_) return FALSE;
    }
    playerText_ = text;
  }
  player_->SetMessageText(text);
  return TRUE;
}

void COstrelBoxSession::SetTestMode(bool on) {
  Lock hold(this);
  testMode_ = on;
}

std::wstring COstrelBoxSession::GetNoVideoText() {
  if (GetSignalState(nullptr) != 0) return {};
  const char* key;
  {
    Lock hold(this);
    const uint32_t index = config_.currentInput < config_.inputCount ? config_.currentInput : 0;
    const InputSlot& input = config_.inputs[index];
    const uint32_t device = input.deviceType();
    const bool tuner = device == 32 || device == 33 || device == 34;
    // The checks go from narrow to broad: device 34 without channels gets the wizard text in test
    // mode and the DVB-T text otherwise.
    if (testMode_ && tuner && input.channels.empty())
      key = "msg.no.video.wizard.tuner";
    else if (device == 34)
      key = "msg.no.video.tuner.dvbt";
    else if (device == 32 || device == 33)
      key = "msg.no.video.tuner.analog";
    else if (input.inputType() == 3)
      key = "msg.no.video.tuner.external";
    else
      key = "msg.no.video.baseband";
  }
  std::wstring text = BoxHost().GetSectionString("video.player", key);
  if (text.empty()) text = BoxHost().GetSectionString("video.player", "msg.no.video");
  return text;
}

void COstrelBoxSession::Notify(int bits) {
  CAsyncTask::Notify(bits);  // the owner first
  IStreamPlayer* player = player_;
  if (!player) return;
  if (bits & 0x02) {  // finished
    if (player->HasWindow()) {
      SetPlayerText(L"");
      player->DetachSession();
    }
    // The player's events no longer come here: its owner lets go of a
    // finished session, and the player, closing, still reports its play
    // state afterwards.
    player->SetAdviceSink(nullptr);
    player_ = nullptr;
    return;
  }
  if (!player->HasWindow()) return;
  if (bits & kSessionStream) {
    const uint32_t state = static_cast<uint32_t>(GetStreamState(nullptr));
    // TakeStreamToGive comes last because it sets the flag. Tested earlier, it would use up the
    // handover while the player was not free to attach.
    if (state == kStreamRunning && player->GetPlayState() == kPlayStateNotConnected &&
        TakeStreamToGive()) {
      player->ShowVideo(TRUE);
      player->AttachSession(this);
    } else if (state == 0) {
      SetPlayerText(L"");
      player->DetachSession();
    }
  }
  if (bits & kSessionSignal) {
    // With a signal GetNoVideoText is empty, so this call clears the session's own message.
    SetPlayerText(GetNoVideoText());
    player->ShowVideo(GetSignalState(nullptr) != 0);
  }
}

}  // namespace ox
