// USB devices from sysfs: the folder listing and the idVendor and idProduct attribute files.
#include "platform/usb_devices.h"

#include <algorithm>
#include <utility>

#include "platform/file_io.h"
#include "platform/folder_list.h"

namespace qv::platform {
namespace {

// Turns a sysfs device folder into a sorted list of records. ListUsbDevices filters the entries by
// name and calls Attribute for the two identifier files of each one it keeps; an unreadable file
// gives an empty text and does not drop the device.
std::string Attribute(const std::string& path) {
  std::string text;
  if (ReadWholeFile(path, &text, 64) != 0) return std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace

int ListUsbDevices(const std::string& folder, std::vector<UsbDeviceRecord>* out) {
  std::vector<FolderEntry> entries;
  int rc = ListFolder(folder, &entries);
  if (rc != 0) return rc;
  std::vector<UsbDeviceRecord> list;
  for (const FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos ||
        name.compare(0, 3, "usb") == 0)
      continue;
    const std::string base = folder + "/" + name + "/";
    list.push_back({name, Attribute(base + "idVendor"), Attribute(base + "idProduct")});
  }
  // Names compare as plain text, not by number, so "1-10" comes before "1-2".
  std::sort(list.begin(), list.end(),
            [](const UsbDeviceRecord& a, const UsbDeviceRecord& b) { return a.name < b.name; });
  *out = std::move(list);
  return 0;
}

}  // namespace qv::platform
