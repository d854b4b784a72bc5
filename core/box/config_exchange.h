// Reading and writing a box's configuration part by part: which request
// carries which part, in which order they go out, what each reply or failure
// does and when the operation is complete. The live actions own one of these
// and give it a sender; everything here is portable and single-threaded (the
// owner serialises calls).
#pragma once

#include <cstdint>
#include <span>

#include "core/box/box_config.h"
#include "core/box/box_message.h"

namespace ox {

// Sends one request on behalf of the operation; returns kBoxOk or the
// failure (after which the operation has ended with it).
class ConfigSender {
 public:
  virtual BoxResult Send(const RequestBuffer& request) = 0;

 protected:
  ~ConfigSender() = default;
};

// Where an operation stands after a call.
enum class ConfigStep { kPending, kDone, kFailed };

// Logs a reply refused for being shorter than its fixed part.
void LogShortReply(uint32_t code, size_t bodySize);

class ConfigReadOperation {
 public:
  // kBoxOk, or kBoxInvalidArg for a mask naming what no read message
  // carries (an account bit other than 0x01, a part bit without a read, or
  // only one of the server and WAN-access parts).
  static BoxResult CheckMask(const BoxConfigMask& mask);

  explicit ConfigReadOperation(const BoxConfigMask& requested) : requested_(requested) {}

  // Sends the first reads. kDone at once for an empty mask.
  ConfigStep Start(ConfigSender& sender);
  // A completed request: the plain copy of what was sent, its result and the
  // reply (empty when none came). Once done or failed, nothing changes and
  // nothing is sent.
  ConfigStep OnReply(const RequestBuffer& request, BoxResult result,
                     std::span<const uint8_t> reply, ConfigSender& sender);
  // A channel entry event (kind 15) while the read is pending.
  void ApplyEvent(std::span<const uint8_t> message);

  ConfigStep step() const { return step_; }
  BoxResult failure() const { return failure_; }
  const BoxConfigMask& requested() const { return requested_; }
  const BoxConfigMask& done() const { return done_; }
  const BoxConfig& collected() const { return collected_; }

 private:
  ConfigStep Fail(BoxResult failure);
  ConfigStep SendOne(ConfigSender& sender, const RequestBuffer& request);
  ConfigStep RequestInputs(ConfigSender& sender);
  ConfigStep Answered(const BoxConfigMask& filled);

  BoxConfigMask requested_;
  BoxConfigMask done_;
  BoxConfig collected_;
  ConfigStep step_ = ConfigStep::kPending;
  BoxResult failure_ = kBoxOk;
};

class ConfigWriteOperation {
 public:
  // kBoxOk, or kBoxInvalidArg for a mask naming what no write message
  // carries: parts 0x100, 0x200, 0x400 (or unknown bits), an account bit
  // other than 0x01, or an input at or beyond the record's input count.
  static BoxResult CheckMask(const BoxConfig& config, const BoxConfigMask& mask);

  // Copies the selected parts of config.
  ConfigWriteOperation(const BoxConfig& config, const BoxConfigMask& requested);

  // Sends every write, filled from `config` (the caller's record). mtuSize is
  // the "Main"/"MTUSize" setting: 576..1500 sends the network part as 192.
  // kDone at once when nothing needs an answer (an empty mask, or every
  // selected part skipped).
  ConfigStep Start(const BoxConfig& config, uint32_t mtuSize, ConfigSender& sender);
  ConfigStep OnReply(const RequestBuffer& request, BoxResult result,
                     std::span<const uint8_t> reply, ConfigSender& sender);

  ConfigStep step() const { return step_; }
  BoxResult failure() const { return failure_; }
  const BoxConfigMask& requested() const { return requested_; }
  const BoxConfigMask& done() const { return done_; }
  const BoxConfig& config() const { return config_; }

 private:
  ConfigStep Fail(BoxResult failure);
  ConfigStep Acknowledge(const BoxConfigMask& parts);

  BoxConfigMask requested_;
  BoxConfigMask done_;
  BoxConfig config_;
  ConfigStep step_ = ConfigStep::kPending;
  BoxResult failure_ = kBoxOk;
};

}  // namespace ox
