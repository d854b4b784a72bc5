#include "core/ui/remote_band.h"

#include "core/ui/remote/remote_band.h"
#include "framework/window/window.h"

namespace ox {

namespace {

// The program's own band: the remote-control part's remote manager (its
// header from the application skin, the remotes from the definition's
// package).
class CSkinRemoteBand final : public IRemoteBand {
 public:
  explicit CSkinRemoteBand(SkinTheme* theme) : theme_(theme) {}
  BOOL Create(CWnd* parent, UINT id) override { return theme_ && manager_.Create(theme_, parent, id); }
  CWnd* GetWindow() override { return &manager_; }
  int GetRemoteCount() const override { return manager_.RemoteCount(); }
  SIZE GetPreferredSize() override { return manager_.PreferredSize(); }
  void ResetScroll() override { manager_.ResetScroll(); }
  // The band keeps the spacing of its grid.
  void SetSpacing(int, int) override {}
  void ShowRemote(const CRemoteControl* remote) override {
    if (!manager_.m_hWnd) return;
    if (remote) manager_.Load(remote);
    else manager_.Clear(TRUE);
  }
  BOOL HandleWheel(const MSG& msg) override { return manager_.m_hWnd && manager_.HandleWheel(msg); }
  UINT ShowMenu(HMENU menu) override { return manager_.m_hWnd ? manager_.ShowMenu(menu) : 0; }

 private:
  SkinTheme* theme_;
  CRemoteManager manager_;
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

std::unique_ptr<IRemoteBand> MakeRemoteBand(SkinTheme* theme) {
  if (Factory()) return Factory()();
  return std::make_unique<CSkinRemoteBand>(theme);
}

}  // namespace ox
