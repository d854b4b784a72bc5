// Query parameters of the web addresses the program opens.
#pragma once

#include <string>
#include <string_view>

namespace ox {

// Sets, replaces or (with an empty value) removes the parameter name in
// url. The name and value are lower-cased and blanks are removed from the
// value; the whole url becomes lower case whenever a parameter is set. A
// parameter is found only as a whole name: at the start of the query or
// after '&', followed by '='. False for an empty url or name, and when there
// is nothing to remove.
bool AddUrlParameter(std::u16string& url, std::u16string_view name, std::u16string_view value);

}  // namespace ox
