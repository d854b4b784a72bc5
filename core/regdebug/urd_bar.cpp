/*
 * Runs a modeless dialog through which register reads and writes reach a selected box, with the
 * outcome kept as text. Open prepares the dispatcher window, language data and box manager before
 * creating the dialog; Connect then picks a box and attaches a session, without which Access
 * refuses to work. Access packs a 72-byte request, hands it to the session and pumps messages
 * until the action finishes or session_ is emptied, so button handlers and window teardown can run
 * in the middle of it. status_ carries the result to the dialog and to GetStatus.
 */
#include "core/regdebug/urd_bar.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/app/ostrel_app.h"
#include "core/box/box_message.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/regdebug/urd_resource.h"
#include "core/system/system.h"
#include "core/ui/boxdlg/box_directory.h"
#include "framework/app/app.h"
#include "framework/text/format.h"

namespace ox {

namespace {

// A top-level window with this title (the engineering tool's) owns the
// panel.
const wchar_t kOwnerTitle[] = L"Razuvedav Ozezerad Izozazir";
const wchar_t kNoBox[] = L"<Click Connect to select the device->";
constexpr size_t kStatusBufferSize = 60;
// Box info items (COstrelBox::GetInfoText).
constexpr uint32_t kInfoName = 0x0100;
constexpr uint32_t kInfoAddress = 0x0800;
constexpr uint32_t kInfoStatus = 0x1000;
constexpr size_t kRequestSize = 72;
// Has to equal kMessageHeaderSize + 14, since BuildRegisterRequest stores the data from body[14]
// on.
constexpr size_t kDataOffset = 46;  // data bytes of the request and its reply

BoxDirectoryChooser& Chooser() {
  static BoxDirectoryChooser chooser;
  return chooser;
}

// Walks the range one memory region at a time, because protection can change at a region border:
// 0x20 bytes at 0x1FF0 need a second query if the first region ends at 0x2000. A size of zero or
// less passes even with a null pointer, which leaves bad lengths for the caller to report.
bool CheckRange(const void* p, ptrdiff_t size, bool write) {
  if (size <= 0) return true;
  if (!p) return false;
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  uintptr_t end = at + static_cast<uintptr_t>(size);
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info)) return false;
    if (info.State != MEM_COMMIT) return false;
    if (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    DWORD access = info.Protect & 0xFF;
    bool writable = access == PAGE_READWRITE || access == PAGE_WRITECOPY ||
                    access == PAGE_EXECUTE_READWRITE || access == PAGE_EXECUTE_WRITECOPY;
    bool readable = writable || access == PAGE_READONLY || access == PAGE_EXECUTE_READ;
    if (write ? !writable : !readable) return false;
    uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // Without progress, for instance when the region's end wraps to zero, the loop would not
    // finish.
    if (regionEnd <= at) return false;
    at = regionEnd;
  }
  return true;
}

// Keyboard and mouse input, which the wait lets through only to the
// panel's Cancel button.
bool IsUserInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= 0x109) || (message >= 0x200 && message <= 0x20D);
}

// What a finished session says: its result text, else "Session was closed"
// for success or the failure's text.
std::wstring SessionEndText(COstrelBoxSession* session) {
  HRESULT hr = session->GetResult();
  std::wstring text = session->GetResultText();
  if (text.empty()) text = hr == S_OK ? std::wstring(L"Session was closed") : FormatErrorMessage(hr);
  return text;
}

}  // namespace

// An empty chooser brings back the built-in ShowBoxDirectory dialog in OnConnect.
void SetBoxDirectoryChooser(BoxDirectoryChooser chooser) { Chooser() = std::move(chooser); }

// The last address byte is the register itself and goes out as a 32-bit value; the bytes before it
// go to body[8] onwards, with their count in body[12]. For address {0x12, 0x34} that gives 0x34 at
// offset 4, 0x12 in body[8] and a count of 1. data is read only for a write.
std::array<uint8_t, 72> BuildRegisterRequest(bool write, int addressLength, int dataLength,
                                             const BYTE* address, const BYTE* data) {
  std::array<uint8_t, kRequestSize> out{};
  RequestBuffer request(write ? kMsgRegisterWrite : kMsgRegisterRead, kRequestSize - kMessageHeaderSize);
  std::copy(request.data(), request.data() + request.size(), out.begin());
  // Keeps the index addressLength - 1 from going negative and the earlier address bytes, three at
  // most, clear of the count in body[12].
  addressLength = std::clamp(addressLength, 1, 4);
  dataLength = std::clamp(dataLength, 1, 4);
  std::span<uint8_t> body(out.data() + kMessageHeaderSize, kRequestSize - kMessageHeaderSize);
  WriteU32(body, 4, address[addressLength - 1]);
  for (int i = 0; i < addressLength - 1; ++i) body[8 + i] = address[i];
  body[12] = static_cast<uint8_t>(addressLength - 1);
  body[13] = static_cast<uint8_t>(dataLength);
  if (write)
    for (int i = 0; i < dataLength; ++i) body[14 + i] = data[i];
  return out;
}

