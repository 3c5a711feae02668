// Tests of host identification: adapter choice over fabricated records, serials, GUIDs, real values.
#include "qvutils/host_info.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_info.h"

namespace {

using qv::platform::AdapterRecord;
using qv::platform::DiskRecord;
using qv::platform::kAdapterEthernet;
using qv::platform::kAdapterWireless;

AdapterRecord Adapter(int type, std::vector<uint8_t> hw, std::string description, std::string ip,
                      std::string gateway = "0.0.0.0", std::string dhcp = "") {
  AdapterRecord a;
  a.name = description;
  a.type = type;
  a.hw = std::move(hw);
  a.description = std::move(description);
  a.ip = std::move(ip);
  a.gateway = std::move(gateway);
  a.dhcp = std::move(dhcp);
  return a;
}

const std::vector<uint8_t> kMacA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<uint8_t> kMacB = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
const std::vector<uint8_t> kMacC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0c};

TEST(HostInfo, AdapterListSkipsBluetoothVirtualAndUnusableAdapters) {
  std::vector<AdapterRecord> adapters = {
      Adapter(kAdapterEthernet, kMacA, "Bluetooth Device (bnep0)", "10.0.0.2"),
      Adapter(kAdapterEthernet, kMacB, "VMware Virtual Ethernet Adapter for VMnet8", "192.168.8.1"),
      Adapter(kAdapterWireless, kMacC, "iwlwifi (wlan0)", "192.168.1.20", "192.168.1.1"),
      Adapter(kAdapterEthernet, kMacA, "e1000e (eth0)", "0.0.0.0"),  // disconnected
      Adapter(kAdapterEthernet, {0, 0, 0, 0, 0, 0}, "dummy (eth1)", "10.1.1.1"),
      Adapter(kAdapterEthernet, {1, 2, 3, 4}, "short (eth2)", "10.1.1.2"),
      Adapter(kAdapterEthernet, kMacB, "no address (eth3)", ""),
      Adapter(24, kMacB, "other kind", "10.1.1.3"),
      Adapter(kAdapterEthernet, kMacA, "bluetooth lower case", "10.1.1.4"),  // case-sensitive match
  };
  std::vector<CIPMac> list(1);
  list[0].mac = "kept";
  qv::AppendAdapterList(adapters, list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].mac, "kept");
  EXPECT_EQ(list[1].mac, "02-00-00-00-00-0C");
  EXPECT_EQ(list[1].ip, "192.168.1.20");
  EXPECT_EQ(list[2].mac, "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(list[2].ip, "0.0.0.0");
  EXPECT_EQ(list[3].ip, "10.1.1.4");

  std::vector<CIPMac> none;
  qv::AppendAdapterList({adapters[0], adapters[1]}, none);
  EXPECT_TRUE(none.empty());
}

TEST(HostInfo, MacAddressComesFromTheFirstEthernetAdapterNeverWireless) {
  EXPECT_EQ(qv::ChooseMacAddress({Adapter(kAdapterWireless, kMacC, "wlan0", "192.168.1.20"),
                                  Adapter(kAdapterEthernet, {1, 2, 3}, "eth0", "10.0.0.1"),
                                  Adapter(kAdapterEthernet, kMacB, "eth1", "0.0.0.0"),
                                  Adapter(kAdapterEthernet, kMacA, "eth2", "10.0.0.3")}),
            "DE-AD-BE-EF-00-01");
  EXPECT_EQ(qv::ChooseMacAddress({Adapter(kAdapterWireless, kMacC, "wlan0", "192.168.1.20")}), "");
  EXPECT_EQ(qv::ChooseMacAddress({}), "");
}

