// Tests of the raw deflate compressor against zlib's deflate and inflate and a block lister.
#include "zip/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zip/deflate_limits.h"

namespace {

using qv::zip::DeflateCompress;
using qv::zip::DeflateCompressor;
using qv::zip::DeflateEntry;
using qv::zip::detail::DeflateBlockLimits;
using Bytes = std::string;

// zlib with memory level 8, as ZlibDeflate sets it, closes a block at 16383 symbols. With the same
// limit and no early end the two outputs can be compared byte by byte.
constexpr DeflateBlockLimits kZlibLimits{16383, false};

struct Deleter {
  // A failed ASSERT returns from the test at once, so the compressor is freed by its owner and not
  // by a call at the end.
  void operator()(DeflateCompressor* c) const { qv::zip::DeflateDestroy(c); }
};
using CompressorPtr = std::unique_ptr<DeflateCompressor, Deleter>;

// Source and sink of one compression: the input handed out in pieces of a chosen size, the output
// collected, and optional failure of the n-th output call.
struct Stream {
  // Borrowed: the input must outlive every read through this stream.
  const Bytes* input = nullptr;
  size_t pos = 0;
  std::vector<uint32_t> piece_sizes;  // cycled; empty: as much as asked
  size_t piece_index = 0;
  uint32_t end_mark = 0;              // what the callback returns at the end
  int input_calls = 0;
  Bytes output;
  int output_calls = 0;
  int fail_output_call = 0;           // 1-based; 0: never
  uint32_t largest_output = 0;
};

// Hands out the smallest of what is asked, what is left and the next piece size. Piece sizes must
// not be 0, since a count of 0 leads to the end mark. With sizes 1, 7, 3 the fourth call gives 1
// byte again.
uint32_t ReadInput(void* opaque, unsigned char* dest, uint32_t max_count) {
  auto& s = *static_cast<Stream*>(opaque);
  ++s.input_calls;
  size_t n = std::min<size_t>(max_count, s.input->size() - s.pos);
  if (!s.piece_sizes.empty()) n = std::min<size_t>(n, s.piece_sizes[s.piece_index++ % s.piece_sizes.size()]);
  if (n == 0) return s.end_mark;
  std::memcpy(dest, s.input->data() + s.pos, n);
  s.pos += n;
  return static_cast<uint32_t>(n);
}

// Takes the whole buffer, returns its size and sets the fill count to 0, which tells the
// compressor that the buffer is free again. Returning 0 for a filled buffer means failure.
uint32_t WriteOutput(void* opaque, unsigned char* buffer, uint32_t* fill_count) {
  auto& s = *static_cast<Stream*>(opaque);
  if (*fill_count == 0) return 0;
  // The failing call returns before the append, so output holds just what earlier calls accepted.
  if (++s.output_calls == s.fail_output_call) return 0;
  s.largest_output = std::max(s.largest_output, *fill_count);
  s.output.append(reinterpret_cast<const char*>(buffer), *fill_count);
  const uint32_t n = *fill_count;
  *fill_count = 0;
  return n;
}

struct Result {
  Bytes bytes;
  uint64_t returned = 0;
  // Success is a null error, so the initial text exposes a run that did not set it.
  const char* error = "not run";
  uint16_t flag = 0;
};

// Runs one entry through the given compressor, which may have served others before. The stream
// should be new, because output is appended to what it holds, and it still points at input after
// the return.
Result Compress(DeflateCompressor* c, const Bytes& input, int level, Stream& s,
                const DeflateBlockLimits& limits = qv::zip::detail::kDeflateBlockLimits,
                uint32_t buffer_size = 16384) {
  std::vector<unsigned char> buffer(buffer_size);
  s.input = &input;
  DeflateEntry entry{&s, level, ReadInput, WriteOutput, buffer.data(), buffer_size};
  Result r;
  r.returned = qv::zip::detail::DeflateCompressWithLimits(c, entry, limits, &r.flag, &r.error);
  r.bytes = s.output;
  return r;
}

// Uses a new compressor, so the result cannot depend on an earlier entry.
Result Compress(const Bytes& input, int level,
                const DeflateBlockLimits& limits = qv::zip::detail::kDeflateBlockLimits) {
  CompressorPtr c(qv::zip::DeflateCreate());
  Stream s;
  return Compress(c.get(), input, level, s, limits);
}

Bytes ZlibDeflate(const Bytes& input, int level) {
  z_stream z{};
  // Negative window bits ask for a raw stream without zlib's header and checksum, with a window of
  // 32 KiB.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound covers the worst case, so a single call with Z_FINISH reaches the end of the
  // stream.
  Bytes out(deflateBound(&z, input.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Raw inflate of the whole stream; fails the test unless it ends exactly at the last byte.
Bytes ZlibInflate(const Bytes& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out;
  std::vector<char> piece(1 << 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  // Each round gives up to 64 KiB and goes on while inflate returns Z_OK. A stream that is cut
  // short or damaged leaves with another code and fails the check for Z_STREAM_END.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(piece.data(), piece.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
  inflateEnd(&z);
  return out;
}

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  // The bytes are taken as unsigned, so c >> 4 stays within 0 to 15 as an index.
  for (unsigned char c : b) {
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// One block of a deflate stream as the lister sees it.
struct Block {
  int type;          // 0 stored, 1 fixed, 2 dynamic
  bool last;
  size_t symbols;    // literals and matches, end-of-block code excluded
  size_t matches;
  size_t bytes;      // uncompressed bytes
};

// Decodes a raw deflate stream block by block (canonical Huffman decoding per RFC 1951).
class BlockLister {
 public:
  explicit BlockLister(const Bytes& data) : data_(data) {}

  // Appends the decoded bytes to out and one entry per block. It returns false for a reserved
  // block type, a bad stored length, an invalid code or a last block that ran past the data.
  bool List(std::vector<Block>* blocks, Bytes* out) {
    for (;;) {
      Block b{};
      b.last = Bits(1) != 0;
      b.type = static_cast<int>(Bits(2));
      const size_t start = out->size();
      if (b.type == 0) {
        // Stored data starts at a byte boundary, so the rest of the current byte is skipped: bit
        // position 3 becomes 8.
        bit_pos_ = (bit_pos_ + 7) & ~size_t{7};
        const uint32_t len = Bits(16), nlen = Bits(16);
        // The second length is the complement of the first: 0x0100 must be followed by 0xFEFF.
        if ((len ^ 0xFFFF) != nlen) return false;
        for (uint32_t i = 0; i < len; ++i) out->push_back(static_cast<char>(Bits(8)));
      } else if (b.type == 1 || b.type == 2) {
        std::vector<int> lit(288), dist(30);
        if (b.type == 1) {
          // The fixed code's lengths: 8 bits for 0 to 143, 9 up to 255, 7 up to 279 and 8 for the
          // rest.
          for (int n = 0; n < 288; ++n) lit[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
          std::fill(dist.begin(), dist.end(), 5);
        } else if (!ReadTrees(&lit, &dist)) {
          return false;
        }
        if (!Symbols(Code(lit), Code(dist), &b, out)) return false;
      } else {
        return false;
      }
      b.bytes = out->size() - start;
      blocks->push_back(b);
      if (b.last) return !overrun_;
    }
  }

 private:
  // A canonical code needs no more than the number of codes of each length and the symbols sorted
  // by length, then by value.
  struct Huffman {
    std::vector<int> count = std::vector<int>(16);
    std::vector<int> symbols;
  };

  // Reads bits from the low end of each byte, the first one becoming bit 0 of the result. The byte
  // 4b therefore starts with 1 for the last block, then 1, 0 for type 1. Past the end it gives 0
  // and sets overrun_.
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_pos_) {
      if (bit_pos_ / 8 >= data_.size()) {
        overrun_ = true;
        return 0;
      }
      v |= ((static_cast<unsigned char>(data_[bit_pos_ / 8]) >> (bit_pos_ % 8)) & 1u) << i;
    }
    return v;
  }

  static Huffman Code(const std::vector<int>& lengths) {
    Huffman h;
    for (int len : lengths) ++h.count[len];
    // Length 0 marks an unused symbol, which must not take part in the code.
    h.count[0] = 0;
    for (int len = 1; len < 16; ++len) {
      for (size_t n = 0; n < lengths.size(); ++n) {
        if (lengths[n] == len) h.symbols.push_back(static_cast<int>(n));
      }
    }
    return h;
  }

  // Huffman codes come with their highest bit first, so they are gathered bit by bit. first is the
  // lowest code of the current length and index the place of its symbol. With lengths {1, 2, 2}
  // the bits 1, 1 miss at length 1, first becomes 2, and 3 - 2 = 1 selects symbols[1 + 1]. The
  // result is -1 if no code fits.
  int Decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(Bits(1));
      if (code - first < h.count[len]) return h.symbols[index + code - first];
      index += h.count[len];
      first = (first + h.count[len]) << 1;
      code <<= 1;
      if (overrun_) break;
    }
    return -1;
  }

  bool ReadTrees(std::vector<int>* lit, std::vector<int>* dist) {
    // The lengths of the code length code are stored in this order so that rarely used ones at the
    // end can be left out. Those not sent stay 0.
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = static_cast<int>(Bits(5)) + 257, ndist = static_cast<int>(Bits(5)) + 1;
    const int ncode = static_cast<int>(Bits(4)) + 4;
    std::vector<int> cl(19);
    for (int i = 0; i < ncode; ++i) cl[order[i]] = static_cast<int>(Bits(3));
    const Huffman clh = Code(cl);
    std::vector<int> lengths;
    // Both tables form one run of lengths, and a repeat may cross from the first into the second,
    // so they are split only at the end.
    while (static_cast<int>(lengths.size()) < nlen + ndist) {
      const int sym = Decode(clh);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths.push_back(sym);
      } else if (sym == 16) {
        if (lengths.empty()) return false;
        // Code 16 repeats the previous length 3 to 6 times, which is why it cannot come first.
        lengths.insert(lengths.end(), 3 + Bits(2), lengths.back());
      } else {
        // Code 17 stands for 3 to 10 zeros and code 18 for 11 to 138.
        lengths.insert(lengths.end(), sym == 17 ? 3 + Bits(3) : 11 + Bits(7), 0);
      }
    }
    // A repeat that runs beyond the announced total makes the tables invalid.
    if (static_cast<int>(lengths.size()) != nlen + ndist) return false;
    lit->assign(lengths.begin(), lengths.begin() + nlen);
    dist->assign(lengths.begin() + nlen, lengths.end());
    return true;
  }

  bool Symbols(const Huffman& lit, const Huffman& dist, Block* b, Bytes* out) {
    static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
      const int sym = Decode(lit);
      // The fixed code has 288 entries, but 286 and 287 stand for nothing.
      if (sym < 0 || sym > 285) return false;
      if (sym == 256) return true;
      ++b->symbols;
      if (sym < 256) {
        out->push_back(static_cast<char>(sym));
        continue;
      }
      ++b->matches;
      const int len = lbase[sym - 257] + static_cast<int>(Bits(lextra[sym - 257]));
      const int dsym = Decode(dist);
      if (dsym < 0 || dsym > 29) return false;
      // From code 4 on, each pair of distance codes has one more extra bit. Code 10 gives extra =
      // 4 and base = (2 << 4) + 1 = 33, so it covers 33 to 48.
      const int extra = dsym < 4 ? 0 : dsym / 2 - 1;
      const int base = dsym < 4 ? dsym + 1 : ((2 + (dsym & 1)) << extra) + 1;
      const size_t d = static_cast<size_t>(base) + Bits(extra);
      if (d > out->size()) return false;
      // Copies byte by byte because a match may overlap its own output: with distance 1 and length
      // 3 the last byte is repeated three times. The source moves along as out grows.
      for (int i = 0; i < len; ++i) out->push_back((*out)[out->size() - d]);
    }
  }

  // A reference, so the compressed data must outlive the lister.
  const Bytes& data_;
  size_t bit_pos_ = 0;
  bool overrun_ = false;
};

std::vector<Block> ListBlocks(const Bytes& compressed, const Bytes& expected) {
  std::vector<Block> blocks;
  Bytes out;
  EXPECT_TRUE(BlockLister(compressed).List(&blocks, &out));
  // Compared as a plain truth value, so a mismatch does not print both long strings.
  EXPECT_TRUE(out == expected) << "the block lister's output differs from the input";
  return blocks;
}

// Log lines with timestamps, levels, sources and varying values, as the client writes them.
Bytes LogText(size_t size, unsigned seed) {
  static const char* levels[] = {"info", "debug", "warning", "error"};
  static const char* sources[] = {"network\\http", "core\\logging", "system\\config", "zip\\zip_writer"};
  static const char* words[] = {"request", "sent", "answer", "code", "user", "certificate", "token",
                                "ukey", "seal", "timeout", "retry", "path", "C:\\Users\\qv\\AppData"};
  std::mt19937 engine(seed);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  Bytes text;
  while (text.size() < size) {
    char head[96];
    // The order in which the random calls in this argument list run is up to the compiler. The
    // text is repeatable within one build but may differ between builds, so no fixed expected
    // bytes should be taken from it.
    std::snprintf(head, sizeof head, "[2024-03-%02u %02u:%02u:%02u.%03u] [%s] <%s [%u] - ",
                  1 + rng() % 28, rng() % 24, rng() % 60, rng() % 60, rng() % 1000,
                  levels[rng() % 4], sources[rng() % 4], 10 + rng() % 900);
    text += head;
    for (unsigned n = 3 + rng() % 10; n != 0; --n) {
      text += words[rng() % 13];
      text += rng() % 3 == 0 ? "=" + std::to_string(rng() % 100000) + " " : " ";
    }
    text += ">\n";
  }
  // Cuts the text to the exact size, usually in the middle of a line.
  text.resize(size);
  return text;
}

Bytes RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size, '\0');
  for (char& c : b) c = static_cast<char>(rng());
  return b;
}

