// Host identification: adapter choice, memory, processor kind, disk serials and GUIDs.
#include "host/host_info.h"

#include <cstdio>
#include <mutex>

#include "platform/random.h"
#include "qvutils/string_util.h"

namespace qv {

std::string FormatMac(const std::vector<uint8_t>& hw) {
  if (hw.size() < 6) return "";
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
  return text;
}

std::string ChooseMacAddress(const std::vector<platform::AdapterRecord>& adapters) {
  for (const auto& adapter : adapters) {
    if (adapter.type == platform::kAdapterEthernet && adapter.hw.size() == 6) return FormatMac(adapter.hw);
  }
  return "";
}

std::string ChooseAdapterAddress(const std::vector<platform::AdapterRecord>& adapters) {
  const std::string unset = "0.0.0.0";
  for (const auto& adapter : adapters) {
    if (adapter.ip != unset && adapter.gateway != unset && adapter.dhcp != unset) return adapter.ip;
  }
  return "";
}

void AppendAdapterList(const std::vector<platform::AdapterRecord>& adapters, std::vector<CIPMac>& list) {
  for (const auto& adapter : adapters) {
    if (adapter.type != platform::kAdapterEthernet && adapter.type != platform::kAdapterWireless) continue;
    if (adapter.hw.size() != 6) continue;
    if (adapter.description.find("Bluetooth") != std::string::npos ||
        adapter.description.find("VMware Virtual") != std::string::npos) {
      continue;
    }
    std::string mac = FormatMac(adapter.hw);
    if (mac == "00-00-00-00-00-00" || adapter.ip.empty()) continue;
    CIPMac entry;
    entry.mac = mac;
    entry.ip = adapter.ip;
    list.push_back(entry);
  }
}

std::vector<std::string> CleanDiskSerials(const std::vector<platform::DiskRecord>& disks) {
  std::vector<std::string> serials;
  size_t looked = 0;
  for (const auto& disk : disks) {
    if (++looked > 10) break;
    if (disk.hasSerial) serials.push_back(KDX_TrimStr(disk.serial, " \r\t"));
  }
  return serials;
}

std::string FormatGuid(const uint8_t (&b)[16]) {
  unsigned data1 = (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
  unsigned data2 = (unsigned(b[4]) << 8) | b[5];
  unsigned data3 = ((unsigned(b[6]) << 8) | b[7]);
  data3 = (data3 & 0x0FFFu) | 0x4000u;
  unsigned variant = (b[8] & 0x3Fu) | 0x80u;
  char text[64];
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, variant,
                b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace qv

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string KDX_GetMacAddress() {
  try {
    std::vector<qv::platform::AdapterRecord> adapters;
    if (qv::platform::ListAdapters(adapters) != 0) return "";
    return qv::ChooseMacAddress(adapters);
  } catch (...) {
    return "";
  }
}

std::string KDX_GetIPAddress() {
  try {
    std::vector<qv::platform::AdapterRecord> adapters;
    if (qv::platform::ListAdapters(adapters) == 0) {
      std::string address = qv::ChooseAdapterAddress(adapters);
      if (!address.empty()) return address;
    }
    std::vector<std::string> addresses = qv::platform::HostNameAddresses();
    return addresses.empty() ? "" : addresses.front();
  } catch (...) {
    return "";
  }
}

bool KDX_GetIPMacAddressVec(std::vector<CIPMac>& list) {
  try {
    std::vector<qv::platform::AdapterRecord> adapters;
    if (qv::platform::ListAdapters(adapters) != 0) return false;
    std::vector<CIPMac> extended = list;
    qv::AppendAdapterList(adapters, extended);
    list.swap(extended);
    return true;
  } catch (...) {
    return false;
  }
}

std::string KDX_GetSysDigit() {
  try {
    return qv::platform::Is64BitSystem() ? "x64" : "x32";
  } catch (...) {
    return "";
  }
}

bool KDX_GetSystemMemory(long& megabytes) {
  uint64_t bytes = qv::platform::TotalMemoryBytes();
  if (bytes == 0) return false;
  megabytes = static_cast<long>(bytes >> 20);
  return true;
}

std::string KDX_GetCPUSN() {
  try {
    std::lock_guard<std::mutex> lock(CacheMutex());
    static std::string cached;
    if (cached.empty()) {
      uint32_t eax = 0, edx = 0;
      if (qv::platform::CpuidLeaf1(eax, edx)) {
        char text[17];
        std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(edx), static_cast<unsigned>(eax));
        cached = text;
      }
    }
    return cached;
  } catch (...) {
    return "";
  }
}

void KDX_GetDiskSN(std::vector<std::string>& serials) {
  try {
    std::lock_guard<std::mutex> lock(CacheMutex());
    static std::vector<std::string> cached;
    if (cached.empty()) cached = qv::CleanDiskSerials(qv::platform::ListDisks());
    serials = cached;
  } catch (...) {
  }
}

std::string KDX_GetGUID() {
  try {
    uint8_t bytes[16];
    if (qv::platform::FillRandom(bytes, sizeof bytes) != 0) {
      std::fputs("create guid error\n", stderr);
      return "";
    }
    std::string text = qv::FormatGuid(bytes);
    std::printf("guid: %s\n", text.c_str());
    return text;
  } catch (...) {
    return "";
  }
}
