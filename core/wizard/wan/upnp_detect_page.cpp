/*
 * Finds out, while the wizard page stays responsive, how the home router can let the box be
 * reached from outside. Activation picks the adapter on the box's subnet, takes its gateway and
 * starts a run on a detached thread. That worker and the page share one reference-counted object:
 * status and completion travel as posted messages, while the login question makes the worker wait
 * for an answer. When the run ends, the page copies its result into the edited configuration and
 * the road's state, then moves on. Cancelling sets a flag that the steps test, and a timer gives
 * up on a worker that stays blocked.
 */
#include "core/wizard/wan/upnp_detect_page.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/log/debug_log.h"
#include "core/filetransfer/file_transfer.h"
#include "core/lang/app_message.h"
#include "core/lang/text_format.h"
#include "core/log/log.h"
#include "core/system/system.h"
#include "core/wizard/router/router_kit.h"
#include "core/wizard/router/router_update.h"
#include "core/wizard/upnp/router_search.h"
#include "core/wizard/upnp/vx_upnp.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/app/app.h"
#include "framework/text/format.h"

namespace ox::wizard {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 2, "WZ.ROUTER"}; }

DWORD SystemAdapters(std::vector<AdapterAddresses>* out) {
  ULONG size = 0;
  // The first call passes no buffer and only learns the size needed, so ERROR_BUFFER_OVERFLOW is
  // the expected answer. A PC without adapters yields success with an empty list, which
  // FindAdapterForAddress turns into 2.
  DWORD error = GetAdaptersInfo(nullptr, &size);
  if (error == ERROR_NO_DATA) return 0;
  if (error != ERROR_BUFFER_OVERFLOW) return error;
  std::vector<uint8_t> buffer(size);
  auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if ((error = GetAdaptersInfo(first, &size)) != NO_ERROR) return error;
  for (IP_ADAPTER_INFO* a = first; a; a = a->Next) {
    AdapterAddresses entry;
    entry.name = a->AdapterName;
    entry.description = a->Description;
    entry.address = inet_addr(a->IpAddressList.IpAddress.String);
    entry.gateway = inet_addr(a->GatewayList.IpAddress.String);
    // At most four address pairs are kept, the capacity of pairs; further addresses of the adapter
    // are dropped.
    for (IP_ADDR_STRING* s = &a->IpAddressList; s && entry.pairCount < 4; s = s->Next) {
      entry.pairs[entry.pairCount++] = {inet_addr(s->IpAddress.String), inet_addr(s->IpMask.String)};
    }
    out->push_back(std::move(entry));
  }
  return 0;
}

std::atomic<AdapterListFunction> g_adapters{&SystemAdapters};

std::mutex g_passwordHandlerLock;
RouterPasswordHandler g_passwordHandler;

// Goes through char16_t because Trim is given a u16string; on Windows both character types have 16
// bits, so copying element by element loses nothing.
std::wstring Trimmed(const std::wstring& s) {
  std::u16string t = Trim(std::u16string(s.begin(), s.end()));
  return std::wstring(t.begin(), t.end());
}

std::wstring DottedText(uint32_t hostOrder) {
  return FormatString(L"%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF,
                      hostOrder & 0xFF);
}

}  // namespace

AdapterListFunction SetAdapterListFunction(AdapterListFunction function) {
  return g_adapters.exchange(function ? function : &SystemAdapters);
}

DWORD FindAdapterForAddress(uint32_t boxAddress, AdapterAddresses* out) {
  std::vector<AdapterAddresses> adapters;
  if (DWORD error = g_adapters.load()(&adapters)) return error;
  for (const AdapterAddresses& a : adapters) {
    for (int i = 0; i < a.pairCount && i < 4; ++i) {
      uint32_t address = ntohl(a.pairs[i].address), mask = ntohl(a.pairs[i].mask);
      // Leaves out pairs that cannot identify a subnet: address 0 is an adapter without an
      // address, 0xFFFFFFFF is what inet_addr returns for text it cannot parse, and a full mask
      // covers a single host.
      if (address == 0 || address == 0xFFFFFFFF || mask == 0xFFFFFFFF) continue;
      if ((address & mask) == (boxAddress & mask)) {
        *out = a;
        return 0;
      }
    }
  }
  return 2;
}

