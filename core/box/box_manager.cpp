// The one list of known boxes: fed by discovery and by the device profile,
// aged by a one-second timer, shut down at the end of a run.
#include <algorithm>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "framework/app/app.h"

namespace ox {

COstrelBoxManager* g_pBoxManager = nullptr;

HRESULT CreateProcessBoxManager() {
  ComPtr<COstrelBoxManager> manager = make_com<COstrelBoxManager>();
  ReleaseRaw(g_pBoxManager);
  g_pBoxManager = RetainRaw(manager.Get());
  HRESULT hr = manager->Initialize();
  if (FAILED(hr)) ReleaseRaw(g_pBoxManager);
  return hr;
}

void DestroyProcessBoxManager() {
  if (g_pBoxManager) {
    // Called explicitly because other holders of a reference could put off the destructor, while
    // the timer and discovery must stop now.
    g_pBoxManager->Shutdown();
    ReleaseRaw(g_pBoxManager);
  }
}

namespace {
const char kTag[] = "BOXMAN";

// Whole seconds between two GetTickCount values, right across the counter's wrap as well: start
// 0xFFFFFF00 and now 0x00000800 give 0x900 = 2304, less 1 is 2303, so 2 seconds. Equal ticks give
// -1 / 1000, which truncates to 0.
int TickDiffSeconds(DWORD start, DWORD now) {
  if (now > start) return static_cast<int>((now - start) / 1000);
  return static_cast<int32_t>(now - start - 1) / 1000;
}
}  // namespace

COstrelBoxManager::COstrelBoxManager() = default;

COstrelBoxManager::~COstrelBoxManager() {
  BoxLogIndentScope indent;
  Shutdown();
}

void CALLBACK COstrelBoxManager::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // A timer procedure gets no context pointer, so the manager is reached through the global.
  if (g_pBoxManager) g_pBoxManager->OnTimer();
}

HRESULT COstrelBoxManager::Initialize(bool startTimer) {
  BoxLogIndentScope indent;
  // A second call fails and leaves the running discovery and timer untouched.
  if (discovery_) return E_FAIL;
  HRESULT hr = OxilCreateDiscovery(discovery_.Put());
  if (FAILED(hr) || !discovery_) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    BoxLog(1, kTag, "Failed to initialize discovery: %08X\n", hr);
    discovery_ = nullptr;
    return hr;
  }
  if (startTimer) {
    // Without a window Windows ignores the id 0 and returns a new one, which KillTimer needs
    // later. The callback runs from this thread's message loop, so the thread must pump messages
    // for boxes to age.
    timer_ = SetTimer(nullptr, 0, 1000, &COstrelBoxManager::TimerProc);
    if (!timer_) {
      DWORD error = GetLastError();
      BoxLog(1, kTag, "Failed to SetTimer(): %d\n", static_cast<int>(error));
      discovery_ = nullptr;
      return static_cast<int>(error) > 0 ? HRESULT_FROM_WIN32(error) : static_cast<HRESULT>(error);
    }
  }
  BoxHost().LoadProxyConfig();
  return discovery_->SetNotify(this);
}

HRESULT COstrelBoxManager::StartSearch(DWORD roundMs) {
  if (roundMs == 0) roundMs = 1000;
  if (searchCount_ == 0) {
    if (!discovery_) return E_FAIL;
    // The count is 0, but SearchOnce may have left a search running, so it is stopped first.
    discovery_->Stop();
    HRESULT hr = discovery_->Start(FALSE, roundMs, 0);
    if (FAILED(hr)) return hr;
  }
  // Raised only after a successful start, so a failed first call can be repeated. Later callers
  // just add to the count; the first caller's roundMs stays in force.
  ++searchCount_;
  return S_OK;
}

HRESULT COstrelBoxManager::StopSearch() {
  if (!discovery_) return E_FAIL;
  if (searchCount_ > 0 && --searchCount_ == 0) return discovery_->Stop();
  return S_OK;
}