// Bytes drawn from a small alphabet with a skewed distribution: many short matches.
Bytes SkewedBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  // About 30% of the bytes are 'a', 21% 'b' and so on. The rare values above 25 are all turned
  // into 'z'. The library decides how the distribution draws, so these bytes are not portable
  // either.
  std::geometric_distribution<int> dist(0.3);
  Bytes b(size, '\0');
  for (char& c : b) c = static_cast<char>('a' + std::min(dist(rng), 25));
  return b;
}

// Random bytes in which no 3-byte string occurs twice: all literals, and storing beats coding.
Bytes UniqueTrigramBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  // One bit for each possible 3-byte string.
  std::vector<bool> seen(1 << 24);
  Bytes b;
  while (b.size() < size) {
    const auto c = static_cast<unsigned char>(rng());
    if (b.size() >= 2) {
      const size_t n = b.size();
      const uint32_t trigram = static_cast<unsigned char>(b[n - 2]) << 16 |
                               static_cast<unsigned char>(b[n - 1]) << 8 | c;
      // A byte that would repeat a string is thrown away and another drawn. Since a deflate match
      // has at least 3 bytes, none is possible in the result.
      if (seen[trigram]) continue;
      seen[trigram] = true;
    }
    b += static_cast<char>(c);
  }
  return b;
}

