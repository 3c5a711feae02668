// Tests of the symmetric ciphers: the openssl command and a reference RC4 as oracles, real files.
#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/cipher.h"
#include "platform/file_handles.h"
#include "qvutils/byte_text.h"
#include "qvutils/cipher.h"
#include "qvutils/code_page.h"
#include "qvutils/result_code.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

std::string Hex(const std::string& bytes) { return KDX_CharToHex(bytes); }
std::wstring W(const std::string& path) { return KDX_Utf8ToWideChar(path); }

// A short RC4 written from its definition: key scheduling over every key byte, then the stream.
std::string ReferenceRc4(const std::string& key, const std::string& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    // Bytes go through unsigned char because a signed value from 0x80 up would shift j. The key
    // repeats over the 256 steps, so byte 0 of a 20-byte key serves steps 0, 20, 40 and so on; an
    // empty key would divide by zero.
    j = (j + s[i] + static_cast<unsigned char>(key[static_cast<size_t>(i) % key.size()])) & 255;
    std::swap(s[i], s[j]);
  }
  std::string out = data;
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    // XOR with the key stream undoes itself, so the same function would decrypt too.
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 255]);
  }
  return out;
}

struct Choice {
  int algorithm;
  int mode;
  const char* command;  // the cipher's name for `openssl enc`
  // Tells whether the output is filled up to whole blocks: true for the ECB and CBC rows, false
  // for OFB and CFB, whose output is as long as the input.
  bool padded;
};
// Mode 1 is ECB, 2 CBC, 3 OFB and 4 CFB throughout the table. Algorithm 8 has no row; it is
// compared with ReferenceRc4 instead.
const Choice kChoices[] = {
    {1, 1, "des-ecb", true},         {1, 2, "des-cbc", true},          {1, 3, "des-ofb", false},
    {1, 4, "des-cfb", false},        {2, 1, "des-ede-ecb", true},      {2, 2, "des-ede-cbc", true},
    {2, 3, "des-ede-ofb", false},    {2, 4, "des-ede-cfb", false},     {3, 1, "des-ede3-ecb", true},
    {3, 2, "des-ede3-cbc", true},    {3, 3, "des-ede3-ofb", false},    {3, 4, "des-ede3-cfb", false},
    {4, 1, "aes-128-ecb", true},     {4, 2, "aes-128-cbc", true},      {4, 3, "aes-128-ofb", false},
    {4, 4, "aes-128-cfb", false},    {5, 1, "aes-192-ecb", true},      {5, 2, "aes-192-cbc", true},
    {5, 3, "aes-192-ofb", false},    {5, 4, "aes-192-cfb", false},     {6, 1, "aes-256-ecb", true},
    {6, 2, "aes-256-cbc", true},     {6, 3, "aes-256-ofb", false},     {6, 4, "aes-256-cfb", false},
    {7, 1, "sm4-ecb", true},         {7, 2, "sm4-cbc", true},
};

class CipherFiles : public qvtest::TempDirTest {
 protected:
  // What `openssl enc` makes of plain under the exact key and IV of the choice.
  std::string OpensslEncrypt(const Choice& c, const std::string& key, const std::string& iv,
                             const std::string& plain) {
    const std::string in = dir_ / "oracle.in", out = dir_ / "oracle.out";
    qvtest::WriteFile(in, plain);
    // Single DES lives in the legacy provider of OpenSSL 3, and naming one provider stops the
    // default one from being loaded by itself, so both are listed. Key and IV go in as hex, and
    // standard error is merged so that a failure can be shown.
    std::string command = std::string("openssl enc -provider legacy -provider default -") + c.command +
                          " -K " + Hex(key) + (iv.empty() ? "" : " -iv " + Hex(iv)) + " -in " + in +
                          " -out " + out + " 2>&1";
    int status = -1;
    std::string said = qvtest::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << said;
    // An empty result after a failure keeps an oracle.out left by an earlier pass out of the
    // comparison.
    return status == 0 ? qvtest::ReadFile(out) : "";
  }
};