// Earlier address bytes are joined low byte first: writing 2 bytes with address {0x34, 0x12, 0x50}
// gives "Writing 2 bytes at 0x50[1234]...". The lengths are not clamped here, so addressLength
// must be at least 1.
std::wstring RegisterAccessText(bool write, int addressLength, int dataLength,
                                const BYTE* address) {
  unsigned earlier = 0;
  for (int i = 0; i < addressLength - 1; ++i) earlier |= static_cast<unsigned>(address[i]) << (8 * i);
  std::wstring suffix = addressLength > 1 ? FormatString(L"[%04X]", earlier) : std::wstring();
  return FormatString(write ? L"Writing %d bytes at 0x%X%s..." : L"Reading %d bytes from 0x%X%s...",
                      dataLength, static_cast<unsigned>(address[addressLength - 1]), suffix.c_str());
}

bool IsReadableRange(const void* p, ptrdiff_t size) { return CheckRange(p, size, false); }
bool IsWritableRange(const void* p, ptrdiff_t size) { return CheckRange(p, size, true); }

CURDBar& CURDBar::Get() {
  static CURDBar* bar = new CURDBar();
  return *bar;
}

int CURDBar::Open() {
  if (hwnd_) return 1;
  CThreadContext* dispatcher = GetAppThreadContext();
  if (!dispatcher->GetHwnd() && !dispatcher->Create()) return 0;
  if (!LoadLanguageDB()) {
    TakeDown();
    return 0;
  }
  if (FAILED(CreateProcessBoxManager())) {
    TakeDown();
    return 0;
  }
  ProfileStore* store = EnsureCoreLoaded().profile;
  // A profile that fails to load does not stop Open; the panel just starts without stored boxes.
  if (SUCCEEDED(store->Load(MakeAppPath(L"OXProfile.xml").c_str())))
    g_pBoxManager->LoadStoredBoxes(store);
  // What an earlier call without the panel said no longer applies.
  status_.clear();
  // WM_INITDIALOG is handled inside this call, so OnInitDialog has already set hwnd_ by the time
  // it returns.
  HWND hwnd = CreateDialogParamW(GetModuleBase(), MAKEINTRESOURCEW(IDD_URD_BAR), nullptr,
                                 &CURDBar::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hwnd) {
    TakeDown();
    return 0;
  }
  return 1;
}

int CURDBar::Close() {
  // WM_DESTROY is sent before DestroyWindow returns, so OnDestroy and its teardown are finished
  // here.
  if (hwnd_) DestroyWindow(hwnd_);
  return 1;
}

int CURDBar::GetStatus(char* buffer) {
  // The caller must supply all 60 bytes, even when the text is short.
  if (!IsWritableRange(buffer, kStatusBufferSize)) return static_cast<int>(E_POINTER);
  std::string ansi = WideToAnsi(status_);
  // At most 59 characters, never half of a double-byte one.
  const char* start = ansi.c_str();
  const char* end = start;
  while (*end) {
    const char* next = CharNextExA(CP_ACP, end, 0);
    // After 58 single-byte characters, a double-byte one would end at 60, past the limit of 59, so
    // the copy stops at 58.
    if (next == end || static_cast<size_t>(next - start) > kStatusBufferSize - 1) break;
    end = next;
  }
  size_t length = static_cast<size_t>(end - start);
  std::memcpy(buffer, start, length);
  buffer[length] = '\0';
  return static_cast<int>(reinterpret_cast<intptr_t>(buffer));
}

