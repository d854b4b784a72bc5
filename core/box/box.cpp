// One box: identity, discovery and profile data, change delivery to the user
// interface, its device connection and its requests in flight.
#include <winsock2.h>

#include <algorithm>
#include <functional>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/box_requests.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "framework/text/format.h"

namespace ox {

namespace {

const char kSession[] = "SESSION";
const char kBoxMan[] = "BOXMAN";
// The period of the answer timer: a missed deadline is noticed up to about this long after it has
// passed.
constexpr UINT kAnswerCheckMs = 1000;
// Received events waiting for the user-interface thread, at most; and how
// many of them it handles before it lets other work in.
constexpr size_t kEventQueueLimit = 4096;
constexpr size_t kEventBatch = 64;

// The boxes whose answers are watched, by their thread timer (UI thread
// only). Never destroyed: a box still held at exit must not close its
// connection from a static destructor.
std::map<UINT_PTR, ComPtr<COstrelBox>>& AnswerWatches() {
  static auto* watches = new std::map<UINT_PTR, ComPtr<COstrelBox>>;
  return *watches;
}

// Runs a function on the user-interface thread through the dispatcher (at
// once when there is no dispatcher to take it).
class CUiTask final : public ComObject<CUiTask, IThreadCallback> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CUiTask, IThreadCallback>(IID_IThreadCallback)};

  explicit CUiTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void STDMETHODCALLTYPE OnThreadCallback(LPARAM) override { fn_(); }
  void Run() { fn_(); }

 private:
  ~CUiTask() override = default;
  std::function<void()> fn_;
};

// Without a context, or when Post refuses the task, fn runs on the calling thread before this
// returns, and under whatever locks the caller holds. IncrementBusy and DecrementBusy call it
// inside the box's lock, so what they hand over must bear that.
void PostToUi(std::function<void()> fn) {
  ComPtr<CUiTask> task = make_com<CUiTask>(std::move(fn));
  CThreadContext* context = GetAppThreadContext();
  if (!context || !context->Post(task.Get(), 0)) task->Run();
}

// Highest byte first: 0xC0A80105 gives 192.168.1.5.
std::wstring DottedText(uint32_t hostOrder) {
  return FormatString(L"%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 255,
                      (hostOrder >> 8) & 255, hostOrder & 255);
}

bool ParseDotted(const std::wstring& text, uint32_t* out) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || !iswdigit(text[i])) return false;
    uint32_t part = 0;
    size_t digits = 0;
    // Up to four digits are read though three are allowed: the fourth lets "0010" fail the digit
    // test below, while part stays at 9999 or less and cannot overflow.
    while (i < text.size() && iswdigit(text[i]) && digits < 4) {
      part = part * 10 + (text[i] - L'0');
      ++i, ++digits;
    }
    if (part > 255 || digits > 3) return false;
    value = value << 8 | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != L'.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  *out = value;
  return true;
}

// The cast relies on wchar_t being 16 bits wide, as it is on Windows.
std::wstring Wide(const std::u16string& u) {
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// Leaves boxId out on purpose of its callers' logic: name, address and account move between the
// stored, discovered and current records, while the id is set separately where it is wanted.
void BoxConnectInfo::CopyFrom(const BoxConnectInfo& o) {
  name = o.name;
  addressText = o.addressText;
  ipv4 = o.ipv4;
  productCode = o.productCode;
  port = o.port;
  mode = o.mode;
  user = o.user;
  password = o.password;
}

// ---- COxilNotifyProxy ----

COxilNotifyProxy::COxilNotifyProxy(COstrelBox* box) : box_(RetainCom(box)) {}

COxilNotifyProxy::~COxilNotifyProxy() { Detach(); }

// Takes its own reference under the lock and calls the box outside it. The box therefore lives
// until the call returns, and Detach need not wait for an event in progress; such an event still
// runs to its end after Detach.
HRESULT STDMETHODCALLTYPE COxilNotifyProxy::OnEvent(UINT code, HRESULT hr, void* object) {
  ComPtr<COstrelBox> box;
  {
    CriticalHold hold(lock_);
    box = box_;
  }
  if (!box) return S_OK;  // detached: dropped
  box->OnDeviceNotify(code, hr, object);
  return S_OK;
}

// The box holds this proxy and the proxy holds the box, so an open device keeps its box alive.
// CloseDevice ends that cycle by calling here; without it neither object would be released.
void COxilNotifyProxy::Detach() {
  ComPtr<COstrelBox> box;  // released outside the lock
  CriticalHold hold(lock_);
  box = std::move(box_);
}

// ---- COstrelBox: model side ----

COstrelBox::COstrelBox(const uint8_t id[16]) { current_.boxId.Assign(id, 16); }

COstrelBox::~COstrelBox() {
  callbacks_.clear();
  CloseDevice(true);
}

bool COstrelBox::IsBoxId(const uint8_t* bytes, size_t length) {
  CriticalHold hold(lock_);
  return current_.boxId.Equals(bytes, length);
}

void COstrelBox::GetBoxId(ByteBlob* out) {
  CriticalHold hold(lock_);
  *out = current_.boxId;
}

int COstrelBox::GetState() {
  CriticalHold hold(lock_);
  return state_;
}

bool COstrelBox::IsProductType6() {
  CriticalHold hold(lock_);
  return discovered_.productCode == 6;
}

void COstrelBox::ModifyFlags(uint32_t bits, bool set) {
  CriticalHold hold(lock_);
  uint32_t old = flags_;
  flags_ = set ? flags_ | bits : flags_ & ~bits;
  // A write that changes nothing queues nothing, so callers can set a flag again without waking
  // the callbacks.
  if (flags_ != old) QueueBoxChange(0xFF01);
}

uint32_t COstrelBox::TestFlags(uint32_t mask) {
  CriticalHold hold(lock_);
  return flags_ & mask;
}

// Adding a callback twice lists it once. The list holds plain pointers with no reference, so the
// owner must call Unadvise before the callback goes away.
bool COstrelBox::Advise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end())
    callbacks_.push_back(callback);
  return true;
}

bool COstrelBox::Unadvise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  return true;
}

// Called with lock_ held. The bits are the item bits of GetInfo, so a callback can ask for just
// what changed. The address text (0x0800) is built from host and port (0x0004), so a change of
// those marks the text as well.
void COstrelBox::QueueBoxChange(uint32_t bits) {
  if (bits & 0x0004) bits |= 0x0800;
  changeBits_ |= bits;
  QueueKind(2);
}