// A de Bruijn sequence over k symbols for words of 3: no 3-byte string occurs twice, so the
// compressor finds no match at all.
Bytes DeBruijn3(int k) {
  Bytes seq;
  // a[0] must be 0, because the first step copies a[t - p] with t = p = 1.
  std::vector<int> a(3 * 2 + 1, 0);
  // Lyndon-word construction of the sequence.
  struct Gen {
    int k;
    std::vector<int>& a;
    Bytes& seq;
    void Run(int t, int p) {
      if (t > 3) {
        // Only words whose length divides 3 belong in the sequence. For k = 2 these are 0, 001,
        // 011 and 1, which join to 00010111, 2 * 2 * 2 = 8 symbols.
        if (3 % p == 0) {
          for (int j = 1; j <= p; ++j) seq += static_cast<char>(' ' + a[j]);
        }
        return;
      }
      a[t] = a[t - p];
      Run(t + 1, p);
      for (int j = a[t - p] + 1; j < k; ++j) {
        a[t] = j;
        Run(t + 1, t);
      }
    }
  } gen{k, a, seq};
  gen.Run(1, 1);
  return seq;
}

struct NamedInput {
  const char* name;
  Bytes data;
};

// Inputs below 4096 symbols: no block limit applies, so zlib's output must match at every level.
std::vector<NamedInput> SmallCorpus() {
  Bytes ramp;
  for (int i = 0; i < 300; ++i) ramp += static_cast<char>(i * i % 251);
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"aaa", "aaa"},
      {"aaaa", "aaaa"},
      {"runs", Bytes(1000, 'a') + Bytes(5, 'b') + Bytes(300, 'a')},
      {"log text", LogText(3000, 1)},
      {"random", RandomBytes(3000, 2)},
      {"skewed", SkewedBytes(3000, 3)},
      {"ramp", ramp},
      {"zeros", Bytes(70000, '\0')},
      {"long repeat", [] { Bytes u = RandomBytes(700, 4); Bytes s; while (s.size() < 200000) s += u; return s; }()},
  };
}

