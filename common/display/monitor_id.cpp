/*
 * Joins the parts without escaping: "D", 800, 600 and 32 give "D;800x600;32".
 */
#include "common/display/monitor_id.h"

namespace ox {

std::wstring FormatMonitorId(const std::wstring& device, int width, int height, int bits) {
  return device + L";" + std::to_wstring(width) + L"x" + std::to_wstring(height) + L";" + std::to_wstring(bits);
}

}  // namespace ox
