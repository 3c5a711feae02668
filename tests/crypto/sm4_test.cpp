// Tests of the library's SM4: the GB/T 32907 example, OpenSSL's SM4 as an oracle, streaming, padding.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/openssl_context.h"
#include "crypto/sm4.h"
#include "qvutils/cipher.h"
#include "qvutils/byte_text.h"
#include "support/random_bytes.h"

namespace {

using qv::crypto::Sm4State;

std::string Unhex(const char* hex) { return KDX_HexToChar(hex); }
std::string Hex(const std::string& bytes) { return KDX_CharToHex(bytes); }
// The pointer refers to the string's own buffer and is valid only while that string lives. A
// temporary may be passed directly in a call, but the pointer must not be kept afterwards.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The same 16 bytes serve as key and as plain text in the block tests. The lowercase spelling
// matters, because decrypted blocks are compared with this text after Hex.
const char* kExample = "0123456789abcdeffedcba9876543210";

// Only the mode varies between the tests. Mode 1 is compared with OpenSSL's SM4-ECB and mode 2
// with SM4-CBC; modes 3 and 4 give the same text as mode 2.
QVEncDecCTX Sm4Ctx(int mode) { return QVEncDecCTX{7, mode, ""}; }

// The whole message through the state functions, fed in the given pieces (their sizes must add up).
std::string Stream(const std::string& key, const std::string& iv, int mode, bool encrypt,
                   const std::string& data, const std::vector<size_t>& pieces, bool* ok) {
  Sm4State state;
  *ok = qv::crypto::Sm4Init(&state, key, iv, Sm4Ctx(mode), encrypt) == 1;
  std::string out;
  size_t offset = 0;
  for (size_t piece : pieces) {
    // An update can write more than it was fed: after 15 bytes, one more byte completes a block of
    // 16. The buffer is therefore larger than the piece.
    std::vector<unsigned char> buffer(piece + 32);
    int written = -1;
    *ok = *ok && qv::crypto::Sm4Update(&state, U(data) + offset, static_cast<int>(piece), buffer.data(),
                                       &written, encrypt) == 1;
    if (*ok) out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(written));
    offset += piece;
  }
  unsigned char last[32];
  int written = -1;
  *ok = *ok && qv::crypto::Sm4Final(&state, last, &written, encrypt) == 1;
  if (*ok) out.append(reinterpret_cast<char*>(last), static_cast<size_t>(written));
  return out;
}

// OpenSSL's SM4 from the library's context, with its own PKCS#7 padding.
std::string OpensslSm4(const char* name, const std::string& key, const std::string& iv,
                       const std::string& data, bool encrypt) {
  // The cipher is only borrowed from FetchCipher and is not freed here, while the context created
  // below belongs to this function and is freed by its unique_ptr.
  const EVP_CIPHER* cipher = qv::crypto::FetchCipher(name);
  EXPECT_NE(cipher, nullptr) << name;
  if (cipher == nullptr) return "";
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                     EVP_CIPHER_CTX_free);
  // Encryption adds 1 to 16 bytes of padding, so the output can be longer than the input.
  std::vector<unsigned char> out(data.size() + 32);
  int n1 = 0, n2 = 0;
  // An empty IV becomes a null pointer, as ECB takes none. The final step writes behind the n1
  // bytes of the update, and the total n1 + n2 is the length without padding when decrypting.
  bool ok = EVP_CipherInit_ex2(ctx.get(), cipher, U(key), iv.empty() ? nullptr : U(iv),
                               encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx.get(), out.data(), &n1, U(data), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) == 1;
  EXPECT_TRUE(ok) << name;
  return ok ? std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n1 + n2)) : "";
}

TEST(Sm4, BlockMatchesTheStandardExample) {
  const std::string key = Unhex(kExample);
  uint32_t rk[32];
  qv::crypto::Sm4KeySchedule(rk, U(key));
  unsigned char block[16];
  std::memcpy(block, key.data(), 16);
  // Input and output are the same buffer, so the block function has to read the whole block before
  // it writes.
  qv::crypto::Sm4CryptBlock(rk, block, block);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(block), 16)), "681edf34d206965e86b3e94f536e4246");

  // Decryption is the same transformation with the round keys reversed.
  uint32_t reversed[32];
  for (int i = 0; i < 32; ++i) reversed[i] = rk[31 - i];
  qv::crypto::Sm4CryptBlock(reversed, block, block);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(block), 16)), kExample);

  std::memcpy(block, key.data(), 16);
  // Each round encrypts the output of the round before, so a single wrong bit in one round would
  // spoil the final value.
  for (int i = 0; i < 1000000; ++i) qv::crypto::Sm4CryptBlock(rk, block, block);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(block), 16)), "595298c7c6fd271f0402f804c33d3f66");
}