// Large inputs for the comparison under zlib's block limits.
std::vector<NamedInput> LargeCorpus() {
  // Joins data of different kinds, so that one stream has to change between literals, short
  // matches and very long ones.
  Bytes mixed = LogText(300000, 5);
  mixed += RandomBytes(70000, 6);
  mixed += LogText(100000, 7);
  mixed += Bytes(40000, 'z');
  mixed += SkewedBytes(120000, 8);
  return {
      {"log text 1.2 MiB", LogText(1258291, 9)},
      {"mixed", mixed},
      {"random", RandomBytes(200000, 10)},
      {"skewed", SkewedBytes(300000, 11)},
      {"window edge random", RandomBytes(65400, 12)},
      {"de Bruijn", DeBruijn3(41)},
  };
}

TEST(DeflateTest, GoldenBytesAtLevel8) {
  Bytes all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  // The empty input is a final fixed block with nothing but its end code. The 256 different bytes
  // are cheaper stored: 01 marks a final stored block, followed by the length 0x0100, its
  // complement 0xFEFF and the bytes themselves.
  const struct {
    const char* name;
    Bytes input;
    std::string hex;
  } cases[] = {
      {"empty", "", "03 00"},
      {"aaa", "aaa", "4b 4c 4c 04 00"},
      {"abc x5", "abcabcabcabcabc", "4b 4c 4a 4e 44 42 00"},
      {"hello x4", "hello hello hello hello\n", "cb 48 cd c9 c9 57 c8 40 27 b9 00"},
      {"1000 a", Bytes(1000, 'a'), "4b 4c 1c 05 a3 60 14 0c 77 00 00"},
      {"00..ff", all_bytes, "01 00 01 ff fe " + Hex(all_bytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Compress(c.input, 8);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(Hex(r.bytes), c.hex);
    EXPECT_EQ(r.returned, r.bytes.size());
    EXPECT_EQ(ZlibInflate(r.bytes), c.input);
  }
}

TEST(DeflateTest, SmallInputsMatchZlibAtEveryLevel) {
  for (const auto& input : SmallCorpus()) {
    for (int level = 1; level <= 8; ++level) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      const Result r = Compress(input.data, level);
      ASSERT_EQ(r.error, nullptr);
      EXPECT_EQ(r.returned, r.bytes.size());
      EXPECT_TRUE(r.bytes == ZlibDeflate(input.data, level)) << "differs from zlib";
      EXPECT_TRUE(ZlibInflate(r.bytes) == input.data);
    }
  }
}

// With zlib's block size and no early end every other decision (matching, sliding after the end
// of the input, trees, block choice) must give zlib's bytes.
TEST(DeflateTest, LargeInputsMatchZlibUnderZlibBlockLimits) {
  // One compressor serves all the runs, so state left over from an earlier input or level would
  // show as a difference too.
  CompressorPtr c(qv::zip::DeflateCreate());
  for (const auto& input : LargeCorpus()) {
    for (int level = 1; level <= 8; ++level) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      Stream s;
      const Result r = Compress(c.get(), input.data, level, s, kZlibLimits);
      ASSERT_EQ(r.error, nullptr);
      EXPECT_TRUE(r.bytes == ZlibDeflate(input.data, level)) << "differs from zlib";
    }
  }
}

