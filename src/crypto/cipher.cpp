// Symmetric ciphers: EVP ciphers from the library's OpenSSL context, SM4 of its own, data and files.
#include "crypto/cipher.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "crypto/openssl_context.h"
#include "crypto/sm4.h"
#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "qvutils/code_page.h"
#include "qvutils/result_code.h"

namespace qv::crypto {
namespace {

// Encrypts and decrypts strings and files by pushing the bytes in chunks through a CKDX_EncDec
// object, which keeps an OpenSSL context or an SM4 state behind one void pointer. SelectCipher
// turns algorithm and mode into the kind, name and lengths that the constructor and Init work
// from. The exported functions mostly adapt arguments: data calls end in CipherBuffer, file calls
// go through FileCall, which stores the last error, to CipherFile. A message needs Init, then
// Update for its bytes, then Final, which ends it until the next Init.
constexpr size_t kChunkSize = 4096;
constexpr size_t kWorkSize = kChunkSize + 32;  // an update writes up to a block more than it takes

// OpenSSL's names by algorithm 1 to 6 and mode 1 to 4 (ECB, CBC, OFB, CFB).
constexpr const char* kEvpNames[6][4] = {
    {"DES-ECB", "DES-CBC", "DES-OFB", "DES-CFB"},
    {"DES-EDE-ECB", "DES-EDE-CBC", "DES-EDE-OFB", "DES-EDE-CFB"},
    {"DES-EDE3-ECB", "DES-EDE3-CBC", "DES-EDE3-OFB", "DES-EDE3-CFB"},
    {"AES-128-ECB", "AES-128-CBC", "AES-128-OFB", "AES-128-CFB"},
    {"AES-192-ECB", "AES-192-CBC", "AES-192-OFB", "AES-192-CFB"},
    {"AES-256-ECB", "AES-256-CBC", "AES-256-OFB", "AES-256-CFB"},
};
constexpr int kEvpKeyLengths[6] = {8, 16, 24, 16, 24, 32};

EVP_CIPHER_CTX* Evp(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }
Sm4State* Sm4(void* p) { return static_cast<Sm4State*>(p); }

}  // namespace

CipherSpec SelectCipher(int algorithm, int mode) {
  if (algorithm == 7) return {CipherKind::kSm4, nullptr, 16, 16};
  if (algorithm == 8) return {CipherKind::kRc4, "RC4", 5, 0};
  if (algorithm < 1 || algorithm > 6 || mode < 1 || mode > 4) return {CipherKind::kNone, nullptr, 0, 0};
  // ECB takes no IV; otherwise it is one block, 8 bytes for algorithms 1 to 3 and 16 for AES.
  // Algorithm 4 with mode 2 gives AES-128-CBC with lengths 16 and 16, algorithm 3 with mode 1
  // DES-EDE3-ECB with 24 and 0.
  int ivLength = mode == 1 ? 0 : (algorithm <= 3 ? 8 : 16);
  return {CipherKind::kEvp, kEvpNames[algorithm - 1][mode - 1], kEvpKeyLengths[algorithm - 1], ivLength};
}

std::string CipherBuffer(const char* data, size_t len, const std::string& key, const std::string& iv,
                         const QVEncDecCTX& ctx, bool encrypt) {
  if (data == nullptr || len < 1 || len > static_cast<size_t>(INT_MAX) || key.empty()) return "";
  CKDX_EncDec cipher(ctx, encrypt);
  if (cipher.Init(key, iv) != 1) return "";
  unsigned char work[kWorkSize];
  std::string result;
  bool ok = true;
  try {
    // Makes room for the text and its padding up front, so that the appends do not reallocate and
    // leave copies of the data in freed memory that the wipe below would not reach.
    result.reserve(len + 32);
    auto* in = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
    // 5000 bytes go in as 4096 and 904; under AES-CBC encryption the updates give 4096 and 896
    // bytes and Final the last padded 16, 5008 in all.
    for (size_t offset = 0; ok && offset < len; offset += kChunkSize) {
      int chunk = static_cast<int>(len - offset < kChunkSize ? len - offset : kChunkSize);
      int written = 0;
      ok = cipher.Update(in + offset, chunk, work, &written) == 1;
      if (ok) result.append(reinterpret_cast<char*>(work), static_cast<size_t>(written));
    }
    int written = 0;
    ok = ok && cipher.Final(work, &written) == 1;
    if (ok) result.append(reinterpret_cast<char*>(work), static_cast<size_t>(written));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  OPENSSL_cleanse(work, sizeof work);
  if (!ok) {
    OPENSSL_cleanse(result.data(), result.size());
    return "";
  }
  return result;
}

const CipherFileIo& SystemFileIo() {
  static const CipherFileIo io = {platform::OpenInputFile, platform::ReadSome,
                                  platform::CreateOutputFile, platform::WriteFully,
                                  platform::CloseFile};
  return io;
}

long CipherFile(const std::string& inPath, const std::string& outPath, const std::string& key,
                const QVEncDecCTX& ctx, bool encrypt, const CipherFileIo& io) {
  const long failCode = encrypt ? kEncryptFileFailed : kDecryptFileFailed;
  CKDX_EncDec cipher(ctx, encrypt);
  // Done before any file is opened, so that a refused key or cipher choice leaves an existing
  // output as it was.
  if (cipher.Init(key, ctx.iv) != 1) return failCode;

  platform::UniqueFd input;
  if (io.openInput(inPath, &input) != 0) return failCode;
  // The output must not be the input under another name: truncating it would lose the data.
  platform::FileStatus inStatus, outStatus;
  // Device and inode together identify a file, so another spelling of the path or a hard link is
  // caught, which comparing the strings would miss.
  if (platform::StatPath(inPath, &inStatus) == 0 && platform::StatPath(outPath, &outStatus) == 0 &&
      inStatus.device == outStatus.device && inStatus.inode == outStatus.inode) {
    return failCode;
  }
  platform::UniqueFd output;
  // From here on the output exists, so later failures leave the loop by break and reach the
  // wiping, closing and removal at the end instead of returning at once.
  if (io.createOutput(outPath, 0600, &output) != 0) return failCode;

  long result = 0;
  unsigned char in[kChunkSize];
  unsigned char out[kWorkSize];
  for (;;) {
    size_t got = 0;
    if (io.read(input.get(), in, sizeof in, &got) != 0) {
      result = failCode;
      break;
    }
    int written = 0;
    // End of input, and the one place where Final runs. An empty input comes here at once:
    // encrypting it with a padding cipher still writes one block, 16 bytes for AES-CBC.
    if (got == 0) {
      if (cipher.Final(out, &written) != 1) {
        result = failCode;
      } else if (io.write(output.get(), out, static_cast<size_t>(written)) != 0) {
        result = kWriteFileFailed;
      }
      break;
    }
    if (cipher.Update(in, static_cast<int>(got), out, &written) != 1) {
      result = failCode;
      break;
    }
    if (io.write(output.get(), out, static_cast<size_t>(written)) != 0) {
      result = kWriteFileFailed;
      break;
    }
  }
  OPENSSL_cleanse(in, sizeof in);
  OPENSSL_cleanse(out, sizeof out);
  input.Close();
  if (io.close(&output) != 0 && result == 0) result = kWriteFileFailed;
  // Decrypted blocks are written before Final has checked the padding, so a failed run would
  // otherwise leave partial text behind.
  if (result != 0) (void)platform::RemoveFile(outPath);
  return result;
}

}  // namespace qv::crypto

namespace {

bool FileCall(const wchar_t* inPath, const wchar_t* outPath, const std::string& key,
              const QVEncDecCTX& ctx, bool encrypt) {
  long code = encrypt ? qv::crypto::kEncryptFileFailed : qv::crypto::kDecryptFileFailed;
  try {
    if (inPath != nullptr && outPath != nullptr) {
      code = qv::crypto::CipherFile(KDX_WideCharToUtf8(inPath), KDX_WideCharToUtf8(outPath), key,
                                    ctx, encrypt);
    }
  } catch (const std::bad_alloc&) {
  }
  // Only the outcome is stored: a success never passes through a failure code on the way.
  KDX_SetLastError(code);
  return code == 0;
}

}  // namespace

std::string KDX_EncryptData(const char* data, int len, const std::string& key, const std::string& iv,
                            QVEncDecCTX ctx) {
  if (len < 1) return "";
  return qv::crypto::CipherBuffer(data, static_cast<size_t>(len), key, iv, ctx, true);
}

std::string KDX_EncryptData(const std::string& data, const std::string& key, const std::string& iv,
                            QVEncDecCTX ctx) {
  return qv::crypto::CipherBuffer(data.data(), data.size(), key, iv, ctx, true);
}

std::string KDX_DecryptData(const char* data, int len, const std::string& key, const std::string& iv,
                            QVEncDecCTX ctx) {
  if (len < 1) return "";
  return qv::crypto::CipherBuffer(data, static_cast<size_t>(len), key, iv, ctx, false);
}

std::string KDX_DecryptData(const std::string& data, const std::string& key, const std::string& iv,
                            QVEncDecCTX ctx) {
  return qv::crypto::CipherBuffer(data.data(), data.size(), key, iv, ctx, false);
}

bool KDX_EncryptFile(const wchar_t* inPath, const wchar_t* outPath, const std::string& key,
                     QVEncDecCTX ctx) {
  return FileCall(inPath, outPath, key, ctx, true);
}

bool KDX_DecryptFile(const wchar_t* inPath, const wchar_t* outPath, const std::string& key,
                     QVEncDecCTX ctx) {
  return FileCall(inPath, outPath, key, ctx, false);
}

int KDX_GetKeyLength(QVEncDecCTX ctx) {
  return qv::crypto::SelectCipher(ctx.algorithm, ctx.mode).keyLength;
}

// Zero means either that the cipher takes no IV or that nothing is selected. SM4 reports 16 even
// for mode 1, which does not use it.
int KDX_GetIvLength(QVEncDecCTX ctx) {
  return qv::crypto::SelectCipher(ctx.algorithm, ctx.mode).ivLength;
}

// The parameter hides the member and has been moved from, so the body must read this->ctx. With no
// cipher selected or no memory, cipherCtx stays null and Init, Update and Final return 0.
CKDX_EncDec::CKDX_EncDec(QVEncDecCTX ctx, bool encrypt)
    : ctx(std::move(ctx)), encrypt(encrypt), cipherCtx(nullptr) {
  switch (qv::crypto::SelectCipher(this->ctx.algorithm, this->ctx.mode).kind) {
    case qv::crypto::CipherKind::kSm4:
      // Zeroed, so that the state is unusable until Init.
      cipherCtx = std::calloc(1, sizeof(qv::crypto::Sm4State));
      break;
    case qv::crypto::CipherKind::kEvp:
    case qv::crypto::CipherKind::kRc4:
      cipherCtx = EVP_CIPHER_CTX_new();
      break;
    case qv::crypto::CipherKind::kNone:
      break;
  }
}

// The algorithm decides how the state is released, so it must still be the one the constructor
// allocated for.
CKDX_EncDec::~CKDX_EncDec() {
  if (cipherCtx == nullptr) return;
  if (ctx.algorithm == 7) {
    OPENSSL_cleanse(cipherCtx, sizeof(qv::crypto::Sm4State));  // the round keys
    std::free(cipherCtx);
  } else {
    EVP_CIPHER_CTX_free(qv::crypto::Evp(cipherCtx));
  }
  cipherCtx = nullptr;
}

int CKDX_EncDec::Init(const std::string& key, const std::string& iv) {
  if (cipherCtx == nullptr || key.empty()) return 0;
  qv::crypto::CipherSpec spec = qv::crypto::SelectCipher(ctx.algorithm, ctx.mode);
  if (spec.kind == qv::crypto::CipherKind::kSm4) {
    return qv::crypto::Sm4Init(qv::crypto::Sm4(cipherCtx), key, iv, ctx, encrypt);
  }
  const EVP_CIPHER* cipher = qv::crypto::FetchCipher(spec.name);
  if (cipher == nullptr) return 0;
  EVP_CIPHER_CTX* evp = qv::crypto::Evp(cipherCtx);
  ERR_clear_error();
  // Lets the object start a new message. It also means that a key refused for its length below
  // leaves no cipher set, so that Update and Final refuse as well.
  EVP_CIPHER_CTX_reset(evp);
  const int direction = encrypt ? 1 : 0;
  if (spec.kind == qv::crypto::CipherKind::kRc4) {
    // RC4 is keyed with every byte of the key, not just its nominal 5.
    if (key.size() > static_cast<size_t>(INT_MAX)) return 0;
    // The order matters: the cipher is set without a key, then the key length, and only then the
    // key, since OpenSSL reads as many key bytes as the length in force.
    int ok = EVP_CipherInit_ex2(evp, cipher, nullptr, nullptr, direction, nullptr) == 1 &&
             EVP_CIPHER_CTX_set_key_length(evp, static_cast<int>(key.size())) == 1 &&
             EVP_CipherInit_ex2(evp, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                nullptr, direction, nullptr) == 1;
    return ok ? 1 : 0;
  }
  // A longer key is accepted and cut: AES-128 uses the first 16 of 20 bytes.
  if (key.size() < static_cast<size_t>(spec.keyLength)) return 0;
  unsigned char keyBuffer[32] = {};
  unsigned char ivBuffer[16] = {};
  std::memcpy(keyBuffer, key.data(), static_cast<size_t>(spec.keyLength));
  // A short IV is filled up with zeros and a long one cut at 16 bytes; ciphers with 8-byte blocks
  // read only the first 8.
  std::memcpy(ivBuffer, iv.data(), iv.size() < sizeof ivBuffer ? iv.size() : sizeof ivBuffer);
  int ok = EVP_CipherInit_ex2(evp, cipher, keyBuffer, ivBuffer, direction, nullptr);
  OPENSSL_cleanse(keyBuffer, sizeof keyBuffer);
  return ok == 1 ? 1 : 0;
}

// May write up to a block more than inLen, or nothing while input is held back. An inLen of 0 is
// accepted for OpenSSL ciphers, whereas Sm4Update refuses it.
int CKDX_EncDec::Update(unsigned char* in, int inLen, unsigned char* out, int* outLen) {
  if (cipherCtx == nullptr) return 0;
  if (ctx.algorithm == 7) {
    return qv::crypto::Sm4Update(qv::crypto::Sm4(cipherCtx), in, inLen, out, outLen, encrypt);
  }
  if (in == nullptr || out == nullptr || outLen == nullptr || inLen < 0) return 0;
  EVP_CIPHER_CTX* evp = qv::crypto::Evp(cipherCtx);
  if (EVP_CIPHER_CTX_get0_cipher(evp) == nullptr) return 0;  // not initialised, or finished
  return EVP_CipherUpdate(evp, out, outLen, in, inLen) == 1 ? 1 : 0;
}

int CKDX_EncDec::Final(unsigned char* out, int* outLen) {
  if (cipherCtx == nullptr) return 0;
  if (ctx.algorithm == 7) {
    return qv::crypto::Sm4Final(qv::crypto::Sm4(cipherCtx), out, outLen, encrypt);
  }
  if (out == nullptr || outLen == nullptr) return 0;
  EVP_CIPHER_CTX* evp = qv::crypto::Evp(cipherCtx);
  if (EVP_CIPHER_CTX_get0_cipher(evp) == nullptr) return 0;
  int ok = EVP_CipherFinal_ex(evp, out, outLen);
  // Ends the message on success and failure alike: the key is dropped, and Update and Final return
  // 0 until Init runs again.
  EVP_CIPHER_CTX_reset(evp);
  // A bad decryption leaves its reason in the thread's error queue; it is not the host's concern.
  if (ok != 1) ERR_clear_error();
  return ok == 1 ? 1 : 0;
}