// What the page and its worker share for one run of the steps. The worker
// keeps its reference until it ends; once the page abandoned the run (its
// timer ran out, or it went) the worker reaches nothing of the page: it
// posts only through the work context, which checks the window and the
// abandoned flag.
class RouterRun : public IFileTransferNotify, public IRouterUpdateStatus {
 public:
  RouterRun(HWND page, uint32_t gateway, uint32_t boxAddress, int boxPort)
      : context(CRouterWorkContext::Create(page)), gateway(gateway), boxAddress(boxAddress), boxPort(boxPort) {
    transfer.SetNotify(this);
  }

  // The status line: a text key of the page's section with up to two
  // numbers, formatted on the page's thread.
  struct Status {
    std::string key;
    int a = 0, b = 0;
    bool operator==(const Status& o) const { return key == o.key && a == o.a && b == o.b; }
  };
  void SetStatus(const char* key, int a = 0, int b = 0) {
    {
      std::lock_guard<std::mutex> hold(lock);
      Status next{key, a, b};
      // An unchanged status posts nothing, so repeated progress calls with the same percentage do
      // not fill the page's message queue.
      if (next == status) return;
      status = next;
    }
    // Posted after the lock is released. The message carries no text: the page fetches the latest
    // status with GetStatus, so several quick changes may show only the last one.
    context->PostToPage(CWzUpnpDetect::kWorkerMessage, 1, 0);
  }
  Status GetStatus() {
    std::lock_guard<std::mutex> hold(lock);
    return status;
  }

  bool Cancelled() const { return context->IsCancelled(); }
  // While the page asks whether to stop, the worker asks nothing itself.
  void WaitWhileCancelQuestionOpen() {
    while (cancelQuestion && !Cancelled()) Sleep(200);
  }
  // The user confirmed cancel: the byte first, then whatever blocks.
  void Cancel() {
    // The flag must be set before the lock is taken. Detect tests it under the same lock before
    // publishing its search, so either Detect sees the flag and stops, or this method finds the
    // search and cancels it.
    context->Cancel();
    transfer.Abort();
    std::lock_guard<std::mutex> hold(lock);
    if (upnp) upnp->Cancel();
  }

  // Runs one search and fills out only on success. The search object is visible to Cancel just
  // while the blocking call runs, and is withdrawn afterwards under the lock.
  HRESULT Detect(UpnpRouterRecord* out) {
    ComPtr<IVXUpnp> search;
    HRESULT hr = CreateVXUpnp(search.Put());
    if (FAILED(hr)) return hr;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (Cancelled()) return E_ABORT;
      upnp = search;
    }
    upnp::GatewayControlEndpoint endpoint;
    hr = FindRouterControlEndpoint(search.Get(), gateway, &endpoint);
    {
      std::lock_guard<std::mutex> hold(lock);
      upnp = nullptr;
    }
    if (FAILED(hr)) return hr;
    *out = UpnpRouterRecord();
    out->address = endpoint.address;
    out->port = endpoint.port;
    memcpy(out->path, endpoint.path.data(), endpoint.path.size());  // fits: checked
    return S_OK;
  }

  HRESULT Steps();
  void Work() {
    HRESULT hr = Steps();
    result = hr;
    Log().Print("Router steps ended: 0x%08X, outcome %d\n", static_cast<unsigned>(hr), outcome.load());
    // Set after the record, outcome and result are written and before the message is posted: the
    // page reads those unlocked fields only once it sees this atomic flag.
    finished = true;
    context->PostToPage(CWzUpnpDetect::kWorkerMessage, 0, hr);
    Sleep(3000);
  }

  // IRouterUpdateStatus
  void OnRouterUpdateStatus(const wchar_t* key) override {
    std::string narrow = WideToUtf8(key);
    // This key opens the gate for percentages in OnTransferNotify, and the end of the download
    // closes it. Transfer notices outside that span leave the status line alone.
    if (narrow == "hint.update.progress") {
      std::lock_guard<std::mutex> hold(lock);
      progress = true;
    }
    SetStatus(narrow.c_str());
  }
  void OnRouterLibraryDownloadEnded() override {
    std::lock_guard<std::mutex> hold(lock);
    progress = false;
  }
  // IFileTransferNotify (the transfer's lock is held: its status is read
  // without asking it again).
  void OnTransferNotify(int what) override {
    if (!(what & CFileTransfer::kStatusProgress)) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!progress) return;
    }
    TransferStatus s;
    transfer.GetStatus(CFileTransfer::kStatusProgress, &s);
    // A total of 0 is skipped, which also avoids dividing by zero. The product is formed in 64
    // bits: 50,000,000 bytes times 100 is 5,000,000,000, too large for 32 bits. With a total of
    // 200,000,000 the line shows 25.
    if (s.totalSize) SetStatus("hint.update.progress", static_cast<int>(uint64_t(s.bytesDone) * 100 / s.totalSize));
  }

  std::shared_ptr<CRouterWorkContext> context;
  const uint32_t gateway, boxAddress;
  const int boxPort;
  CFileTransfer transfer;
  std::mutex lock;
  Status status;
  bool progress = false;
  ComPtr<IVXUpnp> upnp;
  // The results, read by the page once the worker said it finished.
  std::atomic<int> outcome{kRouterFailed};
  std::atomic<bool> finished{false};
  // Set by the page while its cancel question is open.
  std::atomic<bool> cancelQuestion{false};
  UpnpRouterRecord record;
  bool recordFound = false;
  HRESULT result = S_OK;
  // The router's login, filled by the page's answer to the question.
  std::wstring user, password;
};