// The real limits: every stream inflates to its input, stays near zlib's size (larger blocks adapt
// less closely: the de Bruijn input comes out 3% larger), and ends no block later than 32767 symbols.
TEST(DeflateTest, LargeInputsRoundTripThroughZlibInflate) {
  CompressorPtr c(qv::zip::DeflateCreate());
  for (const auto& input : LargeCorpus()) {
    // Levels 1 and 3 are the ends of zlib's greedy range. Level 4 is the first with lazy matching
    // and 8 the highest accepted here.
    for (int level : {1, 3, 4, 8}) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      Stream s;
      const Result r = Compress(c.get(), input.data, level, s);
      ASSERT_EQ(r.error, nullptr);
      EXPECT_EQ(r.returned, r.bytes.size());
      EXPECT_TRUE(ZlibInflate(r.bytes) == input.data);
      // Allows 5% over zlib's size, and 8 bytes more for small totals.
      EXPECT_LE(r.bytes.size(), ZlibDeflate(input.data, level).size() * 105 / 100 + 8);
      for (const Block& b : ListBlocks(r.bytes, input.data)) EXPECT_LE(b.symbols, 32767u);
    }
  }
}

TEST(DeflateTest, PiecesOfInputAndOutputDoNotChangeTheBytes) {
  const Bytes input = LogText(150000, 13) + RandomBytes(40000, 14) + LogText(60000, 15);
  // The reference comes from a new compressor with full reads and a 16384-byte buffer. Short reads
  // must not be taken for the end of input, both 0 and 0xFFFFFFFF must be, and a tiny buffer must
  // only lead to more output calls.
  const Bytes whole = Compress(input, 8).bytes;
  const struct {
    const char* name;
    std::vector<uint32_t> pieces;
    uint32_t end_mark;
    uint32_t buffer_size;
  } cases[] = {
      {"input 1 to 7 bytes at a time", {1, 7, 3, 2, 5}, 0, 16384},
      {"input 4093 bytes at a time, end as 0xFFFFFFFF", {4093}, 0xFFFFFFFF, 16384},
      {"one-byte output buffer", {}, 0, 1},
      {"seven-byte output buffer", {}, 0, 7},
  };
  CompressorPtr c(qv::zip::DeflateCreate());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Stream s;
    s.piece_sizes = tc.pieces;
    s.end_mark = tc.end_mark;
    const Result r = Compress(c.get(), input, 8, s, qv::zip::detail::kDeflateBlockLimits, tc.buffer_size);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_TRUE(r.bytes == whole);
    EXPECT_EQ(r.returned, whole.size());
    EXPECT_LE(s.largest_output, tc.buffer_size);
  }
}

