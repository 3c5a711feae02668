// Tests of the Base64 and hexadecimal coders: byte-exact tables and python3 as an oracle.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/byte_text.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

using std::string_literals::operator""s;

const unsigned char* Data(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The bytes of s as KDX_byte_to_str takes them (a pointer to bytes it only reads).
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

TEST(ByteTextBase64, EncodesToStandardPaddedText) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"foobar", "Zm9vYmFy"},
      {"fooba", "Zm9vYmE="},
      {"\0"s, "AA=="},
      {"\0\0\0"s, "AAAA"},
      {"a\0b"s, "YQBi"},  // an embedded NUL is data
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
      {"\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f"
       "\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvtest::Hex(c.bytes));
    EXPECT_EQ(KDX_Base64Encode(c.bytes), c.text);
    EXPECT_EQ(KDX_Base64Encode(Data(c.bytes), c.bytes.size()), c.text);
  }
  EXPECT_EQ(KDX_Base64Encode(nullptr, 5), "");
  EXPECT_EQ(KDX_Base64Encode(Data("abc"s), 0), "");
  // A caller's negative length is no length at all, never a huge one.
  EXPECT_EQ(KDX_Base64Encode(Data("abc"s), -1), "");
  EXPECT_EQ(KDX_Base64Encode(Data("abc"s), INT_MIN), "");
}

TEST(ByteTextBase64, DecodesTolerantly) {
  struct Case {
    std::string text;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"QUJD", "ABC", "one whole group"},
      {"QUI=", "AB", "padded"},
      {"QQ==", "A", "padded twice"},
      {"QUI", "AB", "padding is optional"},
      {"QQ", "A", "two characters give one byte"},
      {"Q", "", "a single leftover character gives nothing"},
      {"", "", "empty text"},
      {"QUJDRA", "ABCD", "a cut group after a whole one"},
      {"QUJD\nREVG", "ABCDEF", "line feed skipped"},
      {"QUJD\r\nREVG", "ABCDEF", "carriage return skipped too"},
      {"QUJD\rREVG\r", "ABCDEF", "lone carriage returns"},
      {"Q\nU\r\nJ\nD", "ABC", "line breaks inside a group"},
      {"\r\n\r\nQUJD\r\n", "ABC", "leading and trailing line breaks"},
      {"QUJD=REVG", "ABC", "the first = ends the text"},
      {"QU=JD", "A", "= inside a group ends it"},
      {" QUJD", "", "a leading space ends at once"},
      {"QUJD REVG", "ABC", "a space ends the text"},
      {"QUJ-REVG", "AB", "minus (base64url) ends the text"},
      {"QUJD_w", "ABC", "underscore ends the text"},
      {"QUJD\tREVG", "ABC", "tab ends the text"},
      {"QUJD\0REVG"s, "ABC", "an embedded NUL ends the text"},
      {"QUJD\xc3\xa9REVG", "ABC", "a byte of 0x80 or above ends the text"},
      {"////", "\xff\xff\xff", "top of the alphabet"},
      {"+/8", "\xfb\xff", "plus and slash"},
      {"AAAA", "\0\0\0"s, "zero bytes are data"},
      {"QUJ", "AB", "high bits of a cut group are kept, low bits dropped"},
      {"QUK", "AB", "non-zero bits after the last whole byte are dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qvtest::Hex(KDX_Base64Decode(c.text)), qvtest::Hex(c.bytes));
  }
}

TEST(ByteTextBase64, DecodesWrappedTextOfEveryGroupPhase) {
  // Lines of 76 characters wrapped with LF or CRLF, and breaks placed at every position of a
  // group, over data long enough to run the whole-group loop between them.
  std::string bytes = qvtest::RandomBytes(1000, 7);
  std::string text = KDX_Base64Encode(bytes);
  for (const char* lineEnd : {"\n", "\r\n"}) {
    for (size_t width : {1, 2, 3, 5, 76}) {
      SCOPED_TRACE(std::to_string(width) + (lineEnd[1] ? " CRLF" : " LF"));
      std::string wrapped;
      for (size_t i = 0; i < text.size(); i += width) wrapped += text.substr(i, width) + lineEnd;
      EXPECT_EQ(KDX_Base64Decode(wrapped), bytes);
    }
  }
}

TEST(ByteTextHex, EncodesLowerCase) {
  EXPECT_EQ(KDX_CharToHex("\x00\xab\xff"s), "00abff");
  EXPECT_EQ(KDX_CharToHex(""), "");
  EXPECT_EQ(KDX_CharToHex("\x01\x23\x45\x67\x89\xab\xcd\xef"), "0123456789abcdef");
}

TEST(ByteTextHex, DecodesPairsWithoutRejecting) {
  struct Case {
    std::string hex;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"00abFF", "\x00\xab\xff"s, "either case"},
      {"0123456789abcdefABCDEF", "\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef", "every digit"},
      {"abc", "\xab", "a last unpaired character is dropped"},
      {"a", "", "one character gives nothing"},
      {"", "", "empty"},
      {"zz", "\xea", "(122 - 48) * 16 + (122 - 48) = 1258, low eight bits"},
      {"g0", "\x70", "(103 - 48) * 16 = 880 = 0x370"},
      {" 1", "\x01", "(32 - 48) * 16 + 1 = -255, low eight bits"},
      {"\xff" "0", "\xf0", "a high byte counts as a negative code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qvtest::Hex(KDX_HexToChar(c.hex)), qvtest::Hex(c.bytes));
  }
}