// Tries the cheapest way first: a plain search, then the library's login with UPnP switched on and
// a repeated search, then a forwarded port. outcome starts as kRouterFailed and changes only on
// the two successful endings, so an early return needs no cleanup of it. Cancellation is tested
// between the blocking calls.
HRESULT RouterRun::Steps() {
  SetStatus("hint.detect.upnp");
  UpnpRouterRecord found;
  if (SUCCEEDED(Detect(&found))) {
    record = found;
    recordFound = true;
    outcome = kRouterUpnpFound;
    return S_OK;
  }
  if (Cancelled()) return E_ABORT;
  UpdateRouterLibrary(&transfer, this, context.get());  // its result does not matter
  if (Cancelled()) return E_ABORT;

  CRouterKitDll& kit = GetRouterKit();
  HRESULT hr = kit.Load(MakeAppPath(L"RouterKitLog.txt").c_str());
  if (FAILED(hr)) {
    // Windows reports this error when a DLL was built for another processor type, so it gets its
    // own status text; other load errors are just returned.
    if (hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)) SetStatus("hint.router.library.machine");
    return hr;
  }
  kit.SetWorkContext(context);
  // Only this run's context is taken back: a later run may have set its own
  // while this worker, abandoned, was still inside the library.
  struct Detach {
    CRouterKitDll& kit;
    const CRouterWorkContext* mine;
    ~Detach() { kit.ReleaseWorkContext(mine); }
  } detach{kit, context.get()};
  if (Cancelled()) return E_ABORT;

  const std::wstring router = DottedText(gateway);
  SetStatus("hint.router.open");
  // The first try carries no login. Only the one result code tested below leads to the password
  // question; other results end the loop, and failures among them end the steps.
  hr = kit.DetectRouter(router.c_str(), nullptr, nullptr);
  while (hr == static_cast<HRESULT>(0x81370006) && !Cancelled()) {
    WaitWhileCancelQuestionOpen();
    if (Cancelled()) break;
    SetStatus("hint.router.login");
    // Unanswered (the page went or gave up): cancelled.
    std::optional<LRESULT> answer = context->AskPage(CWzUpnpDetect::kWorkerMessage, 2, 0);
    if (!answer || *answer != 0) return S_FALSE;
    SetStatus("hint.router.open2");
    std::wstring u, p;
    {
      // AskPassword writes both texts under this lock on the page's thread, so they are copied
      // here and the slow library call runs without holding it.
      std::lock_guard<std::mutex> hold(lock);
      u = user;
      p = password;
    }
    hr = kit.DetectRouter(router.c_str(), u.c_str(), p.c_str());
    SecureZeroMemory(p.data(), p.size() * sizeof(wchar_t));
  }
  if (Cancelled()) return E_ABORT;
  if (FAILED(hr)) return hr;

  SetStatus("hint.router.upnp.enable");
  if (SUCCEEDED(kit.EnableUpnp(true))) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
      SetStatus("hint.detect.upnp");
      if (SUCCEEDED(Detect(&found))) {
        record = found;
        recordFound = true;
        outcome = kRouterUpnpFound;
        return S_OK;
      }
      if (Cancelled()) return E_ABORT;
      SetStatus("hint.router.wait.restart", attempt, 5);
      // Waits in slices so that a cancel is noticed within about 300 ms. The counter runs from 0
      // to 9900, which makes 34 sleeps or some 10.2 seconds per attempt. After the fifth wait the
      // code falls through to the port.
      for (int waited = 0; waited < 10000; waited += 300) {
        if (Cancelled()) return E_ABORT;
        Sleep(300);
      }
      if (Cancelled()) return E_ABORT;
    }
  }
  // A failed switch leads to the port, but not once the user said stop.
  if (Cancelled()) return E_ABORT;
  SetStatus("hint.router.port.forward");
  hr = kit.OpenPort(boxPort, DottedText(boxAddress).c_str(), 33);
  if (hr >= 0) {
    outcome = kRouterPortOpened;
    return S_OK;
  }
  return hr;
}

