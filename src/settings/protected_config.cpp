// Protected configuration values: key unwrapping with the deployment's RSA key, AES and RC4 forms.
#include "settings/protected_config.h"

#include <atomic>

#include <openssl/crypto.h>

#include "qvutils/byte_text.h"
#include "qvutils/cipher.h"
#include "qvutils/config_write.h"
#include "qvutils/logging.h"
#include "qvutils/rsa.h"
#include "runtime/deployment_keys.h"

namespace qv {
namespace {

QVEncDecCTX ConfigCipher() { return {6, 2, std::string()}; }

std::atomic<bool> g_unwrapWarned{false};

// Overwrites the bytes of a key or IV before the memory is given back.
void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
  secret.clear();
}

// Holds a key (or IV) and wipes it when the scope ends.
struct SecretScope {
  std::string bytes;
  ~SecretScope() { Wipe(bytes); }
};

// The key wrapped in the block: RSA decryption with the deployment's default private key. ""
// when the block is absent (its reader has warned) or cannot be unwrapped (warned here, once).
std::string UnwrapKey(DeploymentKey which) {
  const std::string& block = DeploymentKeyBytes(which);
  if (block.empty()) return std::string();
  std::string key;
  KDX_RSAPriKeyDecrypt("", KDX_Base64Encode(block), key, true);
  if (key.empty() && !g_unwrapWarned.exchange(true)) {
    QV_WriteLog(QV_LOG_WARN,
                "<%s [%d] - %s> <\"%s cannot be unwrapped with the default private key: protected "
                "settings can be neither read nor written\">",
                "system\\protected_config", __LINE__, "UnwrapKey", DeploymentKeyFileName(which));
  }
  return key;
}

// The configuration IV: the first bytes of the configuration key block itself.
std::string ConfigIv() {
  const std::string& block = DeploymentKeyBytes(DeploymentKey::kConfigKeyBlock);
  return block.substr(0, static_cast<size_t>(KDX_GetIvLength(ConfigCipher())));
}

}  // namespace

std::string ConfigFormOf(const std::string& value) {
  if (value.empty()) return std::string();
  SecretScope key{UnwrapKey(DeploymentKey::kConfigKeyBlock)};
  if (key.bytes.empty()) return std::string();
  SecretScope iv{ConfigIv()};
  QVEncDecCTX ctx = ConfigCipher();
  ctx.iv = iv.bytes;
  std::string cipher = KDX_EncryptData(value, key.bytes, iv.bytes, ctx);
  Wipe(ctx.iv);
  return KDX_Base64Encode(cipher);
}

std::string WebTokenFormOf(const std::string& value) {
  if (value.empty()) return std::string();
  SecretScope key{UnwrapKey(DeploymentKey::kWebTokenKeyBlock)};
  if (key.bytes.empty()) return std::string();
  return KDX_Base64Encode(KDX_EncryptData(value, key.bytes, std::string(), {8, 1, std::string()}));
}

}  // namespace qv

std::string KDX_DecryptEncryptedConfigInfo(const std::string& stored) {
  try {
    if (stored.empty()) return std::string();
    qv::SecretScope key{qv::UnwrapKey(qv::DeploymentKey::kConfigKeyBlock)};
    if (key.bytes.empty()) return std::string();
    qv::SecretScope iv{qv::ConfigIv()};
    QVEncDecCTX ctx = qv::ConfigCipher();
    ctx.iv = iv.bytes;
    std::string plain = KDX_DecryptData(KDX_Base64Decode(stored), key.bytes, iv.bytes, ctx);
    qv::Wipe(ctx.iv);
    return plain;
  } catch (...) {
    return std::string();
  }
}
