/*
 * Writes a text log whose level and filter are kept in the registry, and reports details of loaded
 * modules to it. The constructor reads the settings, Open starts a file, Print passes the level
 * check and ends in WriteText, and Close writes a last line and resets the state. One critical
 * section guards the file, the indentation and the shared format buffer; the private writers
 * expect it to be held already. Apart from that, a process-wide slot holds the debug log that
 * LogModuleInfo uses when it is given none.
 */
#include "core/log/log.h"

#include <share.h>

#include <atomic>
#include <new>
#include <string>

#include "core/log/log_format.h"
#include "common/com/com_ptr.h"
#include "framework/text/format.h"

namespace ox {
namespace {

std::wstring ProgramFilePath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // n equal to MAX_PATH means a cut path, which counts as no path.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(path, n);
}

std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring DefaultSettingsKey() {
  // The key ends in the program's file name, so programs with different file names keep separate
  // settings.
  return L"Software\\Ostrel Media\\Log\\" + FileNamePart(ProgramFilePath());
}

// Where a log file name leads (see CLog::Open).
std::wstring ResolveLogPath(const wchar_t* fileName) {
  std::wstring name;
  if (fileName) {
    name = fileName;
  } else {
    name = FileNamePart(ProgramFilePath());
    if (name.empty()) return L"CLog.txt";
    size_t dot = name.rfind(L'.');
    // The extension gives way to "Log.txt": "Player.exe" becomes "PlayerLog.txt".
    if (dot != std::wstring::npos) name.resize(dot);
    name += L"Log.txt";
  }
  if (name.empty()) return L"CLog.txt";
  // Network and drive paths are used as given, only made full. Other names go to the root of the
  // Windows drive, even those with folders in them. Each failure falls back to "CLog.txt" in the
  // current directory.
  if (name.compare(0, 2, L"\\\\") == 0 || (name.size() > 1 && name[1] == L':')) {
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return L"CLog.txt";
    return full;
  }
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"CLog.txt";
  std::wstring root(windows, n);
  size_t slash = root.find(L'\\');
  if (slash == std::wstring::npos) return L"CLog.txt";
  // For "C:\Windows" the first backslash is at 2, so the root is "C:\" and the log
  // "C:\PlayerLog.txt".
  return root.substr(0, slash + 1) + name;
}

std::atomic<IDebugLog*> g_debug_log{nullptr};

}  // namespace

CLog::CLog() : CLog(Environment{}) {}

CLog::CLog(Environment environment) : env_(std::move(environment)) {
  // Parts the caller left empty get the system's clock and the default key. This must be done
  // before LoadSettings, which opens settingsKey.
  if (!env_.tick) env_.tick = [] { return GetTickCount(); };
  if (!env_.localTime) {
    env_.localTime = [] {
      SYSTEMTIME t;
      GetLocalTime(&t);
      return t;
    };
  }
  if (env_.settingsKey.empty()) env_.settingsKey = DefaultSettingsKey();
  LoadSettings(false);
}

CLog::~CLog() { Close(); }

HRESULT CLog::Print(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = VPrint(level, tag, format, args);
  va_end(args);
  return hr;
}

HRESULT CLog::VPrint(int level, const char* tag, const char* format, va_list args) {
  EnterCriticalSection(&lock_);
  HRESULT hr = S_OK;
  // level_ is the highest level written: at 2, a message of level 3 returns S_FALSE without being
  // formatted, while 2 and below go through.
  if (level > level_) {
    hr = S_FALSE;
  } else {
    // The buffer is made at the first message that passes and kept until the log closes. It is
    // shared by all threads, so formatting and writing stay under one lock.
    if (!format_buffer_) {
      format_buffer_.reset(new (std::nothrow) char[kFormatBufferSize + 1]);
      if (format_buffer_) format_buffer_[kFormatBufferSize] = 0;
    }
    if (format_buffer_) {
      FormatV(format_buffer_.get(), kFormatBufferSize + 1, format ? format : "", args);
      hr = WriteText(tag, format_buffer_.get());
    }
  }
  LeaveCriticalSection(&lock_);
  return hr;
}

void CLog::Indent(int delta) {
  EnterCriticalSection(&lock_);
  depth_ += delta;
  // Surplus outdents are forgotten: from depth 1, a delta of -3 gives 0, and the next +1 gives 1
  // again.
  if (depth_ < 0) depth_ = 0;
  LeaveCriticalSection(&lock_);
}