TEST_F(CipherFiles, EveryChoiceRoundTripsAndMatchesTheOpensslCommand) {
  // A running seed gives different but repeatable bytes for each key, IV and text.
  unsigned seed = 100;
  for (const Choice& c : kChoices) {
    QVEncDecCTX ctx{c.algorithm, c.mode, ""};
    const int keyLength = KDX_GetKeyLength(ctx), ivLength = KDX_GetIvLength(ctx);
    const std::string key = qvtest::RandomBytes(static_cast<size_t>(keyLength), seed++);
    const std::string iv = qvtest::RandomBytes(static_cast<size_t>(ivLength), seed++);
    // Around the 4096-byte chunks of the data functions, and lengths that are not whole blocks.
    for (size_t size : {size_t{1}, size_t{8}, size_t{16}, size_t{100}, size_t{4096}, size_t{4097}, size_t{8192}}) {
      SCOPED_TRACE(std::string(c.command) + ", " + std::to_string(size) + " bytes");
      const std::string plain = qvtest::RandomBytes(size, seed++);
      const std::string cipher = KDX_EncryptData(plain, key, iv, ctx);
      // The IV is withheld from openssl in ECB mode because KDX_GetIvLength still gives 16 for
      // algorithm 7 there, so iv is not empty for sm4-ecb. The match also shows that the library
      // ignores it.
      EXPECT_EQ(Hex(cipher), Hex(OpensslEncrypt(c, key, c.mode == 1 ? "" : iv, plain)));
      size_t block = c.algorithm <= 3 ? 8 : 16;
      // Padding adds at least one byte: 16 bytes in 16-byte blocks give (16 / 16 + 1) * 16 = 32,
      // and 1 byte in 8-byte blocks gives 8.
      EXPECT_EQ(cipher.size(), c.padded ? (size / block + 1) * block : size);
      EXPECT_EQ(KDX_DecryptData(cipher.data(), static_cast<int>(cipher.size()), key, iv, ctx), plain);
    }
  }
}

TEST(Cipher, Rc4IsKeyedWithTheWholeKeyInAnyMode) {
  // 5000 bytes is more than one 4096-byte chunk, so the key stream must continue across chunks.
  const std::string plain = qvtest::RandomBytes(5000, 3);
  const std::string key20 = qvtest::RandomBytes(20, 4);
  // Single DES and RC4 come from the legacy provider of the library's own context.
  for (size_t keySize : {size_t{1}, size_t{5}, size_t{20}, size_t{64}, size_t{65}, size_t{300}}) {
    SCOPED_TRACE(keySize);
    const std::string key = qvtest::RandomBytes(keySize, static_cast<unsigned>(keySize));
    const std::string expected = ReferenceRc4(key, plain);
    // Modes 0, 7 and -3 stand for no mode of the table above, and RC4 has no IV; the output must
    // not depend on either, so encryption and decryption can be given different IV texts.
    for (int mode : {0, 1, 2, 7, -3}) {
      std::string cipher = KDX_EncryptData(plain, key, "ignored", QVEncDecCTX{8, mode, ""});
      EXPECT_EQ(Hex(cipher), Hex(expected)) << "mode " << mode;
      EXPECT_EQ(KDX_DecryptData(cipher, key, "", QVEncDecCTX{8, mode, ""}), plain);
    }
  }
  // KDX_GetKeyLength gives 5 for algorithm 8, yet byte 21 still changes the result; keys cut to
  // that length would give equal outputs.
  EXPECT_NE(KDX_EncryptData(plain, key20, "", QVEncDecCTX{8, 1, ""}),
            KDX_EncryptData(plain, key20 + "x", "", QVEncDecCTX{8, 1, ""}));
}

