// Test support: HMAC-SHA256 values computed by the openssl command, as an independent oracle.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace qvtest {

// HMAC-SHA256 of data under key (any bytes), by `openssl dgst -sha256 -hmac`; the data goes
// through a file in dir. Lower-case hexadecimal, or Base64 when base64 is true. Fails the test
// when the command fails.
std::string OpensslHmacSha256(const TempDir& dir, const std::string& key, const std::string& data,
                              bool base64);

}  // namespace qvtest