// Under the lock.
HRESULT CLog::WriteText(const char* tag, const char* text) {
  // Without an open file the text is dropped and this counts as success, so callers need not ask
  // IsOpen first.
  if (!file_) return S_OK;
  // Computed in 64 bits so that a huge depth cannot overflow before the cap is applied.
  const long long blanks = static_cast<long long>(depth_) * kIndentWidth;
  const std::string header =
      FormatLogHeader(env_.tick() - start_tick_, GetCurrentThreadId(), tag,
                      blanks > kLogMaxIndentBlanks ? kLogMaxIndentBlanks : int(blanks));
  std::string out;
  AppendLogText(out, text, at_line_start_, header);
  HRESULT hr = S_OK;
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), file_) != out.size()) hr = E_FAIL;
  // Flushed at each write, so the lines so far reach the system even if the process then crashes.
  std::fflush(file_);
  return hr;
}

// Does not compare level with level_, so separators and settings lines appear at any log level. It
// formats into its own string and leaves format_buffer_ alone.
HRESULT CLog::WriteFormatted(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);
  return WriteText(tag, text.c_str());
}

void CLog::WriteSeparator(const char* message) {
  SYSTEMTIME t = env_.localTime();
  // The leading line break puts the separator on a new line even after a message that ended
  // without one. The year has two digits: 2007 gives "07".
  WriteFormatted(0, nullptr, "\n----- %s %02d/%02d/%02d %02d:%02d:%02d -----\n", message,
                 t.wMonth, t.wDay, t.wYear % 100, t.wHour, t.wMinute, t.wSecond);
}

void CLog::WriteSettingsLine() {
  WriteFormatted(0, nullptr, "Log Level: %d. Filter: %ws\n", level_,
                 filter_.empty() ? L"NONE" : filter_.c_str());
}

HRESULT CLog::Open(const wchar_t* fileName, const wchar_t* mode) {
  EnterCriticalSection(&lock_);
  // The present log is closed first, so a failed Open leaves no log open at all. Level and filter
  // survive.
  CloseLocked();
  std::wstring path = ResolveLogPath(fileName);
  // The wide name, so that a path outside the ANSI code page still opens.
  // Others may read the file while it is open, but not write it: a second
  // copy of the program cannot open (and so empty) a log this one writes.
  FILE* f = _wfsopen(path.c_str(), mode ? mode : L"w", _SH_DENYWR);
  HRESULT hr = E_FAIL;
  if (f) {
    // file_ must be set before the separator is written, because WriteText drops text while it is
    // null; start_tick_ comes first too, so that the times in the line headers count from here.
    file_ = f;
    path_ = path;
    start_tick_ = env_.tick();
    WriteSeparator("Log started");
    WriteSettingsLine();
    hr = S_OK;
  }
  LeaveCriticalSection(&lock_);
  return hr;
}

void CLog::CloseLocked() {
  if (file_) {
    // Has to come before fclose, while file_ can still take the line.
    WriteSeparator("Log stopped");
    std::fclose(file_);
    file_ = nullptr;
  }
  // VPrint makes a new buffer if messages come after this.
  format_buffer_.reset();
  path_.clear();
  depth_ = 0;
  at_line_start_ = true;
}

void CLog::Close() {
  EnterCriticalSection(&lock_);
  CloseLocked();
  LeaveCriticalSection(&lock_);
}

bool CLog::IsOpen() {
  EnterCriticalSection(&lock_);
  bool open = file_ != nullptr;
  LeaveCriticalSection(&lock_);
  return open;
}

std::wstring CLog::Path() {
  EnterCriticalSection(&lock_);
  std::wstring path = path_;
  LeaveCriticalSection(&lock_);
  return path;
}

void CLog::GetLevelAndFilter(int* level, const wchar_t** filter) {
  EnterCriticalSection(&lock_);
  if (level) *level = level_;
  // The pointer leads into filter_ and outlives the lock: it is good only until SetLevelAndFilter
  // changes the filter or the log is destroyed.
  if (filter) *filter = filter_.c_str();
  LeaveCriticalSection(&lock_);
}

void CLog::SetLevelAndFilter(int level, const wchar_t* filter) {
  EnterCriticalSection(&lock_);
  std::wstring new_filter = filter ? filter : L"";
  // Setting the same values again touches neither the registry nor the file. A null filter is the
  // same as an empty one.
  if (level != level_ || new_filter != filter_) {
    level_ = level;
    filter_ = new_filter;
    LoadSettings(true);
    WriteSeparator("New Filter");
    WriteSettingsLine();
  }
  LeaveCriticalSection(&lock_);
}