TEST(HostInfo, AddressNeedsAddressGatewayAndDhcpServerSet) {
  struct Case {
    const char* why;
    std::vector<AdapterRecord> adapters;
    std::string expected;
  };
  const Case cases[] = {
      {"no gateway on the first",
       {Adapter(kAdapterEthernet, kMacA, "eth0", "10.0.0.5"),
        Adapter(kAdapterWireless, kMacC, "wlan0", "192.168.1.20", "192.168.1.1")},
       "192.168.1.20"},
      {"unknown DHCP server counts as set",
       {Adapter(kAdapterEthernet, kMacA, "eth0", "10.0.0.5", "10.0.0.1", "")}, "10.0.0.5"},
      {"DHCP server 0.0.0.0 counts as unset",
       {Adapter(kAdapterEthernet, kMacA, "eth0", "10.0.0.5", "10.0.0.1", "0.0.0.0")}, ""},
      {"disconnected adapter", {Adapter(kAdapterEthernet, kMacA, "eth0", "0.0.0.0", "10.0.0.1")}, ""},
      {"no adapters", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::ChooseAdapterAddress(c.adapters), c.expected);
  }
}

TEST(HostInfo, DiskSerialsLoseBlanksEverywhereAndOnlyTenDisksAreLookedAt) {
  std::vector<DiskRecord> disks = {{"nvme0n1", true, " WD-123 456 \t\r"}, {"sda", false, ""},
                                   {"sdb", true, "   "}};
  EXPECT_EQ(qv::CleanDiskSerials(disks), (std::vector<std::string>{"WD-123456", ""}));

  std::vector<DiskRecord> many;
  for (int i = 0; i < 12; ++i) many.push_back({"sd" + std::string(1, char('a' + i)), true, std::to_string(i)});
  EXPECT_EQ(qv::CleanDiskSerials(many).size(), 10u);
}

TEST(HostInfo, GuidHasTheVersionAndVariantBitsAndALowerCaseThirdGroup) {
  const uint8_t ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(qv::FormatGuid(ones), "FFFFFFFF-FFFF-4fff-BFFF-FFFFFFFFFFFF");
  const uint8_t zeros[16] = {};
  EXPECT_EQ(qv::FormatGuid(zeros), "00000000-0000-4000-8000-000000000000");

  testing::internal::CaptureStdout();
  std::string first = KDX_GetGUID();
  std::string second = KDX_GetGUID();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(printed, "guid: " + first + "\nguid: " + second + "\n");
}

TEST(HostInfo, ValuesOfThisMachineHaveTheirShapes) {
  std::string cpu = KDX_GetCPUSN();
  EXPECT_TRUE(std::regex_match(cpu, std::regex("[0-9A-F]{16}"))) << cpu;
  EXPECT_EQ(KDX_GetCPUSN(), cpu);

  EXPECT_EQ(KDX_GetSysDigit(), "x64");

  long megabytes = -1;
  ASSERT_TRUE(KDX_GetSystemMemory(megabytes));
  EXPECT_GT(megabytes, 16);

  const std::regex mac("([0-9A-F]{2}-){5}[0-9A-F]{2}");
  const std::regex ipv4("([0-9]{1,3}\\.){3}[0-9]{1,3}");
  std::string first = KDX_GetMacAddress();
  EXPECT_TRUE(first.empty() || std::regex_match(first, mac)) << first;
  std::vector<CIPMac> list;
  ASSERT_TRUE(KDX_GetIPMacAddressVec(list));
  for (const CIPMac& entry : list) {
    EXPECT_TRUE(std::regex_match(entry.mac, mac)) << entry.mac;
    EXPECT_TRUE(std::regex_match(entry.ip, ipv4)) << entry.ip;
  }
  std::string address = KDX_GetIPAddress();
  EXPECT_TRUE(address.empty() || std::regex_match(address, ipv4)) << address;
  EXPECT_NE(address.rfind("127.", 0), 0u) << address;

  std::vector<std::string> serials = {"replaced"};
  KDX_GetDiskSN(serials);
  for (const std::string& serial : serials) EXPECT_EQ(serial.find_first_of(" \r\t"), std::string::npos);
  EXPECT_TRUE(serials.empty() || serials[0] != "replaced");
  std::vector<std::string> again;
  KDX_GetDiskSN(again);
  EXPECT_EQ(again, serials);
}

}  // namespace