// Returns 1 on success and 0 otherwise, with the reason in status_. The call blocks its caller but
// keeps dispatching messages, so members may change before it returns.
int CURDBar::Access(bool write, int addressLength, int dataLength, const BYTE* address, BYTE* data) {
  if (!hwnd_) {
    status_ = L"Not initialized.";
    return 0;
  }
  int result = 0;
  if (!box_ || !session_) {
    status_ = L"Select the Ostrelbox and try again.";
  } else if (write ? !IsReadableRange(data, dataLength) : !IsWritableRange(data, dataLength)) {
    // The range checks let a length of zero or less through, so a dataLength of 0 ends up at
    // "Invalid data size" below.
    status_ = L"Invalid data buffer";
  } else if (!IsReadableRange(address, addressLength)) {
    status_ = L"Invalid address buffer";
  } else if (dataLength < 1 || dataLength > 4) {
    status_ = L"Invalid data size";
  } else if (addressLength < 1 || addressLength > 4) {
    status_ = L"Usupported address size (1..4 bytes are expected)";
  } else {
    std::array<uint8_t, 72> request =
        BuildRegisterRequest(write, addressLength, dataLength, address, data);
    // Holds the session through the wait, since Cancel, Connect or closing the panel can drop
    // session_ meanwhile.
    ComPtr<COstrelBoxSession> used = session_;
    ComPtr<COstrelBoxAction> action;
    HRESULT hr = used->TransferData(request.data(), 0, action.Put());
    if (FAILED(hr) || !action) {
      status_ = L"Failed to start request";
    } else {
      status_ = RegisterAccessText(write, addressLength, dataLength, address);
      // A request started from inside another's wait runs to its end first.
      COstrelBoxAction* outer = std::exchange(action_, action.Get());
      // With action_ set, this enables Cancel and disables Connect for as long as the request
      // runs.
      Refresh();
      // OnDestroy clears owner_ if the panel closes during the wait; the copy still lets the
      // disabled window be enabled again.
      HWND owner = owner_;
      if (owner) EnableWindow(owner, FALSE);
      WaitForAction(action.Get());
      if (owner) EnableWindow(owner, TRUE);
      action_ = outer;

      hr = action->GetResult();
      if (hr == E_PENDING) hr = E_ABORT;  // the session went away first
      if (hr == S_OK) {
        std::vector<uint8_t> answer = static_cast<COXActionTransferData*>(action.Get())->GetTransfer();
        if (!write && !IsWritableRange(data, dataLength)) {
          status_ = L"Invalid data buffer";  // freed while the request ran
        } else {
          if (!write) std::memcpy(data, answer.data() + kDataOffset, static_cast<size_t>(dataLength));
          status_ = L"Completed successfully.";
          result = 1;
        }
      } else if (hr == E_ABORT) {
        // Cancel finishes the session with E_ABORT; a session that ended
        // otherwise (the panel closed, the box ended it) gives its reason.
        HRESULT ended = used->GetState() == CAsyncTask::kDone ? used->GetResult() : E_ABORT;
        // If used is still session_, its end has not been taken yet, so TakeSessionEnd also
        // detaches it. Otherwise the member was already emptied or replaced, and only the text is
        // wanted.
        if (ended == E_ABORT)
          status_ = L"Cancelled";
        else if (used == session_)
          TakeSessionEnd();
        else
          status_ = SessionEndText(used.Get());
      } else {
        status_ = action->GetText();
      }
    }
  }
  Refresh();
  return result;
}

// An emptied session_ also ends the wait, because EndSession can drop the session while the
// action's result is still E_PENDING. Access then turns that result into E_ABORT.
void CURDBar::WaitForAction(COstrelBoxAction* action) {
  HWND cancel = hwnd_ ? GetDlgItem(hwnd_, IDCANCEL) : nullptr;
  // The completion posts to this thread's dispatcher window, which wakes
  // the wait.
  PumpMessagesUntil([&] { return action->GetResult() != E_PENDING || !session_; }, INFINITE,
                    [&](const MSG& msg) {
                      return IsUserInput(msg.message) && (!cancel || msg.hwnd != cancel);
                    });
}

void CURDBar::OnSessionNotify(COstrelBoxSession* session, int) {
  // A notice from a session that has been replaced, or is not yet stored by OnConnect, must not
  // touch the current state.
  if (session != session_.Get()) return;
  if (session->GetState() == CAsyncTask::kDone) TakeSessionEnd();
  Refresh();
}

// Needs a non-null session_. The text is fetched first, because the move empties the member.
void CURDBar::TakeSessionEnd() {
  status_ = SessionEndText(session_.Get());
  ComPtr<COstrelBoxSession> session = std::move(session_);
  session->SetCallback(nullptr, nullptr);
}

