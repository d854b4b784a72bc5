// Rules for handing a URL to another program, apart from the system calls.
#pragma once

#include <string>
#include <string_view>

namespace ox {

// TRUE for the URLs the program lets the shell open: "http://" or
// "https://" (any letter case) followed by a host, and "mailto:" followed
// by an address when allowMailto. Everything else is refused: file paths
// (C:\..., \\server\...), "file:" and every other scheme, and texts with
// control characters or surrounding blanks.
bool IsShellOpenAllowed(std::wstring_view url, bool allowMailto);

// The command line that runs a URL's handler program: handlerCommand is the
// registered "shell\open\command" text, trimmed and upper-cased; its program
// part is, when it starts with a double quote, everything up to and
// including the next double quote, otherwise everything up to and including
// the first ".EXE", otherwise the whole text. The URL follows after a blank
// as one quoted argument; double quotes inside it become %22 (a URL given
// in quotes keeps its own outer quotes).
std::wstring BuildHandlerCommand(std::wstring_view handlerCommand, std::wstring_view url);

}  // namespace ox