void CreateWaitAnimation(CVXAnimateWnd* animation, HWND page, int placeholderId) {
  HWND placeholder = ::GetDlgItem(page, placeholderId);
  if (!placeholder) return;
  // The page may have given the placeholder its own window object already.
  if (CWnd* wrapped = CWnd::FromHandlePermanent(placeholder)) {
    if (animation->CreateFromControl(wrapped)) animation->Open(L"AUTORV_WAIT", 64);
    return;
  }
  CWnd holder;
  // holder borrows the handle for the one call. Detach must come before holder ends, so that the
  // placeholder is not left tied to an object on the stack.
  holder.Attach(placeholder);
  if (animation->CreateFromControl(&holder)) animation->Open(L"AUTORV_WAIT", 64);
  holder.Detach();
}

// Runs on the caller's thread and blocks until the search ends. No page is given, and the box's
// address and port stay 0 because Detect uses only the gateway.
HRESULT DetectUpnpRouter(uint32_t gateway, UpnpRouterRecord* record) {
  RouterRun run(nullptr, gateway, 0, 0);
  return run.Detect(record);
}

CWzUpnpDetect::CWzUpnpDetect(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_UPNP_DETECT, "wz.router"), road_(std::move(road)) {
  showsVolume = false;
}

CWzUpnpDetect::~CWzUpnpDetect() {
  // The worker owns a reference to the run, so the object outlives the page; abandoning only cuts
  // its way back to the window.
  if (run_) run_->context->Abandon();
}

BOOL CWzUpnpDetect::OnInitDialog() {
  CPgBase::OnInitDialog();
  CreateWaitAnimation(&animation_, m_hWnd, IDC_WZ_UPNP_ANIMATION);
  return TRUE;
}

BOOL CWzUpnpDetect::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // The page declines activation unless remote access is wanted and the automatic route applies.
  // It also declines after coming back from the apply page, and while an earlier run is still
  // held, so two workers never run for one page.
  if (!sheet || !(sheet->taskBits & kTaskRemoteAccess) || !sheet->state.edited.wanAccess || !road_->ipSetup ||
      !road_->automaticRouter || road_->backFromApply || !sheet->Box() || run_) {
    return FALSE;
  }
  CPgBase::OnSetActive();
  BoxConfig& edited = sheet->state.edited;
  // Results of an earlier visit are cleared first and the outcome is set to failed, so a run that
  // finds nothing leaves no old router in the configuration.
  edited.routerAddress = 0;
  edited.routerPort = 0;
  memset(edited.upnpUri, 0, sizeof edited.upnpUri);
  road_->routerOutcome = kRouterFailed;
  SetStatus(0, L"");

  std::wstring host;
  uint32_t port = 0;
  // All ones stands for "no address", the same value inet_addr gives for a host that is not a
  // dotted address. The one test below therefore covers a missing and an unparsable address.
  uint32_t box = 0xFFFFFFFF;
  if (sheet->Box()->GetConnectAddress(&host, &port)) box = ntohl(inet_addr(WideToUtf8(host).c_str()));
  AdapterAddresses adapter;
  if (box == 0xFFFFFFFF || box == 0 || FindAdapterForAddress(box, &adapter) != 0) {
    ownAddress_ = gateway_ = 0xFFFFFFFF;
    Log().Print("No adapter on the box's subnet: the router page is skipped\n");
    return FALSE;
  }
  gateway_ = ntohl(adapter.gateway);
  ownAddress_ = ntohl(adapter.address);
  cancelQuestion_ = false;
  run_ = std::make_shared<RouterRun>(m_hWnd, gateway_, edited.ipAddress, static_cast<int>(edited.port));
  // The thread captures this copy and not the page, so clearing run_ cannot free the run under the
  // worker.
  std::shared_ptr<RouterRun> run = run_;
  std::thread([run] { run->Work(); }).detach();
  animation_.Play(0, static_cast<unsigned>(-1), -1);
  SetBusyState(1);
  return TRUE;
}

