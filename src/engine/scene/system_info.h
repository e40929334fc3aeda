#pragma once
// Facts about the device the host runs on, as diagnostics report them. On the desktop they come
// from the kernel and the machine's firmware tables; each can be set (tests, other platforms),
// and a fact that cannot be known reads as its documented placeholder.

#include <string>

namespace engine {

class SystemInfo {
 public:
  // "Linux 6.1.0-18-amd64 #1 SMP ..." (kernel name, release and version).
  [[nodiscard]] static std::string OperatingSystem();
  // The host name; "" when unknown.
  [[nodiscard]] static std::string DeviceName();
  // Vendor and product of the machine; "" when unknown.
  [[nodiscard]] static std::string DeviceModel();
  // The graphics device; "" until a renderer reports one.
  [[nodiscard]] static std::string GraphicsDeviceName();
  // 0..1, or -1 when the device has no battery or its level is unknown.
  [[nodiscard]] static float BatteryLevel();

  static void SetOperatingSystem(std::string value);
  static void SetDeviceName(std::string value);
  static void SetDeviceModel(std::string value);
  static void SetGraphicsDeviceName(std::string value);
  static void SetBatteryLevel(float value);
  // Back to what the machine reports.
  static void Reset();
};

}  // namespace engine