HRESULT COstrelBoxManager::SearchOnce(DWORD roundMs) {
  if (!discovery_) return E_FAIL;
  // A counted search is already running; restarting it here would replace its settings.
  if (searchCount_ > 0) return S_OK;
  discovery_->Stop();
  return discovery_->Start(TRUE, roundMs ? roundMs : 1000, 0);
}

int COstrelBoxManager::GetBoxCount() {
  CriticalHold hold(lock_);
  return static_cast<int>(boxes_.size());
}

HRESULT COstrelBoxManager::GetBox(int index, COstrelBox** out) {
  CriticalHold hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= boxes_.size()) return E_FAIL;
  // The caller gets its own reference, so the box outlives a removal from the list until the
  // caller releases it.
  return boxes_[index].CopyTo(out);
}

HRESULT COstrelBoxManager::FindBox(const uint8_t* id, COstrelBox** out) {
  // S_FALSE passes SUCCEEDED() although out has not been written, so callers must compare with
  // S_OK.
  if (!id) return S_FALSE;
  CriticalHold hold(lock_);
  for (const ComPtr<COstrelBox>& box : boxes_) {
    if (box->IsBoxId(id, 16)) return box.CopyTo(out);
  }
  return E_FAIL;
}

HRESULT COstrelBoxManager::FindOrCreateBox(const uint8_t id[16], COstrelBox** out) {
  // Held over both the search and the insertion, so two threads cannot each add a box for the same
  // id.
  CriticalHold hold(lock_);
  ComPtr<COstrelBox> found;
  for (const ComPtr<COstrelBox>& box : boxes_)
    if (box->IsBoxId(id, 16)) found = box;
  if (!found) {
    BoxLogIndentScope indent;
    found = make_com<COstrelBox>(id);
    // A new box takes over the callbacks registered so far, while Advise covers the boxes already
    // listed. Both run under the same lock, so neither order of events leaves a box without a
    // callback.
    for (IOstrelBoxCallback* c : callbacks_) found->Advise(c);
    boxes_.push_back(found);
  }
  if (out) found.CopyTo(out);
  return S_OK;
}

HRESULT COstrelBoxManager::RemoveBox(COstrelBox* box) {
  ComPtr<COstrelBox> removed;  // the list's reference, released outside the lock
  // Declared after removed and therefore destroyed before it: the lock is already free when that
  // reference goes.
  CriticalHold hold(lock_);
  auto it = std::find_if(boxes_.begin(), boxes_.end(),
                         [&](const ComPtr<COstrelBox>& b) { return b.Get() == box; });
  if (it == boxes_.end()) return E_FAIL;
  removed = std::move(*it);
  boxes_.erase(it);
  return S_OK;
}

bool COstrelBoxManager::Advise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  // A repeated registration is accepted but not added, so a single Unadvise undoes it.
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) return true;
  callbacks_.push_back(callback);
  for (const ComPtr<COstrelBox>& box : boxes_) box->Advise(callback);
  return true;
}

bool COstrelBoxManager::Unadvise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  for (const ComPtr<COstrelBox>& box : boxes_) box->Unadvise(callback);
  return true;
}

HRESULT COstrelBoxManager::ClearStoredFlags() {
  CriticalHold hold(lock_);
  for (const ComPtr<COstrelBox>& box : boxes_) box->ClearStoredFlag();
  return S_OK;
}

HRESULT COstrelBoxManager::LoadStoredBoxes(ProfileStore* store) {
  ClearStoredFlags();
  if (!store) return E_UNEXPECTED;
  ComPtr<IXMLDOMNodeList> list;
  HRESULT hr = store->GetDeviceList(&list);
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<CProfileRecord> record;
    std::wstring dbid;
    hr = store->NextDevice(list.Get(), &record, &dbid);
    // A success code other than S_OK also ends the walk; the return below turns it into S_OK.
    if (hr != S_OK) break;
    std::wstring idText;
    record->ExchangeString(false, L"id", idText);
    ByteBlob id;
    id.FromHexString(std::u16string(idText.begin(), idText.end()));
    // An id is 16 bytes, 32 hex digits. A bad record is skipped without ending the load.
    if (id.size() != 16) {
      BoxLog(1, kTag, "Stored box %ws has no valid box id; skipped\n", dbid.c_str());
      continue;
    }
    ComPtr<COstrelBox> box;
    FindOrCreateBox(id.data(), box.Put());
    box->SetProfileId(dbid);
    // A box whose record cannot be read leaves the list again, unless discovery has found it. The
    // local reference keeps it valid for the call below.
    if (FAILED(box->SerializeProfile(record.Get(), false)) && !box->TestFlags(kBoxFound))
      RemoveBox(box.Get());
    box->RevertCredentials();
  }
  return SUCCEEDED(hr) ? S_OK : hr;
}