// Gathers notices into one delivery: while a post is under way, further kinds are merely added to
// pendingKinds_. If the post fails, postPending_ falls back to false and the kinds stay, so the
// next change tries again. Called with lock_ held.
bool COstrelBox::QueueKind(uint32_t kind) {
  pendingKinds_ |= kind;
  if (pendingKinds_ && !postPending_) {
    postPending_ = true;
    CThreadContext* context = GetAppThreadContext();
    if (!context || !context->Post(this, 0)) postPending_ = false;
  }
  return postPending_;
}

// Called with lock_ held. Kind 4 reports the state itself; the change bits make callbacks read the
// texts derived from it again, such as the status line of GetInfo.
void COstrelBox::SetState(int state) {
  if (state == state_) return;
  state_ = state;
  QueueKind(4);
  QueueBoxChange(0xFF00);
}

void STDMETHODCALLTYPE COstrelBox::OnThreadCallback(LPARAM) {
  std::vector<std::pair<int, uint32_t>> calls;
  std::vector<IOstrelBoxCallback*> callbacks;
  {
    // Everything is copied and reset under the lock, then the callbacks run without it, so they
    // may call back into the box or change the callback list. Clearing postPending_ here lets a
    // change made during the calls post a new delivery.
    CriticalHold hold(lock_);
    uint32_t kinds = pendingKinds_ & 0xFF;
    pendingKinds_ = 0;
    postPending_ = false;
    if (callbacks_.empty()) return;  // the change bits wait for the next delivery
    for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
      if (!(kinds & bit)) continue;
      uint32_t value = 0;
      if (bit == 2) value = std::exchange(changeBits_, 0);
      // The state is read at delivery, not when it was queued: a box that went through 1, 2 and 3
      // before this ran reports 3 once.
      if (bit == 4) value = static_cast<uint32_t>(state_);
      calls.emplace_back(static_cast<int>(bit), value);
    }
    callbacks = callbacks_;
  }
  for (auto [kind, value] : calls)
    for (IOstrelBoxCallback* c : callbacks) c->OnBoxNotify(this, kind, value);
}

HRESULT COstrelBox::GetDiscoveredInfo(BoxConnectInfo* out) {
  CriticalHold hold(lock_);
  if (!(flags_ & kBoxFound)) return E_FAIL;
  out->CopyFrom(discovered_);
  return S_OK;
}

// A box with no stored entry gets a proposal instead: its discovered name and port with mode 0,
// which connects by box id. The id is set in both cases, because CopyFrom does not bring it.
HRESULT COstrelBox::GetConnectInfo(bool* stored, BoxConnectInfo* out) {
  CriticalHold hold(lock_);
  *stored = (flags_ & kBoxStored) != 0;
  if (*stored) {
    out->CopyFrom(stored_);
  } else {
    out->name = discovered_.name;
    out->port = discovered_.port;
    out->addressText.clear();
    out->mode = 0;
  }
  out->boxId = current_.boxId;
  return S_OK;
}

HRESULT COstrelBox::SetConnectInfo(const BoxConnectInfo& info) {
  // Never take the id of another listed box (asked before the box lock:
  // the manager's lock comes first).
  if (info.boxId.size() == 16 && !IsBoxId(info.boxId.data(), 16) && !TestFlags(kBoxFound) &&
      g_pBoxManager) {
    ComPtr<COstrelBox> other;
    if (g_pBoxManager->FindBox(info.boxId.data(), other.Put()) == S_OK && other) {
      if (other.Get() != this) {
        BoxLog(1, kBoxMan, "%ws: another box has that box id\n", GetLogLabel().c_str());
        return E_INVALIDARG;
      }
    }
  }
  bool pushCredentials = false;
  {
    CriticalHold hold(lock_);
    // The last known address belongs to the old id, so it is forgotten when the id changes;
    // AttachSession would otherwise offer it as the host of a different box.
    if (current_.boxId.Differs(info.boxId)) {
      lastAddress_.clear();
      lastPort_ = 0;
    }
    stored_.CopyFrom(info);
    // Discovery replies are matched against current_.boxId, so a box that is currently found keeps
    // its id.
    if (!(flags_ & kBoxFound)) current_.boxId = info.boxId;
    // A new password for the account in use takes effect at once. If the user name differs too,
    // the credentials in use stay as they are until SetCredentials or RevertCredentials replaces
    // them.
    if (current_.user == stored_.user && current_.password != stored_.password) {
      current_.password = stored_.password;
      pushCredentials = true;
    }
  }
  if (pushCredentials) SetDeviceCredentials();
  return SerializeProfile(nullptr, true);
}

void COstrelBox::GetCredentials(std::wstring* user, std::wstring* password) {
  CriticalHold hold(lock_);
  if (user) *user = current_.user;
  if (password) *password = current_.password;
}

// Null counts as empty. Without remember just the current pair changes, so RevertCredentials can
// go back to the stored one; with it both change and the profile is written.
HRESULT COstrelBox::SetCredentials(const wchar_t* user, const wchar_t* password, bool remember) {
  {
    CriticalHold hold(lock_);
    current_.user = user ? user : L"";
    current_.password = password ? password : L"";
    if (remember) {
      stored_.user = current_.user;
      stored_.password = current_.password;
    }
  }
  SetDeviceCredentials();
  return remember ? SerializeProfile(nullptr, true) : S_OK;
}

void COstrelBox::RevertCredentials() {
  {
    CriticalHold hold(lock_);
    current_.user = stored_.user;
    current_.password = stored_.password;
  }
  SetDeviceCredentials();
}

// Hands the current account to the open device, and does nothing without one: AttachSession calls
// this again before each Connect. The values are copied under the lock and the device is called
// outside it.
void COstrelBox::SetDeviceCredentials() {
  ComPtr<IOXIL_Device> device;
  std::wstring user, password, client;
  {
    CriticalHold hold(lock_);
    device = device_;
    user = current_.user;
    password = current_.password;
    client = clientName_;
  }
  if (!device) return;
  // An empty user means the administrator. An empty password is replaced by the factory password
  // for that kind of account, so the user must be settled first.
  if (user.empty()) user = L"admin";
  if (password.empty()) password = BoxHost().FactoryPassword(SameNoCase(user, L"admin"));
  device->SetCredentials(user.c_str(), password.c_str(), client.c_str());
  // A plain memset just before the string is destroyed could be removed by the optimizer;
  // SecureZeroMemory is not.
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
}

// Also called by code that already holds lock_, as in OnMessageReceived, so the lock must let its
// own thread enter again.
std::wstring COstrelBox::GetLogLabel() {
  CriticalHold hold(lock_);
  if (!current_.name.empty()) return current_.name;
  return FormatString(L"%p", static_cast<void*>(this));
}

