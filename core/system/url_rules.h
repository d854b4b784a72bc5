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

// The one kind of file the shell may open: a local help page. path is a
// full path (drive or UNC); '/' counts as '\\' and "." and ".." steps are
// resolved. The result is that normalised path when it lies inside folder
// (a full folder path, with or without its trailing backslash; letter case
// ignored) and names an .htm, .html or .chm file; otherwise empty. Paths
// with wildcard, quote, pipe or control characters, a colon after the
// drive, or a step ending in a dot or a blank are refused.
std::wstring LocalHelpPagePath(std::wstring_view path, std::wstring_view folder);

// text with every double quote written as %22 (a URL's quotes, which would
// end a quoted argument of a command line).
std::wstring QuotesEscaped(std::wstring_view text);

// The command line that runs a URL's handler program: handlerCommand is the
// registered "shell\open\command" text, trimmed and upper-cased; its program
// part is, when it starts with a double quote, everything up to and
// including the next double quote, otherwise everything up to and including
// the first ".EXE", otherwise the whole text. The URL follows after a blank
// as one quoted argument; double quotes inside it become %22 (a URL given
// in quotes keeps its own outer quotes).
std::wstring BuildHandlerCommand(std::wstring_view handlerCommand, std::wstring_view url);

}  // namespace ox
