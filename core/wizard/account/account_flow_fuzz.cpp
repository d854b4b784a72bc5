// The account dialog's course driven by any sequence of what its pages,
// browsers, box session and buttons can report, the host's answers (whether
// a navigation starts, a script runs, a box is there, a password is given)
// taken from the input as well. Commands the course posts are handled in
// order as the dialog's message loop would. Whatever the order, each event
// settles after a few commands (no command feeds itself), the dialog ends
// only with one of its end codes, and the result stays one the dialog knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "core/wizard/account/account_flow.h"

namespace {

using namespace ox::wizard;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bit() { return Byte() & 1; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class FakeBrowser : public IAccountBrowser {
 public:
  explicit FakeBrowser(Input& in) : in_(in) {}
  bool NavigateFile(std::u16string_view) override { return in_.Bit(); }
  bool NavigateAccountWizard() override { return in_.Bit(); }
  bool CallScript(std::u16string_view) override { return in_.Bit(); }

 private:
  Input& in_;
};

class Host : public IAccountHost {
 public:
  explicit Host(Input& in) : in_(in), browsers_{FakeBrowser(in), FakeBrowser(in)} {}
  IAccountBrowser& Browser(int index) override {
    if (index != 0 && index != 1) std::abort();
    return browsers_[index];
  }
  void ShowBrowser(int index) override {
    if (index != 0 && index != 1) std::abort();
  }
  void PostCommand(int command) override {
    if (command < kAccountStart || command > kAccountError) std::abort();
    posted.push_back(command);
  }
  void EndDialog(int code) override {
    if (code < 1 || code > 3) std::abort();
    ended = true;
  }
  bool HasBox() override { return in_.Bit(); }
  void OpenSession() override {}
  bool AskBoxPassword() override { return in_.Bit(); }
  void ResetConfig() override {}
  void ShowDialog(bool) override {}
  void WizardStarted() override {}

  std::deque<int> posted;
  bool ended = false;

 private:
  Input& in_;
  FakeBrowser browsers_[2];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Host host(in);
  AccountFlow flow(host);
  for (int events = 0; !in.empty() && events < 256 && !host.ended; ++events) {
    switch (in.Byte() % 10) {
      case 0: flow.OnCommand(in.Int()); break;
      case 1: flow.OnCommand(kAccountStart + in.Byte() % 9); break;
      case 2: flow.OnDocumentComplete(); break;
      case 3: flow.OnNavigateError(); break;
      case 4: flow.OnSessionStarted(); break;
      case 5: flow.OnSessionEnded(in.Bit() ? kAccountAuthRefused : in.Int()); break;
      case 6: flow.OnConfigRead(); break;
      case 7: flow.OnPageClose(in.Int()); break;
      case 8: flow.OnOk(); break;
      case 9: flow.OnCancel(); break;
    }
    // The posted commands, as the message loop hands them back.
    for (int handled = 0; !host.posted.empty() && !host.ended; ++handled) {
      if (handled > 16) std::abort();  // a command that keeps posting itself
      const int command = host.posted.front();
      host.posted.pop_front();
      flow.OnCommand(command);
    }
    const int result = flow.Result();
    if (result < -2 || result > 1) std::abort();
  }
  return 0;
}