TEST(DeflateTest, ReusedCompressorStartsEachEntryAfresh) {
  CompressorPtr c(qv::zip::DeflateCreate());
  const Bytes big = LogText(400000, 16);
  const Bytes small = LogText(2000, 16);  // the same start as big: stale chains would find it
  Stream s1, s2, s3;
  // The first entry uses another level as well, so the level's settings have to be renewed along
  // with the window and the chains.
  ASSERT_EQ(Compress(c.get(), big, 3, s1).error, nullptr);
  const Result again = Compress(c.get(), small, 8, s2);
  EXPECT_EQ(again.error, nullptr);
  EXPECT_TRUE(again.bytes == Compress(small, 8).bytes);
  // 2000 bytes stay below the first block limit, so zlib's output must match under the real limits
  // too.
  EXPECT_TRUE(again.bytes == ZlibDeflate(small, 8));
  ASSERT_EQ(Compress(c.get(), Bytes(), 8, s3).error, nullptr);
  EXPECT_EQ(Hex(s3.output), "03 00");
}

TEST(DeflateTest, BlocksEndAt32767Symbols) {
  // No 3-byte string repeats, so every symbol is a literal and no block ends early.
  const Bytes input = DeBruijn3(41);
  // 41 symbols in words of 3 give 41 * 41 * 41 = 68921 bytes.
  ASSERT_EQ(input.size(), 68921u);
  for (int level : {2, 8}) {
    SCOPED_TRACE(level);
    const Result r = Compress(input, level);
    ASSERT_EQ(r.error, nullptr);
    const auto blocks = ListBlocks(r.bytes, input);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].symbols, 32767u);
    EXPECT_EQ(blocks[1].symbols, 32767u);
    // 68921 - 65534 leaves 3387 symbols for the last block.
    EXPECT_EQ(blocks[2].symbols, input.size() - 2 * 32767);
    for (const Block& b : blocks) {
      // 41 equally frequent values need about 5.4 bits each with their own code, which beats both
      // the fixed code and storing.
      EXPECT_EQ(b.type, 2);
      EXPECT_EQ(b.matches, 0u);
    }
    EXPECT_TRUE(blocks[2].last);
  }
}