// The key is also the message. Its 16 bytes fill one block, and the padding adds a second, giving
// 32 bytes whose first half must equal the single-block result.
TEST(Sm4, EcbMessageIsTheExampleFollowedByOnePaddingBlock) {
  const std::string key = Unhex(kExample);
  std::string cipher = KDX_EncryptData(key, key, "", Sm4Ctx(1));
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(Hex(cipher.substr(0, 16)), "681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(KDX_DecryptData(cipher, key, "", Sm4Ctx(1)), key);
}

TEST(Sm4, MatchesOpensslOnRandomData) {
  // Most sizes lie just below, at or just above a multiple of 16, where the padding length jumps:
  // 15 bytes get one byte of padding, 16 bytes get sixteen.
  const size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 4095, 4096, 4097, 10000};
  unsigned seed = 1;
  for (size_t size : sizes) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(size) + " bytes");
      // The seed grows with each use, so key, IV and text differ from case to case but repeat from
      // run to run.
      const std::string key = qvtest::RandomBytes(16, seed++);
      const std::string iv = mode == 1 ? "" : qvtest::RandomBytes(16, seed++);
      const std::string plain = qvtest::RandomBytes(size, seed++);
      const char* name = mode == 1 ? "SM4-ECB" : "SM4-CBC";
      std::string expected = OpensslSm4(name, key, iv, plain, true);
      bool ok = false;
      // For size 0 the list of pieces is empty and no update is made, so the final step alone
      // produces the padding block.
      EXPECT_EQ(Hex(Stream(key, iv, mode, true, plain, size ? std::vector<size_t>{size} : std::vector<size_t>{}, &ok)),
                Hex(expected));
      EXPECT_TRUE(ok);
      EXPECT_EQ(KDX_DecryptData(expected, key, iv, Sm4Ctx(mode)), plain);
      // The data functions take at least one byte; the empty message is checked above.
      if (size > 0) {
        // Here the roles are swapped: OpenSSL decrypts what the library encrypted. Together with
        // the check above, both directions are tested against the other implementation.
        EXPECT_EQ(OpensslSm4(name, key, iv, KDX_EncryptData(plain.data(), static_cast<int>(size), key,
                                                            iv, Sm4Ctx(mode)), false),
                  plain);
      }
    }
  }
}

TEST(Sm4, PiecesGiveTheSameTextAsOneCall) {
  const std::string key = qvtest::RandomBytes(16, 7), iv = qvtest::RandomBytes(16, 8);
  const std::string plain = qvtest::RandomBytes(37, 9);
  // Each split adds up to 37 bytes, as Stream requires. They leave different amounts waiting
  // between calls: {15, 1, 21} fills a block with one byte, and {20, 17} cuts inside the second
  // block.
  const std::vector<std::vector<size_t>> splits = {
      {37}, {1, 31, 5}, {16, 16, 5}, {5, 16, 16}, {15, 1, 21}, {1, 1, 1, 34}, {20, 17}};
  for (int mode : {1, 2}) {
    bool ok = false;
    const std::string whole = Stream(key, iv, mode, true, plain, {37}, &ok);
    ASSERT_TRUE(ok);
    for (const auto& split : splits) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", split of " + std::to_string(split.size()));
      EXPECT_EQ(Stream(key, iv, mode, true, plain, split, &ok), whole);
      EXPECT_TRUE(ok);
      // The padded text has 48 bytes, and the limit keeps whole.size() - first from wrapping below
      // zero. The split {37} decrypts as 37 and 11 bytes, so the cut may fall inside a block.
      size_t first = split[0] < whole.size() ? split[0] : whole.size();
      EXPECT_EQ(Stream(key, iv, mode, false, whole, {first, whole.size() - first}, &ok), plain);
      EXPECT_TRUE(ok);
    }
  }
}

