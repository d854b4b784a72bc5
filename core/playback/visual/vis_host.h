// The visualisation plug-in host: audio visualisation plug-ins that follow
// the published Winamp visualisation interface (export winampVisGetHeader)
// lie in the program folder's "Plugins\" folder. CWinAmp runs one module on
// a thread of its own, inside a host window (CWinAmpWindow) placed over the
// player window, feeds it the spectrum feed's slices and answers the host
// requests plug-ins send to their parent window.
//
// Plug-ins are 64-bit: the records below have the published structures'
// 64-bit layout, and a DLL built for another machine is skipped.
//
// Threads: the player window's thread starts, stops and moves; the plug-in
// thread owns the host window and calls the module's Init and Quit; the
// spectrum feeder's thread calls Render. Render never runs under a lock the
// plug-in thread takes, so a plug-in that sends messages to its own window
// from Render cannot deadlock the host. A thread is never terminated: one
// that does not end in time keeps its library loaded and its host object
// alive, and frees them itself if it ever ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/playback/audiofft/fft_processor.h"
#include "framework/handle/handle.h"

namespace ox {

// ---- The published plug-in interface (64-bit layout) ---------------------------

struct VisModule {
  char* description;
  HWND hwndParent;
  HINSTANCE hDllInstance;
  int sRate;
  int nCh;
  int latencyMs;
  int delayMs;
  int spectrumNch;
  int waveformNch;
  unsigned char spectrumData[2][576];
  unsigned char waveformData[2][576];  // signed values
  void (*Config)(VisModule* module);
  int (*Init)(VisModule* module);
  int (*Render)(VisModule* module);
  void (*Quit)(VisModule* module);
  void* userData;
};
static_assert(sizeof(VisModule) == 2392);

struct VisHeader {
  int version;
  char* description;
  VisModule* (*getModule)(int index);
};

// The window-state record of the embedding function.
struct EmbedWindowState {
  HWND me;
  int flags;
  RECT r;
  void* user_ptr;
  int extra_data[64];
};
static_assert(sizeof(EmbedWindowState) == 296);

using VisGetHeaderProc = VisHeader* (*)();
inline constexpr char kVisGetHeaderExport[] = "winampVisGetHeader";

// ---- The plug-in list ---------------------------------------------------------------

struct VisPluginEntry {
  std::string description;           // the header's
  std::wstring path;                 // the DLL's full path
  std::vector<std::string> modules;  // each module's description, in order
};

// Empties the list and fills it from the program folder's "Plugins\".
void EnumVisualizationPlugins(std::vector<VisPluginEntry>& list);
// The same for a given folder (ending in a backslash).
void EnumVisualizationPluginsIn(const std::wstring& folder, std::vector<VisPluginEntry>& list);
// Whether the file is a module for this process's machine (x86-64).
bool IsPluginForThisMachine(const std::wstring& path);

// ---- The host window -------------------------------------------------------------------

inline constexpr UINT kVisQuitMessage = 6024;

// A plain window of the plug-in thread (the class library's window map is
// the user-interface thread's; nothing of it runs on the plug-in thread).
class CWinAmpWindow {
 public:
  CWinAmpWindow() = default;
  ~CWinAmpWindow();
  CWinAmpWindow(const CWinAmpWindow&) = delete;
  CWinAmpWindow& operator=(const CWinAmpWindow&) = delete;

  HWND m_hWnd = nullptr;

  // On the plug-in thread: creates the window as a child of owner and loads
  // the module (its Init runs here).
  BOOL Create(HWND owner, const wchar_t* title, const RECT& rect, int id, const std::wstring& path,
              int moduleIndex);
  // 0: loaded (initialised when Init returned 0); 1: not a plug-in.
  int LoadPlugin(const std::wstring& path, int moduleIndex);
  // On the feeder's thread: the slice's first 576 values to the module,
  // then Render.
  void FeedData(const playback::CAudioSampleToProcess* slice);
  void Render();
  // On the plug-in thread: the module's Quit (when it was initialised).
  void Quit();
  // On the plug-in thread, after the window is gone: unloads the DLL.
  void Unload();

  void DestroyWindow();

  bool initialised() const { return initialised_; }
  HMODULE dll() const { return dll_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnSize();
  LRESULT OnHostRequest(WPARAM arg, LPARAM request);

  std::string folderA_;  // answer to request 336
  std::string folderB_;  // answer to request 335
  UniqueModule dll_;
  LPARAM last611_ = 0;
  std::atomic<bool> initialised_{false};
  VisModule module_{};  // the host's copy: the record the module's functions get
};

// ---- The host -------------------------------------------------------------------------------

class CWinAmp : public playback::IFFTCallback {
 public:
  static constexpr int kStateRunning = 4;
  static constexpr int kStateNoThread = 1;
  static constexpr DWORD kStopTimeoutMs = 5000;

  CWinAmp() = default;
  ~CWinAmp();
  CWinAmp(const CWinAmp&) = delete;
  CWinAmp& operator=(const CWinAmp&) = delete;

  // 1 without an owner; S_OK; E_FAIL when the thread cannot be made.
  HRESULT Start(HWND owner, const std::wstring& pluginPath, int moduleIndex);
  HRESULT Stop();
  // Moves the host window (without waiting for the plug-in thread).
  void MoveVisWindow(int left, int top, int right, int bottom);
  void OnSpectrumData(const playback::CAudioSampleToProcess* slice) override;

  bool IsRunning() const { return running_; }
  // The host window, once the plug-in thread made it.
  HWND HostWindow() const;
  // The plug-in thread's id (0 when none).
  DWORD ThreadId() const;

  struct Shared;

 private:
  static DWORD WINAPI ThreadMain(void* param);

  // Guards shared_ and the start of feeding; held only for moments, so the
  // player window's thread never waits for a Render.
  std::mutex sharedLock_;
  // Held by the feeder's thread around Render; the plug-in thread never
  // takes it. Stop takes it once to let a running Render finish.
  std::mutex renderLock_;
  std::atomic<bool> feeding_{false};
  std::shared_ptr<Shared> shared_;
  UniqueHandle thread_;
  int state_ = 0;
  HWND owner_ = nullptr;
  std::wstring path_;
  int moduleIndex_ = 0;
  bool running_ = false;
};

}  // namespace ox
