// Helpers of the core that ask the system: name resolution, the dotted
// address text, the computer's and the user's names.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ox {

// The first IPv4 address of a host name (network byte order), the name
// converted to the ANSI code page first; 0xFFFFFFFF for a null or empty
// name (without asking the resolver) or an unknown one. Needs Winsock.
uint32_t ResolveHostAddress(const wchar_t* host);
// The dotted decimal text of an address in host byte order.
std::wstring FormatIPv4(uint32_t address);
void GetComputerNameText(std::wstring* out);
void GetUserNameText(std::wstring* out);

}  // namespace ox