// Records of two fresh bytes and a repeated phrase: few matches covering many bytes, so from level
// 3 up the block ends at the first multiple of 4096 symbols; levels 1 and 2 never end early.
TEST(DeflateTest, BlocksEndEarlyAtMultiplesOf4096Symbols) {
  // Each record has 62 bytes and, once the phrase is in the window, needs only a few symbols. The
  // 2.5 million bytes are there to give even levels 1 and 2 a full block of 32767 symbols.
  const Bytes phrase = LogText(60, 17);
  std::mt19937 rng(18);
  Bytes input;
  while (input.size() < 2500000) {
    input += static_cast<char>(rng());
    input += static_cast<char>(rng());
    input += phrase;
  }
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    const Result r = Compress(input, level);
    ASSERT_EQ(r.error, nullptr);
    const auto blocks = ListBlocks(r.bytes, input);
    ASSERT_GE(blocks.size(), 2u);
    // The last block is left out because it ends where the input does.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
      if (level >= 3) {
        EXPECT_EQ(blocks[i].symbols, 4096u) << "block " << i;
      } else {
        EXPECT_EQ(blocks[i].symbols, 32767u) << "block " << i;
      }
    }
  }
}

// Incompressible literals give blocks of exactly 32767 bytes, stored while their data is in the
// window. A block that spans a slide of the window (at position 65274, also after the input has
// ended) is coded instead, although storing would be smaller.
TEST(DeflateTest, StoredBlocksOnlyWhileTheirDataIsInTheWindow) {
  // 60000 bytes make two blocks, 32767 and 27233. At 65400 the second block is still open when the
  // window slides at 65274, which is 65536 - 262. 150000 bytes make four full blocks and one of
  // 18932, which again lies wholly in the window.
  const struct {
    const char* name;
    size_t size;
    std::vector<bool> stored;
  } cases[] = {
      {"within the first window", 60000, {true, true}},
      {"input ended before the slide", 65400, {true, false}},
      {"blocks across three slides", 150000, {true, false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = UniqueTrigramBytes(c.size, 19);
    const Result r = Compress(input, 8);
    ASSERT_EQ(r.error, nullptr);
    std::vector<bool> stored;
    for (const Block& b : ListBlocks(r.bytes, input)) {
      stored.push_back(b.type == 0);
      EXPECT_LE(b.bytes, 32767u);
    }
    EXPECT_EQ(stored, c.stored);
    // Even the coded blocks may add only a little, so the whole must stay within 3% of the input.
    EXPECT_LT(r.bytes.size(), c.size * 103 / 100);
  }
}

TEST(DeflateTest, FailingOutputFailsTheEntryAndStopsReading) {
  const Bytes input = RandomBytes(400000, 20);  // stored blocks: many full output buffers
  for (int fail_at : {1, 2, 5}) {
    SCOPED_TRACE(fail_at);
    CompressorPtr c(qv::zip::DeflateCreate());
    Stream s;
    s.fail_output_call = fail_at;
    const Result r = Compress(c.get(), input, 8, s);
    ASSERT_NE(r.error, nullptr);
    EXPECT_STREQ(r.error, "output write failed");
    // Only accepted buffers count, and each was full: a failure at call 1 gives 0, at call 5 it
    // gives 4 * 16384 = 65536.
    EXPECT_EQ(r.returned, uint64_t{16384} * (fail_at - 1));
    // No further output call may follow the failed one.
    EXPECT_EQ(s.output_calls, fail_at);
    EXPECT_LT(s.pos, input.size()) << "went on reading after the output failed";
  }
}

TEST(DeflateTest, RejectsBadLevelsAndArguments) {
  CompressorPtr c(qv::zip::DeflateCreate());
  unsigned char buffer[64];
  Stream s;
  const Bytes input = "some input";
  s.input = &input;
  const struct {
    const char* name;
    DeflateEntry entry;
    const char* error;
  } cases[] = {
      {"level 0", {&s, 0, ReadInput, WriteOutput, buffer, sizeof buffer}, "bad pack level"},
      {"level 9", {&s, 9, ReadInput, WriteOutput, buffer, sizeof buffer}, "bad pack level"},
      {"level -1", {&s, -1, ReadInput, WriteOutput, buffer, sizeof buffer}, "bad pack level"},
      {"no input", {&s, 8, nullptr, WriteOutput, buffer, sizeof buffer}, "bad deflate arguments"},
      {"no output", {&s, 8, ReadInput, nullptr, buffer, sizeof buffer}, "bad deflate arguments"},
      {"no buffer", {&s, 8, ReadInput, WriteOutput, nullptr, sizeof buffer}, "bad deflate arguments"},
      {"empty buffer", {&s, 8, ReadInput, WriteOutput, buffer, 0}, "bad deflate arguments"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    uint16_t flag = 8;
    const char* error = nullptr;
    EXPECT_EQ(DeflateCompress(c.get(), tc.entry, &flag, &error), 0u);
    EXPECT_STREQ(error, tc.error);
    // A refused entry must leave the caller's flag bits as they were.
    EXPECT_EQ(flag, 8);
  }
  // The stream is shared by all the cases, so zero calls show that each refusal came before any
  // input or output.
  EXPECT_EQ(s.input_calls, 0);
  EXPECT_EQ(s.output_calls, 0);
  const char* error = nullptr;
  // This entry has a bad level too, yet the argument error is reported, so the arguments are
  // checked before the level. The flag pointer may be null here.
  EXPECT_EQ(DeflateCompress(nullptr, cases[0].entry, nullptr, &error), 0u);
  EXPECT_STREQ(error, "bad deflate arguments");
  // A good entry after the refusals works on the same compressor.
  Stream ok;
  EXPECT_EQ(Compress(c.get(), input, 8, ok).error, nullptr);
  EXPECT_EQ(ZlibInflate(ok.output), input);
}

TEST(DeflateTest, LevelsSetTheirGeneralPurposeFlagBits) {
  // Indexed by level, with entry 0 unused. Together with the bit already set, levels 1 and 2 give
  // 12, level 8 gives 10 and the others stay at 8.
  const uint16_t expected[9] = {0, 4, 4, 0, 0, 0, 0, 0, 2};
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    CompressorPtr c(qv::zip::DeflateCreate());
    unsigned char buffer[256];
    Stream s;
    const Bytes input = "flag";
    s.input = &input;
    DeflateEntry entry{&s, level, ReadInput, WriteOutput, buffer, sizeof buffer};
    uint16_t flag = 8;  // the writer's data-descriptor bit is kept
    // Success must set the error to null, not just leave it alone.
    const char* error = "unset";
    DeflateCompress(c.get(), entry, &flag, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(flag, 8 | expected[level]);
  }
}

}  // namespace
