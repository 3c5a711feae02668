// Linux side of the machine facts: sysfs, getifaddrs, /proc/net/route, sysinfo, cpuid, udev.
#include "platform/host_probe.h"

#include <arpa/inet.h>
#include <cpuid.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file_io.h"

namespace qv::platform {
namespace {

// Reads at most limit bytes of a small (sysfs or proc) file; false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit = 4096) {
  return ReadWholeFile(path, &out, limit) == 0;
}

// Uses lstat, so a link counts as present even when its target is missing; any failure counts as
// absent.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Last path component of a symbolic link's target ("" when it is no link).
std::string LinkBaseName(const std::string& path) {
  // readlink adds no terminating NUL, so the text is built from the returned length. A target of
  // "../../bus/pci/drivers/e1000e" gives "e1000e".
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  std::string text(target, static_cast<size_t>(n));
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string Ipv4Text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return "";
  return text;
}

// Splits at the colons and reads each part as hexadecimal: "00:1a:2b" gives the bytes 0, 26 and
// 43. One part that is not hexadecimal discards the whole address, and empty text gives no bytes.
std::vector<uint8_t> ParseHardwareAddress(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ':');) {
    unsigned value = 0;
    if (std::sscanf(part.c_str(), "%2x", &value) != 1) return {};
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// Default gateways by interface, from /proc/net/route (addresses there are in network order,
// printed as hexadecimal host-order words).
std::map<std::string, std::string> DefaultGateways() {
  std::map<std::string, std::string> gateways;
  std::string table;
  // The routing table grows with the number of routes, hence a limit of 1 MiB instead of the
  // default 4096 bytes.
  if (!ReadSmallFile("/proc/net/route", table, 1 << 20)) return gateways;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    char name[IF_NAMESIZE + 1] = {};
    unsigned destination = 0, gateway = 0, flags = 0;
    // The width 16 matches the name buffer, which holds IF_NAMESIZE characters and the NUL. Lines
    // without all four fields are skipped.
    if (std::sscanf(line.c_str(), "%16s %x %x %x", name, &destination, &gateway, &flags) != 4) continue;
    // Destination 0 marks a default route, and gateway 0 means that the route has no next hop. The
    // first usable line for an interface wins.
    if (destination != 0 || gateway == 0 || gateways.count(name)) continue;
    in_addr address;
    // The printed word is the stored address read as an integer, so it goes back without a byte
    // swap: on a little-endian machine 0101A8C0 becomes 192.168.1.1.
    address.s_addr = gateway;
    gateways[name] = Ipv4Text(address);
  }
  return gateways;
}

}  // namespace

// Walks the kernel's interface names, filters them through sysfs, and joins each one with its
// address from getifaddrs and its gateway from DefaultGateways. The result is gathered in a local
// list, so out is untouched on failure.
int ListAdapters(std::vector<AdapterRecord>& out) {
  struct if_nameindex* names = ::if_nameindex();
  if (!names) return errno ? errno : EIO;
  ifaddrs* addresses = nullptr;
  if (::getifaddrs(&addresses) != 0) {
    // errno is saved first because freeing the name list may change it.
    int error = errno;
    ::if_freenameindex(names);
    return error;
  }
  std::map<std::string, std::string> gateways = DefaultGateways();
  std::vector<AdapterRecord> found;
  // The array from if_nameindex ends with an entry of index 0 and a null name.
  for (struct if_nameindex* entry = names; entry->if_index != 0 && entry->if_name; ++entry) {
    std::string name = entry->if_name;
    std::string base = "/sys/class/net/" + name;
    std::string type;
    if (!ReadSmallFile(base + "/type", type) || std::atoi(type.c_str()) != 1) continue;
    if (!Exists(base + "/device")) continue;  // software interface
    AdapterRecord record;
    record.name = name;
    record.type = (Exists(base + "/wireless") || Exists(base + "/phy80211")) ? kAdapterWireless
                                                                              : kAdapterEthernet;
    std::string hw;
    // The sysfs text ends with a line feed, which is cut off before parsing. An unreadable address
    // leaves hw empty, but the adapter is still listed.
    if (ReadSmallFile(base + "/address", hw)) record.hw = ParseHardwareAddress(hw.substr(0, hw.find('\n')));
    std::string driver = LinkBaseName(base + "/device/driver");
    std::string bus = LinkBaseName(base + "/device/subsystem");
    if (bus == "bluetooth") {
      record.description = "Bluetooth Device (" + name + ")";
    } else {
      record.description = (driver.empty() ? std::string("network adapter") : driver) + " (" + name + ")";
    }
    record.ip = "0.0.0.0";
    for (ifaddrs* a = addresses; a; a = a->ifa_next) {
      // getifaddrs gives one entry per address, and ifa_addr may be null for an interface without
      // one, so it is tested before its family is read.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name || name != a->ifa_name) continue;
      record.ip = Ipv4Text(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr);
      break;
    }
    auto gateway = gateways.find(name);
    record.gateway = gateway == gateways.end() ? "0.0.0.0" : gateway->second;
    record.dhcp = "";  // the kernel does not know which server handed the lease out
    found.push_back(std::move(record));
  }
  ::freeifaddrs(addresses);
  ::if_freenameindex(names);
  out = std::move(found);
  return 0;
}