void COstrelBoxManager::OnTimer() {
  // Read once, so that the whole pass ages boxes against the same round.
  int round = round_.load();
  for (int i = 0;; ++i) {
    ComPtr<COstrelBox> box;
    // The lock is held only inside GetBox, so each tick runs unlocked and the list may change
    // between two steps.
    if (FAILED(GetBox(i, box.Put()))) break;
    box->OnTimerTick(round);
  }
}

HRESULT STDMETHODCALLTYPE COstrelBoxManager::OnEvent(UINT code, HRESULT hr, void* object) {
  if (code == OXIL_NOTIFY_DISCOVERED && object) {
    const uint8_t* record = static_cast<const uint8_t*>(object);
    ComPtr<COstrelBox> box;
    // The box id lies at offset 40 of the 140-byte record; the first reply from an unknown box
    // creates it.
    FindOrCreateBox(record + 40, box.Put());
    box->OnDiscoveryReply(record, 140, round_.load());
  } else if (code == OXIL_NOTIFY_ROUND) {
    ++round_;
  }
  return S_OK;
}

int COstrelBoxManager::Shutdown(DWORD waitMs) {
  BoxLogIndentScope indent;
  {
    CriticalHold hold(lock_);
    callbacks_.clear();
  }
  if (timer_) {
    KillTimer(nullptr, timer_);
    timer_ = 0;
  }
  if (discovery_) {
    discovery_->Stop();
    discovery_->SetNotify(nullptr);
    discovery_ = nullptr;
  }
  // While fewer than waitMs in whole seconds have passed, the busy boxes
  // are counted every 200 ms until none is left. The user-interface
  // thread's messages run meanwhile, so that work posted to it (which holds
  // references to boxes) can finish.
  const DWORD start = GetTickCount();
  // Set back by 200 ms so that the first pass counts at once: with start 5000, asked is 4800 and
  // the difference of 200 is not below the limit.
  DWORD asked = start - 200;
  int waited = 0;
  PumpMessagesUntil(
      [&] {
        // Only whole seconds count: a waitMs of 1500 is still unmet at 1000 and ends the wait at
        // 2000. A waitMs of 0 ends it before any box is asked.
        if (static_cast<DWORD>(TickDiffSeconds(start, GetTickCount())) * 1000 >= waitMs) return true;
        if (GetTickCount() - asked < 200) return false;
        asked = GetTickCount();
        int busy = 0;
        for (int i = 0;; ++i) {
          ComPtr<COstrelBox> box;
          if (FAILED(GetBox(i, box.Put()))) break;
          if (box->CloseDevice(false) == 1) ++busy;
          // An idle box's answer watch lets it go now, not at its next tick.
          box->EndIdleAnswerWatch();
          // Held beyond the list and this loop: work in flight still uses it.
          if (RefCountOf(box.Get()) > 2) ++busy;
        }
        // Counts polls that found a busy box, not boxes or milliseconds.
        if (busy) ++waited;
        return busy == 0;
      },
      INFINITE);
  std::vector<ComPtr<COstrelBox>> boxes;
  {
    // The list is emptied under the lock, and the forced closing then runs without it. A repeated
    // Shutdown, as from the destructor, finds no boxes here.
    CriticalHold hold(lock_);
    boxes.swap(boxes_);
  }
  for (const ComPtr<COstrelBox>& box : boxes) box->CloseDevice(true);
  return waited;
}

}  // namespace ox
