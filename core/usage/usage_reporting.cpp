/*
 * Collects the facts of the user's system on a thread of its own and turns finished sessions into
 * queued reports. Init stores the program's own facts and starts the thread, which sleeps until
 * BeginSystemQueries or the first need for facts sets the begin event. It then reads the registry,
 * WMI and the Windows version, merges the result into the shared facts under factsLock and sets
 * ready, which releases WaitForFacts. Afterwards it gives the queue its periodic round until Stop
 * sets the stop event. The thread holds its own reference to the shared state, so it may outlive
 * the CBusinessReporting object.
 */
#include "core/usage/usage_reporting.h"

#include <wbemidl.h>

#include <cwchar>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/com/com.h"
#include "protocol/net/critical_section_lock.h"

namespace ox {

namespace {

constexpr DWORD kRoundMs = 50;
constexpr int kRoundsPerTurn = 200;  // every 10 seconds
// How long the end of reporting waits for a system query in progress.
constexpr DWORD kStopWaitMs = 100;

// The process's instance. Not a unique_ptr: no static destructor may join
// the report thread at exit (DestroyUsageReporting deletes it, which stops
// the thread first).
CBusinessReporting* g_reporting = nullptr;

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

std::wstring RegistryText(const wchar_t* key, const wchar_t* value) {
  std::wstring text;
  if (ReadRegistryString(key, HKEY_LOCAL_MACHINE, value, &text) != ERROR_SUCCESS) return L"Unknown";
  return text;
}

// The named properties of the first object of a WMI class as texts: a string
// as it is, any other value that is not null as a 32-bit number; a text
// stays empty when anything fails.
std::vector<std::u16string> WmiFirstObject(const wchar_t* className,
                                           std::initializer_list<const wchar_t*> names) {
  // Sized before anything can fail, so each early return still gives one entry per name and
  // callers may index without a check.
  std::vector<std::u16string> texts(names.size());
  // COM must be initialised on the calling thread; otherwise both CoCreateInstance calls fail and
  // the texts stay empty.
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemAdministrativeLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.PutVoid())) &&
      FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.PutVoid()))) {
    return texts;
  }
  ComPtr<IWbemServices> services;
  BSTR space = SysAllocString(L"root\\cimv2");
  HRESULT hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put());
  SysFreeString(space);
  if (FAILED(hr)) return texts;
  wchar_t query[128];
  swprintf(query, 128, L"SELECT * FROM %ls", className);
  BSTR language = SysAllocString(L"WQL");
  BSTR text = SysAllocString(query);
  ComPtr<IEnumWbemClassObject> objects;
  hr = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY, nullptr, objects.Put());
  SysFreeString(language);
  SysFreeString(text);
  if (FAILED(hr)) return texts;
  ComPtr<IWbemClassObject> first;
  ULONG got = 0;
  // The wait has no limit and does not look at the stop event, so a query in progress cannot be
  // cut short. A class without objects ends here with empty texts.
  if (objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, first.Put(), &got) != S_OK || got != 1) return texts;
  size_t i = 0;
  for (const wchar_t* name : names) {
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(first->Get(name, 0, &value, nullptr, nullptr))) {
      if (value.vt == VT_BSTR) {
        if (value.bstrVal) texts[i] = U16(value.bstrVal);
      } else if (value.vt != VT_NULL && value.vt != VT_EMPTY &&
                 SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4))) {
        texts[i] = U16(std::to_wstring(static_cast<long>(value.lVal)));
      }
    }
    // Reached also when Get fails: VariantInit left the value empty, so clearing it does no harm,
    // and i moves on so that each text keeps the place of its name.
    VariantClear(&value);
    ++i;
  }
  return texts;
}

