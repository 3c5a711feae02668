// Symmetric ciphers: DES, triple DES, AES, SM4 and RC4 over memory buffers and files.
#pragma once

#include <cstdint>
#include <string>

#include "qvutils/export.h"

// The cipher choice, passed by value (every function works on its own copy).
// algorithm: 1 DES, 2 two-key triple DES, 3 three-key triple DES, 4 AES-128, 5 AES-192,
//            6 AES-256, 7 SM4, 8 RC4.
// mode:      1 ECB, 2 CBC, 3 OFB, 4 CFB (64-bit feedback for DES, 128-bit for AES).
// ECB and CBC are padded (PKCS#7 to the block size); OFB and CFB are not. SM4 is padded in every
// mode and runs CBC in modes 2, 3 and 4 alike, so their cipher texts are identical. RC4 (any mode
// value) is an unpadded stream cipher without IV, keyed with every byte of the key. Any other
// pair selects no cipher and every operation on it fails.
// iv: the IV of the file functions as raw bytes; the data functions and CKDX_EncDec::Init take
// the IV as an argument.
struct QVEncDecCTX {
  int32_t algorithm;
  int32_t mode;
  std::string iv;
};

// Keys and IVs: a key must hold at least KDX_GetKeyLength bytes (16 for SM4); longer keys are
// accepted and only their first key-length bytes are used (RC4 uses them all). An IV shorter than
// KDX_GetIvLength is completed with zero bytes; an empty IV is all zeros.

// Cipher text of len bytes at data; "" for a null data, a len below 1, an empty or short key, no
// cipher selected, or any failure. Nothing is logged and the last error is left alone.
QVUTILS_API std::string KDX_EncryptData(const char* data, int len, const std::string& key,
                                        const std::string& iv, QVEncDecCTX ctx);
// As above over the bytes of data; "" when data holds more than INT_MAX bytes.
QVUTILS_API std::string KDX_EncryptData(const std::string& data, const std::string& key,
                                        const std::string& iv, QVEncDecCTX ctx);
// Plain text of len bytes of cipher text; "" on any failure, among them a cipher text that is not
// a whole number of blocks in a padded mode, padding that is not valid PKCS#7, or a wrong key
// that shows as bad padding.
QVUTILS_API std::string KDX_DecryptData(const char* data, int len, const std::string& key,
                                        const std::string& iv, QVEncDecCTX ctx);
QVUTILS_API std::string KDX_DecryptData(const std::string& data, const std::string& key,
                                        const std::string& iv, QVEncDecCTX ctx);

// Writes the cipher text (plain text) of the file inPath to outPath, created or replaced (a new
// file gets mode 0600), with ctx.iv as the IV. True when outPath holds the complete result; the
// last error is then 0. On failure the last error is 25032 (encrypting) or 25033 (decrypting), or
// 10092 when the output could not be written or closed, and an output file once opened is
// deleted again. An output that is the input file itself (same device and inode, whatever the
// spelling) is refused before anything is opened for writing.
QVUTILS_API bool KDX_EncryptFile(const wchar_t* inPath, const wchar_t* outPath,
                                 const std::string& key, QVEncDecCTX ctx);
QVUTILS_API bool KDX_DecryptFile(const wchar_t* inPath, const wchar_t* outPath,
                                 const std::string& key, QVEncDecCTX ctx);

// Key length in bytes of the selected cipher: 8, 16, 24 for DES and triple DES, 16, 24, 32 for
// AES, 16 for SM4 (any mode) and 5 for RC4 (its nominal length: RC4 still uses the whole key);
// 0 when no cipher is selected.
QVUTILS_API int KDX_GetKeyLength(QVEncDecCTX ctx);
// IV length in bytes: 0 for ECB and RC4, 8 for DES and triple DES and 16 for AES in CBC, OFB and
// CFB, 16 for SM4 (any mode); 0 when no cipher is selected.
QVUTILS_API int KDX_GetIvLength(QVEncDecCTX ctx);

// One message encrypted or decrypted in pieces. Members return 1 for success, 0 for failure.
// Order of use: Init, any number of Update, Final; a new message needs Init again. out of Update
// must hold inLen + 32 bytes and out of Final 32 bytes; the outputs, concatenated in call order,
// form the result. One object serves one caller at a time; it is neither copied nor assigned.
class QVUTILS_API CKDX_EncDec {
 public:
  CKDX_EncDec(QVEncDecCTX ctx, bool encrypt);
  ~CKDX_EncDec();
  CKDX_EncDec(const CKDX_EncDec&) = delete;
  CKDX_EncDec& operator=(const CKDX_EncDec&) = delete;

  // Starts a message with key and iv; 0 for an empty or short key or no cipher selected.
  int Init(const std::string& key, const std::string& iv);
  // Processes inLen bytes at in and sets *outLen to the bytes written to out (which may be fewer
  // or more than inLen: the last block is held back); 0 for null pointers or a negative inLen,
  // and for SM4 also for an inLen of 0.
  int Update(unsigned char* in, int inLen, unsigned char* out, int* outLen);
  // Ends the message: writes the last block(s) to out and sets *outLen.
  int Final(unsigned char* out, int* outLen);

 private:
  QVEncDecCTX ctx;
  bool encrypt;
  void* cipherCtx;  // the OpenSSL cipher context, or the SM4 state for algorithm 7
};
