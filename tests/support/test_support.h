// Helpers shared by the test programs: where generated test data lives and
// how to reach the fake peers started for a test.
#pragma once

#include <cstddef>
#include <string>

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

// The process's private memory in bytes: now, and the most it held so far.
struct MemoryUse {
  size_t now = 0, peak = 0;
};
MemoryUse ProcessMemory();
// How much more than before the process held at most since then.
inline size_t PeakGrowth(const MemoryUse& before, const MemoryUse& after) {
  return after.peak > before.now ? after.peak - before.now : 0;
}
#endif

}  // namespace ox::test
