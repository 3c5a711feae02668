// Tests of digests and HMAC: published vectors, the openssl command as an oracle, file errors.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include "crypto/digest.h"
#include "qvutils/digest.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

using std::string_literals::operator""s;

// Each byte becomes two lowercase digits, high half first: 0xd4 gives digits[13] and digits[4],
// "d4". The loop variable must be unsigned char, because a plain char can be negative for bytes
// from 0x80 up and would then index before the table.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The loops over this table call digest functions only. HMAC calls name their algorithm directly,
// since KDX_HMac returns an empty string for SM3.
const QVHashAlg kAllAlgorithms[] = {QV_HASH_MD5, QV_HASH_SHA1, QV_HASH_SHA256, QV_HASH_SM3};

// The result is used in two ways: as a label in test traces and, in OpensslDigest, as the option
// of the openssl dgst command. The spelling therefore has to be one the command accepts, such as
// "-sha256".
const char* OpensslName(QVHashAlg alg) {
  switch (alg) {
    case QV_HASH_MD5: return "md5";
    case QV_HASH_SHA1: return "sha1";
    case QV_HASH_SHA256: return "sha256";
    case QV_HASH_SM3: return "sm3";
    default: return "";
  }
}

// The text has 56 bytes, or 448 bits. Padding needs one marker byte and eight length bytes, and 56
// + 1 + 8 = 65 no longer fits a 64-byte block, so the digest has to run over a second block.
const std::string kLong448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// "abcd" sixteen times: the second SM3 example of GB/T 32905.
const std::string kAbcd16 =
    "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd";

