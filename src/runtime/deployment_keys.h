// Key material that comes with the deployment: the files under keys/ beside the library.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// The deployment key files. None of them is part of the library or its build; an installation
// places them in the folder keys/ beside libQVUtils.so.
enum class DeploymentKey {
  kDefaultPrivateKey,  // keys/default_private_key.der: DER RSA private key, any length
  kConfigKeyBlock,     // keys/config_key_block.bin: 256-byte wrapped configuration key
  kWebTokenKeyBlock,   // keys/web_token_key_block.bin: 256-byte wrapped web-token key
};

// Where a key file lies below the library's folder ("keys/default_private_key.der").
const char* DeploymentKeyFileName(DeploymentKey key);

// The bytes of a deployment key file, read once per process at the first call for that key
// (safe from any thread) and kept for the life of the process; "" when the key is absent. A file
// is absent when it is missing or unreadable, not a regular file, writable by group or others,
// or of the wrong size (256 bytes for the key blocks; at most 64 KiB for the private key); the
// first call then writes one warning log line that names the file and the reason, never any
// of its bytes. The reference stays valid for the life of the process.
const std::string& DeploymentKeyBytes(DeploymentKey key);

namespace detail {

// The outcome of reading one key file: status 0 and the bytes, or the errno-style reason.
struct KeyFileResult {
  int status = 0;
  std::string bytes;
};

// Reads the key file at path (file-system bytes) by the rules of DeploymentKeyBytes, without
// caching or logging. expectedSize 0 means any size from 1 to maxBytes; an empty file or one of
// another size than expectedSize gives EMSGSIZE.
KeyFileResult ReadDeploymentKeyFile(const std::string& path, size_t expectedSize, size_t maxBytes);

}  // namespace detail
}  // namespace qv
