// Writes src/text/cp936_table.cpp, the code page 936 tables, from glibc iconv's CP936 (run by
// scripts/cp936_table.sh). Fails without output when iconv's mapping has a shape the codec cannot hold.
#include <iconv.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "cp936_table_gen: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::exit(1);
}

enum class Result { kDone, kInvalid, kIncomplete };

// One conversion of a whole small input with a fresh state; out receives what iconv wrote and
// *consumed how many input bytes it took.
Result Convert(iconv_t cd, const void* input, size_t size, std::string* out, size_t* consumed) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = static_cast<char*>(const_cast<void*>(input));
  size_t inLeft = size;
  char buffer[64];
  char* dst = buffer;
  size_t left = sizeof buffer;
  size_t rc = iconv(cd, &in, &inLeft, &dst, &left);
  int error = errno;
  out->assign(buffer, static_cast<size_t>(dst - buffer));
  *consumed = size - inLeft;
  if (rc != static_cast<size_t>(-1)) return Result::kDone;
  if (error == EILSEQ) return Result::kInvalid;
  if (error == EINVAL) return Result::kIncomplete;
  Fail("iconv failed with errno %d", error);
}

// Decodes bytes to exactly one character, or returns false when iconv refuses them.
bool DecodeOne(iconv_t cd, const std::string& bytes, char32_t* c, Result* result) {
  std::string out;
  size_t consumed;
  *result = Convert(cd, bytes.data(), bytes.size(), &out, &consumed);
  if (*result != Result::kDone) {
    if (consumed != 0 || !out.empty()) Fail("a refused sequence was partly decoded");
    return false;
  }
  if (out.size() != sizeof(wchar_t)) return false;
  wchar_t w;
  std::memcpy(&w, out.data(), sizeof w);
  *c = static_cast<char32_t>(w);
  return true;
}

void PrintArray(const char* declaration, const std::vector<unsigned>& values, int digits) {
  std::printf("%s = {\n", declaration);
  for (size_t i = 0; i < values.size(); ++i) {
    std::printf("%s0x%0*X,%s", i % 12 == 0 ? "    " : "", digits, values[i],
                i % 12 == 11 || i + 1 == values.size() ? "\n" : " ");
  }
  std::printf("};\n\n");
}

}  // namespace

