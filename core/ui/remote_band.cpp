#include "core/ui/remote_band.h"

#include "framework/window/window.h"

namespace ox {

namespace {

// No remotes: a plain child window that asks for no room.
class CEmptyRemoteBand final : public IRemoteBand, public CWnd {
 public:
  BOOL Create(CWnd* parent, UINT id) override {
    return CreateEx(0, nullptr, L"", WS_CHILD | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, parent, id);
  }
  CWnd* GetWindow() override { return this; }
  int GetRemoteCount() const override { return 0; }
  SIZE GetPreferredSize() override { return {0, 0}; }
  void ResetScroll() override {}
  void SetSpacing(int, int) override {}

 protected:
  OptResult OnMessage(UINT message, WPARAM, LPARAM lParam) override {
    if (message != kBandSizeMessage || !lParam) return {};
    *reinterpret_cast<SIZE*>(lParam) = {0, 0};
    return 1;
  }
};

RemoteBandFactory& Factory() {
  static RemoteBandFactory factory;
  return factory;
}

}  // namespace

RemoteBandFactory SetRemoteBandFactory(RemoteBandFactory factory) {
  RemoteBandFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<IRemoteBand> MakeRemoteBand() {
  if (Factory()) return Factory()();
  return std::make_unique<CEmptyRemoteBand>();
}

}  // namespace ox
