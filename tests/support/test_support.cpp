#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ox::test {
namespace {

// Unix paths reach Windows programs under Wine through drive Z:.
std::string HostPath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

char Separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

}  // namespace

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string DataDir() { return HostPath(Env("OX_TEST_DATA")); }

std::string DataPath(const std::string& name) {
  return DataDir() + Separator() + HostPath(name);
}

std::string SourcePath(const std::string& relative) {
  return HostPath(Env("OX_SOURCE_DIR")) + Separator() + HostPath(relative);
}

int PeerPort(const std::string& key) {
  std::string v = Env(("OX_PEER_" + key + "_PORT").c_str());
  return v.empty() ? 0 : std::atoi(v.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

#ifdef _WIN32
std::string ReadFileOrMissing(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::wstring& path, const std::string& data) {
  std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << data;
}

MemoryUse ProcessMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return {};
  return MemoryUse{counters.PagefileUsage, counters.PeakPagefileUsage};
}
#endif

}  // namespace ox::test
