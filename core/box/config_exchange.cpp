/*
 * Drives a configuration exchange with the box as two small state machines, one reading and one
 * writing. Start turns the requested mask into a run of requests handed to the sender. OnReply
 * then matches a result to its request by the request's own code and body, and merges the parts it
 * covers into done_. The operation turns kDone when done_ equals requested_, and kFailed at the
 * first failure that isn't tolerated; after either, replies are ignored. Reading can send more
 * from inside OnReply, since the input count and the capabilities lead to further requests.
 */
#include "core/box/config_exchange.h"

#include <vector>

#include "core/box/box_log.h"
#include "core/box/box_requests.h"

namespace ox {

namespace {

// Session flags, IR codes and capabilities can be read but have no write message, so they are
// missing from the writable set below.
constexpr uint32_t kReadableParts = kPartGeneral | kPartNetwork | kPartServer | kPartWanAccess |
                                    kPartRouter | kPartInputSelection | kPartSessionFlags |
                                    kPartIrCodes | kPartCapabilities;
constexpr uint32_t kWritableParts = kPartGeneral | kPartNetwork | kPartServer | kPartWanAccess |
                                    kPartRouter | kPartInputSelection;

// Accepts 0 or 1 per account and bits inside kInputAll per input. An account value of 2 or an
// input value of 0x20 is refused, because no request would go out for such a bit and the operation
// could not complete.
bool AccountsAndInputBitsKnown(const BoxConfigMask& mask) {
  for (uint8_t a : mask.accounts)
    if (a & ~1u) return false;
  for (uint8_t i : mask.inputs)
    if (i & ~static_cast<uint32_t>(kInputAll)) return false;
  return true;
}

// The accounts and inputs stay unselected, so merging the result marks nothing but the given
// parts.
BoxConfigMask Parts(uint32_t parts) {
  BoxConfigMask m;
  m.parts = parts;
  return m;
}

// Places the input index where the message expects it: body byte 64 for kMsgReadInput, byte 0 for
// the others. OnReply reads it back from the same place, so the two must change together. The 15
// and 3 at offset 4 are the field masks that OnReply writes into the reply again.
RequestBuffer InputRequest(uint32_t code, uint8_t index) {
  RequestBuffer r = RequestBuffer::ForCode(code);
  switch (code) {
    case kMsgReadInput: r.body()[64] = index; break;
    case kMsgReadInputVideo: r.body()[0] = index; WriteU32(r.body(), 4, 15); break;
    case kMsgReadInputAudio: r.body()[0] = index; WriteU32(r.body(), 4, 3); break;
    case kMsgReadInputLineup: r.body()[0] = index; break;
    case kMsgChannelList: r.body()[0] = index; r.body()[1] = kChannelListRead; break;
  }
  return r;
}

}  // namespace

void LogShortReply(uint32_t code, size_t bodySize) {
  BoxLog(1, "SESSION", "Reply %u refused: %u bytes is shorter than its fields\n", code,
         static_cast<unsigned>(bodySize));
}

// ---- reading ----

BoxResult ConfigReadOperation::CheckMask(const BoxConfigMask& mask) {
  if (mask.parts & ~kReadableParts) return kBoxInvalidArg;
  // The server and WAN-access parts share one read, and its reply fills both. With just one of
  // them requested, done_ would gain a bit that requested_ lacks and the two would never be equal.
  uint32_t serverWan = mask.parts & (kPartServer | kPartWanAccess);
  if (serverWan != 0 && serverWan != (kPartServer | kPartWanAccess)) return kBoxInvalidArg;
  return AccountsAndInputBitsKnown(mask) ? kBoxOk : kBoxInvalidArg;
}

// Records the reason and returns kFailed, so callers can return the result directly. What was
// collected so far stays in place.
ConfigStep ConfigReadOperation::Fail(BoxResult failure) {
  step_ = ConfigStep::kFailed;
  failure_ = failure;
  return step_;
}

// Callers go on only while this returns kPending. The step_ check keeps an ending already reached
// from being overwritten by a send failure.
ConfigStep ConfigReadOperation::SendOne(ConfigSender& sender, const RequestBuffer& request) {
  BoxResult r = sender.Send(request);
  if (BoxFailed(r) && step_ == ConfigStep::kPending) Fail(r);
  return step_;
}

ConfigStep ConfigReadOperation::Start(ConfigSender& sender) {
  // With nothing requested no reply would come to complete the read, so it has to finish here.
  if (requested_.IsEmpty()) {
    step_ = ConfigStep::kDone;
    return step_;
  }
  uint32_t p = requested_.parts;
  auto send = [&](uint32_t code) { return SendOne(sender, RequestBuffer::ForCode(code)); };
  // The first send that fails ends the sequence: if the third one fails, two requests are out and
  // no more follow.
  if ((p & kPartGeneral) && send(kMsgReadGeneral) != ConfigStep::kPending) return step_;
  for (int a = 0; a < kAccountCount; ++a) {
    if (!(requested_.accounts[a] & 1)) continue;
    RequestBuffer r;
    BuildReadAccount(a, r);
    if (SendOne(sender, r) != ConfigStep::kPending) return step_;
  }
  if ((p & kPartRouter) && send(kMsgReadRouter) != ConfigStep::kPending) return step_;
  if ((p & kPartNetwork) && send(kMsgReadNetwork) != ConfigStep::kPending) return step_;
  // One request serves both parts, so it goes out once even though two bits are set.
  if ((p & (kPartServer | kPartWanAccess)) && send(kMsgReadServer) != ConfigStep::kPending)
    return step_;
  if ((p & kPartSessionFlags) && send(kMsgReadSessionFlags) != ConfigStep::kPending) return step_;
  // When the input selection is read too, its reply tells how many inputs the box has, so the
  // per-input reads wait for it in OnReply. Otherwise they go out now for whatever inputs the mask
  // names, up to all 32.
  if (p & kPartInputSelection) {
    if (send(kMsgReadInputSelection) != ConfigStep::kPending) return step_;
  } else if (RequestInputs(sender) != ConfigStep::kPending) {
    return step_;
  }
  if (p & kPartIrCodes) {
    RequestBuffer r = RequestBuffer::ForCode(kMsgReadIrCodes);
    r.body()[0] = 255;
    if (SendOne(sender, r) != ConfigStep::kPending) return step_;
  }
  if ((p & kPartCapabilities) && send(kMsgReadCapabilities) != ConfigStep::kPending) return step_;
  return step_;
}

ConfigStep ConfigReadOperation::RequestInputs(ConfigSender& sender) {
  // Order of the reads within one input. An input's reads are sent together before the next
  // input's, so two full inputs give descriptor, video, audio, lineup, channels, then the same
  // five again.
  static const std::pair<uint8_t, uint32_t> kOrder[] = {
      {kInputDescriptor, kMsgReadInput},     {kInputVideo, kMsgReadInputVideo},
      {kInputAudio, kMsgReadInputAudio},     {kInputLineup, kMsgReadInputLineup},
      {kInputChannels, kMsgChannelList}};
  for (int i = 0; i < kMaxInputs; ++i) {
    for (const auto& [bit, code] : kOrder) {
      if (!(requested_.inputs[i] & bit)) continue;
      if (SendOne(sender, InputRequest(code, static_cast<uint8_t>(i))) != ConfigStep::kPending)
        return step_;
    }
  }
  return step_;
}

// Completion needs equality, not just coverage: a bit in done_ that was never requested would keep
// the read pending for good. Merging the same part twice does no harm.
ConfigStep ConfigReadOperation::Answered(const BoxConfigMask& filled) {
  done_.Merge(filled);
  if (step_ == ConfigStep::kPending && done_ == requested_) step_ = ConfigStep::kDone;
  return step_;
}

ConfigStep ConfigReadOperation::OnReply(const RequestBuffer& request, BoxResult result,
                                        std::span<const uint8_t> reply, ConfigSender& sender) {
  if (step_ != ConfigStep::kPending) return step_;  // late: changes nothing
  uint32_t code = request.code();
  std::span<const uint8_t> sent = request.body();
  // The index comes from the sent request because the reply's own index isn't relied on. It has
  // meaning for the per-input messages only; the other cases don't use it.
  uint8_t index = static_cast<uint8_t>(code == kMsgReadInput ? ReadU8(sent, 64) : ReadU8(sent, 0));
  bool failed = BoxFailed(result);

  switch (code) {
    case kMsgReadGeneral: case kMsgReadAccount: case kMsgReadNetwork: case kMsgReadServer:
    case kMsgReadSessionFlags: case kMsgReadRouter: case kMsgReadInputSelection:
    case kMsgReadInput: case kMsgReadInputVideo:
      // These reads have no substitute value, so any failure ends the whole operation with that
      // result.
      if (failed) return Fail(result);
      break;
    case kMsgReadInputAudio:
    case kMsgReadInputLineup:
      if (failed) {
        // A box without this message answers kBoxStatusUnsupported. The part then counts as
        // answered with nothing loaded, while any other failure ends the read.
        if (result != kBoxStatusUnsupported) return Fail(result);
        return Answered(BoxConfigMask::InitForInput(
            index, code == kMsgReadInputAudio ? kInputAudio : kInputLineup));
      }
      break;
    case kMsgChannelList:
      // Failed or not, the entries came as events; the reply marks the list.
      if (index < kMaxInputs) collected_.mask.inputs[index] |= kInputChannels;
      return Answered(BoxConfigMask::InitForInput(index, kInputChannels));
    case kMsgReadIrCodes:
      // A failed IR code read leaves an empty code table and still counts as answered, so the rest
      // of the read goes on.
      if (failed) return Answered(Parts(collected_.ClearIrCodes()));
      break;
    case kMsgReadCapabilities:
      // A failure falls back to the built-in capability block, and returning here also means the
      // follow-up parameter is not sent.
      if (failed) return Answered(collected_.LoadDefaultCapabilities());
      break;
    case kMsgSetParameter:
      // Success or failure makes no difference here, since the parameter belongs to no requested
      // part.
      return step_;  // adds nothing
    default:
      return Fail(kBoxUnexpected);
  }

  // The reply as the readers take it: the input index (and the field mask)
  // as the request sent them.
  std::vector<uint8_t> copy(reply.begin(), reply.end());
  std::span<uint8_t> whole(copy);
  switch (code) {
    case kMsgReadInput: WriteU8(whole, kMessageHeaderSize + 64, index); break;
    case kMsgReadInputVideo:
      WriteU8(whole, kMessageHeaderSize, index);
      WriteU32(whole, kMessageHeaderSize + 4, 15);
      break;
    case kMsgReadInputAudio:
      WriteU8(whole, kMessageHeaderSize, index);
      WriteU32(whole, kMessageHeaderSize + 4, 3);
      break;
    case kMsgReadInputLineup:
      WriteU8(whole, kMessageHeaderSize, index);
      break;
  }
  // Readers choose by the reply's code; the box's replies are matched by
  // sequence, so read by the request's code.
  WriteU32(whole, 4, code);
  // An empty mask means the body was too short to load anything. That ends the read with
  // kBoxBadReply, as the part could otherwise never be marked done.
  BoxConfigMask filled = collected_.LoadReply(copy);
  if (filled.IsEmpty()) {
    LogShortReply(code, MessageView{reply}.body().size());
    return Fail(kBoxBadReply);
  }

  if (code == kMsgReadInputSelection) {
    // Drops inputs the box doesn't have. With a count of 3, entries 3 to 31 are cleared, so no
    // reads go out for them and done_ can still come to equal requested_. This must run before
    // RequestInputs.
    for (int i = collected_.GetInputCount(); i < kMaxInputs; ++i) requested_.inputs[i] = 0;
    if (RequestInputs(sender) != ConfigStep::kPending) return step_;
  } else if (code == kMsgReadCapabilities) {
    RequestBuffer parameter;
    BuildCapabilityParameter(parameter);
    // Sent before Answered, which may complete the read. A failed send therefore still ends the
    // read as failed, but its reply is not waited for.
    if (SendOne(sender, parameter) != ConfigStep::kPending) return step_;
  }
  return Answered(filled);
}

// Entries go straight into collected_ without touching done_; the channel list reply completes the
// part. Entries arriving after the operation has ended are dropped, so they have to come before
// that reply.
void ConfigReadOperation::ApplyEvent(std::span<const uint8_t> message) {
  if (step_ != ConfigStep::kPending) return;
  collected_.AddInputChannel(message);
}

// ---- writing ----

BoxResult ConfigWriteOperation::CheckMask(const BoxConfig& config, const BoxConfigMask& mask) {
  if (mask.parts & ~kWritableParts) return kBoxInvalidArg;
  if (!AccountsAndInputBitsKnown(mask)) return kBoxInvalidArg;
  // Only selected accounts are checked: a password of 15 characters passes, one of 16 is refused.
  for (int a = 0; a < kAccountCount; ++a)
    if ((mask.accounts[a] & 1) && config.accounts[a].password.size() > 15) return kBoxInvalidArg;
  // Start walks the inputs below the record's count. A selected input beyond it would never be
  // sent or acknowledged, and the write would stay pending.
  for (int i = config.GetInputCount(); i < kMaxInputs; ++i)
    if (mask.inputs[i]) return kBoxInvalidArg;
  return kBoxOk;
}

ConfigWriteOperation::ConfigWriteOperation(const BoxConfig& config,
                                           const BoxConfigMask& requested)
    : requested_(requested) {
  // Start is given the caller's record again, but OnReply isn't. This copy is what the network
  // fallback is built from later.
  config_.CopyFrom(config, requested);
}

ConfigStep ConfigWriteOperation::Fail(BoxResult failure) {
  step_ = ConfigStep::kFailed;
  failure_ = failure;
  return step_;
}

// Works like Answered on the read side. An empty mask is allowed and merely checks whether
// everything is already done.
ConfigStep ConfigWriteOperation::Acknowledge(const BoxConfigMask& parts) {
  done_.Merge(parts);
  if (step_ == ConfigStep::kPending && done_ == requested_) step_ = ConfigStep::kDone;
  return step_;
}

ConfigStep ConfigWriteOperation::Start(const BoxConfig& config, uint32_t mtuSize,
                                       ConfigSender& sender) {
  // True tells Start to go on. After a failed send it gives false, with step_ already kFailed.
  auto send = [&](const RequestBuffer& r) {
    BoxResult result = sender.Send(r);
    if (BoxFailed(result) && step_ == ConfigStep::kPending) Fail(result);
    return step_ == ConfigStep::kFailed ? false : true;
  };
  // Builds a request of the given code and lets fill write its body from the record. When fill
  // reports that the values don't fit, the write fails with kBoxInvalidArg and this request isn't
  // sent, though earlier ones are already out.
  auto store = [&](uint32_t code, auto&& fill) {
    RequestBuffer r = RequestBuffer::ForCode(code);
    if (!fill(r.body())) {
      Fail(kBoxInvalidArg);
      return false;
    }
    return send(r);
  };
  uint32_t p = requested_.parts;
  if ((p & kPartGeneral) &&
      !store(kMsgWriteGeneral, [&](auto b) { return config.StoreGeneral(b); }))
    return step_;
  for (int a = 0; a < kAccountCount; ++a) {
    if ((requested_.accounts[a] & 1) &&
        !store(kMsgWriteAccount, [&](auto b) { return config.StoreAccount(a, b); }))
      return step_;
  }
  if ((p & kPartRouter) && !store(kMsgWriteRouter, [&](auto b) { return config.StoreRouter(b); }))
    return step_;
  if (p & kPartNetwork) {
    // Both limits are included: 576 and 1500 use the MTU message, while 575, 1501 and 0 use the
    // plain one. The range also makes the cast to 16 bits lossless.
    bool ok = (mtuSize >= 576 && mtuSize <= 1500)
                  ? store(kMsgWriteNetworkMtu,
                          [&](auto b) {
                            return config.StoreNetworkMtu(static_cast<uint16_t>(mtuSize), b);
                          })
                  : store(kMsgWriteNetwork, [&](auto b) { return config.StoreNetwork(b); });
    if (!ok) return step_;
  }
  // Unlike the read, server and WAN access are two separate writes, so either may be selected
  // alone.
  if ((p & kPartServer) && !store(kMsgWriteServer, [&](auto b) { return config.StoreServer(b); }))
    return step_;
  if ((p & kPartWanAccess) &&
      !store(kMsgWriteWanAccess, [&](auto b) { return config.StoreWanAccess(b); }))
    return step_;
  if ((p & kPartInputSelection) &&
      !store(kMsgSelectInput, [&](auto b) { return config.StoreInputSelection(b); }))
    return step_;
  for (int i = 0; i < config.GetInputCount(); ++i) {
    uint8_t bits = requested_.inputs[i];
    if ((bits & kInputDescriptor) &&
        !store(kMsgWriteInput, [&](auto b) { return config.StoreInput(i, b); }))
      return step_;
    if ((bits & kInputChannels) &&
        !store(kMsgChannelList, [&](auto b) { return config.StoreInputChannels(i, b); }))
      return step_;
    if ((bits & kInputVideo) &&
        !store(kMsgWriteInputVideo, [&](auto b) { return config.StoreInputVideo(i, b); }))
      return step_;
    if ((bits & kInputLineup) &&
        !store(kMsgWriteInputLineup, [&](auto b) { return config.StoreInputLineup(i, b); }))
      return step_;
    if (bits & kInputAudio) {
      // Without capability 0 no audio request goes out. The part is acknowledged on the spot, as
      // no reply will ever do it.
      if (config.HasCapability(0)) {
        if (!store(kMsgWriteInputAudio, [&](auto b) { return config.StoreInputAudio(i, b); }))
          return step_;
      } else {
        Acknowledge(BoxConfigMask::InitForInput(i, kInputAudio));  // skipped
      }
    }
  }
  // Nothing left to answer (every selected part skipped, or none selected).
  return Acknowledge(BoxConfigMask());
}

// Works from the request and the result alone; the bytes of the reply are not looked at.
ConfigStep ConfigWriteOperation::OnReply(const RequestBuffer& request, BoxResult result,
                                         std::span<const uint8_t> reply, ConfigSender& sender) {
  if (step_ != ConfigStep::kPending) return step_;  // late: changes nothing
  uint32_t code = request.code();
  std::span<const uint8_t> sent = request.body();
  // An unsupported message counts as acknowledged, and a channel list write does so after any
  // failure. Other failures end the write.
  if (BoxFailed(result) && result != kBoxStatusUnsupported && code != kMsgChannelList)
    return Fail(result);
  // Has to come before the switch, which would take the unsupported reply as an acknowledgement of
  // the network part. The part stays open until the plain request is answered.
  if (code == kMsgWriteNetworkMtu && result == kBoxStatusUnsupported) {
    // The box has no MTU message: the same network values as a 114.
    RequestBuffer fallback = RequestBuffer::ForCode(kMsgWriteNetwork);
    config_.StoreNetwork(fallback.body());
    BoxResult r = sender.Send(fallback);
    if (BoxFailed(r) && step_ == ConfigStep::kPending) Fail(r);
    return step_;
  }
  // Takes the input index from the sent body at the offset where that message carries it. An index
  // out of range gives an empty mask, which acknowledges nothing.
  auto input = [&](size_t offset, uint8_t bit) {
    uint32_t i = ReadU8(sent, offset);
    return i < kMaxInputs ? BoxConfigMask::InitForInput(static_cast<int>(i), bit) : BoxConfigMask();
  };
  switch (code) {
    case kMsgWriteGeneral: return Acknowledge(Parts(kPartGeneral));
    case kMsgWriteAccount: {
      BoxConfigMask m;
      // The account is found from the sent message itself; a negative index leaves the mask empty,
      // so no account is marked.
      int a = AccountIndexOfMessage(request.bytes());
      if (a >= 0) m.accounts[a] = 1;
      return Acknowledge(m);
    }
    case kMsgWriteNetwork: case kMsgWriteNetworkMtu: return Acknowledge(Parts(kPartNetwork));
    case kMsgWriteServer: return Acknowledge(Parts(kPartServer));
    case kMsgWriteWanAccess: return Acknowledge(Parts(kPartWanAccess));
    case kMsgSelectInput: return Acknowledge(Parts(kPartInputSelection));
    case kMsgWriteRouter: return Acknowledge(Parts(kPartRouter));
    case kMsgWriteInput: return Acknowledge(input(64, kInputDescriptor));
    case kMsgChannelList: return Acknowledge(input(0, kInputChannels));
    case kMsgWriteInputVideo: return Acknowledge(input(0, kInputVideo));
    case kMsgWriteInputAudio: return Acknowledge(input(0, kInputAudio));
    case kMsgWriteInputLineup: return Acknowledge(input(0, kInputLineup));
    default: return Fail(kBoxUnexpected);
  }
}

}  // namespace ox
