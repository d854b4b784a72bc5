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
  auto* manager = new COstrelBoxManager();
  if (g_pBoxManager) g_pBoxManager->Release();
  g_pBoxManager = manager;
  HRESULT hr = manager->Initialize();
  if (FAILED(hr)) {
    g_pBoxManager = nullptr;
    manager->Release();
  }
  return hr;
}

void DestroyProcessBoxManager() {
  if (COstrelBoxManager* manager = g_pBoxManager) {
    manager->Shutdown();
    g_pBoxManager = nullptr;
    manager->Release();
  }
}

namespace {
const char kTag[] = "BOXMAN";

int TickDiffSeconds(DWORD start, DWORD now) {
  if (now > start) return static_cast<int>((now - start) / 1000);
  return static_cast<int32_t>(now - start - 1) / 1000;
}
}  // namespace

COstrelBoxManager::COstrelBoxManager() = default;

COstrelBoxManager::~COstrelBoxManager() {
  {
    BoxLogIndentScope indent;
    Shutdown();
  }
  for (COstrelBox* box : boxes_) box->Release();
}

HRESULT STDMETHODCALLTYPE COstrelBoxManager::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown) {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE COstrelBoxManager::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE COstrelBoxManager::Release() {
  LONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

void CALLBACK COstrelBoxManager::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (g_pBoxManager) g_pBoxManager->OnTimer();
}

HRESULT COstrelBoxManager::Initialize(bool startTimer) {
  BoxLogIndentScope indent;
  if (discovery_) return E_FAIL;
  HRESULT hr = OxilCreateDiscovery(discovery_.Put());
  if (FAILED(hr) || !discovery_) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    BoxLog(1, kTag, "Failed to initialize discovery: %08X\n", hr);
    discovery_ = nullptr;
    return hr;
  }
  if (startTimer) {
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
    discovery_->Stop();
    HRESULT hr = discovery_->Start(FALSE, roundMs, 0);
    if (FAILED(hr)) return hr;
  }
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
  *out = boxes_[index];
  (*out)->AddRef();
  return S_OK;
}

HRESULT COstrelBoxManager::FindBox(const uint8_t* id, COstrelBox** out) {
  if (!id) return S_FALSE;
  CriticalHold hold(lock_);
  for (COstrelBox* box : boxes_) {
    if (box->IsBoxId(id, 16)) {
      *out = box;
      box->AddRef();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT COstrelBoxManager::FindOrCreateBox(const uint8_t id[16], COstrelBox** out) {
  CriticalHold hold(lock_);
  COstrelBox* found = nullptr;
  for (COstrelBox* box : boxes_)
    if (box->IsBoxId(id, 16)) found = box;
  if (!found) {
    BoxLogIndentScope indent;
    found = new COstrelBox(id);
    for (IOstrelBoxCallback* c : callbacks_) found->Advise(c);
    boxes_.push_back(found);  // the list's reference
  }
  if (out) {
    *out = found;
    found->AddRef();
  }
  return S_OK;
}

HRESULT COstrelBoxManager::RemoveBox(COstrelBox* box) {
  {
    CriticalHold hold(lock_);
    auto it = std::find(boxes_.begin(), boxes_.end(), box);
    if (it == boxes_.end()) return E_FAIL;
    boxes_.erase(it);
  }
  box->Release();
  return S_OK;
}

bool COstrelBoxManager::Advise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) return true;
  callbacks_.push_back(callback);
  for (COstrelBox* box : boxes_) box->Advise(callback);
  return true;
}

bool COstrelBoxManager::Unadvise(IOstrelBoxCallback* callback) {
  CriticalHold hold(lock_);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  for (COstrelBox* box : boxes_) box->Unadvise(callback);
  return true;
}

HRESULT COstrelBoxManager::ClearStoredFlags() {
  CriticalHold hold(lock_);
  for (COstrelBox* box : boxes_) box->ClearStoredFlag();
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
    if (hr != S_OK) break;
    std::wstring idText;
    record->ExchangeString(false, L"id", idText);
    ByteBlob id;
    id.FromHexString(std::u16string(idText.begin(), idText.end()));
    if (id.size() != 16) {
      BoxLog(1, kTag, "Stored box %ws has no valid box id; skipped\n", dbid.c_str());
      continue;
    }
    COstrelBox* box = nullptr;
    FindOrCreateBox(id.data(), &box);
    box->SetProfileId(dbid);
    if (FAILED(box->SerializeProfile(record.Get(), false)) && !box->TestFlags(kBoxFound))
      RemoveBox(box);
    box->RevertCredentials();
    box->Release();
  }
  return SUCCEEDED(hr) ? S_OK : hr;
}

void COstrelBoxManager::OnTimer() {
  int round = round_.load();
  for (int i = 0;; ++i) {
    COstrelBox* box = nullptr;
    if (FAILED(GetBox(i, &box))) break;
    box->OnTimerTick(round);
    box->Release();
  }
}

HRESULT STDMETHODCALLTYPE COstrelBoxManager::OnEvent(UINT code, HRESULT hr, void* object) {
  if (code == OXIL_NOTIFY_DISCOVERED && object) {
    const uint8_t* record = static_cast<const uint8_t*>(object);
    COstrelBox* box = nullptr;
    FindOrCreateBox(record + 40, &box);
    box->OnDiscoveryReply(record, 140, round_.load());
    box->Release();
  } else if (code == OXIL_NOTIFY_ROUND) {
    ++round_;
  }
  return S_OK;
}

void COstrelBoxManager::Shutdown(DWORD waitMs) {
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
  DWORD asked = start - 200;
  PumpMessagesUntil(
      [&] {
        if (static_cast<DWORD>(TickDiffSeconds(start, GetTickCount())) * 1000 >= waitMs) return true;
        if (GetTickCount() - asked < 200) return false;
        asked = GetTickCount();
        int busy = 0;
        for (int i = 0;; ++i) {
          COstrelBox* box = nullptr;
          if (FAILED(GetBox(i, &box))) break;
          if (box->CloseDevice(false) == 1) ++busy;
          if (box->Release() > 1) ++busy;
        }
        return busy == 0;
      },
      INFINITE);
  std::vector<COstrelBox*> boxes;
  {
    CriticalHold hold(lock_);
    boxes.swap(boxes_);
  }
  for (COstrelBox* box : boxes) {
    box->CloseDevice(true);
    box->Release();
  }
}

}  // namespace ox