TEST(Cipher, KeyAndIvLengths) {
  struct Case {
    // A key length of 0 stands for a pair that selects no cipher. Algorithm 7 gives 16 and 16 for
    // the modes 0 and 9 as well, while algorithm 1 gives 0 for mode 5.
    int algorithm, mode, key, iv;
  } cases[] = {
      {1, 1, 8, 0},   {1, 2, 8, 8},   {1, 3, 8, 8},   {1, 4, 8, 8},   {2, 1, 16, 0},  {2, 2, 16, 8},
      {3, 1, 24, 0},  {3, 4, 24, 8},  {4, 1, 16, 0},  {4, 2, 16, 16}, {5, 3, 24, 16}, {6, 4, 32, 16},
      {7, 0, 16, 16}, {7, 1, 16, 16}, {7, 9, 16, 16}, {8, 1, 5, 0},   {8, 0, 5, 0},   {1, 5, 0, 0},
      {1, 0, 0, 0},   {0, 1, 0, 0},   {9, 1, 0, 0},   {-1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + "/" + std::to_string(c.mode));
    EXPECT_EQ(KDX_GetKeyLength(QVEncDecCTX{c.algorithm, c.mode, ""}), c.key);
    EXPECT_EQ(KDX_GetIvLength(QVEncDecCTX{c.algorithm, c.mode, ""}), c.iv);
  }
}

TEST(Cipher, KeyAndIvHandling) {
  const QVEncDecCTX aes{4, 2, ""};
  const std::string key = qvtest::RandomBytes(40, 5), iv = qvtest::RandomBytes(16, 6);
  const std::string plain = qvtest::RandomBytes(16, 7);
  const std::string reference = KDX_EncryptData(plain, key.substr(0, 16), iv, aes);
  // 16 plain bytes fill one block, so the padding takes a second one.
  ASSERT_EQ(reference.size(), 32u);
  EXPECT_EQ(KDX_DecryptData(reference, key.substr(0, 16), iv, aes), plain);
  EXPECT_EQ(KDX_EncryptData(plain, key, iv, aes), reference);  // only the first 16 key bytes count
  // A short key is refused, whereas a short IV is filled with zero bytes to 16 and a long one is
  // cut, as the lines below show.
  EXPECT_EQ(KDX_EncryptData(plain, key.substr(0, 15), iv, aes), "");
  EXPECT_EQ(KDX_EncryptData(plain, "", iv, aes), "");
  EXPECT_EQ(KDX_EncryptData(plain, key, iv.substr(0, 8), aes),
            KDX_EncryptData(plain, key, iv.substr(0, 8) + std::string(8, '\0'), aes));
  EXPECT_EQ(KDX_EncryptData(plain, key, "", aes), KDX_EncryptData(plain, key, std::string(16, '\0'), aes));
  EXPECT_EQ(KDX_EncryptData(plain, key, iv + "more", aes), reference);
  // Short keys fail for every block cipher; the IV of ECB plays no part.
  for (int algorithm = 1; algorithm <= 7; ++algorithm) {
    QVEncDecCTX ecb{algorithm, 1, ""};
    // The 40 random bytes cover the longest key needed, 32 for algorithm 6; substr(1) then makes
    // it one byte too short.
    const std::string exact = key.substr(0, static_cast<size_t>(KDX_GetKeyLength(ecb)));
    SCOPED_TRACE(algorithm);
    EXPECT_EQ(KDX_EncryptData(plain, exact.substr(1), "", ecb), "");
    EXPECT_EQ(KDX_EncryptData(plain, exact, iv, ecb), KDX_EncryptData(plain, exact, "", ecb));
  }
}

