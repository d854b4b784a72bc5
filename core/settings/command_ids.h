// The two-way map between command names (used by skins, "id.remote.pad.5")
// and numeric command ids. Built-in names have fixed ids; every other name
// gets the next free id of the run-time range. Skins, remotes and
// favourites store names, never ids, so each run starts the range afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ox {

class CommandIdMap {
 public:
  // The run-time range of the process-wide map.
  static constexpr uint32_t kFirstFreeId = 43000;
  static constexpr uint32_t kLastFreeId = 44999;

  // Told the name that found the run-time range used up (once per run).
  using ExhaustedReporter = std::function<void(std::u16string_view name)>;

  explicit CommandIdMap(uint32_t firstFreeId, uint32_t lastFreeId = kLastFreeId);

  // Adds a pair; false for an empty name, and for a known name whose id is
  // not the given one (the known pair stays).
  bool Register(std::u16string_view name, uint32_t id);
  // The id of a name (case matters); an unknown name gives 0, or with add
  // the next free id, which is then taken. Past the last free id a new name
  // gets 0 (the reporter is told the first time).
  uint32_t Lookup(std::u16string_view name, bool add);
  // The registered name of an id, or empty.
  std::u16string GetName(uint32_t id) const;

  // Adds the built-in pairs in table order.
  void RegisterBuiltIns();
  // Empties both maps and starts the run-time range again (end of a run).
  void Clear();

  uint32_t NextFreeId() const { return next_free_; }
  void SetExhaustedReporter(ExhaustedReporter reporter) { reporter_ = std::move(reporter); }

 private:
  uint32_t first_free_;
  uint32_t last_free_;
  uint32_t next_free_;
  bool reported_ = false;
  ExhaustedReporter reporter_;
  std::unordered_map<std::u16string, uint32_t> by_name_;
  std::unordered_map<uint32_t, std::u16string> by_id_;
};

// The process-wide map (run-time ids 43000 to 44999).
CommandIdMap& GetCommandIdMap();

}  // namespace ox