std::vector<std::string> HostNameAddresses() {
  std::vector<std::string> result;
  char host[260] = {};
  // gethostname need not terminate a truncated name; the byte held back from it stays zero and
  // ends the string.
  if (::gethostname(host, sizeof host - 1) != 0) return result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &answer) != 0) return result;
  for (addrinfo* a = answer; a; a = a->ai_next) {
    if (!a->ai_addr || a->ai_family != AF_INET) continue;
    const in_addr& address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;  // Debian maps the host name to 127.0.1.1
    std::string text = Ipv4Text(address);
    // Duplicates are dropped by a linear search, which keeps the resolver's order.
    if (!text.empty() && std::find(result.begin(), result.end(), text) == result.end()) result.push_back(text);
  }
  ::freeaddrinfo(answer);
  return result;
}

uint64_t TotalMemoryBytes() {
  struct sysinfo info;
  if (::sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes: 4194304 units of 4096 bytes are 16 GiB. The cast
  // comes before the multiplication so that a 32-bit build does not overflow, and a unit of 0 is
  // taken as 1.
  return static_cast<uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
}

bool Is64BitSystem() {
  if (sizeof(void*) == 8) return true;
  // A 32-bit process may run on a 64-bit kernel, so the machine name decides, for example "x86_64"
  // against "i686".
  struct utsname name;
  if (::uname(&name) != 0) return false;
  return std::strstr(name.machine, "64") != nullptr;
}

bool CpuidLeaf1(uint32_t& eax, uint32_t& edx) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid checks that the leaf is supported before reading it; when it is not, both outputs
  // keep their values.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  eax = a;
  edx = d;
  return true;
}

namespace {

// rfind with position 0 can match only at the start, so this is a prefix test: "sr0" and "md127"
// match, "sda" does not.
bool IsVirtualBlockDevice(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd", "sr"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A serial from sysfs: the device's "serial" attribute, else the unit serial number page
// (4 header bytes, then the text). A final line feed of the attribute file is not part of it.
bool SysfsSerial(const std::string& name, std::string& serial) {
  std::string base = "/sys/block/" + name;
  for (const char* attribute : {"/serial", "/device/serial"}) {
    if (ReadSmallFile(base + attribute, serial)) {
      serial = serial.substr(0, serial.find('\0'));
      if (!serial.empty() && serial.back() == '\n') serial.pop_back();
      return true;
    }
  }
  std::string page;
  // The page is binary, so it needs its 4 header bytes before the length in the last of them can
  // be read.
  if (ReadSmallFile(base + "/device/vpd_pg80", page) && page.size() >= 4) {
    // The length byte is capped by what was read: a page of 24 bytes that announces 32 gives 20.
    // The cast through unsigned char keeps lengths above 127 from turning negative.
    size_t length = std::min(static_cast<size_t>(static_cast<unsigned char>(page[3])), page.size() - 4);
    serial = page.substr(4, length);
    serial = serial.substr(0, serial.find('\0'));
    return true;
  }
  return false;
}

std::vector<std::string> SysfsDiskNames() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a folder that cannot be opened gives an empty range instead of an
  // exception, and so an empty list.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    std::string name = entry.path().filename().string();
    if (!IsVirtualBlockDevice(name) && Exists("/sys/block/" + name + "/device")) names.push_back(name);
  }
  return names;
}

// Disks with their serials from the udev database; false when udev cannot be used.
bool UdevDisks(std::vector<DiskRecord>& out) {
  // libudev can enumerate devices from sysfs without a database, but the serial properties come
  // from it, so its absence selects the sysfs path in ListDisks.
  if (!Exists("/run/udev/data")) return false;
  udev* context = ::udev_new();
  if (!context) return false;
  udev_enumerate* walk = ::udev_enumerate_new(context);
  // The chain stops at the first failing step, and a null walk is never passed on.
  bool ok = walk && ::udev_enumerate_add_match_subsystem(walk, "block") >= 0 &&
            ::udev_enumerate_add_match_property(walk, "DEVTYPE", "disk") >= 0 &&
            ::udev_enumerate_scan_devices(walk) >= 0;
  if (ok) {
    for (udev_list_entry* e = ::udev_enumerate_get_list_entry(walk); e; e = ::udev_list_entry_get_next(e)) {
      udev_device* device = ::udev_device_new_from_syspath(context, ::udev_list_entry_get_name(e));
      // A device may vanish between the scan and this lookup; it is skipped and the walk goes on.
      if (!device) continue;
      const char* sysname = ::udev_device_get_sysname(device);
      std::string name = sysname ? sysname : "";
      if (!name.empty() && !IsVirtualBlockDevice(name) && Exists("/sys/block/" + name + "/device")) {
        DiskRecord record;
        record.name = name;
        // The returned text belongs to the device, so it is copied into the record before the
        // device is released.
        const char* serial = ::udev_device_get_property_value(device, "ID_SERIAL_SHORT");
        if (serial) {
          record.hasSerial = true;
          record.serial = serial;
        } else {
          record.hasSerial = SysfsSerial(name, record.serial);
        }
        out.push_back(std::move(record));
      }
      ::udev_device_unref(device);
    }
  }
  if (walk) ::udev_enumerate_unref(walk);
  ::udev_unref(context);
  return ok;
}

}  // namespace

std::vector<DiskRecord> ListDisks() {
  std::vector<DiskRecord> disks;
  // Sysfs names are used only when udev fails; a udev walk that succeeds but finds no disk gives
  // an empty list.
  if (!UdevDisks(disks)) {
    disks.clear();
    for (const std::string& name : SysfsDiskNames()) {
      DiskRecord record;
      record.name = name;
      record.hasSerial = SysfsSerial(name, record.serial);
      disks.push_back(std::move(record));
    }
  }
  // The order is by bytes, not by number: "nvme0n10" comes before "nvme0n2".
  std::sort(disks.begin(), disks.end(), [](const DiskRecord& a, const DiskRecord& b) { return a.name < b.name; });
  return disks;
}

}  // namespace qv::platform
