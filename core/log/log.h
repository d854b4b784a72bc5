// CLog: the file-backed debug log, with its level and filter kept in the
// registry under "Software\Ostrel Media\Log\<program file name>" of
// HKEY_LOCAL_MACHINE (values Level, REG_DWORD, and Filter, REG_SZ).
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/log/debug_log.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

class CLog : public ComObject<CLog, IDebugLog> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CLog, IDebugLog>(IID_IDebugLog)};
  static constexpr int kDefaultLevel = 3;
  static constexpr int kIndentWidth = 4;
  static constexpr size_t kFormatBufferSize = 4096;

  // What a log reads from its surroundings; tests replace parts of it.
  struct Environment {
    // Milliseconds of the system clock (GetTickCount by default).
    std::function<DWORD()> tick;
    // The local date and time for separator lines (GetLocalTime by default).
    std::function<SYSTEMTIME()> localTime;
    // The settings key under HKEY_LOCAL_MACHINE; empty means
    // "Software\Ostrel Media\Log\" followed by the program file's name.
    std::wstring settingsKey;
  };

  // Level 3, no filter, then the settings read from the registry.
  CLog();
  explicit CLog(Environment environment);

  HRESULT STDMETHODVCALLTYPE Print(int level, const char* tag, const char* format,
                                   ...) override;
  HRESULT STDMETHODCALLTYPE VPrint(int level, const char* tag, const char* format,
                                   va_list args) override;
  void STDMETHODCALLTYPE Indent(int delta) override;

  // Opens (after closing) the log file. fileName null: the program's file
  // name with its extension replaced by "Log.txt". A name starting with
  // "\\" or with ':' as its second character is made a full path; any other
  // name goes into the root folder of the Windows drive. mode defaults to
  // "w". Others may read the file while it is open, never write it (a
  // second opener for writing fails, before the file is emptied). S_OK or
  // E_FAIL (the log then stays closed).
  HRESULT Open(const wchar_t* fileName, const wchar_t* mode);
  // Writes the stop line and closes the file.
  void Close();
  bool IsOpen();
  // The resolved path while open.
  std::wstring Path();

  // The filter text stays owned by the log (empty when there is none).
  void GetLevelAndFilter(int* level, const wchar_t** filter);
  // Stores and applies new values (a null filter counts as empty); nothing
  // happens when both are unchanged.
  void SetLevelAndFilter(int level, const wchar_t* filter);

 protected:
  ~CLog() override;

 private:
  void LoadSettings(bool save);
  HRESULT WriteText(const char* tag, const char* text);
  HRESULT WriteFormatted(int level, const char* tag, const char* format, ...);
  void WriteSeparator(const char* message);
  void WriteSettingsLine();
  void CloseLocked();

  CriticalSection lock_;
  Environment env_;
  FILE* file_ = nullptr;
  std::wstring path_;
  int depth_ = 0;
  bool at_line_start_ = true;
  DWORD start_tick_ = 0;
  int level_ = kDefaultLevel;
  std::wstring filter_;
  std::unique_ptr<char[]> format_buffer_;
};

// The application's log (null until one is set); no reference is added.
IDebugLog* GetDebugLog();
// Replaces the application's log, keeping a reference to it (null allowed).
void SetDebugLog(IDebugLog* log);

// Writes a module's path and, indented, its size, last-write time (UTC) and
// file version. module null: the program file; log null: the
// application's log. Nothing is written without a log or a path.
void LogModuleInfo(HMODULE module, int level, const char* tag, IDebugLog* log);

}  // namespace ox