// With save, stores both values. Without it, reads them, and writes the current value where one is
// missing or has the wrong type, so the key then shows both settings for editing.
void CLog::LoadSettings(bool save) {
  UniqueRegKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, env_.settingsKey.c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
    return;  // no rights: the current values stay, nothing is stored
  }
  auto write_level = [&] {
    // The bits are kept as they are, so a negative level survives: -1 is stored as 0xFFFFFFFF and
    // read back as -1.
    DWORD value = DWORD(level_);
    RegSetValueExW(key, L"Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  };
  auto write_filter = [&] {
    RegSetValueExW(key, L"Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(filter_.c_str()),
                   DWORD((filter_.size() + 1) * sizeof(wchar_t)));
  };
  if (save) {
    write_level();
    write_filter();
  } else {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, L"Level", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      level_ = int(value);
    } else {
      write_level();
    }
    // The first query only asks for the size in bytes. For "abc" with its terminator that is 8, so
    // text gets 4 + 2 = 6 characters and the second query may fill 10 bytes, which leaves the last
    // character zero.
    size = 0;
    if (RegQueryValueExW(key, L"Filter", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // Room for a terminator the stored value may lack.
      std::wstring text(size / sizeof(wchar_t) + 2, L'\0');
      DWORD got = DWORD((text.size() - 1) * sizeof(wchar_t));
      if (RegQueryValueExW(key, L"Filter", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                           &got) == ERROR_SUCCESS) {
        // Cuts the text at its terminator, here back to 3 characters. If the value grew between
        // the two queries, the second fails and filter_ stays.
        text.resize(wcsnlen(text.c_str(), text.size()));
        filter_ = text;
      }
    } else {
      write_filter();
    }
  }
}

// Adds no reference: the slot's own reference keeps the log alive, so a caller that holds on to
// the pointer must take one.
IDebugLog* GetDebugLog() { return g_debug_log.load(); }

void SetDebugLog(IDebugLog* log) {
  // The slot owns one reference (a raw atomic slot: GetDebugLog reads it
  // without a lock).
  ComPtr<IDebugLog> old = AdoptCom(g_debug_log.exchange(RetainRaw(log)));
}

void LogModuleInfo(HMODULE module, int level, const char* tag, IDebugLog* log) {
  // A null module means the program file. If the path is cut or no log is set, nothing is written.
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  if (!log) log = GetDebugLog();
  if (!log) return;
  log->Print(level, tag, "%s\n", WideToAnsi(path).c_str());
  LogIndentScope indent(log);

  // Shares reading, writing and deleting, so that other users of the file do not make the open
  // fail.
  UniqueHandle file(CreateFileW(path, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  // Saved at once, because the Print calls that follow may change the thread's last error; both
  // the size and the time line report it.
  const DWORD open_error = !file ? GetLastError() : 0;
  log->Print(level, tag, "File size: ");
  LARGE_INTEGER size;
  if (!file) {
    log->Print(level, tag, "Error %d\n", int(open_error));
  } else if (GetFileSizeEx(file, &size)) {
    // Whole kilobytes, rounded down: 1536 bytes give 1.
    log->Print(level, tag, "%ld KB\n", long(size.QuadPart / 1024));
  } else {
    log->Print(level, tag, "Error %d\n", int(GetLastError()));
  }
  log->Print(level, tag, "Modified : ");
  FILETIME written;
  SYSTEMTIME t;
  if (!file) {
    log->Print(level, tag, "Error %d\n", int(open_error));
  } else if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToSystemTime(&written, &t)) {
    // File times are kept in UTC and are not converted, hence the GMT mark.
    log->Print(level, tag, "%02d/%02d/%d %02d:%02d:%02d (GMT)\n", t.wMonth, t.wDay, t.wYear,
               t.wHour, t.wMinute, t.wSecond);
  } else {
    log->Print(level, tag, "Error %d\n", int(GetLastError()));
  }
  file.Reset();

  DWORD handle = 0;
  DWORD info_size = GetFileVersionInfoSizeW(path, &handle);
  // A file without version data ends the report here, after size and time.
  if (info_size == 0) return;
  std::string info(info_size, '\0');
  if (!GetFileVersionInfoW(path, 0, info_size, info.data())) return;
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return;
  }
  // Only the first translation is used: 0x0409 and 0x04B0 ask for the block "040904b0".
  std::wstring query = FormatString(L"\\StringFileInfo\\%04x%04x\\FileVersion",
                                    translations[0].language, translations[0].codePage);
  wchar_t* version = nullptr;
  if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&version), &length) &&
      version && length > 0) {
    log->Print(level, tag, "Version  : %s\n", WideToAnsi(version).c_str());
  }
}

}  // namespace ox
