// What the tuning wizard asks of the machine, behind one seam: previews,
// the renderer capabilities and the displays. The program binds the real
// host; tests give their own.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "tuning/preview_player.h"

namespace ox::tuning {

struct DisplayCaps {
  int width = 0, height = 0, bits = 0;
};

class ITuningHost {
 public:
  virtual ~ITuningHost() = default;
  virtual std::unique_ptr<IPreviewPlayer> CreatePreview() = 0;
  // The renderer test graph over the clip: 0 when VMR9 works, else its
  // result code.
  virtual int TestVmr9Graph(const std::wstring& clip) = 0;
  // Whether the system's default video renderer can be created.
  virtual bool CanCreateDefaultRenderer() = 0;
  // The device name of the monitor nearest to a point or a rectangle.
  virtual std::wstring MonitorDeviceAt(POINT point) = 0;
  virtual std::wstring MonitorDeviceNear(const RECT& rect) = 0;
  // The monitor's full area.
  virtual RECT MonitorArea(const RECT& rect) = 0;
  // Resolution and colour depth of a display device.
  virtual DisplayCaps GetDisplayCaps(const std::wstring& device) = 0;
};

// The machine's own.
class CSystemTuningHost : public ITuningHost {
 public:
  std::unique_ptr<IPreviewPlayer> CreatePreview() override;
  int TestVmr9Graph(const std::wstring& clip) override;
  bool CanCreateDefaultRenderer() override;
  std::wstring MonitorDeviceAt(POINT point) override;
  std::wstring MonitorDeviceNear(const RECT& rect) override;
  RECT MonitorArea(const RECT& rect) override;
  DisplayCaps GetDisplayCaps(const std::wstring& device) override;
};

}  // namespace ox::tuning
