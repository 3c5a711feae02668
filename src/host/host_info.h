// Host identification internals: the choice of adapters, addresses and serials over plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_probe.h"
#include "qvutils/host_info.h"

namespace qv {

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first six bytes; empty when fewer than six are given.
std::string FormatMac(const std::vector<uint8_t>& hw);

// The MAC of the first Ethernet adapter with a six-byte address; empty when there is none.
std::string ChooseMacAddress(const std::vector<platform::AdapterRecord>& adapters);

// The first address of the first adapter whose address, gateway and DHCP server all differ from
// "0.0.0.0" (an empty text counts as set); empty when none qualifies.
std::string ChooseAdapterAddress(const std::vector<platform::AdapterRecord>& adapters);

// Appends {mac, ip} for every Ethernet or wireless adapter with a six-byte, non-zero address
// whose description names neither "Bluetooth" nor "VMware Virtual" and whose address text is
// not empty.
void AppendAdapterList(const std::vector<platform::AdapterRecord>& adapters, std::vector<CIPMac>& list);

// The serials of the disks that report one, with every ' ', '\r' and '\t' removed (a serial
// left empty is kept); at most ten disks are looked at.
std::vector<std::string> CleanDiskSerials(const std::vector<platform::DiskRecord>& disks);

// The GUID text of 16 random bytes, with the version 4 and variant bits set.
std::string FormatGuid(const uint8_t (&bytes)[16]);

}  // namespace qv
