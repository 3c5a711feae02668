// Internal cipher selection and the data and file cores behind the exported cipher functions.
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"
#include "qvutils/cipher.h"

namespace qv::crypto {

enum class CipherKind { kNone, kEvp, kSm4, kRc4 };

// What an algorithm and mode select: OpenSSL's name of the cipher (null for SM4 and none), the key
// length required (RC4: its nominal 5, though it is keyed with the whole key) and the IV length.
struct CipherSpec {
  CipherKind kind;
  const char* name;
  int keyLength;
  int ivLength;
};

// The cipher that algorithm and mode select; kind kNone for every pair that selects nothing. SM4
// is selected whatever the mode (its initialisation refuses modes outside 1 to 4), RC4 too.
CipherSpec SelectCipher(int algorithm, int mode);

// The core of the data functions over a size_t length: "" for a null data, len 0, len above
// INT_MAX, an empty key or any cipher failure.
std::string CipherBuffer(const char* data, size_t len, const std::string& key, const std::string& iv,
                         const QVEncDecCTX& ctx, bool encrypt);

// The file operations the file core uses, replaceable so that tests can make them fail.
struct CipherFileIo {
  int (*openInput)(const std::string& path, platform::UniqueFd* out);
  int (*read)(int fd, unsigned char* data, size_t size, size_t* got);
  int (*createOutput)(const std::string& path, unsigned newFileMode, platform::UniqueFd* out);
  int (*write)(int fd, const unsigned char* data, size_t size);
  int (*close)(platform::UniqueFd* file);
};
// The platform's real file operations.
const CipherFileIo& SystemFileIo();

// The core of the file functions over UTF-8 paths: returns 0 on success, else the last error to
// set: failCode (25032 or 25033) for a refusal, an unreadable input or a cipher failure, 10092 for
// a failed write or close of the output. An output opened once is removed again on failure.
long CipherFile(const std::string& inPath, const std::string& outPath, const std::string& key,
                const QVEncDecCTX& ctx, bool encrypt, const CipherFileIo& io = SystemFileIo());

constexpr long kEncryptFileFailed = 25032;
constexpr long kDecryptFileFailed = 25033;
constexpr long kWriteFileFailed = 10092;

}  // namespace qv::crypto
