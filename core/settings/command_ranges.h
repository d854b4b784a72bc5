// The command-id ranges of the player, in one table: every id the main
// window, its frames, the remote band and the favourites toolbar handle
// lies in one of these ranges, and ids are only given out through it. A
// range that grows (run-time names, favourites, groups) stops at its last
// id: what does not fit gets no id. Portable (no Windows header).
#pragma once

#include <cstdint>
#include <optional>

namespace ox {

struct CommandRange {
  const char* name;
  uint32_t first;
  uint32_t last;  // inclusive: the cap of a growing range
};

// The whole span the main window routes (ON_COMMAND_RANGE and the update
// handlers).
inline constexpr CommandRange kCommandsRouted = {"routed", 41000, 45000};

inline constexpr CommandRange kCommandOptions = {"options", 40015, 40015};
inline constexpr CommandRange kCommandsBuiltIn = {"built-in", 41000, 41999};
inline constexpr CommandRange kCommandsAvInput = {"av input", 41060, 41069};
inline constexpr CommandRange kCommandsRemoteDefinition = {"remote definition", 41090, 41099};
inline constexpr CommandRange kCommandsChannelDigit = {"channel digit", 41120, 41129};
inline constexpr CommandRange kCommandsPartnerLink = {"partner link", 41300, 41309};
inline constexpr CommandRange kCommandsFavouriteActions = {"favourite actions", 41500, 41510};
inline constexpr CommandRange kCommandsFavouriteGroup = {"favourite group", 41515, 41625};
inline constexpr CommandRange kCommandsFavouriteStrip = {"favourite strip", 41631, 41639};
// Favourites grow from 41640 and stop before the simulator's entries.
inline constexpr CommandRange kCommandsFavourite = {"favourite", 41640, 41799};
inline constexpr CommandRange kCommandsSimulator = {"remote simulator", 41800, 41850};
inline constexpr CommandRange kCommandsInternal = {"internal", 42001, 42005};
inline constexpr CommandRange kCommandsRunTime = {"run time", 43000, 44999};

// Every range, for the checks of the table itself.
inline constexpr CommandRange kCommandRanges[] = {
    kCommandOptions,         kCommandsBuiltIn,       kCommandsAvInput,
    kCommandsRemoteDefinition, kCommandsChannelDigit, kCommandsPartnerLink,
    kCommandsFavouriteActions, kCommandsFavouriteGroup, kCommandsFavouriteStrip,
    kCommandsFavourite,      kCommandsSimulator,     kCommandsInternal,
    kCommandsRunTime,
};

constexpr bool InRange(const CommandRange& range, uint32_t id) {
  return id >= range.first && id <= range.last;
}
constexpr uint32_t RangeSize(const CommandRange& range) { return range.last - range.first + 1; }

// The id of entry index of a range; nothing past its cap.
constexpr std::optional<uint32_t> RangeId(const CommandRange& range, uint32_t index) {
  if (index >= RangeSize(range)) return std::nullopt;
  return range.first + index;
}

// The index of id in a range; nothing outside it.
constexpr std::optional<uint32_t> RangeIndex(const CommandRange& range, uint32_t id) {
  if (!InRange(range, id)) return std::nullopt;
  return id - range.first;
}

// Built-in command ids the frames use.
enum : uint32_t {
  kCmdSystemMenu = 41000,       // "id.bar.logo"
  kCmdCaption = 41001,          // "id.bar.title"
  kCmdMinimize = 41002,         // "id.bar.minimize"
  kCmdFullScreen = 41003,       // "id.bar.maximize"
  kCmdWindowed = 41004,         // "id.bar.restore"
  kCmdClose = 41005,            // "id.bar.close"
  kCmdKeepPanels = 41006,       // "id.fspanels.pin"
  kCmdDockLeft = 41008,         // "id.bar.dock.left"
  kCmdHeaderTitle = 41010,      // "id.header.title"
  kCmdPreviousPanel = 41011,    // "id.header.left"
  kCmdNextPanel = 41012,        // "id.header.right"
  kCmdDockRight = 41016,        // "id.bar.dock.right"
  kCmdMenuBar = 41020,          // "id.frame.menu"
  kCmdVideoArea = 41021,        // "id.frame.video"
  kCmdRemoteArea = 41022,       // "id.frame.remote"
  kCmdFavouritesArea = 41023,   // "id.fvr.toolbar.placeholder"
  kCmdMenuTemplate = 41024,     // "id.menu.start"
  kCmdRecord = 41037,           // "id.control.record"
  kCmdClipAndSend = 41038,      // "id.control.clip.and.send"
  kCmdViewRemote = 41040,       // "id.view.remote"
  kCmdViewDevices = 41041,      // "id.view.devices"
  kCmdAlwaysOnTop = 41042,
  kCmdFirmwareFeature = 41043,  // reached by no accelerator
  kCmdViewGuide = 41050,        // "id.view.epg"
  kCmdInputMenu = 41079,
  kCmdStatusPending = 41400,
  kCmdStatusText = 41401,
  kCmdStatusPrecharge = 41402,
  kCmdStatusCorvyd = 41403,     // "id.status.corvyd"
  kCmdStatusControlMode = 41404,
  kCmdStatusStats = 41405,
  kCmdStatusRow = 41406,
  kCmdStatusHq = 41407,
  kCmdStatusAudioChannel = 41408,
  kCmdConnectLast = 42001,
  kCmdConnectFinder = 42005,
  kCmdOptions = 40015,
};

}  // namespace ox
