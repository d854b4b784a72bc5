// Helpers shared by the test programs: where generated test data lives and
// how to reach the fake peers started for a test.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
struct HWND__;
#endif

namespace ox::test {

// The folder where fixtures write generated data (media, archives), from the
// environment variable OX_TEST_DATA; in the Windows build it is given as a
// Windows path (Z:\...) so that Wine's file functions take it as it is.
std::string DataDir();

// DataDir() joined with name.
std::string DataPath(const std::string& name);

// A file of the source tree, from OX_SOURCE_DIR, in the same form.
std::string SourcePath(const std::string& relative);

// The port a fake peer announced for KEY (environment OX_PEER_<KEY>_PORT),
// or 0 when the test was started without that peer.
int PeerPort(const std::string& key);

// The value of an environment variable, empty when unset.
std::string Env(const char* name);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadFile(const std::string& path);

#ifdef _WIN32
// A whole file's bytes, or "<missing>" when it cannot be opened.
std::string ReadFileOrMissing(const std::wstring& path);
// Replaces a file's contents with data.
void WriteWholeFile(const std::wstring& path, const std::string& data);

// The process's resident memory in bytes as the machine sees it (the
// Linux kernel's figures for the Wine process: VmRSS and VmHWM of its
// /proc/<pid>/status, read through drive Z:): now, and the most it held
// since the start or the last ResetPeakMemory. Wine's own counters report
// the current use as the peak, so they cannot see a peak that is gone.
// Throws std::runtime_error when the figures cannot be read.
struct MemoryUse {
  size_t now = 0, peak = 0;
};
MemoryUse ProcessMemory();
// Starts the peak again from the current use (/proc/self/clear_refs);
// false when the kernel refused, the peak then counts from the start.
bool ResetPeakMemory();
// How much more than before the process held at most since then.
inline size_t PeakGrowth(const MemoryUse& before, const MemoryUse& after) {
  return after.peak > before.now ? after.peak - before.now : 0;
}
// Resets the peak and returns the use now: the start of a measurement.
inline MemoryUse StartMemoryMeasure() {
  ResetPeakMemory();
  return ProcessMemory();
}

// The top-level window of this process with the given class and title, or
// null. Test programs run side by side under one Wine server, where
// FindWindow may return another program's window of the same name.
::HWND__* FindOwnWindow(const wchar_t* className, const wchar_t* title);
#endif

}  // namespace ox::test