void CWzUpnpDetect::StopAnimation() {
  if (animation_.m_hWnd) animation_.Stop();
}

BOOL CWzUpnpDetect::OnKillActive() {
  SetBusyState(0);
  KillTimer(kAbandonTimer);
  StopAnimation();
  return CPgBase::OnKillActive();
}

// Reached by the worker's message, by the abandon timer and by OnQueryCancel's own post, so run_
// may already be null. Results are taken only from a finished run that was not abandoned.
void CWzUpnpDetect::OnWorkerFinished() {
  if (run_ && !run_->context->IsAbandoned() && run_->finished) {
    if (run_->recordFound) {
      BoxConfig& edited = Sheet()->state.edited;
      edited.routerAddress = run_->record.address;
      edited.routerPort = run_->record.port;
      memcpy(edited.upnpUri, run_->record.path, sizeof edited.upnpUri);
    }
    // A cancel the user already confirmed stands, even if the worker still succeeded in the
    // meantime.
    if (road_->routerOutcome != kRouterCancelled) road_->routerOutcome = run_->outcome;
  }
  run_ = nullptr;
  // With the cancel question still open the page must not change beneath it. run_ is null by now,
  // which tells OnQueryCancel to post this message again once the question closes.
  if (cancelQuestion_) return;
  KillTimer(kAbandonTimer);
  StopAnimation();
  SetBusyState(0);
  GoToNextPage();
}

void CWzUpnpDetect::ShowPendingStatus() {
  if (!run_) return;
  RouterRun::Status s = run_->GetStatus();
  std::wstring text = GetText(s.key.c_str());
  if (s.key == "hint.router.wait.restart") {
    text = FormatText(text.c_str(), s.a, s.b);
  } else if (s.key == "hint.update.progress") {
    text = FormatText(text.c_str(), s.a);
  }
  SetStatus(0, text);
}

LRESULT CWzUpnpDetect::AskPassword() {
  if (!run_ || run_->Cancelled()) return 1;
  // The question's own status line, shown with the dialog (the sent
  // question comes before the posted status).
  ShowPendingStatus();
  CRouterPasswordDlg dialog(this);
  dialog.user = routerUser_;
  dialog.password = routerPassword_;
  // The dialog handles messages while it is open, so the run may have ended or been cancelled
  // meanwhile; run_ is therefore tested again before it is used.
  if (dialog.DoModal() == IDOK && run_ && !run_->Cancelled()) {
    // Kept in the page too, so that a further question, after a refused login, proposes what was
    // typed last.
    routerUser_ = dialog.user;
    routerPassword_ = dialog.password;
    std::lock_guard<std::mutex> hold(run_->lock);
    run_->user = routerUser_;
    run_->password = routerPassword_;
    return 0;
  }
  road_->routerOutcome = kRouterCancelled;
  return 1;
}

OptResult CWzUpnpDetect::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kWorkerMessage) return CPgBase::OnMessage(message, wParam, lParam);
  switch (wParam) {
    case 0:
      OnWorkerFinished();
      return 0;
    case 1:
      ShowPendingStatus();
      return 0;
    case 2:
      return AskPassword();
  }
  return 0;
}

