// The two-way map between command names (used by skins, "id.remote.pad.5")
// and numeric command ids. Built-in names have fixed ids; every other name
// gets the next free id, which only grows (ids are never reused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ox {

class CommandIdMap {
 public:
  // The process-wide map starts its free ids here.
  static constexpr uint32_t kFirstFreeId = 43000;

  explicit CommandIdMap(uint32_t firstFreeId);

  // Adds a pair; false for an empty name, and for a known name whose id is
  // not the given one (the known pair stays).
  bool Register(std::u16string_view name, uint32_t id);
  // The id of a name (case matters); an unknown name gives 0, or with add
  // the next free id, which is then taken.
  uint32_t Lookup(std::u16string_view name, bool add);
  // The registered name of an id, or empty.
  std::u16string GetName(uint32_t id) const;

  // Adds the built-in pairs in table order.
  void RegisterBuiltIns();
  // Empties both maps; the next free id is kept.
  void Clear();

  uint32_t NextFreeId() const { return next_free_; }

 private:
  uint32_t next_free_;
  std::unordered_map<std::u16string, uint32_t> by_name_;
  std::unordered_map<uint32_t, std::u16string> by_id_;
};

// The process-wide map (first free id 43000).
CommandIdMap& GetCommandIdMap();

}  // namespace ox