int main() {
  iconv_t decoder = iconv_open("WCHAR_T", "CP936");
  iconv_t encoder = iconv_open("CP936", "WCHAR_T");
  if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1))
    Fail("iconv has no CP936");

  // Single bytes: ASCII stands for itself; above it a byte is a character, a lead byte (cut off
  // when alone) or invalid. The codec takes 0x81-0xFE as the lead bytes.
  std::vector<unsigned> single(128, 0);
  for (unsigned b = 0; b < 256; ++b) {
    char32_t c = 0;
    Result result;
    bool one = DecodeOne(decoder, std::string(1, static_cast<char>(b)), &c, &result);
    if (b < 0x80) {
      if (!one || c != b) Fail("byte %02X is not ASCII", b);
      continue;
    }
    const bool lead = b >= 0x81 && b <= 0xFE;
    if (one) {
      if (lead) Fail("lead byte %02X decodes alone", b);
      if (c == 0 || c > 0xFFFF || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) Fail("byte %02X decodes to %X", b, c);
      single[b - 0x80] = static_cast<unsigned>(c);
    } else if (lead != (result == Result::kIncomplete)) {
      Fail("byte %02X is %s a lead byte", b, lead ? "not" : "unexpectedly");
    }
  }

  // Byte pairs: a lead byte with a trail of 0x40-0xFE is one character of the BMP (never U+FFFD or
  // U+FFFF) or invalid; every other trail is invalid.
  std::vector<unsigned> pairs(128 * 256, 0);
  size_t characters = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      char32_t c = 0;
      Result result;
      if (!DecodeOne(decoder, bytes, &c, &result)) {
        if (result != Result::kInvalid) Fail("pair %02X%02X is neither a character nor invalid", lead, trail);
        continue;
      }
      if (trail < 0x40 || trail == 0xFF) Fail("pair %02X%02X decodes", lead, trail);
      if (c < 0x80 || c > 0xFFFF || c == 0xFFFF || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF))
        Fail("pair %02X%02X decodes to %X", lead, trail, c);
      pairs[(lead << 8 | trail) - 0x8000] = static_cast<unsigned>(c);
      ++characters;
    }
  }

  // Characters: every scalar value of the BMP encodes to one or two bytes or has no form; above the
  // BMP none has a form, and iconv drops one run of them without output (the tag characters).
  std::vector<unsigned> encoded(0x10000, 0);
  char32_t droppedFirst = 0, droppedLast = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const wchar_t w = static_cast<wchar_t>(c);
    std::string out;
    size_t consumed;
    Result result = Convert(encoder, &w, sizeof w, &out, &consumed);
    if (result == Result::kInvalid) continue;
    if (result != Result::kDone) Fail("U+%04X is cut off", c);
    auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(out[i])); };
    if (out.empty()) {
      if (c <= 0xFFFF) Fail("U+%04X is dropped", c);
      if (droppedFirst == 0) droppedFirst = c;
      else if (c != droppedLast + 1) Fail("the dropped characters are not one run");
      droppedLast = c;
    } else if (c > 0xFFFF) {
      Fail("U+%X has a form", c);
    } else if (out.size() == 1) {
      if (c < 0x80 ? byte(0) != c : (byte(0) < 0x80 || (byte(0) >= 0x81 && byte(0) <= 0xFE)))
        Fail("U+%04X encodes to byte %02X", c, byte(0));
      encoded[c] = byte(0);
    } else if (out.size() == 2) {
      if (byte(0) < 0x81 || byte(0) > 0xFE || byte(1) < 0x40 || byte(1) == 0x7F || byte(1) == 0xFF)
        Fail("U+%04X encodes to %02X%02X", c, byte(0), byte(1));
      encoded[c] = byte(0) << 8 | byte(1);
    } else {
      Fail("U+%04X encodes to %zu bytes", c, out.size());
    }
  }
  if (droppedFirst == 0) Fail("no character is dropped");

  // The encoding table in blocks of 256 characters; block 0 has no forms and stands for every
  // block without one.
  std::vector<unsigned> blockOf(256, 0);
  std::vector<unsigned> blocks(256, 0);
  for (unsigned high = 0; high < 256; ++high) {
    bool any = false;
    for (unsigned low = 0; low < 256; ++low) any = any || encoded[high << 8 | low] != 0;
    if (!any) continue;
    blockOf[high] = static_cast<unsigned>(blocks.size() / 256);
    blocks.insert(blocks.end(), encoded.begin() + (high << 8), encoded.begin() + (high << 8) + 256);
  }
  if (blocks.size() / 256 > 255) Fail("too many blocks");

  std::printf("// Code page 936 tables generated from glibc iconv's CP936 by scripts/cp936_table.sh; do not edit.\n");
  std::printf("#include \"text/cp936_table.h\"\n\n");
  std::printf("namespace qv::detail {\n\n");
  std::printf("// %zu double-byte characters; the characters U+%X to U+%X are dropped when encoding.\n",
              characters, static_cast<unsigned>(droppedFirst), static_cast<unsigned>(droppedLast));
  std::printf("const char32_t kCp936DroppedFirst = 0x%X;\nconst char32_t kCp936DroppedLast = 0x%X;\n\n",
              static_cast<unsigned>(droppedFirst), static_cast<unsigned>(droppedLast));
  PrintArray("const uint16_t kCp936SingleByte[128]", single, 4);
  PrintArray("const uint16_t kCp936DoubleByte[128 * 256]", pairs, 4);
  PrintArray("const uint8_t kCp936EncodeBlockOf[256]", blockOf, 2);
  char declaration[96];
  std::snprintf(declaration, sizeof declaration, "const uint16_t kCp936EncodeBlocks[%zu * 256]",
                blocks.size() / 256);
  PrintArray(declaration, blocks, 4);
  std::printf("}  // namespace qv::detail\n");
  iconv_close(decoder);
  iconv_close(encoder);
  return 0;
}