// Fills in the fields whose bits are set in items and leaves the others of out untouched.
HRESULT COstrelBox::GetInfo(uint32_t items, BoxInfo* out) {
  std::wstring host;
  uint32_t port = 0;
  bool haveHost = (items & (0x0004 | 0x0800)) ? GetConnectAddress(&host, &port) : false;
  CriticalHold hold(lock_);
  if (items & 0x0001) out->flags = flags_;
  if (items & 0x0002) out->error = lastError_;
  if (items & 0x0004) {
    out->host = host;
    out->port = port;
  }
  if (items & 0x0100) out->name = current_.name;
  if (items & 0x0200) {
    bool found = flags_ & kBoxFound, stored = flags_ & kBoxStored;
    // Our own stream (1) takes precedence over the busy bit that discovery reported (2).
    // networkKind below is 1 for found, 2 for stored and 3 for both.
    out->connectionKind = (flags_ & kBoxStreaming) ? 1 : (found && (remoteStatus_ & 1)) ? 2 : 0;
    out->networkKind = found && stored ? 3 : found ? 1 : stored ? 2 : 0;
  }
  if (items & 0x0400) out->id = Wide(current_.boxId.ToHexString());
  if (items & 0x0800) {
    if (haveHost)
      out->address = FormatString(L"%s:%d", host.c_str(), static_cast<int>(port));
    else if (current_.mode == 0)
      out->address = BoxHost().GetString("display.address");
  }
  if (items & 0x1000) {
    const char* key = nullptr;
    // Work in progress here outranks what discovery says: a found box that we are connecting to
    // shows "connecting", not "ready" or "busy". With neither, the status is empty.
    if (busy_ > 0 && state_ != 0) {
      key = state_ == 1 ? "ids.box.status.resolving"
            : state_ == 2 ? "ids.box.status.connecting"
                          : "ids.box.status.connected";
    } else if (flags_ & kBoxFound) {
      key = (remoteStatus_ & 1) ? "ids.box.status.busy" : "ids.box.status.ready";
    }
    out->status = key ? BoxHost().GetString(key) : std::wstring();
  }
  if (items & 0x2000) out->errorText = lastErrorText_;
  return S_OK;
}

// Takes exactly one item bit; a combination such as 0x0500 matches no case and gives an empty
// text.
std::wstring COstrelBox::GetInfoText(uint32_t item) {
  BoxInfo info;
  switch (item) {
    case 0x0100: GetInfo(item, &info); return info.name;
    case 0x0400: GetInfo(item, &info); return info.id;
    case 0x0800: GetInfo(item, &info); return info.address;
    case 0x1000: GetInfo(item, &info); return info.status;
    case 0x2000: GetInfo(item, &info); return info.errorText;
    default: return {};
  }
}

uint32_t COstrelBox::GetRemoteStatus() {
  CriticalHold hold(lock_);
  return remoteStatus_;
}

HRESULT COstrelBox::OnDiscoveryReply(const uint8_t* record, size_t size, int round) {
  // The fixed offsets read below end at byte 135, so this one check covers them.
  if (!record || size < 140) return E_INVALIDARG;
  CriticalHold hold(lock_);
  if (!current_.boxId.Equals(record + 40, 16)) return E_UNEXPECTED;
  std::span<const uint8_t> r(record, size);
  uint32_t status = ReadU32(r, 32);
  if (status != remoteStatus_) {
    remoteStatus_ = status;
    QueueBoxChange(0x1000);
  }
  discovered_.name = Wide(ReadUtf16Field(r, 56, 32));
  // The address comes highest byte first, so the bytes 192, 168, 1, 5 become 0xC0A80105, the host
  // order that DottedText expects.
  discovered_.ipv4 = record[132] << 24 | record[133] << 16 | record[134] << 8 | record[135];
  discovered_.port = ReadU16(r, 120);
  // The three code bytes count when both flag bits are set; otherwise the code is 0. The bytes 0,
  // 0, 6 give the 6 that IsProductType6 looks for.
  bool hasProduct = (record[34] & 0x08) && (record[36] & 0x02);
  discovered_.productCode = hasProduct ? (record[37] << 16 | record[38] << 8 | record[39]) : 0;
  lastSeenRound_ = round;
  uint32_t old = flags_;
  flags_ = (flags_ | kBoxFound) & ~kBoxAwaitingRediscovery;
  if ((old ^ flags_) & kBoxFound) QueueBoxChange(0xFF01);
  if ((old ^ flags_) & kBoxAwaitingRediscovery) QueueBoxChange(0xFF01);
  RefreshDisplayInfo();
  return S_OK;
}

// Builds what is shown and connected to, current_, from the discovered and stored records. A found
// box uses its discovered address with mode 1, otherwise the stored settings apply; with neither,
// current_ stays as it was. User and password are not touched, since they have their own path.
// Called with lock_ held.
void COstrelBox::RefreshDisplayInfo() {
  bool found = flags_ & kBoxFound, stored = flags_ & kBoxStored;
  if (!found && !stored) return;
  BoxConnectInfo candidate;
  if (found) {
    candidate.CopyFrom(discovered_);
    candidate.addressText.clear();
    candidate.mode = 1;
    // Two different names are both shown, the discovered one first: "Living" found and "Den"
    // stored give "Living (Den)". A box found without a name borrows the stored one.
    if (stored && !stored_.name.empty()) {
      if (discovered_.name.empty())
        candidate.name = stored_.name;
      else if (discovered_.name != stored_.name)
        candidate.name = discovered_.name + L" (" + stored_.name + L")";
    }
  } else {
    candidate.CopyFrom(stored_);
  }
  if (candidate.name.empty()) candidate.name = L"Ostrelbox";
  if (candidate.name != current_.name) {
    current_.name = candidate.name;
    QueueBoxChange(0x0100);
  }
  if (candidate.mode != current_.mode || candidate.ipv4 != current_.ipv4 ||
      candidate.port != current_.port || candidate.addressText != current_.addressText) {
    current_.mode = candidate.mode;
    current_.ipv4 = candidate.ipv4;
    current_.port = candidate.port;
    current_.addressText = candidate.addressText;
    QueueBoxChange(0x0004);
  }
}

bool COstrelBox::OnTimerTick(int round) {
  bool close = false;
  {
    CriticalHold hold(lock_);
    // A box is dropped after five rounds of silence: last seen in round 10, it stays found through
    // round 14 and is lost in round 15.
    if ((flags_ & kBoxFound) && round > lastSeenRound_ && round - lastSeenRound_ >= 5) {
      BoxLogIndentScope indent;
      flags_ &= ~kBoxFound;
      QueueBoxChange(0xFF01);
      RefreshDisplayInfo();
    }
    // An idle connection is closed on the next tick. The decision is made under the lock, but
    // CloseDevice runs outside it and looks at busy_ again, so a session attached in between to a
    // connected device makes it refuse.
    close = idleSince_ != 0 && busy_ == 0 && device_ && !device_->IsDisconnected();
  }
  if (close) CloseDevice(false);
  return true;
}