// Each vector goes through both overloads of KDX_Digest, the string one and the pointer-and-length
// one, so the two cannot drift apart. The results are raw bytes and are turned into hex only for
// the comparison.
TEST(Digest, MatchesPublishedVectors) {
  struct Case {
    QVHashAlg alg;
    std::string data;
    const char* hex;
  } cases[] = {
      {QV_HASH_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {QV_HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {QV_HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {QV_HASH_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {QV_HASH_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {QV_HASH_SHA1, kLong448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {QV_HASH_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {QV_HASH_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {QV_HASH_SHA256, kLong448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {QV_HASH_SM3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {QV_HASH_SM3, kAbcd16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(OpensslName(c.alg)) + " of \"" + c.data + "\"");
    EXPECT_EQ(ToHex(KDX_Digest(c.data, c.alg)), c.hex);
    EXPECT_EQ(ToHex(KDX_Digest(c.data.data(), c.data.size(), c.alg)), c.hex);
    // Two hex digits stand for one byte, so the reported length is checked against the vector
    // itself: 16 * 2 = 32 characters for MD5, 32 * 2 = 64 for SHA-256.
    EXPECT_EQ(KDX_GetDigestLength(c.alg) * 2, std::string(c.hex).size());
  }
  // Embedded NUL bytes are data; a null pointer with no bytes is the empty message.
  EXPECT_EQ(ToHex(KDX_Digest("a\0b"s, QV_HASH_SHA256)),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
  EXPECT_EQ(ToHex(KDX_Digest(nullptr, 0, QV_HASH_MD5)), "d41d8cd98f00b204e9800998ecf8427e");
  // A null pointer with a nonzero length is refused. The empty string means failure here and
  // cannot be mistaken for a result, because a real digest is never empty, not even that of the
  // empty message.
  EXPECT_EQ(KDX_Digest(nullptr, 3, QV_HASH_MD5), "");
}

TEST(Digest, UnknownAlgorithmsGiveNothing) {
  qvtest::TempDir dir;
  // The file exists and is readable, so an empty result from KDX_DigestFile below has to come from
  // the algorithm and not from the file.
  qvtest::WriteFile(dir / "f", "abc");
  for (int value : {0, 5, -1, 1000}) {
    SCOPED_TRACE(value);
    auto alg = static_cast<QVHashAlg>(value);
    EXPECT_EQ(KDX_Digest("abc", alg), "");
    EXPECT_EQ(KDX_DigestFile((dir / "f").c_str(), alg), "");
    EXPECT_EQ(KDX_HMac("key", "abc", alg), "");
    EXPECT_EQ(KDX_GetDigestLength(alg), 0u);

    // Constructing the object with an unknown algorithm raises no error. The failure shows in the
    // return value 0 of DigestInit, and the later calls fail too because no digest was started.
    CKDX_Digest digest(alg);
    unsigned char out[64];
    // The value 99 is a marker that no supported digest length equals. Finding it unchanged after
    // DigestFinal shows that a refused call does not touch the caller's length.
    unsigned int length = 99;
    EXPECT_EQ(digest.DigestInit(), 0);
    EXPECT_EQ(digest.DigestUpdate("abc", 3), 0);
    EXPECT_EQ(digest.DigestFinal(out, &length), 0);
    EXPECT_EQ(length, 99u);
  }
}

// Several spellings can lead to one algorithm: SHA256 is reached by its name and by two
// identifiers. Text that matches no entry, the empty string and a null pointer give QV_HASH_NONE
// instead of an error.
TEST(Digest, NamesAndObjectIdentifiers) {
  struct Case {
    const char* name;
    QVHashAlg alg;
  } cases[] = {
      {"MD5", QV_HASH_MD5},
      {"SHA1", QV_HASH_SHA1},
      {"1.2.840.113549.1.1.5", QV_HASH_SHA1},
      {"SHA256", QV_HASH_SHA256},
      {"1.2.840.113549.1.1.11", QV_HASH_SHA256},
      {"2.16.840.1.101.3.4.2.1", QV_HASH_SHA256},
      {"SM3", QV_HASH_SM3},
      {"1.2.156.10197.1.401", QV_HASH_SM3},
      {"1.2.156.197.401", QV_HASH_SM3},
      // Exact and case-sensitive, nothing trimmed; no MD5 or bare SHA-1 identifier.
      {"sha1", QV_HASH_NONE},
      {"SHA-1", QV_HASH_NONE},
      {"SHA-256", QV_HASH_NONE},
      {"MD5 ", QV_HASH_NONE},
      {" SM3", QV_HASH_NONE},
      {"1.3.14.3.2.26", QV_HASH_NONE},
      {"1.2.840.113549.2.5", QV_HASH_NONE},
      {"1.2.840.113549.1.1.1", QV_HASH_NONE},
      {"", QV_HASH_NONE},
      {nullptr, QV_HASH_NONE},
  };
  for (const Case& c : cases) {
    // The last row has a null name, so the trace needs a printable text in its place.
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(KDX_GetHashAlgByName(c.name), c.alg);
  }
}

TEST(HMac, MatchesRfcVectors) {
  // This text goes with the 80-byte keys. They are longer than the 64-byte block of MD5 and SHA-1,
  // so HMAC must first replace the key by its digest. The 131-byte keys do the same for SHA-256.
  const std::string longKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
  struct Case {
    QVHashAlg alg;
    std::string key;
    std::string data;
    const char* hex;
  } cases[] = {
      // RFC 2202.
      {QV_HASH_MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {QV_HASH_MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {QV_HASH_MD5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {QV_HASH_MD5, std::string(80, '\xaa'), longKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {QV_HASH_SHA1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {QV_HASH_SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {QV_HASH_SHA1, std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {QV_HASH_SHA1, std::string(80, '\xaa'), longKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      // RFC 4231.
      {QV_HASH_SHA256, std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {QV_HASH_SHA256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {QV_HASH_SHA256, std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {QV_HASH_SHA256,
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {QV_HASH_SHA256, std::string(131, '\xaa'), longKeyText,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {QV_HASH_SHA256, std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key "
       "needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // An empty key and empty data are computed, not refused.
      {QV_HASH_SHA256, "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {QV_HASH_MD5, "", "", "74e6f7298a9c2d168935f58c001bad88"},
      {QV_HASH_SHA1, "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const Case& c : cases) {
    // The expected value labels the row because many keys and messages consist of unprintable
    // bytes such as 0xaa.
    SCOPED_TRACE(std::string(OpensslName(c.alg)) + " " + c.hex);
    EXPECT_EQ(ToHex(KDX_HMac(c.key, c.data, c.alg)), c.hex);
  }
  // SM3 works as a plain digest but is not offered for HMAC, so the result is empty. Code that
  // loops over the algorithms must not expect an HMAC from each of them.
  EXPECT_EQ(KDX_HMac("key", "data", QV_HASH_SM3), "");
}

// An object owns its running digest state alone: a copy would release it twice.
static_assert(!std::is_copy_constructible_v<CKDX_Digest>);
static_assert(!std::is_copy_assignable_v<CKDX_Digest>);
// This trait is also true for a type that can merely be copied, since a const reference binds to a
// temporary. It being false means that neither a move nor a copy constructor can be used.
static_assert(!std::is_move_constructible_v<CKDX_Digest>);
static_assert(!std::is_move_assignable_v<CKDX_Digest>);

// The one-shot digest is the reference, and a single object serves all piece sizes in turn. This
// also shows that DigestInit can start a new message after DigestFinal has ended the last one.
TEST(DigestStream, PiecesEqualTheOneShotDigest) {
  const std::string data = qvtest::RandomBytes(5000, 11);
  for (QVHashAlg alg : kAllAlgorithms) {
    SCOPED_TRACE(OpensslName(alg));
    const std::string expected = KDX_Digest(data, alg);
    CKDX_Digest digest(alg);
    unsigned char out[64];
    // The sizes 63, 64 and 65 lie around the 64-byte block, so partial blocks are carried over
    // between calls in different ways. 4096 leaves a shorter second piece, and 5000 feeds the
    // message in one call.
    for (size_t piece : {1, 3, 63, 64, 65, 4096, 5000}) {
      SCOPED_TRACE(piece);
      ASSERT_EQ(digest.DigestInit(), 1);
      for (size_t at = 0; at < data.size(); at += piece) {
        // The minimum cuts the last piece to what is left. With pieces of 4096 the second call
        // gets min(4096, 5000 - 4096) = 904 bytes and does not read past the end of the data.
        ASSERT_EQ(digest.DigestUpdate(data.data() + at, std::min(piece, data.size() - at)), 1);
        // Empty and null pieces are refused and leave the running digest as it is.
        ASSERT_EQ(digest.DigestUpdate(data.data(), 0), 0);
        ASSERT_EQ(digest.DigestUpdate(nullptr, 8), 0);
      }
      unsigned int length = 0;
      ASSERT_EQ(digest.DigestFinal(out, &length), 1);
      EXPECT_EQ(length, KDX_GetDigestLength(alg));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), expected);
    }

    // "a" then "bc" is the digest of "abc"; a second DigestInit drops what was fed before.
    ASSERT_EQ(digest.DigestInit(), 1);
    // These bytes must vanish at the next DigestInit. If they stayed in the state, the result
    // would be the digest of "zzzabc".
    ASSERT_EQ(digest.DigestUpdate("zzz", 3), 1);
    ASSERT_EQ(digest.DigestInit(), 1);
    ASSERT_EQ(digest.DigestUpdate("a", 1), 1);
    ASSERT_EQ(digest.DigestUpdate("bc", 2), 1);
    unsigned int length = 0;
    ASSERT_EQ(digest.DigestFinal(out, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), KDX_Digest("abc", alg));
  }
}

TEST(DigestStream, ConstructsImplicitlyFromTheAlgorithm) {
  // The constructor has to stay non-explicit, as callers may pass a bare algorithm where an object
  // is expected. Marking it explicit breaks this assertion and the initialization below.
  static_assert(std::is_convertible_v<QVHashAlg, CKDX_Digest>);
  static_assert(!std::is_copy_constructible_v<CKDX_Digest>);
  // This form compiles although the class can be neither copied nor moved: since C++17 the
  // converted value is built directly in the variable.
  CKDX_Digest digest = QV_HASH_SHA256;
  // The buffer has exactly the 32 bytes of a SHA-256 digest. DigestFinal is not told its size, so
  // the caller must provide enough room for the chosen algorithm.
  unsigned char out[32];
  unsigned int length = 0;
  ASSERT_EQ(digest.DigestInit(), 1);
  ASSERT_EQ(digest.DigestUpdate("abc", 3), 1);
  ASSERT_EQ(digest.DigestFinal(out, &length), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), KDX_Digest("abc", QV_HASH_SHA256));
}

// The object goes through a fixed cycle: DigestInit, then DigestUpdate as often as needed, then
// one successful DigestFinal. Calls outside the cycle return 0, and a new DigestInit makes the
// object usable again.
TEST(DigestStream, RefusesCallsOutOfOrder) {
  for (QVHashAlg alg : kAllAlgorithms) {
    SCOPED_TRACE(OpensslName(alg));
    CKDX_Digest digest(alg);
    unsigned char out[64];
    unsigned int length = 0;
    // Nothing started yet.
    EXPECT_EQ(digest.DigestUpdate("a", 1), 0);
    EXPECT_EQ(digest.DigestFinal(out, &length), 0);
    ASSERT_EQ(digest.DigestInit(), 1);
    EXPECT_EQ(digest.DigestFinal(nullptr, &length), 0);
    EXPECT_EQ(digest.DigestFinal(out, nullptr), 0);
    // The refused calls above did not end the digest: it still gives the empty message's digest.
    ASSERT_EQ(digest.DigestFinal(out, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), KDX_Digest("", alg));
    // Ended: feeding or finishing again needs a new DigestInit.
    EXPECT_EQ(digest.DigestUpdate("a", 1), 0);
    EXPECT_EQ(digest.DigestFinal(out, &length), 0);
    ASSERT_EQ(digest.DigestInit(), 1);
    ASSERT_EQ(digest.DigestUpdate("abc", 3), 1);
    ASSERT_EQ(digest.DigestFinal(out, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), KDX_Digest("abc", alg));
  }
}

TEST(Digest, FirstUseFromManyThreadsAtOnce) {
  // The algorithms are fetched on first use; threads racing for that must all get them.
  const std::string data = qvtest::RandomBytes(1000, 5);
  // The results are joined into one string so that a thread's whole work can be compared at once.
  // An algorithm that failed would add nothing and make the string shorter.
  auto everyDigest = [&data] {
    std::string all;
    for (QVHashAlg alg : kAllAlgorithms) all += KDX_Digest(data, alg);
    return all + KDX_HMac("key", data, QV_HASH_SHA256);
  };
  // The vector gets its full size before the threads start, so its elements do not move while they
  // are written. Each thread writes to its own element, which is why no lock is needed.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::string& result : results) {
    threads.emplace_back([&result, &everyDigest] { result = everyDigest(); });
  }
  for (std::thread& thread : threads) thread.join();
  // The reference is computed after the join. Doing it earlier would fetch the algorithms on this
  // thread, and the others would no longer race for them.
  const std::string expected = everyDigest();
  // The terms are MD5, SHA-1, SHA-256, SM3 and the HMAC, 132 bytes together. Without this check,
  // equal but empty results in all threads would pass.
  EXPECT_EQ(expected.size(), 16u + 20 + 32 + 32 + 32);
  for (const std::string& result : results) EXPECT_EQ(ToHex(result), ToHex(expected));
}

TEST(Digest, LeavesTheGlobalOpensslContextAlone) {
  // The library loads its providers into a context of its own, never into the host's.
  ASSERT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  for (QVHashAlg alg : kAllAlgorithms) EXPECT_FALSE(KDX_Digest("abc", alg).empty());
  EXPECT_FALSE(KDX_HMac("key", "abc", QV_HASH_MD5).empty());
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
}

class DigestFileTest : public qvtest::TempDirTest {
 protected:
  // The hexadecimal digest that the openssl command computes for the file.
  std::string OpensslDigest(const std::string& path, QVHashAlg alg) {
    int status = -1;
    std::string out = qvtest::RunCommand(
        std::string("openssl dgst -") + OpensslName(alg) + " -r '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    // With -r the command prints the digest first, then a space and the file name, so the text up
    // to the first space is the digest.
    return out.substr(0, out.find(' '));
  }
};

TEST_F(DigestFileTest, AgreesWithOpensslAcrossBlockBoundaries) {
  // The sizes around 4096 test the edges of the chunks in which files are read; 100000 is 24 full
  // chunks and 1696 bytes. Size 0 shows that an empty file has a digest and is not treated as a
  // failure.
  for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 100000}) {
    SCOPED_TRACE(size);
    const std::string path = dir_ / ("data" + std::to_string(size));
    const std::string bytes = qvtest::RandomBytes(size, static_cast<unsigned>(size));
    qvtest::WriteFile(path, bytes);
    for (QVHashAlg alg : kAllAlgorithms) {
      SCOPED_TRACE(OpensslName(alg));
      std::string digest = KDX_DigestFile(path.c_str(), alg);
      EXPECT_EQ(ToHex(digest), OpensslDigest(path, alg));
      EXPECT_EQ(digest, KDX_Digest(bytes, alg));
    }
  }
}

TEST_F(DigestFileTest, ChineseNameReachesTheSameFileInEveryForm) {
  // "中文.bin": the file system holds UTF-8; narrow callers may pass UTF-8 or code page 936.
  const std::string utf8 = dir_ / "\xe4\xb8\xad\xe6\x96\x87.bin";
  // No file is created under these bytes. A digest for this path can only come from converting the
  // name to UTF-8 and opening the file written below.
  const std::string gbk = dir_ / "\xd6\xd0\xce\xc4.bin";
  // The folder's path is widened byte by byte, which is right only while it is plain ASCII. The
  // Chinese part is therefore written as wide characters.
  const std::wstring wide = std::wstring(dir_.path().begin(), dir_.path().end()) + L"/\u4e2d\u6587.bin";
  qvtest::WriteFile(utf8, "abc");
  const std::string expected = KDX_Digest("abc", QV_HASH_SM3);
  EXPECT_EQ(KDX_DigestFile(utf8.c_str(), QV_HASH_SM3), expected);
  EXPECT_EQ(KDX_DigestFile(gbk.c_str(), QV_HASH_SM3), expected);
  EXPECT_EQ(KDX_DigestFileW(wide.c_str(), QV_HASH_SM3), expected);
  EXPECT_EQ(ToHex(KDX_DigestFileW(wide.c_str(), QV_HASH_SHA256)), OpensslDigest(utf8, QV_HASH_SHA256));
}

TEST_F(DigestFileTest, FilesThatCannotBeReadGiveNothing) {
  qvtest::WriteFile(dir_ / "file", "abc");
  std::filesystem::create_directory(dir_ / "folder");
  // The link's target is never created, so the link itself exists but cannot be followed.
  std::filesystem::create_symlink(dir_ / "missing", dir_ / "dangling");
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {dir_ / "missing", "missing file"},
      {dir_ / "folder", "a folder"},
      {dir_ / "file/inner", "a regular file where a folder is expected"},
      {dir_ / "dangling", "a dangling symbolic link"},
      {"", "empty path"},
      {"/dev/null", "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Widening character by character is enough because the names added here are ASCII.
    std::wstring wide(c.path.begin(), c.path.end());
    for (QVHashAlg alg : kAllAlgorithms) {
      EXPECT_EQ(KDX_DigestFile(c.path.c_str(), alg), "");
      EXPECT_EQ(KDX_DigestFileW(wide.c_str(), alg), "");
    }
  }
  EXPECT_EQ(KDX_DigestFile(nullptr, QV_HASH_SHA256), "");
  EXPECT_EQ(KDX_DigestFileW(nullptr, QV_HASH_SHA256), "");
}

TEST_F(DigestFileTest, FifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = dir_ / "fifo";
  int status = -1;
  qvtest::RunCommand("mkfifo '" + fifo + "'", &status);
  ASSERT_EQ(status, 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. If the
  // refusal were lost, the test would hang at this call and not report a mismatch.
  EXPECT_EQ(KDX_DigestFile(fifo.c_str(), QV_HASH_SHA256), "");
}

TEST_F(DigestFileTest, ReadErrorIsAFailureNotAShortDigest) {
  // /proc/self/mem is a regular file that opens, but reading it at offset 0 (an unmapped
  // address) fails with EIO: the digest of the bytes read so far (none) must not be returned.
  ASSERT_TRUE(std::filesystem::is_regular_file("/proc/self/mem"));
  for (QVHashAlg alg : kAllAlgorithms) {
    SCOPED_TRACE(OpensslName(alg));
    EXPECT_EQ(KDX_DigestFile("/proc/self/mem", alg), "");
    EXPECT_EQ(KDX_DigestFileW(L"/proc/self/mem", alg), "");
  }
}

// A reader that delivers two full blocks of 'a' and then fails, as a disk error midway would.
int FailsAfterTwoBlocks(const char*, size_t chunkSize, const qv::platform::ChunkSink& sink) {
  const std::string block(chunkSize, 'a');
  for (int i = 0; i < 2; ++i) {
    // A sink that returns false asks the reader to stop, and the reader reports this as ECANCELED.
    // A result of 0 means the end of the file, and another value is an error number.
    if (!sink(reinterpret_cast<const unsigned char*>(block.data()), block.size())) return ECANCELED;
  }
  return EIO;
}

// The same two blocks, then the end of the file.
int EndsAfterTwoBlocks(const char*, size_t chunkSize, const qv::platform::ChunkSink& sink) {
  const std::string block(chunkSize, 'a');
  for (int i = 0; i < 2; ++i) {
    if (!sink(reinterpret_cast<const unsigned char*>(block.data()), block.size())) return ECANCELED;
  }
  return 0;
}

TEST(DigestFileReader, ErrorAfterSomeBlocksIsAFailure) {
  for (QVHashAlg alg : kAllAlgorithms) {
    SCOPED_TRACE(OpensslName(alg));
    // The path is not opened, as both readers ignore it. The expected 2 * 4096 bytes also pin the
    // chunk size that qv::DigestFile asks for: another size would change the number of bytes fed.
    EXPECT_EQ(ToHex(qv::DigestFile("x", alg, EndsAfterTwoBlocks)),
              ToHex(KDX_Digest(std::string(2 * 4096, 'a'), alg)));
    // Both readers deliver the same bytes, so the returned error code alone must turn the result
    // into an empty string.
    EXPECT_EQ(qv::DigestFile("x", alg, FailsAfterTwoBlocks), "");
  }
}

}  // namespace
