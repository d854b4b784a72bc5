// The query strings the account pages ask for, from the program's boxes and
// settings. They carry a box's credentials: never logged.
#pragma once

#include <string>

#include "core/box/box_config.h"

namespace ox {

class COstrelBox;

// The box being registered: its parameters with its password, and with
// the configuration's when one is given.
std::wstring FormatBoxParams(COstrelBox* box, const BoxConfig* config);
// Every found or stored box of the manager, one query per line ending in
// "\n"; never with a password.
std::wstring FormatAllBoxesParams();
// action, lang_id, product_id, sw_ver.
std::wstring FormatCommonParams(const wchar_t* action);

}  // namespace ox
