// Attached USB devices as the kernel lists them under /sys/bus/usb/devices.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// One USB device: its sysfs name ("1-1.2") and the texts of its idVendor and idProduct files
// (trailing white space removed; empty when a file cannot be read).
struct UsbDeviceRecord {
  std::string name;
  std::string vendor;
  std::string product;
};

constexpr const char* kUsbDeviceFolder = "/sys/bus/usb/devices";

// The devices of folder (kUsbDeviceFolder, or a fabricated tree of the same shape), sorted by
// name. Interfaces ("1-1:1.0") and the host controllers' root hubs ("usb1") are not devices
// plugged in and are left out. 0 or the errno of listing folder; out is set only on success.
[[nodiscard]] int ListUsbDevices(const std::string& folder, std::vector<UsbDeviceRecord>* out);

}  // namespace qv::platform