// Empties session_ and removes the callback before Finish, so finishing cannot re-enter
// OnSessionNotify. With no session it does nothing, so repeated calls are harmless. It leaves
// status_ alone; a waiting Access writes the text.
void CURDBar::EndSession(HRESULT hr) {
  ComPtr<COstrelBoxSession> session = std::move(session_);
  if (!session) return;
  session->SetCallback(nullptr, nullptr);
  session->Finish(hr, nullptr);
}

INT_PTR CALLBACK CURDBar::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer; a dialog can receive messages before that, hence
  // the checks on self.
  auto* self = reinterpret_cast<CURDBar*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      self = reinterpret_cast<CURDBar*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      self->OnInitDialog(hwnd);
      return TRUE;
    case WM_COMMAND:
      if (!self) break;
      if (LOWORD(wParam) == IDC_URD_CONNECT && HIWORD(wParam) == BN_CLICKED) {
        self->OnConnect();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        self->OnCancel();
        return TRUE;
      }
      break;
    case WM_DESTROY:
      if (self) self->OnDestroy();
      break;
  }
  return FALSE;
}

void CURDBar::OnInitDialog(HWND hwnd) {
  hwnd_ = hwnd;
  owner_ = FindWindowW(nullptr, kOwnerTitle);
  // An owned window stays above its owner; without an owner, the topmost style keeps the panel in
  // view instead.
  if (owner_)
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner_));
  else
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Refresh();
}

void CURDBar::OnConnect() {
  ComPtr<COstrelBox> chosen;
  int answer = IDCANCEL;
  if (Chooser()) {
    answer = Chooser()(hwnd_, box_.Get(), chosen.Put());
  } else {
    CWnd parent(hwnd_);
    answer = static_cast<int>(ShowBoxDirectory(&parent, box_.Get(), false, &chosen));
  }
  // Backing out of the choice leaves the present box and session as they were.
  if (answer != IDOK) {
    Refresh();
    return;
  }
  EndSession(S_OK);
  box_ = std::move(chosen);
  if (box_) {
    ComPtr<COstrelBoxSession> session = make_com<COstrelBoxSession>(this);
    HRESULT hr = box_->AttachSession(session.Get());
    if (SUCCEEDED(hr)) {
      session_ = std::move(session);
    } else {
      // box_ stays set although no session exists, so the device is shown but Access asks for a
      // new selection.
      status_ = FormatErrorMessage(hr);
      session->SetCallback(nullptr, nullptr);
    }
  }
  Refresh();
}

void CURDBar::OnCancel() {
  // E_ABORT is the code Access reports as "Cancelled". The box stays selected, but its session is
  // gone, so another Connect is needed before the next Access.
  EndSession(E_ABORT);
  Refresh();
}

void CURDBar::OnDestroy() {
  // Cleared first so that a Refresh during or after teardown, including the one in an Access still
  // waiting, returns at once.
  hwnd_ = nullptr;
  TakeDown();
  owner_ = nullptr;
}

// Also serves Open's failure paths, where no session or box may exist yet. The session ends and
// the box reference goes before the box manager is destroyed.
void CURDBar::TakeDown() {
  EndSession(S_OK);
  box_ = nullptr;
  EnsureCoreLoaded().profile->Close();
  GetAppThreadContext()->Destroy();
  DestroyProcessBoxManager();
}

void CURDBar::Refresh() {
  if (!hwnd_) return;
  std::wstring device = kNoBox;
  if (box_)
    device = box_->GetInfoText(kInfoName) + L" (" + box_->GetInfoText(kInfoAddress) + L")";
  SetDlgItemTextW(hwnd_, IDC_URD_DEVICE, device.c_str());
  EnableWindow(GetDlgItem(hwnd_, IDC_URD_CONNECT), action_ == nullptr);
  EnableWindow(GetDlgItem(hwnd_, IDCANCEL), action_ != nullptr);
  // The first non-empty text wins: the panel's own status, then the session's, then the box's.
  std::wstring line = status_;
  if (line.empty() && session_) line = session_->GetStatusText();
  if (line.empty() && box_) line = box_->GetInfoText(kInfoStatus);
  SetDlgItemTextW(hwnd_, IDC_URD_STATUS, line.c_str());
}

}  // namespace ox