void COstrelBox::ClearStoredFlag() {
  BoxLogIndentScope indent;
  CriticalHold hold(lock_);
  if (flags_ & kBoxStored) {
    flags_ &= ~kBoxStored;
    QueueBoxChange(0xFF01);
  }
  RefreshDisplayInfo();
}

void COstrelBox::SetProfileId(const std::wstring& id) {
  CriticalHold hold(lock_);
  profileId_ = id;
}

// One routine for both directions, so that loading and saving use the same keys. With no record
// given it looks up its own by profileId_, and own keeps that record alive to the end of the
// function.
HRESULT COstrelBox::SerializeProfile(CProfileRecord* record, bool save) {
  BoxLogIndentScope indent;
  ComPtr<CProfileRecord> own;
  if (!record) {
    ProfileStore* store = BoxHost().Profile();
    if (!store) return E_UNEXPECTED;
    std::wstring id;
    {
      CriticalHold hold(lock_);
      id = profileId_;
    }
    HRESULT hr = store->FindDevice(id, &own, save);
    if (FAILED(hr)) return hr;
    if (!own) return E_FAIL;
    CriticalHold hold(lock_);
    // FindDevice may have filled in the id of a new entry; GetProfileId depends on finding it
    // here.
    profileId_ = id;
    record = own.Get();
  }
  CriticalHold hold(lock_);
  if (save && stored_.name.empty()) stored_.name = discovered_.name;
  record->ExchangeString(save, L"username", stored_.user);
  record->ExchangeString(save, L"password", stored_.password, kProfileSecret);
  record->ExchangeString(save, L"name", stored_.name);
  // Numbers pass through a local and reach the field on S_OK alone, so a value that could not be
  // exchanged leaves the field as it was.
  unsigned port = stored_.port;
  if (record->ExchangeUInt(save, L"port", port) == S_OK) stored_.port = port;
  record->ExchangeString(save, L"address", stored_.addressText);
  int mode = static_cast<int>(stored_.mode);
  if (record->ExchangeInt(save, L"useaddress", mode) == S_OK) stored_.mode = static_cast<uint32_t>(mode);
  record->ExchangeString(save, L"last.address", lastAddress_);
  unsigned lastPort = lastPort_;
  if (record->ExchangeUInt(save, L"last.port", lastPort) == S_OK) lastPort_ = lastPort;
  std::wstring idText = Wide(current_.boxId.FormatHex(u"", 0));
  // The id's exchange alone decides the returned result; the outcomes of the other fields are not
  // reported.
  HRESULT result = record->ExchangeString(save, L"id", idText);
  if (!save && result == S_OK) current_.boxId.FromHexString(std::u16string(idText.begin(), idText.end()));
  if (stored_.mode != 0) {
    uint32_t address = 0;
    if (ParseDotted(stored_.addressText, &address)) {
      stored_.ipv4 = address;
      stored_.mode = 1;
    } else {
      stored_.mode = 2;
    }
  }
  if (!(flags_ & kBoxStored)) {
    flags_ |= kBoxStored;
    QueueBoxChange(0xFF01);
  }
  RefreshDisplayInfo();
  return result;
}

HRESULT COstrelBox::DeleteFromProfile() {
  BoxLogIndentScope indent;
  if (!TestFlags(kBoxStored)) return S_OK;
  // The flag goes first, so the box stops showing as stored even when the store or its record
  // cannot be reached afterwards.
  ClearStoredFlag();
  ProfileStore* store = BoxHost().Profile();
  if (!store) return E_UNEXPECTED;
  std::wstring id;
  {
    CriticalHold hold(lock_);
    id = profileId_;
  }
  if (id.empty()) return E_FAIL;
  ComPtr<CProfileRecord> record;
  HRESULT hr = store->FindDevice(id, &record, false);
  if (FAILED(hr)) return hr;
  return record->Remove();
}

HRESULT COstrelBox::GetProfileId(std::wstring* out, bool create) {
  {
    CriticalHold hold(lock_);
    // Without create, an empty id is a valid answer and comes with S_OK. With it, saving the
    // profile is what produces the id.
    if (!profileId_.empty() || !create) {
      *out = profileId_;
      return S_OK;
    }
  }
  HRESULT hr = SerializeProfile(nullptr, true);
  CriticalHold hold(lock_);
  *out = profileId_;
  return hr;
}

void COstrelBox::WriteProfileOnUi() {
  // The task holds a reference, so the box outlives the wait for the user-interface thread.
  PostToUi([self = RetainCom(this)] { self->SerializeProfile(nullptr, true); });
}

// ---- COstrelBox: connection side ----

HRESULT COstrelBox::AttachSession(COstrelBoxSession* session) {
  if (!session) return E_POINTER;
  HRESULT hr = session->OnQueued();
  if (FAILED(hr)) return hr;
  {
    CriticalHold hold(lock_);
    sessions_.push_back(RetainCom(session));
    session->SetBoxLocked(this);
    // A session that joins an open connection would miss the notice SetConnected sends on a
    // change, so it gets its own here.
    if (flags_ & kBoxConnected) session->PostNotify(kSessionConnection);
  }
  // Counted before connecting, so that OnTimerTick does not take the device for idle. A failure
  // further down completes the session but leaves it listed and counted; DetachSession undoes
  // both.
  IncrementBusy();
  bool created = false;
  {
    CriticalHold hold(lock_);
    created = device_ != nullptr;
  }
  if (!created) {
    ComPtr<IOXIL_Device> device;
    hr = OxilCreateDevice(device.Put());
    if (FAILED(hr) || !device) {
      if (SUCCEEDED(hr)) hr = E_FAIL;
      BoxLog(1, kSession, "%ws: failed to create OXIL device: %08X\n", GetLogLabel().c_str(), hr);
      session->Complete(hr, nullptr);
      return hr;
    }
    ComPtr<COxilNotifyProxy> proxy = make_com<COxilNotifyProxy>(this);
    device->SetNotify(proxy.Get());
    CriticalHold hold(lock_);
    device_ = device;
    proxy_ = std::move(proxy);
  }
  {
    std::wstring clientName = GetClientNameText();
    CriticalHold hold(lock_);
    clientName_ = clientName;
  }
  SetDeviceCredentials();

  // params holds pointers to the locals below, so they must all stay in scope until Connect
  // returns.
  ConnectParams params = {};
  std::wstring host;
  DWORD address = 0;
  uint8_t id[16] = {};
  ProxySettings proxy = {};
  bool useProxy = false;
  bool found = false;
  ComPtr<IOXIL_Device> device;
  {
    CriticalHold hold(lock_);
    device = device_;
    // Mode 0 connects by box id, with the last address as a hint where there is one; mode 1 uses
    // the numeric address, in network order as htonl makes it; the rest use the host text.
    switch (current_.mode) {
      case 0:
        if (current_.boxId.size() == 16) std::memcpy(id, current_.boxId.data(), 16);
        params.boxId = id;
        host = lastAddress_;
        params.host = host.empty() ? nullptr : host.c_str();
        params.port = static_cast<WORD>(lastPort_);
        break;
      case 1:
        address = htonl(current_.ipv4);
        params.address = &address;
        params.port = static_cast<WORD>(current_.port);
        break;
      default:
        host = current_.addressText;
        params.host = host.c_str();
        params.port = static_cast<WORD>(current_.port);
        break;
    }
    found = (flags_ & kBoxFound) != 0;
  }
  // The proxy's name is resolved here, outside the box's lock: a slow name
  // service must not hold up the connection thread and the user interface.
  if (!found) useProxy = BoxHost().GetProxySettings(&proxy) && proxy.kind != 0;
  // A box that discovery sees is reached directly; the proxy is considered just for the others.
  params.proxy = useProxy ? &proxy : nullptr;
  hr = device->Connect(&params);
  if (useProxy) proxy.FreeStrings();
  // A further session may find the device already connected, so a failed Connect ends this session
  // just when the device really is disconnected.
  if (FAILED(hr) && device->IsDisconnected()) {
    BoxLog(1, kSession, "%ws: failed to open OXIL device: %08X\n", GetLogLabel().c_str(), hr);
    session->Complete(hr, nullptr);
    return hr;
  }
  return S_OK;
}

