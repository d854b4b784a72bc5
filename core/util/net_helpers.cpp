/*
 * Wraps Winsock and Win32 calls so callers get plain integers and wide strings, with a fallback
 * value when the system call fails. The two address functions use opposite byte orders: a resolved
 * address needs ntohl before FormatIPv4 can print it.
 */
#include "core/util/net_helpers.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace ox {

uint32_t ResolveHostAddress(const wchar_t* host) {
  if (!host || !*host) return 0xFFFFFFFF;
  // The size counts the terminating null, so 0 means a failed conversion and 1 an empty text.
  int n = WideCharToMultiByte(CP_ACP, 0, host, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return 0xFFFFFFFF;
  std::string name(n - 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, host, -1, name.data(), n, nullptr, nullptr);
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return 0xFFFFFFFF;
  uint32_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(result);
  return address;
}

std::wstring FormatIPv4(uint32_t address) {
  in_addr a;
  a.s_addr = htonl(address);
  char text[32];
  if (!inet_ntop(AF_INET, &a, text, sizeof text)) return L"";
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  return out;
}

void GetComputerNameText(std::wstring* out) {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  out->assign(GetComputerNameW(name, &size) ? name : L"");
}

void GetUserNameText(std::wstring* out) {
  wchar_t name[257];
  DWORD size = 257;
  out->assign(GetUserNameW(name, &size) ? name : L"");
}

}  // namespace ox