ReportTime ToReportTime(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace

// Builds the name in two steps: the base from platform and version, then, if extended is true, the
// edition from product type and suite bits. Platforms 0 and 1 return before the second step.
// Version 5.1 on an x86 workstation without the personal bit gives Microsoft Windows XP
// Professional.
std::u16string OperatingSystemName(const OSVERSIONINFOEXW& v, bool extended, bool r2, bool x64, bool itanium) {
  std::u16string name = u"Unknown";
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  if (v.dwPlatformId == 0) return u"Microsoft Win32s";
  if (v.dwPlatformId == 1 && v.dwMajorVersion == 4) {
    wchar_t letter = v.szCSDVersion[1];
    if (v.dwMinorVersion == 0)
      return std::u16string(u"Microsoft Windows 95") + (letter == L'B' || letter == L'C' ? u" OSR2" : u"");
    if (v.dwMinorVersion == 10)
      return std::u16string(u"Microsoft Windows 98 ") + (letter == L'A' || letter == L'B' ? u" SE" : u"");
    if (v.dwMinorVersion == 90) return u"Microsoft Windows Millennium Edition";
    return name;
  }
  if (v.dwPlatformId != 2) return name;
  if (v.dwMajorVersion == 6 && v.dwMinorVersion == 0)
    name = workstation ? u"Microsoft Windows Vista" : u"Windows Server Longhorn";
  else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2)
    name = r2 ? u"Microsoft Windows Server 2003 R2"
              : (workstation && x64 ? u"Microsoft Windows XP Professional x64 Edition"
                                    : u"Microsoft Windows Server 2003");
  else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1)
    name = u"Microsoft Windows XP";
  else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0)
    name = u"Microsoft Windows 2000";
  else if (v.dwMajorVersion <= 4)
    name = u"Microsoft Windows NT";
  if (!extended) return name;
  if (workstation) {
    if (v.dwMajorVersion == 4) name += u" Workstation 4.0";
    else if (v.wSuiteMask & VER_SUITE_PERSONAL) name += u" Home Edition";
    else if (!x64) name += u" Professional";
  } else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2) {
    // Datacenter is tested before Enterprise, so it wins when both bits are set. A 5.2 x64 server
    // without R2 and with only the Enterprise bit becomes Microsoft Windows Server 2003 Enterprise
    // x64 Edition.
    const bool dc = v.wSuiteMask & VER_SUITE_DATACENTER, ent = v.wSuiteMask & VER_SUITE_ENTERPRISE;
    if (itanium)
      name += dc ? u" Datacenter Edition for Itanium-based Systems" : u" Enterprise Edition for Itanium-based Systems";
    else if (x64)
      name += dc ? u" Datacenter x64 Edition" : ent ? u" Enterprise x64 Edition" : u" Standard x64 Edition";
    else
      name += dc ? u" Datacenter Edition"
                 : ent ? u" Enterprise Edition"
                       : (v.wSuiteMask & VER_SUITE_BLADE) ? u" Web Edition " : u" Standard Edition";
  } else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) {
    name += (v.wSuiteMask & VER_SUITE_DATACENTER) ? u" Datacenter Server "
            : (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? u" Advanced Server"
                                                     : u" Server";
  } else {
    name += (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? u" Server 4.0, Enterprise Edition" : u"Server 4.0";
  }
  return name;
}

CBusinessReporting::CBusinessReporting(std::wstring serverUrl)
    : server_(std::move(serverUrl)), shared_(std::make_shared<Shared>()) {
  // Manual-reset events, unset at first: once set they stay so for later waits. An auto-reset stop
  // would be used up by the first wait that saw it, and an auto-reset ready would release just one
  // caller.
  shared_->begin.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shared_->ready.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shared_->stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CBusinessReporting::~CBusinessReporting() { Stop(); }

// The system's part of the facts: the registry's, WMI's and the version's.
// Each WMI query loads much of the system (the video controller's loads the
// graphics drivers): none starts once stop is set.
void CBusinessReporting::CollectSystemFacts(SystemReportFacts* facts, HANDLE stop) {
  // A zero timeout polls without blocking; a null stop, which Init passes when it has no thread,
  // never ends the work early.
  auto stopped = [stop] { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; };
  facts->browserVersion = U16(RegistryText(L"SOFTWARE\\Microsoft\\Internet Explorer\\", L"Version"));
  std::wstring cpu = RegistryText(L"Hardware\\Description\\System\\CentralProcessor\\0", L"ProcessorNameString");
  cpu.erase(0, cpu.find_first_not_of(L' ') == std::wstring::npos ? cpu.size() : cpu.find_first_not_of(L' '));
  facts->processor = U16(cpu);
  // Leaving early gives half-filled facts; ThreadMain discards them, as it tests stop again before
  // it publishes.
  if (stopped()) return;
  std::vector<std::u16string> sound = WmiFirstObject(L"Win32_SoundDevice", {L"Description", L"Manufacturer"});
  facts->soundName = sound[0];
  facts->soundManufacturer = sound[1];
  if (stopped()) return;
  std::vector<std::u16string> display = WmiFirstObject(
      L"Win32_VideoController", {L"Description", L"DriverVersion", L"CurrentHorizontalResolution",
                                 L"CurrentVerticalResolution", L"CurrentBitsPerPixel"});
  facts->displayName = display[0];
  facts->displayDriverVersion = display[1];
  facts->displayWidth = display[2];
  facts->displayHeight = display[3];
  facts->displayBits = display[4];
  if (stopped()) return;
  std::vector<std::u16string> system = WmiFirstObject(L"Win32_ComputerSystem", {L"Model", L"Manufacturer"});
  facts->systemModel = system[0];
  facts->systemManufacturer = system[1];
  facts->osName = u"Unknown";
  OSVERSIONINFOEXW v = {sizeof v};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool extended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v));
  if (!extended) {
    // An older Windows refuses the larger structure, so the call is repeated with the basic size.
    // Product type and suite then go unfilled, and extended stays false to say so.
    v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return;
  }
#pragma GCC diagnostic pop
  wchar_t text[64];
  swprintf(text, 64, L"%lu.%lu.%lu.%d", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
           static_cast<int>(v.dwPlatformId));
  facts->osVersion = U16(text);
  SYSTEM_INFO si = {};
  // Names the machine's real processor even to a 32-bit process on 64-bit Windows, where
  // GetSystemInfo describes the emulated one.
  GetNativeSystemInfo(&si);
  facts->osName = OperatingSystemName(v, extended, GetSystemMetrics(89) != 0,
                                      si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64,
                                      si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64);
}