HRESULT COstrelBox::DetachSession(COstrelBoxSession* session, HRESULT hr) {
  // The session's requests end first, while it is still listed and tied to the box. A session that
  // is not in the list gets E_FAIL and leaves the busy count alone, so detaching twice cannot
  // unbalance it.
  CancelRequests(E_ABORT, session);
  ComPtr<COstrelBoxSession> held;  // the list's reference
  {
    CriticalHold hold(lock_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const ComPtr<COstrelBoxSession>& s) { return s.Get() == session; });
    if (it == sessions_.end()) return E_FAIL;
    held = std::move(*it);
    sessions_.erase(it);
    session->SetBoxLocked(nullptr);
  }
  DecrementBusy();
  session->Complete(hr, nullptr);
  return S_OK;
}

HRESULT COstrelBox::GetSession(int index, COstrelBoxSession** out) {
  CriticalHold hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= sessions_.size()) return E_FAIL;
  return sessions_[index].CopyTo(out);
}

int COstrelBox::GetBusyCount() {
  CriticalHold hold(lock_);
  return busy_;
}

// The count covers sessions and requests in flight alike. The step from 0 to 1 acquires the
// keep-awake and the step back to 0 releases it, so each increment needs its one decrement.
void COstrelBox::IncrementBusy() {
  CriticalHold hold(lock_);
  if (busy_++ == 0) {
    QueueBoxChange(0x1000);
    PostToUi([] { BoxHost().AcquireKeepAwake(); });
  }
  idleSince_ = 0;
}

void COstrelBox::DecrementBusy() {
  CriticalHold hold(lock_);
  if (busy_ <= 0) return;
  if (--busy_ == 0) {
    QueueBoxChange(0x1000);
    PostToUi([] { BoxHost().ReleaseKeepAwake(); });
    idleSince_ = GetTickCount();
    // 0 means "not idle", so a tick count that happens to be 0 is stored as 1.
    if (idleSince_ == 0) idleSince_ = 1;
  }
}

void COstrelBox::FailSessions(HRESULT hr, const wchar_t* text) {
  if (hr == S_OK) return;
  std::vector<ComPtr<COstrelBoxSession>> sessions;
  {
    CriticalHold hold(lock_);
    lastError_ = hr;
    QueueBoxChange(0x0002);
    lastErrorText_ = text ? text : L"";
    QueueBoxChange(0x2000);
    // Complete is called on a copy of the list and outside the lock, since a completion may detach
    // its session and so change sessions_.
    sessions = sessions_;
  }
  for (const ComPtr<COstrelBoxSession>& s : sessions) s->Complete(hr, text);
}

void COstrelBox::PostSessionsNotify(int bits) {
  CriticalHold hold(lock_);
  for (const ComPtr<COstrelBoxSession>& s : sessions_) s->PostNotify(bits);
}

void COstrelBox::SetConnected(bool connected) {
  bool changed = false;
  {
    CriticalHold hold(lock_);
    uint32_t old = flags_;
    if (connected) {
      flags_ |= kBoxConnected;
      SetState(3);
    } else {
      connectedAddress_.clear();
      connectedPort_ = 0;
      QueueBoxChange(0x0804);
      // Streaming cannot outlast the connection, so both flags fall together.
      flags_ &= ~(kBoxConnected | kBoxStreaming);
      SetState(0);
    }
    if (old != flags_) QueueBoxChange(0xFF01);
    changed = (old ^ flags_) & kBoxConnected;
  }
  if (changed) PostSessionsNotify(kSessionConnection);
}

void COstrelBox::SetConnectedAddress(const std::wstring& text, uint32_t port) {
  bool write = false;
  {
    CriticalHold hold(lock_);
    connectedAddress_ = text;
    connectedPort_ = port;
    QueueBoxChange(0x0804);
    // In modes 0 and 2 the address was not known beforehand and is kept for the next attempt and
    // for display. Mode 1 already has a fixed one, so nothing needs writing.
    if (!text.empty() && (current_.mode == 0 || current_.mode == 2)) {
      lastAddress_ = text;
      lastPort_ = port;
      write = true;
    }
  }
  if (write) WriteProfileOnUi();  // the profile belongs to the UI thread
}

bool COstrelBox::GetConnectAddress(std::wstring* host, uint32_t* port) {
  CriticalHold hold(lock_);
  host->clear();
  // While connected, the peer's actual address is given. Otherwise, or when that is empty, the one
  // the next connection would use takes its place, port included.
  if (flags_ & kBoxConnected) *host = connectedAddress_;
  *port = connectedPort_;
  if (host->empty()) {
    switch (current_.mode) {
      case 0: *host = lastAddress_; *port = lastPort_; break;
      case 1: *host = DottedText(current_.ipv4); *port = current_.port; break;
      default: *host = current_.addressText; *port = current_.port; break;
    }
  }
  return !host->empty();
}

uint16_t COstrelBox::GetConnectionSessionId() {
  ComPtr<IOXIL_Device> device;
  {
    CriticalHold hold(lock_);
    device = device_;
  }
  return device ? device->GetSessionId() : 0;
}

