// The id of a monitor as the player and the tuning wizard both write and
// compare it ([TQTuning] LastTuningMonitor): "device;WIDTHxHEIGHT;BITS".
// Portable.
#pragma once

#include <string>

namespace ox {

std::wstring FormatMonitorId(const std::wstring& device, int width, int height, int bits);

}  // namespace ox
