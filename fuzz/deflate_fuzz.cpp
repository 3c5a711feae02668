// Fuzzes the deflate compressor differentially: zlib inflates every stream to the input, and under
// zlib's block limits the bytes equal zlib's own raw deflate at the same level.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "zip/deflate.h"
#include "zip/deflate_limits.h"

namespace {

// Compresses one generated input through callbacks and lets zlib judge the result. A Stream is the
// state both callbacks share through the opaque pointer: ReadInput advances pos through input, and
// WriteOutput gathers the compressed bytes in output. The entry point fills a Stream, runs the
// compressor over it and then inflates the output; the comparison with ZlibDeflate happens only
// under zlib's block limits.
struct Stream {
  std::string input;
  size_t pos = 0;
  uint32_t piece = 0;  // 0: as much as asked
  std::string output;
};

uint32_t ReadInput(void* opaque, unsigned char* dest, uint32_t max_count) {
  auto& s = *static_cast<Stream*>(opaque);
  size_t n = std::min<size_t>(max_count, s.input.size() - s.pos);
  // A nonzero piece forces short reads, so the compressor has to cope with input arriving in small
  // portions.
  if (s.piece != 0) n = std::min<size_t>(n, s.piece);
  std::memcpy(dest, s.input.data() + s.pos, n);
  s.pos += n;
  return static_cast<uint32_t>(n);
}

// Takes all the bytes in the buffer, sets the caller's count back to zero and returns how many
// were taken.
uint32_t WriteOutput(void* opaque, unsigned char* buffer, uint32_t* fill_count) {
  auto& s = *static_cast<Stream*>(opaque);
  const uint32_t n = *fill_count;
  s.output.append(reinterpret_cast<const char*>(buffer), n);
  *fill_count = 0;
  return n;
}

std::string ZlibDeflate(const std::string& input, int level) {
  z_stream z{};
  // Negative window bits select raw deflate with a 32 KiB window, without zlib header or checksum.
  qvfuzz::Check(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  // Sized from zlib's own bound so that a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&z, input.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  qvfuzz::Check(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string ZlibInflate(const std::string& compressed, size_t expected_size) {
  z_stream z{};
  qvfuzz::Check(inflateInit2(&z, -15) == Z_OK);
  // The spare byte lets a stream that inflates to one byte too many finish with a visibly wrong
  // size; a longer one fails the Z_STREAM_END check.
  std::string out(expected_size + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // Leftover input would mean bytes after the final block, so it fails too.
  qvfuzz::Check(rc == Z_STREAM_END && z.avail_in == 0);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

// Bytes: level, repeat count of the data, input piece size, output buffer size, block limits; the
// rest is the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const int level = 1 + in.Byte() % 8;
  const unsigned repeats = 1 + in.Byte() % 64;
  const unsigned piece_choice = in.Byte();
  const unsigned buffer_choice = in.Byte();
  const bool zlib_limits = in.Byte() % 2 == 1;
  const std::string unit = in.Rest();

  Stream s;
  for (unsigned i = 0; i < repeats; ++i) s.input += unit;
  // Ends the data partway through a repeat: "abcd" with 3 repeats becomes "abcdabcdabcdab".
  if (repeats > 1 && !unit.empty()) s.input += unit.substr(0, unit.size() / 2);
  // Bytes 128 to 255 give pieces of 1 to 128 bytes; lower ones leave reads unlimited.
  s.piece = piece_choice < 128 ? 0 : piece_choice - 127;
  const uint32_t buffer_size = buffer_choice < 128 ? 16384 : buffer_choice - 127;
  std::vector<unsigned char> buffer(buffer_size);

  qv::zip::DeflateCompressor* c = qv::zip::DeflateCreate();
  qvfuzz::Check(c != nullptr);
  qv::zip::DeflateEntry entry{&s, level, ReadInput, WriteOutput, buffer.data(), buffer_size};
  const qv::zip::detail::DeflateBlockLimits limits =
      zlib_limits ? qv::zip::detail::DeflateBlockLimits{16383, false} : qv::zip::detail::kDeflateBlockLimits;
  uint16_t flag = 0;
  // Starts non-null, so the later null check proves that the compressor cleared it.
  const char* error = "unset";
  const uint64_t written = qv::zip::detail::DeflateCompressWithLimits(c, entry, limits, &flag, &error);
  qv::zip::DeflateDestroy(c);

  qvfuzz::Check(error == nullptr);
  qvfuzz::Check(written == s.output.size());
  qvfuzz::Check(ZlibInflate(s.output, s.input.size()) == s.input);
  if (zlib_limits) qvfuzz::Check(s.output == ZlibDeflate(s.input, level));
  return 0;
}
