// A small element tree standing in for the DOM in portable tests and the
// fuzz target.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/skin/layout/control_desc.h"

namespace ox::skin::testing {

class FakeElement : public SkinElementView {
 public:
  explicit FakeElement(std::wstring name) : name_(std::move(name)) {}

  // Returns this element, so calls chain on it. A repeated name is appended, not replaced, and
  // Attribute finds the first one.
  FakeElement& Set(const std::wstring& name, const std::wstring& value) {
    attributes_.emplace_back(name, value);
    return *this;
  }
  FakeElement& SetText(const std::wstring& text) {
    text_ = text;
    return *this;
  }
  // Returns the new child, not this element, so a chained call goes one level deeper. The
  // reference stays valid as siblings are added, because the vector holds pointers.
  FakeElement& Add(const std::wstring& name) {
    children_.push_back(std::make_unique<FakeElement>(name));
    return *children_.back();
  }

  // Leaves out untouched when the name is absent.
  bool Attribute(std::wstring_view name, std::wstring* out) const override {
    for (const auto& [n, v] : attributes_) {
      if (n == name) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  bool HasAttributes() const override { return !attributes_.empty(); }
  std::wstring Name() const override { return name_; }
  std::wstring Text() const override { return text_; }
  bool HasChildren() const override { return !children_.empty(); }
  void ForEachChild(const std::function<bool(const SkinElementView&)>& visit) const override {
    for (const auto& c : children_)
      if (!visit(*c)) return;
  }

 private:
  std::wstring name_;
  std::wstring text_;
  std::vector<std::pair<std::wstring, std::wstring>> attributes_;
  std::vector<std::unique_ptr<FakeElement>> children_;
};

// Command names get ids from 43000 in the order they are first asked for.
class FakeCommands {
 public:
  // An empty name gets 0 and uses up no id. Asking for "a", "b", "a" gives 43000, 43001, 43000,
  // since emplace keeps an existing entry.
  uint32_t operator()(std::wstring_view name) {
    if (name.empty()) return 0;
    auto [it, added] = ids_.emplace(std::wstring(name), next_);
    if (added) ++next_;
    return it->second;
  }
  // The returned function holds a pointer to this object, which must outlive it.
  CommandLookup Lookup() {
    return [this](std::wstring_view n) { return (*this)(n); };
  }

 private:
  std::map<std::wstring, uint32_t> ids_;
  uint32_t next_ = 43000;
};

}  // namespace ox::skin::testing
