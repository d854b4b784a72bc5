/* A stand-in for the outside router configuration library, for the tests:
 * the four exports the program calls, each answering with the result the
 * test scripted and recording its arguments. FakeRouterKitScript sets an
 * export's result; the result -1000 makes the export wait (up to 10 s) until
 * the cancel byte is set, record "cancel seen" and then answer 77; the result
 * -2000 makes it hang, blind to the cancel byte, until FakeRouterKitRelease
 * (or 120 s) and then answer 0. FakeRouterKitLogin makes "DetectRouter" a
 * router with that login: it answers 0 (login wanted or refused) unless
 * given exactly that user name and password (null: no login needed).
 * FakeRouterKitRecords copies the records, one line per call, and clears
 * them. Built with FAKE_ROUTER_KIT_DETECT_ONLY it lacks every export but
 * "DetectRouter". */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static char g_records[8192];
static int g_detect = 1, g_enable = 0, g_disable = 0, g_open = 0;
static char g_user[128], g_password[128];
static int g_login = 0;
static volatile LONG g_released = 0;
static CRITICAL_SECTION g_lock;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  return TRUE;
}

static const char* Text(const char* s) { return s ? s : "(null)"; }

static void Record(const char* line) {
  EnterCriticalSection(&g_lock);
  size_t used = strlen(g_records);
  size_t n = strlen(line);
  if (used + n + 1 < sizeof g_records) memcpy(g_records + used, line, n + 1);
  LeaveCriticalSection(&g_lock);
}

static int Answer(int scripted, const char* cancel) {
  if (scripted == -2000) {
    for (int waited = 0; waited < 120000 && !g_released; waited += 5) Sleep(5);
    return 0;
  }
  if (scripted != -1000) return scripted;
  for (int waited = 0; waited < 10000 && !*(volatile const char*)cancel; waited += 5) Sleep(5);
  if (*(volatile const char*)cancel) Record("cancel seen\n");
  return 77;
}

__declspec(dllexport) void __cdecl FakeRouterKitRelease(void) { InterlockedExchange(&g_released, 1); }

__declspec(dllexport) void __cdecl FakeRouterKitLogin(const char* user, const char* password) {
  g_login = user != NULL;
  snprintf(g_user, sizeof g_user, "%s", user ? user : "");
  snprintf(g_password, sizeof g_password, "%s", password ? password : "");
}

__declspec(dllexport) void __cdecl FakeRouterKitScript(const char* name, int result) {
  if (!strcmp(name, "DetectRouter")) g_detect = result;
  if (!strcmp(name, "EnableRouterUPNP")) g_enable = result;
  if (!strcmp(name, "DisableRouterUPNP")) g_disable = result;
  if (!strcmp(name, "OpenRouterPort")) g_open = result;
  if (result == -2000) InterlockedExchange(&g_released, 0);
}

__declspec(dllexport) int __cdecl FakeRouterKitRecords(char* out, int size) {
  EnterCriticalSection(&g_lock);
  int n = (int)strlen(g_records);
  if (n >= size) n = size - 1;
  memcpy(out, g_records, (size_t)n);
  out[n] = 0;
  g_records[0] = 0;
  LeaveCriticalSection(&g_lock);
  return n;
}

__declspec(dllexport) int __cdecl DetectRouter(char* cancel, const char* router, const char* logPath,
                                               const char* user, const char* password, DWORD timeout) {
  char line[600];
  snprintf(line, sizeof line, "DetectRouter cancel=%p router=%s log=%s user=%s password=%s timeout=%lu\n",
           (void*)cancel, Text(router), Text(logPath), Text(user), Text(password), (unsigned long)timeout);
  Record(line);
  if (g_login && (!user || !password || strcmp(user, g_user) || strcmp(password, g_password))) return 0;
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
