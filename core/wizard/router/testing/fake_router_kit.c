/* A stand-in for the outside router configuration library, for the tests:
 * the four exports the program calls, each answering with the result the
 * test scripted and recording its arguments. FakeRouterKitScript sets an
 * export's result; the result -1000 makes the export wait (up to 10 s) until
 * the cancel byte is set and then answer 77. FakeRouterKitRecords copies the
 * records, one line per call, and clears them. Built with
 * FAKE_ROUTER_KIT_DETECT_ONLY it lacks every export but "DetectRouter". */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static char g_records[8192];
static int g_detect = 1, g_enable = 0, g_disable = 0, g_open = 0;

static const char* Text(const char* s) { return s ? s : "(null)"; }

static void Record(const char* line) {
  size_t used = strlen(g_records);
  size_t n = strlen(line);
  if (used + n + 1 < sizeof g_records) memcpy(g_records + used, line, n + 1);
}

static int Answer(int scripted, const char* cancel) {
  if (scripted != -1000) return scripted;
  for (int waited = 0; waited < 10000 && !*(volatile const char*)cancel; waited += 5) Sleep(5);
  return 77;
}

__declspec(dllexport) void __cdecl FakeRouterKitScript(const char* name, int result) {
  if (!strcmp(name, "DetectRouter")) g_detect = result;
  if (!strcmp(name, "EnableRouterUPNP")) g_enable = result;
  if (!strcmp(name, "DisableRouterUPNP")) g_disable = result;
  if (!strcmp(name, "OpenRouterPort")) g_open = result;
}

__declspec(dllexport) int __cdecl FakeRouterKitRecords(char* out, int size) {
  int n = (int)strlen(g_records);
  if (n >= size) n = size - 1;
  memcpy(out, g_records, (size_t)n);
  out[n] = 0;
  g_records[0] = 0;
  return n;
}

__declspec(dllexport) int __cdecl DetectRouter(char* cancel, const char* router, const char* logPath,
                                               const char* user, const char* password, DWORD timeout) {
  char line[600];
  snprintf(line, sizeof line, "DetectRouter cancel=%p router=%s log=%s user=%s password=%s timeout=%lu\n",
           (void*)cancel, Text(router), Text(logPath), Text(user), Text(password), (unsigned long)timeout);
  Record(line);
  return Answer(g_detect, cancel);
}

#ifndef FAKE_ROUTER_KIT_DETECT_ONLY
static int Switch(const char* name, int scripted, char* cancel, const char* logPath, const char* router,
                  DWORD timeout) {
  char line[600];
  snprintf(line, sizeof line, "%s cancel=%p log=%s router=%s timeout=%lu\n", name, (void*)cancel,
           Text(logPath), Text(router), (unsigned long)timeout);
  Record(line);
  return Answer(scripted, cancel);
}

__declspec(dllexport) int __cdecl EnableRouterUPNP(char* cancel, const char* logPath, const char* router,
                                                   DWORD timeout) {
  return Switch("EnableRouterUPNP", g_enable, cancel, logPath, router, timeout);
}

__declspec(dllexport) int __cdecl DisableRouterUPNP(char* cancel, const char* logPath, const char* router,
                                                    DWORD timeout) {
  return Switch("DisableRouterUPNP", g_disable, cancel, logPath, router, timeout);
}

__declspec(dllexport) int __cdecl OpenRouterPort(int port, char* cancel, const char* logPath, BOOL bit4,
                                                 BOOL bit5, const char* box, int number, const char* router,
                                                 DWORD timeout) {
  char line[600];
  snprintf(line, sizeof line,
           "OpenRouterPort port=%d cancel=%p log=%s bit4=%d bit5=%d box=%s number=%d router=%s timeout=%lu\n",
           port, (void*)cancel, Text(logPath), bit4, bit5, Text(box), number, Text(router),
           (unsigned long)timeout);
  Record(line);
  return Answer(g_open, cancel);
}
#endif
