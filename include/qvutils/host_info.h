// Host identification: network adapters, system bitness, memory, processor and disk identifiers, GUIDs.
#pragma once

#include <string>
#include <vector>

#include "qvutils/export.h"

// One network adapter: its hardware address as six upper-case hexadecimal pairs joined by '-'
// (00-1A-2B-3C-4D-5E) and its first IPv4 address in dotted decimal ("0.0.0.0" when it has none).
class QVUTILS_API CIPMac {
 public:
  std::string mac;
  std::string ip;
};

// Failures show as an empty string, false, or an output left as it was. Nothing here throws,
// logs or sets the last error.

// The hardware address of the first Ethernet adapter; empty when there is none.
QVUTILS_API std::string KDX_GetMacAddress();
// The first address of an adapter whose address and gateway are set, else the first
// non-loopback address of the host name; empty when neither gives one.
QVUTILS_API std::string KDX_GetIPAddress();
// Appends the Ethernet and wireless adapters (Bluetooth and virtual ones skipped) to list,
// without clearing it first; false only when the adapter list cannot be read.
QVUTILS_API bool KDX_GetIPMacAddressVec(std::vector<CIPMac>& list);
// "x64" on a 64-bit system, else "x32".
QVUTILS_API std::string KDX_GetSysDigit();
// Total physical memory in MiB, rounded down; false with megabytes unchanged when unknown.
QVUTILS_API bool KDX_GetSystemMemory(long& megabytes);
// The processor kind (CPUID leaf 1: EDX then EAX, 16 upper-case hexadecimal digits), computed
// once per process. It names a processor model and stepping, not one chip.
QVUTILS_API std::string KDX_GetCPUSN();
// Replaces serials with the serial numbers of the physical disks (blanks, carriage returns and
// tabs removed). Once a serial has been found the list is kept for the life of the process.
QVUTILS_API void KDX_GetDiskSN(std::vector<std::string>& serials);
// A new random (version 4) GUID, "XXXXXXXX-XXXX-4xxx-XXXX-XXXXXXXXXXXX" with the third group in
// lower case; printed as "guid: %s\n" on the standard output. Empty (and "create guid error\n"
// on the standard error stream) when no random bytes can be had.
QVUTILS_API std::string KDX_GetGUID();
