// Protected configuration values: the stored forms of secrets and the keys that come with them.
#pragma once

#include <string>

namespace qv {

// Configuration form of value: Base64 of AES-256-CBC under the unwrapped configuration key, with
// the first 16 bytes of the configuration key block as IV. "" for the empty value, and "" when
// the key cannot be unwrapped (the deployment files are missing or do not match).
std::string ConfigFormOf(const std::string& value);

// Web-token form of value: Base64 of RC4 under the unwrapped web-token key; "" as above.
std::string WebTokenFormOf(const std::string& value);

}  // namespace qv