TEST(Sm4, UpdateInPlaceDecryptsLikeSeparateBuffers) {
  // Nine blocks: two groups of several blocks and one left over, as the bulk paths take them.
  const std::string key = qvtest::RandomBytes(16, 11), iv = qvtest::RandomBytes(16, 12);
  const std::string plain = qvtest::RandomBytes(16 * 9 - 3, 13);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    std::string cipher = KDX_EncryptData(plain, key, iv, Sm4Ctx(mode));
    ASSERT_EQ(cipher.size(), 16u * 9);
    Sm4State state;
    ASSERT_EQ(qv::crypto::Sm4Init(&state, key, iv, Sm4Ctx(mode), false), 1);
    std::vector<unsigned char> buffer(cipher.begin(), cipher.end());
    buffer.resize(buffer.size() + 32);
    int written = 0;
    // The output overwrites the input as it goes. In CBC each cipher block is still needed to
    // decrypt the next one, so it must be kept before its place is overwritten.
    ASSERT_EQ(qv::crypto::Sm4Update(&state, buffer.data(), static_cast<int>(cipher.size()), buffer.data(),
                                    &written, false), 1);
    // The last block is held back, since only the final step can tell that it carries the padding:
    // 144 bytes go in and 128 come out. The final step then adds 13, which makes the 141 plain
    // bytes.
    ASSERT_EQ(written, 16 * 8);
    int last = 0;
    ASSERT_EQ(qv::crypto::Sm4Final(&state, buffer.data() + written, &last, false), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(written + last)), plain);
  }
}

TEST(Sm4, KeyIvAndModeRules) {
  const std::string key = qvtest::RandomBytes(16, 21);
  const std::string plain = qvtest::RandomBytes(50, 22);
  const std::string iv8 = qvtest::RandomBytes(8, 23);
  // The reference spells out the zeros that complete the IV, so the short forms below can be
  // compared with it. 50 bytes are padded to 64.
  const std::string cbc = KDX_EncryptData(plain, key, iv8 + std::string(8, '\0'), Sm4Ctx(2));
  ASSERT_EQ(cbc.size(), 64u);
  // Modes 3 and 4 run CBC too; a short IV is completed with zeros, an empty one is all zeros.
  EXPECT_EQ(KDX_EncryptData(plain, key, iv8, Sm4Ctx(3)), cbc);
  EXPECT_EQ(KDX_EncryptData(plain, key, iv8, Sm4Ctx(4)), cbc);
  EXPECT_EQ(KDX_EncryptData(plain, key, "", Sm4Ctx(2)), KDX_EncryptData(plain, key, std::string(16, '\0'), Sm4Ctx(2)));
  // IV bytes after the 16th and key bytes after the 16th are ignored.
  EXPECT_EQ(KDX_EncryptData(plain, key + "abcd", iv8 + std::string(8, '\0') + "xyz", Sm4Ctx(2)), cbc);
  // Extra key bytes are ignored, but a key one byte short is refused and not completed with zeros
  // as a short IV is.
  EXPECT_EQ(KDX_EncryptData(plain, key.substr(0, 15), "", Sm4Ctx(1)), "");
  for (int mode : {0, 5, -1, 8}) {
    SCOPED_TRACE(mode);
    Sm4State state;
    EXPECT_EQ(qv::crypto::Sm4Init(&state, key, "", Sm4Ctx(mode), true), 0);
    EXPECT_EQ(KDX_EncryptData(plain, key, "", Sm4Ctx(mode)), "");
  }
  // Sixteen bytes fill a block, so a whole block of padding follows in every mode.
  for (int mode = 1; mode <= 4; ++mode) EXPECT_EQ(KDX_EncryptData(plain.substr(0, 16), key, "", Sm4Ctx(mode)).size(), 32u);
}