// Returns 1 when it refuses, which happens without force on a connected box in use, and 0 when the
// device is closed or there was none.
int COstrelBox::CloseDevice(bool force) {
  BoxLogIndentScope indent;
  std::vector<ComPtr<COstrelBoxSession>> sessions;
  {
    CriticalHold hold(lock_);
    if (!device_) return 0;
    if (busy_ > 0) {
      if (!force && (flags_ & kBoxConnected)) return 1;
      sessions = sessions_;
    }
  }
  for (const ComPtr<COstrelBoxSession>& s : sessions) s->Complete(E_ABORT, nullptr);
  // Done while device_ is still set, because CompleteRequest needs the device to take back
  // messages not yet sent.
  CancelRequests(E_ABORT, nullptr);
  ComPtr<IOXIL_Device> device;
  ComPtr<COxilNotifyProxy> proxy;
  {
    CriticalHold hold(lock_);
    // Moved out under the lock, so of two threads closing at once just one gets the device to
    // disconnect.
    device = std::move(device_);
    proxy = std::move(proxy_);
  }
  // Detached before Disconnect, so the events of our own closing do not come back into the box.
  // That is why SetConnected(false) is called by hand at the end.
  if (proxy) proxy->Detach();
  if (device) {
    device->Disconnect(force ? FALSE : TRUE);
    device->SetNotify(nullptr);
  }
  SetConnected(false);
  return 0;
}

// The code decides what object is: a sockaddr_in for 2, a message for 8 and 9. Codes 1 to 4 and 6
// move the state towards a connection, 7 reports the login's result, and 0 and 5 end the attempt
// or the connection.
void COstrelBox::OnDeviceNotify(UINT code, HRESULT hr, void* object) {
  switch (code) {
    case 0:
      EndLoginWatch();
      SetConnected(false);
      FailSessions(hr, nullptr);
      break;
    case 1: {
      CriticalHold hold(lock_);
      SetState(1);
      break;
    }
    case 2: {
      BoxLogIndentScope indent;
      {
        CriticalHold hold(lock_);
        SetState(2);
      }
      if (const auto* a = static_cast<const sockaddr_in*>(object)) {
        uint32_t address = ntohl(a->sin_addr.s_addr);
        SetConnectedAddress(DottedText(address), ntohs(a->sin_port));
      }
      break;
    }
    case 3: case 4: {
      CriticalHold hold(lock_);
      SetState(2);
      break;
    }
    case 6: {
      // The login is on its way: its answer, too, is due in time.
      bool watch = false;
      {
        CriticalHold hold(lock_);
        SetState(2);
        loginBy_ = GetTickCount() + kRequestAnswerMs;
        loginPending_ = true;
        // A login can come before any request, so it starts the answer timer itself unless one is
        // already running or on its way.
        watch = !answerWatch_;
        answerWatch_ = true;
      }
      if (watch) PostToUi([self = RetainCom(this)] { self->WatchAnswers(); });
      break;
    }
    case 5:
      EndLoginWatch();
      SetConnected(false);
      // Requests sent on the lost connection are never answered on the next
      // one: they end with the loss.
      if (FAILED(hr)) CancelRequests(hr, nullptr);
      break;
    case 7:
      EndLoginWatch();
      if (hr == S_OK) SetConnected(true);
      break;
    case 8:
      OnMessageSent(static_cast<IOXIL_Message*>(object), hr);
      break;
    case 9:
      OnMessageReceived(static_cast<IOXIL_Message*>(object), hr);
      break;
    default:
      break;
  }
}

// ---- requests ----

COstrelBoxRequest::COstrelBoxRequest(COstrelBoxSession* session, COstrelBoxAction* action)
    : session_(RetainCom(session)), action_(RetainCom(action)) {}

COstrelBoxRequest::~COstrelBoxRequest() = default;

int COstrelBoxRequest::GetState() {
  CriticalHold hold(lock_);
  return state_;
}

// States go upwards only: 1 posted, 2 sent, 3 completed. A "sent" notice that arrives after the
// answer is refused here instead of reopening a finished request.
bool COstrelBoxRequest::SetState(int state) {
  CriticalHold hold(lock_);
  if (state <= state_) return false;
  state_ = state;
  return true;
}

HRESULT COstrelBoxRequest::GetResult() {
  CriticalHold hold(lock_);
  return result_;
}

void COstrelBoxRequest::SetResult(HRESULT hr) {
  CriticalHold hold(lock_);
  result_ = hr;
}

std::vector<uint8_t> COstrelBoxRequest::ReplyBytes() {
  CriticalHold hold(lock_);
  if (!reply_ || !reply_->Buffer()) return {};
  return std::vector<uint8_t>(reply_->Buffer(), reply_->Buffer() + reply_->TotalSize());
}

HRESULT COstrelBox::SendRequest(COstrelBoxRequest* request, const RequestBuffer& message,
                                COstrelBoxSession* session, COstrelBoxAction* action) {
  {
    CriticalHold hold(lock_);
    if (!device_) {
      if (request) request->SetResult(E_NOINTERFACE);
      return E_NOINTERFACE;
    }
  }
  ComPtr<COstrelBoxRequest> req;
  if (request) {
    // A request passed in keeps the session it was made with; its message and action are replaced
    // for this sending.
    req = RetainCom(request);
    req->message_ = nullptr;
    req->action_ = RetainCom(action);
  } else {
    req = make_com<COstrelBoxRequest>(session, action);
  }
  // The header's length names what is copied and sent: it must stay inside
  // the buffer.
  if (message.size() < kMessageHeaderSize ||
      (ReadU32(message.bytes(), 16) & kMessageLengthMask) > message.size() - kMessageHeaderSize) {
    if (request) request->SetResult(E_INVALIDARG);
    return E_INVALIDARG;
  }
  // Deadlines, stream tracking and the check of the reply all read this copy, so it must be in
  // place before registration.
  req->plain_ = message;  // the plain copy, made before anything is posted
  HRESULT hr = OxilCopyMessage(req->message_.Put(), message.data());
  if (FAILED(hr)) {
    req->SetResult(hr);
    return hr;
  }
  hr = RegisterRequest(req.Get());
  if (FAILED(hr)) {
    req->SetResult(hr);
    return hr;
  }
  // Set before posting: the connection thread may report the message as sent before the post
  // returns, and a later step to 1 would be refused.
  ChangeRequestState(req.Get(), 1);
  ComPtr<IOXIL_Device> device;
  {
    CriticalHold hold(lock_);
    device = device_;
  }
  // PostMessageW is a method of the device here, not the Win32 function. The device is fetched
  // anew because it may have been closed since the first check.
  hr = device ? device->PostMessageW(req->message_.Get(), 0, nullptr) : E_NOINTERFACE;
  if (FAILED(hr)) {
    // Once registered, a request must end by its number, which undoes the table entry and the busy
    // count. If a cancel has already taken it, the number is not found and nothing is completed
    // twice.
    CompleteRequestById(req->number_, hr);
    return hr;
  }
  return S_OK;
}