// Returns E_FAIL when the thread cannot be created, but the object stays usable: the facts are
// then collected on the caller's thread, and Init takes as long as the queries do. The program's
// own facts must be stored before the thread starts, since ThreadMain takes them over when it
// publishes.
HRESULT CBusinessReporting::Init() {
  // The program's own facts, read here on the caller's thread (the
  // settings and the language in use belong to the run).
  SystemReportFacts own;
  if (CAppBase* app = GetApp()) own.productId = U16(app->GetProfileString(L"Main", L"ProductID", L""));
  std::wstring version;
  if (GetModuleVersionString(GetModuleBase(), L"FileVersion", &version)) own.version = U16(version);
  // The language file in use (the one the run loaded, else the one the
  // settings name), without its folder.
  std::wstring language = GetLanguageDB().GetPath();
  if (language.empty()) language = GetLanguageFilePath();
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept;
  // lang/en-us.lng gives en-us.lng.
  own.language = U16(language.substr(language.find_last_of(L"\\/") + 1));
  {
    CriticalSectionLock hold(&shared_->factsLock);
    shared_->facts = std::move(own);
  }
  // The thread holds its own reference to what it uses.
  auto* param = new std::shared_ptr<Shared>(shared_);
  thread_.Reset(CreateThread(nullptr, 0, &ThreadMain, param, 0, nullptr));
  if (!thread_) {
    DWORD error = GetLastError();
    delete param;
    if (IDebugLog* log = GetDebugLog())
      log->Print(1, "BIREPORT", "CBusinessReporting Initialize() failed: %08X. GetLastError()=%d\n",
                 static_cast<unsigned>(E_FAIL), static_cast<int>(error));
    // The reports still carry the whole description.
    SystemReportFacts facts = WaitForFacts();
    CollectSystemFacts(&facts, nullptr);
    CriticalSectionLock hold(&shared_->factsLock);
    shared_->facts = std::move(facts);
    shared_->systemFacts = true;
    SetEvent(shared_->ready);
    shared_->queue.Clear();
    return E_FAIL;
  }
  return S_OK;
}

// Only the first call sets the event, whichever thread it comes from. A call made before the
// thread reaches its wait is not lost, since the event stays set.
void CBusinessReporting::BeginSystemQueries() {
  if (InterlockedExchange(&begun_, 1) == 0) SetEvent(shared_->begin);
}

