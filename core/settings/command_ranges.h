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
// Favourites take ids from 41640 up to the run-time names, passing over
// the ids other ranges claim inside that span (kFavouriteSkipped).
inline constexpr CommandRange kCommandsFavourite = {"favourite", 41640, 42999};
inline constexpr CommandRange kCommandsSimulator = {"remote simulator", 41800, 41850};
inline constexpr CommandRange kCommandsInternal = {"internal", 42001, 42005};
// The preview button of the favourite dialog.
inline constexpr CommandRange kCommandFavouritePreview = {"favourite preview", 42500, 42500};
inline constexpr CommandRange kCommandsRunTime = {"run time", 43000, 44999};

// Every range, for the checks of the table itself.
inline constexpr CommandRange kCommandRanges[] = {
    kCommandOptions,         kCommandsBuiltIn,       kCommandsAvInput,
    kCommandsRemoteDefinition, kCommandsChannelDigit, kCommandsPartnerLink,
    kCommandsFavouriteActions, kCommandsFavouriteGroup, kCommandsFavouriteStrip,
    kCommandsFavourite,      kCommandsSimulator,     kCommandsInternal,
    kCommandFavouritePreview, kCommandsRunTime,
};

// The ranges inside the favourite span that are not favourites.
inline constexpr CommandRange kFavouriteSkipped[] = {kCommandsSimulator, kCommandsInternal,
                                                      kCommandFavouritePreview};

constexpr bool InRange(const CommandRange& range, uint32_t id) {
  return id >= range.first && id <= range.last;
}
constexpr uint32_t RangeSize(const CommandRange& range) { return range.last - range.first + 1; }
constexpr bool Contains(const CommandRange& outer, const CommandRange& inner) {
  return inner.first >= outer.first && inner.last <= outer.last;
}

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
  kCmdStartStop = 41030,        // "id.control.start"
  kCmdControlMode = 41031,      // "id.control.mode"
  kCmdAutoEncoding = 41032,
  kCmdVolume = 41033,           // "id.control.volume"
  kCmdMute = 41034,             // "id.control.volume.mute"
  kCmdVolumeUp = 41035,         // "id.control.volume.up"
  kCmdVolumeDown = 41036,       // "id.control.volume.down"
  kCmdRecord = 41037,           // "id.control.record"
  kCmdClipAndSend = 41038,      // "id.control.clip.and.send"
  kCmdViewRemote = 41040,       // "id.view.remote"
  kCmdViewDevices = 41041,      // "id.view.devices"
  kCmdAlwaysOnTop = 41042,
  kCmdFirmwareFeature = 41043,  // reached by no accelerator
  kCmdShowStats = 41044,
  kCmdBoxProperties = 41045,
  kCmdSetupWizard = 41046,
  kCmdSimulatorRestart = 41047,
  kCmdNextRemote = 41048,
  kCmdNextSimulator = 41049,
  kCmdViewGuide = 41050,        // "id.view.epg"
  kCmdPartnerMenu = 41051,      // "id.view.oem"
  kCmdDndFirst = 41052,         // levels 1 to 4, then 41056 level 0
  kCmdDndOff = 41056,
  kCmdHelpAbout = 41070,
  kCmdHelpTopics = 41076,
  kCmdTuningWizard = 41078,
  kCmdVideoSizeMax = 41100,
  kCmdVideoSizeTv = 41101,
  kCmdAspectFirst = 41103,      // aspect modes 1 to 6
  kCmdAspectPrevious = 41109,
  kCmdAspectNext = 41110,
  kCmdAudioModeFirst = 41112,   // stereo, left, right, mono
  kCmdAudioOnly = 41116,
  kCmdAccountWeb = 41119,
  kCmdPadClear = 41130,         // "id.remote.pad.clear"
  kCmdPadEnter = 41131,         // "id.remote.pad.enter"
  kCmdRemoteExit = 41132,       // "id.remote.exit"
  kCmdChannelUp = 41140,        // "id.remote.channel.up"
  kCmdChannelDown = 41141,      // "id.remote.channel.down"
  kCmdChannelLast = 41142,      // "id.remote.channel.last"
  kCmdChannelNumber = 41143,    // "id.remote.channel.number"
  kCmdInputMenu = 41079,
  kCmdChannelName = 41144,      // "id.remote.channel.name"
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
  kCmdConnectCurrent = 42002,
  kCmdFirmwareWizard = 42003,
  kCmdConnectFinder = 42005,
  kCmdOptions = 40015,
};

}  // namespace ox