TEST(ByteTextEncoding, ChoosesTheFormByEncodingValue) {
  // A pointer of the declared type binds, so a client built against that prototype links.
  std::string (*const byteToStr)(unsigned char*, unsigned int, QVDataEncoding) = &KDX_byte_to_str;
  std::string bytes = "\x00\x01\xfe\xff" "abc"s;
  const std::string original = bytes;
  struct Case {
    int enc;
    std::string text;
  } cases[] = {
      {2, "0001feff616263"},
      {3, "AAH+/2FiYw=="},
      {0, bytes},
      {1, bytes},
      {4, bytes},
      {-1, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    auto enc = static_cast<QVDataEncoding>(c.enc);
    EXPECT_EQ(byteToStr(Bytes(bytes), static_cast<unsigned int>(bytes.size()), enc), c.text);
    EXPECT_EQ(KDX_str_to_byte(c.text, enc), bytes);
  }
  EXPECT_EQ(bytes, original) << "the bytes are only read";
  EXPECT_EQ(KDX_byte_to_str(nullptr, 4, QV_ENCODING_BASE64), "");
  EXPECT_EQ(KDX_byte_to_str(nullptr, 4, QV_ENCODING_RAW), "");
  EXPECT_EQ(KDX_byte_to_str(Bytes(bytes), 0, QV_ENCODING_HEX), "");
  // Lengths the Base64 encoder's int cannot hold give nothing (the bytes are never read).
  EXPECT_EQ(KDX_byte_to_str(Bytes(bytes), 0x80000000u, QV_ENCODING_BASE64), "");
  EXPECT_EQ(KDX_byte_to_str(Bytes(bytes), static_cast<unsigned int>(-1), QV_ENCODING_BASE64), "");
}

TEST(ByteTextEncoding, HexAndBase64RoundTripEveryLength) {
  for (size_t n = 0; n < 70; ++n) {
    SCOPED_TRACE(n);
    std::string bytes = qvtest::RandomBytes(n, static_cast<unsigned>(n));
    for (QVDataEncoding enc : {QV_ENCODING_HEX, QV_ENCODING_BASE64}) {
      const auto len = static_cast<unsigned int>(bytes.size());
      std::string text = KDX_byte_to_str(Bytes(bytes), len, enc);
      EXPECT_EQ(KDX_str_to_byte(text, enc), bytes);
    }
  }
}

class ByteTextOracle : public qvtest::TempDirTest {
 protected:
  // Writes each input to a file and runs python3 once over all of them; for every input file F
  // and every named expression E (over the file's bytes `b`), the result is in the file F.E.
  void RunPython(const std::vector<std::string>& inputs,
                 const std::vector<std::pair<std::string, std::string>>& expressions) {
    std::string script = "import base64,sys\nfor p in sys.argv[1:]:\n  b=open(p,'rb').read()\n";
    for (const auto& [name, expression] : expressions) {
      script += "  open(p+'." + name + "','wb').write(" + expression + ")\n";
    }
    qvtest::WriteFile(dir_ / "oracle.py", script);
    std::string command = "python3 " + dir_ / "oracle.py";
    for (size_t i = 0; i < inputs.size(); ++i) {
      qvtest::WriteFile(Input(i), inputs[i]);
      command += " " + Input(i);
    }
    int status = -1;
    qvtest::RunCommand(command, &status);
    ASSERT_EQ(status, 0);
  }
  std::string Input(size_t i) { return dir_ / ("in" + std::to_string(i)); }
  std::string Output(size_t i, const std::string& name) {
    return qvtest::ReadFile(Input(i) + "." + name);
  }
};

TEST_F(ByteTextOracle, AgreesWithPythonBase64AndHex) {
  std::vector<std::string> inputs;
  for (size_t n : {1, 2, 3, 57, 58, 59, 1000, 65537}) {
    inputs.push_back(qvtest::RandomBytes(n, static_cast<unsigned>(n) + 100));
  }
  RunPython(inputs, {{"b64", "base64.b64encode(b)"},
                     // MIME form: lines of 76 characters ending in LF, and the same with CRLF.
                     {"mime", "base64.encodebytes(b)"},
                     {"crlf", "base64.encodebytes(b).replace(b'\\n', b'\\r\\n')"},
                     {"hex", "b.hex().encode()"},
                     {"HEX", "b.hex().upper().encode()"}});
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& bytes = inputs[i];
    SCOPED_TRACE(bytes.size());
    std::string text = Output(i, "b64");
    EXPECT_EQ(KDX_Base64Encode(bytes), text);
    EXPECT_EQ(KDX_Base64Decode(text), bytes);
    EXPECT_EQ(KDX_Base64Decode(Output(i, "mime")), bytes);
    std::string crlf = Output(i, "crlf");
    EXPECT_NE(crlf.find("\r\n"), std::string::npos);
    EXPECT_EQ(KDX_Base64Decode(crlf), bytes);
    EXPECT_EQ(KDX_CharToHex(bytes), Output(i, "hex"));
    EXPECT_EQ(KDX_HexToChar(Output(i, "HEX")), bytes);
  }
}

TEST_F(ByteTextOracle, DecodesLikePythonUpToTheFirstForeignCharacter) {
  // python3's non-validating decoder discards foreign characters but keeps reading after them;
  // on the text before the first one (padded for python), the two decoders must agree.
  const std::string text = KDX_Base64Encode(qvtest::RandomBytes(300, 3));
  const size_t cuts[] = {4, 100, 102, 103};
  std::vector<std::string> heads;
  for (size_t cut : cuts) {
    std::string head = text.substr(0, cut);
    heads.push_back(head + std::string((4 - head.size() % 4) % 4, '='));
  }
  RunPython(heads, {{"bytes", "base64.b64decode(b)"}});
  for (size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(cuts[i]);
    EXPECT_EQ(KDX_Base64Decode(text.substr(0, cuts[i]) + "-" + text.substr(cuts[i])),
              Output(i, "bytes"));
  }
}

}  // namespace
