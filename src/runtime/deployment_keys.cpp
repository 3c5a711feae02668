// Deployment key files: read once per process, kept in memory, absent files reported once.
#include "runtime/deployment_keys.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>

#include "platform/key_file.h"
#include "qvutils/logging.h"
#include "runtime/paths.h"

namespace qv {
namespace {

struct KeySpec {
  const char* fileName;
  size_t expectedSize;  // 0: any size up to kMaxKeyFileBytes
};

constexpr size_t kMaxKeyFileBytes = 64 * 1024;

constexpr KeySpec kKeySpecs[] = {
    {"keys/default_private_key.der", 0},
    {"keys/config_key_block.bin", 256},
    {"keys/web_token_key_block.bin", 256},
};
constexpr size_t kKeyCount = sizeof(kKeySpecs) / sizeof(kKeySpecs[0]);

const KeySpec& SpecOf(DeploymentKey key) { return kKeySpecs[static_cast<size_t>(key)]; }

const char* Reason(int status) {
  switch (status) {
    case ENOENT: return "missing";
    case EPERM: return "writable by group or others";
    case EFBIG: return "too large";
    case EINVAL: return "not a regular file";
    case EMSGSIZE: return "empty or not of the expected size";
    case EISDIR: return "a folder";
    default: return "unreadable";
  }
}

// One slot per key, filled once. The slots live on the heap and are never freed, so exit-time
// destructors cannot take a key from code that still runs.
struct KeySlot {
  std::once_flag once;
  std::string bytes;
};

KeySlot* Slots() {
  static KeySlot* const slots = new KeySlot[kKeyCount];
  return slots;
}

void Load(DeploymentKey key, KeySlot* slot) {
  const KeySpec& spec = SpecOf(key);
  const std::string folder = LibraryFolderUtf8();
  detail::KeyFileResult result;
  if (folder.empty()) {
    result.status = ENOENT;
  } else {
    result = detail::ReadDeploymentKeyFile(folder + spec.fileName, spec.expectedSize,
                                           kMaxKeyFileBytes);
  }
  if (result.status == 0) {
    slot->bytes = std::move(result.bytes);
    return;
  }
  QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"deployment file %s%s is absent: %s (errno %d)\">",
              "system\\deployment_keys", __LINE__, "DeploymentKeyBytes", folder.c_str(),
              spec.fileName, Reason(result.status), result.status);
}

}  // namespace

const char* DeploymentKeyFileName(DeploymentKey key) { return SpecOf(key).fileName; }

const std::string& DeploymentKeyBytes(DeploymentKey key) {
  KeySlot* slot = &Slots()[static_cast<size_t>(key)];
  std::call_once(slot->once, Load, key, slot);
  return slot->bytes;
}

namespace detail {

KeyFileResult ReadDeploymentKeyFile(const std::string& path, size_t expectedSize,
                                    size_t maxBytes) {
  KeyFileResult result;
  std::string bytes;
  result.status = platform::ReadKeyFile(path, maxBytes, &bytes);
  if (result.status != 0) return result;
  if (bytes.empty() || (expectedSize != 0 && bytes.size() != expectedSize)) {
    OPENSSL_cleanse(&bytes[0], bytes.size());
    result.status = EMSGSIZE;
    return result;
  }
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace detail
}  // namespace qv