TEST(Cipher, BadInputGivesNothing) {
  const std::string key = qvtest::RandomBytes(32, 8), plain = qvtest::RandomBytes(40, 9);
  // Mode 5, algorithm 0 and algorithm 9 select no cipher. The constructor accepts them and the
  // failure comes from Init, so its result has to be checked.
  for (QVEncDecCTX ctx : {QVEncDecCTX{1, 5, ""}, QVEncDecCTX{0, 1, ""}, QVEncDecCTX{9, 1, ""}}) {
    SCOPED_TRACE(std::to_string(ctx.algorithm) + "/" + std::to_string(ctx.mode));
    EXPECT_EQ(KDX_EncryptData(plain, key, "", ctx), "");
    EXPECT_EQ(KDX_DecryptData(plain, key, "", ctx), "");
    CKDX_EncDec cipher(ctx, true);
    EXPECT_EQ(cipher.Init(key, ""), 0);
  }
  const QVEncDecCTX aes{4, 2, ""};
  EXPECT_EQ(KDX_EncryptData(plain.data(), 0, key, "", aes), "");
  EXPECT_EQ(KDX_EncryptData(plain.data(), -1, key, "", aes), "");
  EXPECT_EQ(KDX_EncryptData(nullptr, 5, key, "", aes), "");
  EXPECT_EQ(KDX_DecryptData(plain.data(), -1, key, "", aes), "");
  // The data functions give nothing for empty input, not even a padding block; KDX_EncryptFile
  // does write that block, so the two differ for an empty file.
  EXPECT_EQ(KDX_EncryptData(std::string(), key, "", aes), "");
  const std::string cipher = KDX_EncryptData(plain, key, "", aes);
  EXPECT_EQ(KDX_DecryptData(cipher.substr(0, 17), key, "", aes), "");
  // A wrong key shows as bad padding (this key pair is fixed, so the outcome is too).
  EXPECT_EQ(KDX_DecryptData(cipher, qvtest::RandomBytes(16, 10), "", aes), "");
  // Above INT_MAX bytes the result would be cut: nothing instead (the bytes are never read).
  EXPECT_EQ(qv::crypto::CipherBuffer(plain.data(), size_t{INT_MAX} + 1, key, "", aes, true), "");
}

TEST(Cipher, ClassIsUsedInOrderAndNeverCopied) {
  static_assert(!std::is_copy_constructible_v<CKDX_EncDec>);
  static_assert(!std::is_copy_assignable_v<CKDX_EncDec>);
  const std::string key = qvtest::RandomBytes(16, 11);
  std::string plain = qvtest::RandomBytes(20, 12);
  auto* in = reinterpret_cast<unsigned char*>(plain.data());
  unsigned char out[64];
  int written = 0;
  // Two block ciphers and RC4 are run, so the order rules are shown to hold for a stream cipher
  // too.
  for (int algorithm : {4, 7, 8}) {
    SCOPED_TRACE(algorithm);
    CKDX_EncDec cipher(QVEncDecCTX{algorithm, 2, ""}, true);
    EXPECT_EQ(cipher.Update(in, 20, out, &written), 0);  // before Init
    EXPECT_EQ(cipher.Final(out, &written), 0);
    ASSERT_EQ(cipher.Init(key, ""), 1);
    // Refused arguments do not end the message: the valid Update and Final after them must still
    // succeed.
    EXPECT_EQ(cipher.Update(nullptr, 20, out, &written), 0);
    EXPECT_EQ(cipher.Update(in, 20, nullptr, &written), 0);
    EXPECT_EQ(cipher.Update(in, -1, out, &written), 0);
    ASSERT_EQ(cipher.Update(in, 20, out, &written), 1);
    ASSERT_EQ(cipher.Final(out, &written), 1);
    EXPECT_EQ(cipher.Update(in, 20, out, &written), 0);  // the message has ended
    ASSERT_EQ(cipher.Init(key, ""), 1);                   // a new one may start
    EXPECT_EQ(cipher.Update(in, 20, out, &written), 1);
  }
}

// ---- files ----

const QVEncDecCTX kAesFile{6, 2, std::string(16, 'v')};
// 32 bytes is exactly the key length of algorithm 6; the other block ciphers use its beginning,
// and RC4 uses the whole.
const std::string kFileKey(32, 'k');

