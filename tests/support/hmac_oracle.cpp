// Test support: HMAC-SHA256 by the openssl command.
#include "support/hmac_oracle.h"

#include <gtest/gtest.h>

namespace qvtest {

std::string OpensslHmacSha256(const TempDir& dir, const std::string& key, const std::string& data,
                              bool base64) {
  static int counter = 0;
  std::string file = dir / ("hmac_data_" + std::to_string(++counter));
  WriteFile(file, data);
  // Printable keys go as -hmac (the form the gateway documents use); others as a hexadecimal key.
  bool plain = !key.empty() && key.find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                                   std::string::npos;
  std::string keyOption;
  if (plain) {
    keyOption = "-hmac " + key;
  } else {
    static const char kHex[] = "0123456789abcdef";
    // openssl refuses an empty key; HMAC pads every key with zero bytes to the 64-byte block.
    std::string hex = key.empty() ? std::string(128, '0') : "";
    for (unsigned char c : key) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    keyOption = "-mac HMAC -macopt hexkey:" + hex;
  }
  std::string command = "openssl dgst -sha256 " + keyOption + " -binary '" + file + "' | " +
                        (base64 ? "openssl base64 -A" : "xxd -p -c 256");
  int status = -1;
  std::string out = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qvtest