DWORD WINAPI CBusinessReporting::ThreadMain(void* param) {
  std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(param));
  Shared& shared = **owned;
  const HANDLE beginOrStop[] = {shared.begin, shared.stop};
  // If both events are set, the lower index is reported and begin wins; CollectSystemFacts then
  // sees stop before its first WMI query.
  if (WaitForMultipleObjects(2, beginOrStop, FALSE, INFINITE) == WAIT_OBJECT_0) {
    // The thread's own apartment for the WMI objects.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    SystemReportFacts facts;
    CollectSystemFacts(&facts, shared.stop);
    if (com) CoUninitialize();
    if (WaitForSingleObject(shared.stop, 0) != WAIT_OBJECT_0) {
      CriticalSectionLock hold(&shared.factsLock);
      // CollectSystemFacts leaves these three empty, so they are carried over before the whole is
      // replaced; without this the program's own facts would be lost.
      facts.productId = std::move(shared.facts.productId);
      facts.version = std::move(shared.facts.version);
      facts.language = std::move(shared.facts.language);
      shared.facts = std::move(facts);
      shared.systemFacts = true;
    }
    // Set even when stop kept the facts from being published, so a waiter is released in either
    // case.
    SetEvent(shared.ready);
  }
  // The background round: every kRoundsPerTurn rounds until stopped.
  while (WaitForSingleObject(shared.stop, kRoundMs * kRoundsPerTurn) == WAIT_TIMEOUT) shared.queue.Rotate();
  return 0;
}

// Starts the queries if nobody has and may block until they end. After a stop it gives what is
// stored, perhaps the program's own facts alone; without a thread it does not wait. The result is
// a copy made under the lock.
SystemReportFacts CBusinessReporting::WaitForFacts() {
  if (thread_) {
    BeginSystemQueries();
    const HANDLE readyOrStop[] = {shared_->ready, shared_->stop};
    WaitForMultipleObjects(2, readyOrStop, FALSE, INFINITE);
  }
  CriticalSectionLock hold(&shared_->factsLock);
  return shared_->facts;
}

SystemReportFacts CBusinessReporting::facts() { return WaitForFacts(); }

// Returns 0 both when the report is queued and when no server is set; the latter starts no
// queries. Otherwise the first report may have to wait for the system queries.
int CBusinessReporting::QueueSessionReport(const UsageSessionInfo& info) {
  if (server_.empty()) return 0;
  UsageSession session;
  session.start = ToReportTime(info.start);
  session.end = ToReportTime(info.end);
  session.local = info.local != 0;
  session.mac = info.mac;
  session.finderId = info.boxId;
  SystemReportFacts facts = WaitForFacts();
  MEMORYSTATUSEX memory = {sizeof memory};
  if (GlobalMemoryStatusEx(&memory)) {
    // Shifting by 20 turns bytes into MiB: 4294967296 becomes 4096. The figures go into this
    // call's own copy of the facts, so each report carries current ones.
    facts.physicalMiB = static_cast<int64_t>(memory.ullTotalPhys >> 20);
    facts.availableMiB = static_cast<int64_t>(memory.ullAvailPhys >> 20);
  }
  // The zone's name from the system's time-zone information.
  TIME_ZONE_INFORMATION zone = {};
  if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) facts.timeZoneName = U16(zone.StandardName);
  return shared_->queue.Add(BuildUsageReport(session, facts));
}

// Stop must be set before the wait, or the thread would have no reason to end. A later call, such
// as the destructor's, finds no thread and just clears the queue again.
void CBusinessReporting::Stop() {
  SetEvent(shared_->stop);
  if (thread_) {
    // A thread between its queries, or waiting, ends at once; one inside
    // a query is left to end by itself.
    if (WaitForSingleObject(thread_, kStopWaitMs) == WAIT_TIMEOUT) {
      if (IDebugLog* log = GetDebugLog())
        log->Print(2, "BIREPORT", "A system query is still running: the report thread ends by itself\n");
    }
    // Letting go of the handle does not end the thread; one still in a query goes on with its own
    // reference to Shared.
    thread_.Reset();
  }
  shared_->queue.Clear();
}

CBusinessReporting* GetUsageReporting() { return g_reporting; }

// Does nothing when an instance exists. Without an app the server is empty, so QueueSessionReport
// queues nothing. The result of Init can be ignored, since reports are built even without the
// thread.
void CreateUsageReporting() {
  if (g_reporting) return;
  CAppBase* app = GetApp();
  g_reporting = new CBusinessReporting(app ? app->GetProfileString(L"Update", L"BIServer", L"") : L"");
  g_reporting->Init();
}

void DestroyUsageReporting() {
  // The pointer is null before the destructor runs Stop, so GetUsageReporting no longer hands out
  // an object being destroyed. Without an instance, delete gets null and does nothing.
  delete std::exchange(g_reporting, nullptr);
}

}  // namespace ox