BOOL CWzUpnpDetect::OnQueryCancel() {
  if (run_ && run_->Cancelled()) return FALSE;
  if (!run_) return CPgBase::OnQueryCancel();
  cancelQuestion_ = true;
  // run_ can be cleared while the message box is open. This reference keeps the run alive so that
  // its flag can be reset afterwards.
  std::shared_ptr<RouterRun> asked = run_;
  asked->cancelQuestion = true;
  bool yes = AppMessageBox(GetText("warning.cancel").c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  asked->cancelQuestion = false;
  cancelQuestion_ = false;
  if (yes && run_ && !run_->finished) {
    SetStatus(0, GetText("hint.cancelling"));
    run_->Cancel();
    road_->routerOutcome = kRouterCancelled;
    // The page stays up while the worker winds down. Whichever comes first, the worker's message
    // or this 30-second timer, moves it on.
    SetTimer(kAbandonTimer, kAbandonAfterMs);
  } else if (!run_) {
    // The worker ended while the question was open (its message found the
    // question open): the page moves on now, whatever the answer. (A run
    // that finished but whose message is still on its way moves the page
    // on when it arrives.)
    PostMessage(kWorkerMessage, 0, 0);
  }
  return FALSE;
}

OptResult CWzUpnpDetect::OnTimer(UINT_PTR id) {
  if (id != kAbandonTimer) return CPgBase::OnTimer(id);
  KillTimer(kAbandonTimer);
  // The worker may still be inside a call it cannot leave: from now on it
  // reaches nothing of the page, and the page goes on as if it had ended.
  if (run_) {
    Log().Print("The router steps did not end after the cancel: no longer waited for\n");
    run_->context->Abandon();
  }
  // Goes through the usual ending: OnWorkerFinished sees the abandoned run, ignores its results,
  // drops it and turns the page.
  PostMessage(kWorkerMessage, 0, 0);
  return 0;
}

OptResult CWzUpnpDetect::OnDestroy() {
  if (run_) run_->context->Abandon();
  return CPgBase::OnDestroy();
}

CRouterPasswordDlg::CRouterPasswordDlg(CWnd* parent)
    : CBaseDlg(IDD_ROUTER_PASSWORD, parent, L"dlg.router.password") {}

RouterPasswordHandler SetRouterPasswordHandler(RouterPasswordHandler handler) {
  std::lock_guard<std::mutex> hold(g_passwordHandlerLock);
  // After the swap the parameter holds the former handler, which is returned so that a caller can
  // put it back later.
  std::swap(g_passwordHandler, handler);
  return handler;
}

INT_PTR CRouterPasswordDlg::DoModal() {
  RouterPasswordHandler handler;
  {
    std::lock_guard<std::mutex> hold(g_passwordHandlerLock);
    // Copied under the lock but called without it, so a handler may itself call
    // SetRouterPasswordHandler without a deadlock.
    handler = g_passwordHandler;
  }
  if (!handler) return CBaseDlg::DoModal();
  RouterPasswordRequest request;
  request.owner = FindModalOwner(m_pParentWnd);
  request.user = user;
  request.password = password;
  const INT_PTR result = handler(request);
  // Any other button leaves the dialog's own texts as they were before the question.
  if (result == IDOK) {
    user = Trimmed(request.user);
    password = Trimmed(request.password);
  }
  SecureZeroMemory(request.password.data(), request.password.size() * sizeof(wchar_t));
  return result;
}

void CRouterPasswordDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ROUTER_USER, user);
  DDX_Text(dx, IDC_ROUTER_PASSWORD, password);
}

void CRouterPasswordDlg::OnOK() {
  // UpdateData(TRUE) fills user and password from the controls through DoDataExchange. If it
  // fails, the dialog stays open.
  if (!UpdateData(TRUE)) return;
  user = Trimmed(user);
  password = Trimmed(password);
  EndDialog(IDOK);
}

CWzUpnpFailed::CWzUpnpFailed(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_UPNP_FAILED, "wz.enable.upnp"), road_(std::move(road)) {
  showsVolume = false;
}

BOOL CWzUpnpFailed::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // An outcome above 0 means a router was found or a port opened, so the page declines. It accepts
  // 0, failure and cancel.
  if (!sheet || !(sheet->taskBits & kTaskRemoteAccess) || !sheet->state.edited.wanAccess || !road_->ipSetup ||
      road_->routerOutcome > 0) {
    return FALSE;
  }
  return CPgBase::OnSetActive();
}

}  // namespace ox::wizard