TEST_F(CipherFiles, FilesRoundTripAndMatchTheDataFunctions) {
  // The IV travels in ctx here and not as an argument; "sm4 iv" has six bytes and is filled up to
  // 16.
  for (QVEncDecCTX ctx : {kAesFile, QVEncDecCTX{7, 2, "sm4 iv"}, QVEncDecCTX{8, 0, ""}, QVEncDecCTX{1, 3, "12345678"}}) {
    for (size_t size : {size_t{0}, size_t{4095}, size_t{4096}, size_t{10000}}) {
      SCOPED_TRACE(std::to_string(ctx.algorithm) + ", " + std::to_string(size) + " bytes");
      const std::string plain = qvtest::RandomBytes(size, static_cast<unsigned>(size + 1));
      const std::string in = dir_ / "plain.bin", enc = dir_ / "cipher.bin", dec = dir_ / "back.bin";
      qvtest::WriteFile(in, plain);
      // A code left from before makes it visible that success resets the code to 0.
      KDX_SetLastError(10001);
      ASSERT_TRUE(KDX_EncryptFile(W(in).c_str(), W(enc).c_str(), kFileKey, ctx));
      EXPECT_EQ(KDX_GetLastError(), 0);
      const std::string cipher = qvtest::ReadFile(enc);
      if (size > 0) {
        EXPECT_EQ(cipher, KDX_EncryptData(plain, kFileKey, ctx.iv, ctx));
      }
      // An empty file in a padded mode gives one block of padding, and comes back empty.
      if (size == 0) {
        EXPECT_EQ(cipher.size(), ctx.algorithm == 6 || ctx.algorithm == 7 ? 16u : 0u);
      }
      ASSERT_TRUE(KDX_DecryptFile(W(enc).c_str(), W(dec).c_str(), kFileKey, ctx));
      EXPECT_EQ(KDX_GetLastError(), 0);
      EXPECT_EQ(qvtest::ReadFile(dec), plain);
    }
  }
  // A new output file is private to its owner; an existing one is replaced whole.
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "back.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  qvtest::WriteFile(dir_ / "small.bin", "abc");
  // back.bin held 10000 bytes from the last pass; 3 bytes encrypt to one block, so a size of 16
  // shows that no old tail remains.
  ASSERT_TRUE(KDX_EncryptFile(W(dir_ / "small.bin").c_str(), W(dir_ / "back.bin").c_str(), kFileKey, kAesFile));
  EXPECT_EQ(qvtest::ReadFile(dir_ / "back.bin").size(), 16u);
}

TEST_F(CipherFiles, FailuresSetTheCodeAndLeaveNoOutput) {
  const std::string in = dir_ / "in.bin", out = dir_ / "out.bin";
  qvtest::WriteFile(in, std::string(100, 'p'));
  struct Case {
    const char* reason;
    std::string in;
    QVEncDecCTX ctx;
    std::string key;
    bool encrypt;
    long code;
  } cases[] = {
      {"missing input", dir_ / "missing.bin", kAesFile, kFileKey, true, 25032},
      {"folder as input", dir_.path(), kAesFile, kFileKey, true, 25032},
      {"unreadable input (read fails with EIO)", "/proc/self/mem", kAesFile, kFileKey, true, 25032},
      {"short key", in, kAesFile, "short", true, 25032},
      {"no cipher selected", in, QVEncDecCTX{9, 1, ""}, kFileKey, false, 25033},
      {"not whole blocks", in, QVEncDecCTX{6, 1, ""}, kFileKey, false, 25033},
      {"cipher text with wrong padding", in, QVEncDecCTX{6, 1, ""}, kFileKey, false, 25033},
  };
  // 96 bytes are six whole blocks, so decryption gets as far as the padding, while the 100 bytes
  // of in.bin fail as 6 * 16 + 4. The row is filled in by index below, so it must stay the
  // seventh.
  qvtest::WriteFile(dir_ / "blocks.bin", std::string(96, 'p'));
  cases[6].in = dir_ / "blocks.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    KDX_SetLastError(0);
    auto call = c.encrypt ? KDX_EncryptFile : KDX_DecryptFile;
    EXPECT_FALSE(call(W(c.in).c_str(), W(out).c_str(), c.key, c.ctx));
    // 25032 marks a failed encryption and 25033 a failed decryption, whatever the cause in this
    // table.
    EXPECT_EQ(KDX_GetLastError(), c.code);
    EXPECT_FALSE(qvtest::PathExists(out));
  }
  EXPECT_FALSE(KDX_EncryptFile(nullptr, W(out).c_str(), kFileKey, kAesFile));
  EXPECT_EQ(KDX_GetLastError(), 25032);
  EXPECT_FALSE(KDX_DecryptFile(W(in).c_str(), nullptr, kFileKey, kAesFile));
  EXPECT_EQ(KDX_GetLastError(), 25033);
  // An output that cannot be opened is left alone (here a folder).
  EXPECT_FALSE(KDX_EncryptFile(W(in).c_str(), W(dir_.path()).c_str(), kFileKey, kAesFile));
  EXPECT_EQ(KDX_GetLastError(), 25032);
}