HRESULT COstrelBox::RegisterRequest(COstrelBoxRequest* request) {
  bool watch = false;
  {
    CriticalHold hold(lock_);
    // A request that still has its box is in flight and cannot be registered again;
    // CompleteRequest clears box_ before it reports the end.
    if (request->box_) return E_FAIL;
    uint32_t number = NextRequestNumber(ProcessRequestCounter());
    request->number_ = number;
    // The number goes into the header at offset 8 of both copies. Send notices and answers carry
    // it back, and requests_ is searched by it.
    WriteU32(std::span<uint8_t>(request->message_->Buffer(), kMessageHeaderSize), 8, number);
    WriteU32(std::span<uint8_t>(request->plain_.data(), kMessageHeaderSize), 8, number);
    requests_[number] = RetainCom(request);
    request->box_ = RetainCom(this);
    request->answerBy_ = GetTickCount() + RequestAnswerMs(request->plain_.bytes());
    request->answerFollowsEvents_ = RequestAnswerFollowsEvents(request->plain_.bytes());
    // The flag is tested and set under the lock, so concurrent requests ask for one timer between
    // them.
    watch = !answerWatch_;
    answerWatch_ = true;
  }
  if (watch) PostToUi([self = RetainCom(this)] { self->WatchAnswers(); });
  IncrementBusy();
  return S_OK;
}

// Runs on the user-interface thread, which owns both the timer and the AnswerWatches table. If no
// timer can be had, the flag is cleared so that the next request or login tries again.
void COstrelBox::WatchAnswers() {
  const UINT_PTR id = SetTimer(nullptr, 0, kAnswerCheckMs, &COstrelBox::AnswerTimerProc);
  if (id) {
    AnswerWatches()[id] = RetainCom(this);
    return;
  }
  BoxLog(1, kSession, "%ws: no timer to watch the answers: %lu\n", GetLogLabel().c_str(),
         static_cast<unsigned long>(GetLastError()));
  CriticalHold hold(lock_);
  answerWatch_ = false;
}

void CALLBACK COstrelBox::AnswerTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto& watches = AnswerWatches();
  auto it = watches.find(id);
  // KillTimer does not remove timer messages already in the queue, so a call for a watch that has
  // ended can still arrive.
  if (it == watches.end()) {
    KillTimer(nullptr, id);
    return;
  }
  // This reference keeps the box alive while CheckAnswers closes connections and after the table's
  // entry is gone. The entry is erased by id, which does nothing if it has been removed meanwhile.
  ComPtr<COstrelBox> box = it->second;
  if (box->CheckAnswers()) return;
  KillTimer(nullptr, id);
  watches.erase(id);
}

// Ends the timer without waiting for its next tick, which also gives up the reference the watch
// holds on the box. With requests or a login still open it changes nothing.
void COstrelBox::EndIdleAnswerWatch() {
  auto& watches = AnswerWatches();
  auto it = std::find_if(watches.begin(), watches.end(),
                         [this](const auto& watch) { return watch.second.Get() == this; });
  if (it == watches.end()) return;  // none, or one still on its way to the timer
  {
    CriticalHold hold(lock_);
    if (!requests_.empty() || loginPending_) return;
    answerWatch_ = false;
  }
  KillTimer(nullptr, it->first);
  watches.erase(it);  // the watch's reference last: the caller still holds this box
}

void COstrelBox::EndLoginWatch() {
  CriticalHold hold(lock_);
  loginPending_ = false;
}

// Returns whether the timer should go on. Called from the timer, it handles one late request per
// tick; the rest end with the connection.
bool COstrelBox::CheckAnswers() {
  const DWORD now = GetTickCount();
  uint32_t late = 0;
  bool loginLate = false;
  {
    CriticalHold hold(lock_);
    // The signed difference survives the wrap of the tick count: with a deadline of 0x10 and now
    // at 0xFFFFFFF0 it is -32, so not yet due, although now is the larger number.
    loginLate = loginPending_ && static_cast<int32_t>(now - loginBy_) >= 0;
    for (const auto& [number, request] : requests_) {
      if (static_cast<int32_t>(now - request->answerBy_) >= 0) {
        late = number;
        break;
      }
    }
    if (!late && !loginLate) {
      if (requests_.empty() && !loginPending_) answerWatch_ = false;
      return answerWatch_;
    }
    if (loginLate) loginPending_ = false;
  }
  // The connection is held by an answer that does not come whole: nothing
  // behind it can arrive. Every session on it ends with the time-out and
  // the connection is given up; the next session connects afresh.
  if (loginLate)
    BoxLog(1, kSession, "%ws: login not answered in time\n", GetLogLabel().c_str());
  if (late) {
    BoxLog(1, kSession, "%ws: request %08X not answered in time\n", GetLogLabel().c_str(), late);
    CompleteRequestById(late, OXIL_E_TIMEOUT);
  }
  // Comes before CloseDevice, so the sessions hear of the time-out ahead of the E_ABORT that
  // closing sends them.
  FailSessions(OXIL_E_TIMEOUT, nullptr);
  CloseDevice(true);
  CriticalHold hold(lock_);
  // Looked at again because the completions above run session code, which may have sent new
  // requests.
  if (requests_.empty() && !loginPending_) answerWatch_ = false;
  return answerWatch_;
}

size_t COstrelBox::PendingRequestCount() {
  CriticalHold hold(lock_);
  return requests_.size();
}

// Each state is reported once, as a repeated or backward step stops at the first line. The session
// hears of posted and sent too, not just of the end, whatever its method's name suggests.
void COstrelBox::ChangeRequestState(COstrelBoxRequest* request, int state) {
  if (!request->SetState(state)) return;
  if (request->code() == kMsgStreamControl) {
    uint32_t op = ReadU32(request->plain().body(), 0);
    // A start (1) counts once it has been answered with success; a stop (3) clears the flag from
    // its first step on, without waiting for the answer.
    if (op == 1 && state == 3 && request->GetResult() == S_OK) ModifyFlags(kBoxStreaming, true);
    if (op == 3) ModifyFlags(kBoxStreaming, false);
  }
  if (COstrelBoxSession* session = request->session()) session->OnRequestCompleted(request);
}

