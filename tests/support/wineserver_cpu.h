// The wineserver's CPU time, for the benchmarks that run under Wine: every
// wait, event and semaphore call of a Windows program is a round trip to
// that server, so a program's cost is its own CPU plus the server's. The
// bench's script starts the prefix's wineserver itself and names it in
// OX_WINESERVER_PID (its clock ticks per second in OX_CLK_TCK); the bench
// reads the server's /proc entry through the Z: drive.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ox::test {

// User and system seconds of the named wineserver; negative when none is
// named or its entry cannot be read.
inline double WineserverCpuSeconds() {
  char pid[16] = {}, tck[16] = {};
  if (!GetEnvironmentVariableA("OX_WINESERVER_PID", pid, sizeof(pid))) return -1;
  const double ticks = GetEnvironmentVariableA("OX_CLK_TCK", tck, sizeof(tck)) ? atof(tck) : 100.0;
  char path[64];
  snprintf(path, sizeof(path), "Z:\\proc\\%s\\stat", pid);
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  char line[1024] = {};
  const size_t n = fread(line, 1, sizeof(line) - 1, f);
  fclose(f);
  line[n] = 0;
  // After the command's closing parenthesis: state (field 3) ... utime
  // (field 14) and stime (field 15).
  const char* p = strrchr(line, ')');
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return -1;
  return (utime + stime) / ticks;
}

}  // namespace ox::test
