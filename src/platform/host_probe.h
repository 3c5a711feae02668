// Facts about the machine read from the kernel: network adapters, memory, processor, disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

// Adapter kinds, numbered as the library's adapter logic expects them.
constexpr int kAdapterEthernet = 6;
constexpr int kAdapterWireless = 71;

// One network adapter backed by hardware. Texts are dotted-decimal IPv4 addresses; an unset
// address reads "0.0.0.0" and an unknown one (the DHCP server) is empty.
struct AdapterRecord {
  std::string name;         // interface name, e.g. "eth0"
  int type = 0;             // kAdapterEthernet or kAdapterWireless
  std::vector<uint8_t> hw;  // hardware address bytes
  std::string description;  // interface name, driver and bus ("Bluetooth" for Bluetooth links)
  std::string ip;           // first IPv4 address
  std::string gateway;      // default gateway through this adapter
  std::string dhcp;         // DHCP server
};

// The hardware network adapters in the kernel's order (by interface index): Ethernet devices
// (ARP type 1 with a device behind them) and IEEE 802.11 devices. Loopback and software
// interfaces (bridges, tunnels, veth, ...) are left out. Returns 0 or the errno of the failure.
[[nodiscard]] int ListAdapters(std::vector<AdapterRecord>& out);

// The IPv4 addresses that the host name resolves to, loopback addresses left out, in the
// resolver's order. Empty when the name cannot be read or resolved.
std::vector<std::string> HostNameAddresses();

// Total physical memory in bytes; 0 when it cannot be read.
uint64_t TotalMemoryBytes();

// True when the kernel runs 64-bit code (always so for a 64-bit process).
bool Is64BitSystem();

// CPUID leaf 1: {eax, edx}. False where the instruction is missing.
bool CpuidLeaf1(uint32_t& eax, uint32_t& edx);

// One whole disk: its kernel name and, when the device reports one, its raw serial text.
struct DiskRecord {
  std::string name;
  bool hasSerial = false;
  std::string serial;
};

// The machine's physical disks sorted by name (virtual block devices such as loop, ram, zram
// and device-mapper left out). Serials come from the udev database where it exists, else from
// sysfs ("serial" or the unit serial number page of the device).
std::vector<DiskRecord> ListDisks();

}  // namespace qv::platform