TEST_F(CipherFiles, OutputOntoTheInputIsRefusedWhateverItsName) {
  const std::string in = dir_ / "data.bin";
  const std::string plain = qvtest::RandomBytes(1000, 20);
  qvtest::WriteFile(in, plain);
  // These are two further names for the same file, so comparing path texts is not enough; opening
  // the output for writing could empty the input before it is read.
  ASSERT_EQ(::link(in.c_str(), (dir_ / "hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink(in.c_str(), (dir_ / "soft.bin").c_str()), 0);
  for (const std::string& out : {in, dir_ / "hard.bin", dir_ / "soft.bin", dir_ / "." + std::string("/data.bin")}) {
    SCOPED_TRACE(out);
    EXPECT_FALSE(KDX_EncryptFile(W(in).c_str(), W(out).c_str(), kFileKey, kAesFile));
    EXPECT_EQ(KDX_GetLastError(), 25032);
    EXPECT_FALSE(KDX_DecryptFile(W(in).c_str(), W(out).c_str(), kFileKey, kAesFile));
    EXPECT_EQ(KDX_GetLastError(), 25033);
    EXPECT_EQ(qvtest::ReadFile(in), plain);
  }
}

TEST_F(CipherFiles, FullDiskIsAWriteFailureAndTheOutputGoes) {
  const std::string in = dir_ / "in.bin", out = dir_ / "full";
  qvtest::WriteFile(in, qvtest::RandomBytes(10000, 21));
  // /dev/full can be opened, but writing to it fails with ENOSPC, which stands for a full disk
  // without filling one.
  ASSERT_EQ(::symlink("/dev/full", out.c_str()), 0);
  EXPECT_FALSE(KDX_EncryptFile(W(in).c_str(), W(out).c_str(), kFileKey, kAesFile));
  EXPECT_EQ(KDX_GetLastError(), 10092);
  EXPECT_FALSE(qvtest::PathExists(out));  // the link, never its target
  struct stat info;
  EXPECT_EQ(::stat("/dev/full", &info), 0);
}

// Real file operations with one of them made to fail.
int FailingRead(int fd, unsigned char* data, size_t size, size_t* got) {
  // The count lasts for the whole process: the first call reads and later ones fail, so this
  // function serves a single CipherFile run.
  static int calls = 0;
  if (++calls > 1) return EIO;
  return qv::platform::ReadSome(fd, data, size, got);
}
// The descriptor really is closed before the error is reported, so the test leaks none.
int FailingClose(qv::platform::UniqueFd* file) {
  (void)file->Close();
  return EIO;
}

TEST_F(CipherFiles, AReadErrorMidwayOrAFailedCloseRemovesTheOutput) {
  const std::string in = dir_ / "in.bin", out = dir_ / "out.bin";
  qvtest::WriteFile(in, qvtest::RandomBytes(3 * 4096, 22));
  // Starting from the system operations and replacing one keeps the others real.
  qv::crypto::CipherFileIo io = qv::crypto::SystemFileIo();
  io.read = FailingRead;
  EXPECT_EQ(qv::crypto::CipherFile(in, out, kFileKey, kAesFile, true, io), 25032);
  EXPECT_FALSE(qvtest::PathExists(out));
  io = qv::crypto::SystemFileIo();
  io.close = FailingClose;
  // 12288 bytes are 768 whole blocks, so the random text fails at the padding and not on its
  // length; 25033 shows that this error wins over the failing close.
  EXPECT_EQ(qv::crypto::CipherFile(in, out, kFileKey, kAesFile, false, io), 25033);  // bad cipher text first
  EXPECT_FALSE(qvtest::PathExists(out));
  ASSERT_EQ(qv::crypto::CipherFile(in, dir_ / "enc.bin", kFileKey, kAesFile, true), 0);
  // The whole text decrypts here, but a failed close can mean unwritten bytes, so it counts as a
  // write failure and the output is removed.
  EXPECT_EQ(qv::crypto::CipherFile(dir_ / "enc.bin", out, kFileKey, kAesFile, false, io), 10092);
  EXPECT_FALSE(qvtest::PathExists(out));
}

}  // namespace
