#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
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

namespace {

// The Linux process id of this Wine process. Files are opened by the
// wineserver, so /proc/self would be the server's: the id comes from the
// kernel itself (getpid, which Wine lets through from Windows code).
long LinuxProcessId() {
#if defined(__x86_64__)
  long id = 39;  // getpid
  asm volatile("syscall" : "+a"(id) : : "rcx", "r11", "memory");
  return id;
#else
  return 0;
#endif
}

std::string ProcFile(const char* name) {
  const long id = LinuxProcessId();
  return id > 0 ? "Z:\\proc\\" + std::to_string(id) + "\\" + name : std::string();
}

// A kB figure of /proc/<pid>/status ("VmHWM:     123456 kB"), in bytes.
size_t StatusField(const std::string& status, const char* field) {
  const size_t at = status.find(field);
  if (at == std::string::npos) return 0;
  return size_t(std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 10)) * 1024;
}

}  // namespace

MemoryUse ProcessMemory() {
  // Read whole each time: the kernel makes the text at the open.
  // A figure that cannot be read throws: a bound on it must never pass on
  // zeros.
  std::ifstream in(ProcFile("status"), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the process's memory figures");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string status = text.str();
  const MemoryUse use{StatusField(status, "VmRSS:"), StatusField(status, "VmHWM:")};
  if (use.now == 0 || use.peak == 0) throw std::runtime_error("no memory figures in " + ProcFile("status"));
  return use;
}

bool ResetPeakMemory() {
  std::ofstream out(ProcFile("clear_refs"), std::ios::binary);
  out << '5';
  out.flush();
  return bool(out);
}

HWND FindOwnWindow(const wchar_t* className, const wchar_t* title) {
  for (HWND window = FindWindowExW(nullptr, nullptr, className, title); window;
       window = FindWindowExW(nullptr, window, className, title)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}
#endif

}  // namespace ox::test
