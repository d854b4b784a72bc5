// Firmware upload and infra-red database update: the two session operations
// that move larger amounts of data to the box.
#include <algorithm>
#include <cstring>

#include "core/box/box_host.h"
#include "core/box/box_model.h"
#include "core/firmware/firmware_upload.h"

namespace ox {
namespace {

// Moves firmware and infra-red data to the box, each as a queued action driven by the box's
// answers. An upload sends its start message, waits for the ready event and then keeps a window of
// blocks on the way: an acknowledged block lets SendBlocks send another, and the done event
// completes the action. The database update is two requests in a row, the second sent on the reply
// to the first. actionLock_ guards the upload's counters.
COXActionFwUpgrade::TickSource g_ticks = nullptr;

DWORD Now() { return g_ticks ? g_ticks() : GetTickCount(); }

}  // namespace

// ---- firmware ----

COXActionFwUpgrade::COXActionFwUpgrade(uint32_t cookie) : COstrelBoxAction(kActionFirmware, cookie) {}

void COXActionFwUpgrade::SetTickSource(TickSource ticks) { g_ticks = ticks; }

// Sends until the window is full or the data runs out. With a window of 4 and 4 blocks out, one
// acknowledgement brings inFlight_ to 3 and one more block goes. Sending the last block does not
// complete the action; kEventFirmwareDone does.
HRESULT COXActionFwUpgrade::SendBlocks(COstrelBoxSession* session) {
  CriticalHold hold(actionLock_);
  // A completed upload (a refusal, a failed send, a finished session) pumps
  // no more: late acknowledgements change nothing.
  if (GetResult() != E_PENDING) return S_OK;
  while (inFlight_ < window_ && sent_ < total_) {
    if (sent_ == 0) startTick_ = Now();
    RequestBuffer block(kMsgFirmwareBlock, kFirmwareBlockBodySize);
    const uint32_t before = sent_;
    sent_ += FillFirmwareBlock(data_.get(), total_, sent_, block.body().data());
    std::wstring text = HostText("firmware.update.uploading", {sent_ / 1024, total_ / 1024});
    // The unsigned subtraction stays right when the 32-bit tick count wraps.
    const DWORD elapsed = Now() - startTick_;
    if (elapsed > kFirmwareTimeLeftAfterMs) {
      const uint64_t left = FirmwareTimeLeftMs(elapsed, total_, before, sent_);
      // For example, 125000 ms left gives 2 minutes and 5 seconds.
      const uint64_t minutes = left / 60000, seconds = (left % 60000) / 1000;
      text += minutes >= 1 ? HostText("time.left.mm.ss", {minutes, seconds})
                           : HostText("time.left.ss", {seconds});
    }
    session->SetTransferProgress(text, total_, sent_);
    HRESULT hr = session->SendMessage(this, block);
    if (FAILED(hr)) return hr;  // the action has completed with it
    ++inFlight_;
  }
  return S_OK;
}

void COXActionFwUpgrade::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  HRESULT hr = request->GetResult();
  if (FAILED(hr)) {
    session->CompleteAction(this, hr, nullptr);
    return;
  }
  switch (request->plain().code()) {
    case kMsgFirmwareStart:
      break;  // the box announces readiness with event 3
    case kMsgFirmwareBlock: {
      {
        CriticalHold hold(actionLock_);
        // The check keeps a surplus acknowledgement from taking the count below zero.
        if (inFlight_) --inFlight_;
      }
      SendBlocks(session);
      break;
    }
    default:
      session->CompleteAction(this, E_UNEXPECTED, nullptr);
      break;
  }
}

HRESULT COstrelBoxSession::UpgradeFirmware(const FirmwarePackageInfo& info, FirmwarePayload payload,
                                           uint64_t payloadLength, uint32_t cookie) {
  // The block pump reads total bytes from the payload: they must be there.
  if (!FirmwarePayloadMatches(info, payloadLength) || (!payload && payloadLength))
    return E_INVALIDARG;
  auto action = make_com<COXActionFwUpgrade>(cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  {
    // These fields are filled before the start message goes out, since the ready event leads
    // straight to SendBlocks, which reads them.
    CriticalHold hold(action->actionLock_);
    action->start_ = info;
    action->data_ = std::move(payload);
    action->total_ = info.body.payloadSize;
    action->window_ = ClampFirmwareWindow(BoxHost().FirmwareUploadWindow());
  }
  RequestBuffer start(kMsgFirmwareStart, sizeof(info.body));
  std::memcpy(start.body().data(), &info.body, sizeof(info.body));
  return SendMessage(action.Get(), start);
}

// Text and numbers change in one hold of the lock, so they belong to the same block. The pair is
// total first, then done.
void COstrelBoxSession::SetTransferProgress(const std::wstring& text, uint32_t total, uint32_t done) {
  Lock hold(this);
  SetStatusText(text.c_str());
  const int progress[2] = {static_cast<int>(total), static_cast<int>(done)};
  SetProgress(progress);
}

void COstrelBoxSession::OnFirmwareEvent(uint32_t kind, std::span<const uint8_t> body) {
  ComPtr<COstrelBoxAction> action;
  // Firmware events are ignored when no upload is pending.
  if (FindPendingAction(kActionFirmware, action.Put()) != S_OK) return;
  auto* upload = static_cast<COXActionFwUpgrade*>(action.Get());
  switch (kind) {
    case kEventFirmwareDone:
      SetStatusText(L"");
      CompleteAction(upload, S_OK, nullptr);
      break;
    case kEventFirmwareProgress:
      if (body.size() == 8) {
        std::wstring text = HostText("firmware.update.erasing", {ReadU16(body, 0), ReadU16(body, 2)});
        Lock hold(this);
        SetStatusText(text.c_str());
      }
      break;
    case kEventFirmwareReady:
      // The result is not needed: a failed send has already completed the action.
      upload->SendBlocks(this);
      break;
    default:
      break;
  }
}

// ---- infra-red database ----

COXActionUpdateIRDatabase::COXActionUpdateIRDatabase(uint32_t cookie)
    : COstrelBoxAction(kActionIrDatabase, cookie) {}

// The reply to the header-only request releases the data, and the reply to the data completes the
// action. If sending the data fails, SendMessage completes the action itself.
void COXActionUpdateIRDatabase::OnReply(COstrelBoxSession* session, COstrelBoxRequest* request) {
  HRESULT hr = request->GetResult();
  if (FAILED(hr)) {
    session->CompleteAction(this, hr, nullptr);
    return;
  }
  switch (request->plain().code()) {
    case kMsgIrDatabaseUpdate:
      session->SendMessage(this, data_);
      break;
    case kMsgIrDatabaseData:
      session->CompleteAction(this, S_OK, nullptr);
      break;
    default:
      session->CompleteAction(this, E_UNEXPECTED, nullptr);
      break;
  }
}

HRESULT COstrelBoxSession::UpdateIrDatabase(uint32_t first, uint32_t second, const uint8_t* data,
                                            uint32_t length, uint32_t cookie) {
  auto action = make_com<COXActionUpdateIRDatabase>(cookie);
  HRESULT hr = QueueAction(action.Get());
  if (FAILED(hr)) return hr;
  // data_ is filled before the first request, because that request's reply sends it at once.
  action->data_ = RequestBuffer(kMsgIrDatabaseData, kIrDatabaseBodySize);
  FillIrDatabaseBody(first, second, data, length, action->data_.body().data());
  return SendHeaderOnly(action.Get(), kMsgIrDatabaseUpdate);
}

}  // namespace ox