TEST(Sm4, FinalStepPadsAndChecksThePadding) {
  const std::string key = qvtest::RandomBytes(16, 31);
  uint32_t rk[32];
  qv::crypto::Sm4KeySchedule(rk, U(key));
  // Nothing fed: one block of padding, which decrypts to nothing.
  Sm4State state;
  ASSERT_EQ(qv::crypto::Sm4Init(&state, key, "", Sm4Ctx(1), true), 1);
  unsigned char out[32];
  int written = -1;
  ASSERT_EQ(qv::crypto::Sm4Final(&state, out, &written, true), 1);
  ASSERT_EQ(written, 16);
  unsigned char block[16];
  // An empty message gets a full block of padding, sixteen bytes of value 16. Encrypting that
  // block directly gives the expected output without using the padding code under test.
  const std::string padding(16, '\x10');
  qv::crypto::Sm4CryptBlock(rk, U(padding), block);
  EXPECT_EQ(std::memcmp(out, block, 16), 0);
  EXPECT_EQ(KDX_DecryptData(reinterpret_cast<char*>(out), 16, key, "", Sm4Ctx(1)), "");

  // A last plain byte equal to a padding value survives.
  const std::string endsInOne = std::string(14, 'x') + "\x01";
  EXPECT_EQ(KDX_DecryptData(KDX_EncryptData(endsInOne, key, "", Sm4Ctx(2)), key, "", Sm4Ctx(2)), endsInOne);

  // Decrypted last blocks whose padding is not valid PKCS#7 fail instead of giving bytes.
  struct Case {
    const char* reason;
    std::string block;
  } bad[] = {
      {"last byte 0", std::string(15, 'a') + '\0'},
      {"last byte 17", std::string(15, 'a') + '\x11'},
      {"last byte 255", std::string(15, 'a') + '\xff'},
      {"padding bytes differ", std::string(12, 'a') + "\x03\x04\x03\x03"},
      {"sixteen but one byte differs", std::string(1, '\x0f') + std::string(15, '\x10')},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.reason);
    unsigned char cipher[16];
    // The block function adds no padding, so a malformed last block can be encrypted exactly as
    // written and then reach the check in decryption.
    qv::crypto::Sm4CryptBlock(rk, U(c.block), cipher);
    EXPECT_EQ(KDX_DecryptData(reinterpret_cast<char*>(cipher), 16, key, "", Sm4Ctx(1)), "");
  }
  // A full block of padding value 16 is accepted and gives nothing.
  unsigned char cipher[16];
  qv::crypto::Sm4CryptBlock(rk, U(std::string(16, '\x10')), cipher);
  // KDX_DecryptData returns an empty string both for an empty message and for a failure. The state
  // functions tell them apart: here the final step returns 1 with 0 bytes written.
  Sm4State dec;
  ASSERT_EQ(qv::crypto::Sm4Init(&dec, key, "", Sm4Ctx(1), false), 1);
  ASSERT_EQ(qv::crypto::Sm4Update(&dec, cipher, 16, out, &written, false), 1);
  EXPECT_EQ(written, 0);
  ASSERT_EQ(qv::crypto::Sm4Final(&dec, out, &written, false), 1);
  EXPECT_EQ(written, 0);
}

TEST(Sm4, DecryptingPartialBlocksOrNothingFails) {
  const std::string key = qvtest::RandomBytes(16, 41);
  const std::string cipher = KDX_EncryptData(qvtest::RandomBytes(20, 42), key, "", Sm4Ctx(2));
  ASSERT_EQ(cipher.size(), 32u);
  for (size_t size : {size_t{15}, size_t{17}, size_t{31}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(KDX_DecryptData(cipher.substr(0, size), key, "", Sm4Ctx(2)), "");
  }
  Sm4State state;
  ASSERT_EQ(qv::crypto::Sm4Init(&state, key, "", Sm4Ctx(2), false), 1);
  unsigned char out[32];
  int written = 0;
  // Decryption needs at least one block to hold the padding, so ending without input fails.
  // Encryption of nothing succeeds, as the padding block is then the whole output.
  EXPECT_EQ(qv::crypto::Sm4Final(&state, out, &written, false), 0);
  // A state that was never initialised, or whose message has ended, does nothing.
  Sm4State zeroed{};
  EXPECT_EQ(qv::crypto::Sm4Update(&zeroed, U(key), 16, out, &written, true), 0);
  // The same state is initialised again after a failed final step, which is enough to start a new
  // message. Once its own final step succeeds, both further calls are refused.
  ASSERT_EQ(qv::crypto::Sm4Init(&state, key, "", Sm4Ctx(2), true), 1);
  ASSERT_EQ(qv::crypto::Sm4Final(&state, out, &written, true), 1);
  EXPECT_EQ(qv::crypto::Sm4Final(&state, out, &written, true), 0);
  EXPECT_EQ(qv::crypto::Sm4Update(&state, U(key), 16, out, &written, true), 0);
}

}  // namespace
