/*
 * Holds a fixed table of name and id pairs and the map that hands out ids for names outside it.
 * Register stores a pair under a chosen id, while Lookup with add takes the next id from a
 * counter; both write the two maps together, so GetName can reverse what Lookup gives. The
 * built-in pairs belong in the map before names are added, and again after Clear: a built-in name
 * that has already got a run-time id keeps it, and its fixed id is then refused.
 */
#include "core/settings/command_ids.h"

namespace ox {
namespace {

struct BuiltIn {
  const char16_t* name;
  uint32_t id;
};

// Rows need not be in id order, but no name or id occurs twice. The ids end at 41500, well below
// 43000, so an id from the process-wide map's counter cannot meet one of these.
const BuiltIn kBuiltIns[] = {
    {u"id.bar.logo", 41000}, {u"id.bar.title", 41001}, {u"id.bar.minimize", 41002},
    {u"id.bar.maximize", 41003}, {u"id.bar.restore", 41004}, {u"id.fspanels.pin", 41006},
    {u"id.bar.dock.left", 41008}, {u"id.bar.dock.right", 41016}, {u"id.bar.close", 41005},
    {u"id.header.title", 41010}, {u"id.header.left", 41011}, {u"id.header.right", 41012},
    {u"id.control.start", 41030}, {u"id.control.record", 41037},
    {u"id.control.clip.and.send", 41038}, {u"id.control.mode", 41031},
    {u"id.control.volume", 41033}, {u"id.control.volume.mute", 41034},
    {u"id.control.volume.up", 41035}, {u"id.control.volume.down", 41036},
    {u"id.control.remote.activity", 41039}, {u"id.remote.channel.up", 41140},
    {u"id.remote.channel.down", 41141}, {u"id.remote.channel.last", 41142},
    {u"id.remote.channel.number", 41143}, {u"id.remote.channel.name", 41144},
    {u"id.control.avinput.coaxial", 41060}, {u"id.control.avinput.composite", 41061},
    {u"id.control.avinput.svideo", 41062}, {u"id.control.avinput.component", 41063},
    {u"id.remote.pad.0", 41120}, {u"id.remote.pad.1", 41121}, {u"id.remote.pad.2", 41122},
    {u"id.remote.pad.3", 41123}, {u"id.remote.pad.4", 41124}, {u"id.remote.pad.5", 41125},
    {u"id.remote.pad.6", 41126}, {u"id.remote.pad.7", 41127}, {u"id.remote.pad.8", 41128},
    {u"id.remote.pad.9", 41129}, {u"id.remote.pad.clear", 41130},
    {u"id.remote.pad.enter", 41131}, {u"id.remote.exit", 41132}, {u"id.view.remote", 41040},
    {u"id.view.devices", 41041}, {u"id.view.epg", 41050}, {u"id.view.oem", 41051},
    {u"id.status.pending", 41400}, {u"id.status.text", 41401}, {u"id.status.stats", 41405},
    {u"id.status.precharge", 41402}, {u"id.status.corvyd", 41403},
    {u"id.status.control.mode", 41404}, {u"id.status.audio.channel", 41408},
    {u"id.status.hq", 41407}, {u"id.status.background", 41406}, {u"id.frame.menu", 41020},
    {u"id.frame.video", 41021}, {u"id.frame.remote", 41022}, {u"id.menu.start", 41024},
    {u"id.clock", 41025}, {u"id.services.placeholder", 41155}, {u"id.services.title", 41156},
    {u"id.services.icon", 41157}, {u"id.fvr.toolbar.placeholder", 41023},
    {u"id.fvr.add.channel", 41500}, {u"id.fvr.scroll.right", 41083},
    {u"id.fvr.scroll.left", 41084}, {u"id.fvr.list.dropdown", 41080},
    {u"id.fvr.dropdown", 41081}, {u"id.favorites.empty", 41085},
    {u"id.favorites.channel", 41086}, {u"id.favorites.control", 41087},
    {u"id.remote.guide", 41145}, {u"id.remote.play", 41146}, {u"id.remote.stop", 41147},
    {u"id.remote.pause", 41148}, {u"id.remote.fast.fwd", 41149},
    {u"id.remote.fast.back", 41150}, {u"id.remote.record", 41151}, {u"id.remote.skip", 41152},
    {u"id.remote.replay", 41153}, {u"id.remote.back", 41154},
};
// The build stops here unless the number is changed along with the rows.
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == 83);

}  // namespace

// Both bounds are inclusive: 43000 and 43002 leave room for three ids.
CommandIdMap::CommandIdMap(uint32_t firstFreeId, uint32_t lastFreeId)
    : first_free_(firstFreeId), last_free_(lastFreeId), next_free_(firstFreeId) {
  // Only a size hint; the maps grow past it as pairs arrive.
  by_name_.reserve(17);
  by_id_.reserve(17);
}

bool CommandIdMap::Register(std::u16string_view name, uint32_t id) {
  if (name.empty()) return false;
  auto it = by_name_.find(std::u16string(name));
  // Repeating a known pair counts as success, so registering the built-ins twice does no harm.
  if (it != by_name_.end()) return it->second == id;
  by_name_.emplace(std::u16string(name), id);
  // Assigned, not emplaced: if two names share an id, GetName gives the later one, while both
  // names still find the id.
  by_id_[id] = std::u16string(name);
  return true;
}

uint32_t CommandIdMap::Lookup(std::u16string_view name, bool add) {
  if (name.empty()) return 0;
  auto it = by_name_.find(std::u16string(name));
  if (it != by_name_.end()) return it->second;
  if (!add) return 0;
  if (next_free_ > last_free_) {
    if (!reported_ && reporter_) reporter_(name);
    // Set even without a reporter, so one installed after this point hears nothing until Clear
    // resets the flag.
    reported_ = true;
    return 0;
  }
  uint32_t id = next_free_++;
  by_name_.emplace(std::u16string(name), id);
  by_id_[id] = std::u16string(name);
  return id;
}

std::u16string CommandIdMap::GetName(uint32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? std::u16string() : it->second;
}

void CommandIdMap::RegisterBuiltIns() {
  for (const BuiltIn& b : kBuiltIns) Register(b.name, b.id);
}

// The built-in pairs go too and must be registered again. The bounds and the reporter stay.
void CommandIdMap::Clear() {
  by_name_.clear();
  by_id_.clear();
  next_free_ = first_free_;
  reported_ = false;
}

CommandIdMap& GetCommandIdMap() {
  // Built on the first call and still empty then; the built-ins are not registered here.
  static CommandIdMap map(CommandIdMap::kFirstFreeId);
  return map;
}

}  // namespace ox