void COstrelBox::CompleteRequest(ComPtr<COstrelBoxRequest> request, HRESULT hr) {
  ComPtr<IOXIL_Device> device;
  {
    CriticalHold hold(lock_);
    device = device_;
  }
  // State 1 is posted but not yet reported as sent, the one stage at which the message can still
  // be withdrawn from the device.
  if (request->GetState() == 1 && device && request->message_)
    device->CancelMessage(request->message_.Get());
  // Result first, then box_, then the state: the state change reads the result and calls the
  // session, which may send the same request again, and that needs box_ cleared.
  request->SetResult(hr);
  request->box_ = nullptr;
  ChangeRequestState(request.Get(), 3);
  request = nullptr;  // the list's reference
  // Last, so that a follow-up request sent from the completion moves the count from 1 to 2 and
  // back to 1, and the box does not pass through idle.
  DecrementBusy();
}

// Taking the entry out under the lock decides who completes a request: of an answer, a send
// failure, a cancel and a time-out, the first to remove it wins and the others find nothing.
HRESULT COstrelBox::CompleteRequestById(uint32_t number, HRESULT hr) {
  ComPtr<COstrelBoxRequest> request;
  {
    CriticalHold hold(lock_);
    auto it = requests_.find(number);
    if (it == requests_.end()) return E_FAIL;
    request = std::move(it->second);
    requests_.erase(it);
  }
  CompleteRequest(std::move(request), hr);
  return S_OK;
}

// A null session means all requests. They are taken out under the lock and completed after it,
// because completions call into sessions.
void COstrelBox::CancelRequests(HRESULT hr, COstrelBoxSession* session) {
  std::vector<ComPtr<COstrelBoxRequest>> taken;
  {
    CriticalHold hold(lock_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      if (!session || it->second->session() == session) {
        taken.push_back(std::move(it->second));
        it = requests_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (ComPtr<COstrelBoxRequest>& r : taken) CompleteRequest(std::move(r), hr);
}

void COstrelBox::OnMessageSent(IOXIL_Message* message, HRESULT hr) {
  if (!message || !message->Header()) return;
  uint32_t number = ReadU32(std::span<const uint8_t>(message->Buffer(), kMessageHeaderSize), 8);
  if (FAILED(hr)) {
    CompleteRequestById(number, hr);
    return;
  }
  ComPtr<COstrelBoxRequest> request;
  {
    CriticalHold hold(lock_);
    auto it = requests_.find(number);
    // The answer may have overtaken the send notice, in which case the request is already gone and
    // has nothing left to report.
    if (it == requests_.end()) return;
    request = it->second;
  }
  ChangeRequestState(request.Get(), 2);
}

void COstrelBox::OnMessageReceived(IOXIL_Message* message, HRESULT hr) {
  if (!message || !message->Buffer() || message->TotalSize() < kMessageHeaderSize) return;
  std::span<const uint8_t> bytes(message->Buffer(), message->TotalSize());
  MessageView view{bytes};
  ComPtr<COstrelBoxRequest> request;
  bool post = false;
  bool now = false;
  {
    CriticalHold hold(lock_);
    auto it = requests_.find(view.sequence());
    if (it != requests_.end()) {
      // Taken out on arrival even if it must queue behind events: from here on neither the
      // time-out nor a cancel applies to it.
      request = std::move(it->second);
      requests_.erase(it);
    }
    // What matches no request is kept just when it is a box event that arrived without error; late
    // answers to ended requests fall away here.
    if (!request && (view.code() != kMsgBoxEvent || FAILED(hr))) return;
    if (!request) {
      // A box event tells that a scan goes on: its answer is due later.
      const DWORD tick = GetTickCount();
      for (const auto& [number, pending] : requests_)
        if (pending->answerFollowsEvents_) pending->answerBy_ = tick + RequestAnswerMs(pending->plain_.bytes());
      // The limit holds for events alone. An answer is queued even when 4096 entries are waiting,
      // since dropping it would leave its request without an end.
      if (received_.size() >= kEventQueueLimit) {
        // A box that sends events faster than they can be handled: the
        // excess goes, the connection and its answers stay.
        if (eventsDropped_++ == 0)
          BoxLog(1, kSession, "%ws: box events come faster than they are handled; dropping\n",
                 GetLogLabel().c_str());
        return;
      }
    }
    // An answer with no event before it completes at once. Events, and
    // answers behind them, are handled in the order they came, on the
    // user-interface thread, a bounded batch at a time.
    now = request && received_.empty();
    if (!now) {
      received_.push_back({RetainCom(message), std::move(request), hr});
      post = !receivedPosted_;
      receivedPosted_ = true;
    }
  }
  if (now) {
    CompleteReply(std::move(request), message, hr);
    return;
  }
  if (post) PostToUi([self = RetainCom(this)] { self->DrainReceived(); });
}

void COstrelBox::CompleteReply(ComPtr<COstrelBoxRequest> request, IOXIL_Message* message, HRESULT hr) {
  {
    CriticalHold hold(request->lock_);
    // Stored before the request is completed, so that the completion can already read it through
    // ReplyBytes, which takes the same lock.
    request->reply_ = RetainCom(message);
  }
  std::span<const uint8_t> bytes(message->Buffer(), message->TotalSize());
  HRESULT result = FAILED(hr) ? hr : ReplyResult(request->plain().bytes(), bytes);
  CompleteRequest(std::move(request), result);
}

void COstrelBox::DrainReceived() {
  std::vector<Received> batch;
  std::vector<ComPtr<COstrelBoxSession>> sessions;
  uint32_t dropped = 0;
  bool more = false;
  {
    CriticalHold hold(lock_);
    sessions = sessions_;
    // A queue of 150 entries is handled in runs of 64, 64 and 22, with other work of the thread in
    // between.
    const size_t n = std::min(received_.size(), kEventBatch);
    batch.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(received_.front()));
      received_.pop_front();
    }
    more = !received_.empty();
    // Stays true while entries remain, because the next run is posted below; OnMessageReceived
    // would otherwise post a second one.
    receivedPosted_ = more;
    // The count is taken and reset once the queue has been emptied, so one flood gives one line
    // when it starts and one with the total when it is over.
    if (!more) std::swap(dropped, eventsDropped_);
  }
  // The rest waits behind what else the thread has to do.
  if (more) PostToUi([self = RetainCom(this)] { self->DrainReceived(); });
  for (Received& item : batch) {
    // An entry with a request is an answer and completes it; one without is an event and goes to
    // all sessions listed when this run began.
    if (item.request) {
      CompleteReply(std::move(item.request), item.message.Get(), item.hr);
      continue;
    }
    for (const ComPtr<COstrelBoxSession>& session : sessions) session->OnBoxEvent(item.message.Get());
  }
  if (dropped)
    BoxLog(1, kSession, "%ws: %u box events dropped\n", GetLogLabel().c_str(), dropped);
}

}  // namespace ox
