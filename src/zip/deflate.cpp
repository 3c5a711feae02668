// Raw deflate (RFC 1951) compressor of the zip writer: lazy and fast matchers, Huffman blocks.
#include "zip/deflate.h"

#include <cstring>
#include <new>

#include "zip/deflate_limits.h"

namespace qv::zip {
namespace {

// Window and matching.
constexpr uint32_t kWindowBytes = 65536;  // two halves of 32768
static_assert(kWindowBytes <= 65536, "hash heads and chain links hold window positions in 16 bits");
constexpr uint32_t kHalfWindow = 32768;
constexpr uint32_t kHashSize = 32768;
constexpr uint32_t kHashMask = kHashSize - 1;
constexpr uint32_t kHashShift = 5;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;    // 262
constexpr uint32_t kMaxDistance = kHalfWindow - kMinLookahead;   // 32506
constexpr uint32_t kSlideAt = kHalfWindow + kMaxDistance;        // 65274
constexpr uint32_t kTooFar = 4096;  // a 3-byte match farther back than this is not worth it
constexpr uint32_t kInputEnded = 0xFFFFFFFF;

// Blocks and trees.
constexpr uint32_t kSymbolBuffer = 32768;
constexpr int kLiterals = 256;
constexpr int kEndOfBlock = 256;
constexpr int kLengthCodes = 29;
constexpr int kLitCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kFixedLitCodes = 288;
constexpr int kDistCodes = 30;
constexpr int kBitLengthCodes = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxBitLengthBits = 7;
constexpr int kMaxNodes = 2 * kLitCodes;
constexpr uint32_t kMaxStoredBlock = 65535;

constexpr uint8_t kLengthExtra[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[kDistCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code lengths are sent.
constexpr uint8_t kBitLengthOrder[kBitLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kRepeatPrevious = 16;  // 3 to 6 copies of the previous length, 2 extra bits
constexpr int kRepeatZero = 17;      // 3 to 10 zeros, 3 extra bits
constexpr int kRepeatZeroLong = 18;  // 11 to 138 zeros, 7 extra bits

struct Level {
  uint16_t good_length;  // previous match this long: search only a quarter of the chain
  uint16_t lazy_length;  // lazy: no search after a match this long; fast: longest match inserted
  uint16_t nice_length;  // a match this long ends the search
  uint16_t chain_length;
};
constexpr Level kLevels[9] = {
    {0, 0, 0, 0},       {4, 4, 8, 4},      {4, 5, 16, 8},      {4, 6, 32, 32},    {4, 4, 16, 16},
    {8, 16, 32, 32},    {8, 16, 128, 128}, {8, 32, 128, 256},  {32, 128, 258, 1024}};
constexpr int kFirstLazyLevel = 4;
constexpr int kFirstEarlyEndLevel = 3;

// Failure texts.
constexpr const char* kBadLevel = "bad pack level";
constexpr const char* kBadArguments = "bad deflate arguments";
constexpr const char* kOutputFailed = "output write failed";
constexpr const char* kLengthTable = "ct_init: length != 256";
constexpr const char* kDistTable = "ct_init: dist != 256";
constexpr const char* kDistTableHigh = "ct_init: 256+dist != 512";
constexpr const char* kBitCounts = "inconsistent bit counts";
constexpr const char* kBadSize = "bad compressed size";
constexpr const char* kBadMatch = "ct_tally: bad match";

uint16_t ReverseBits(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return static_cast<uint16_t>(reversed);
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bytes that a and b have in common from the start, at most limit.
inline uint32_t CommonPrefix(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
  uint32_t n = start;
  while (n + 8 <= limit) {
    const uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) {
      if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        return n + (static_cast<uint32_t>(__builtin_ctzll(diff)) >> 3);
      } else {
        break;
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Scratch space of the Huffman construction: leaves first, then the inner nodes.
struct TreeWork {
  uint32_t freq[kMaxNodes];
  uint16_t parent[kMaxNodes];
  uint16_t depth[kMaxNodes];
  uint8_t length[kMaxNodes];
  uint16_t heap[kLitCodes + 1];  // 1-based
  uint16_t order[kMaxNodes];     // nodes in the order they left the heap, the root last
};

// Node a comes out of the heap before node b: lower frequency, then the shallower subtree.
inline bool Precedes(const TreeWork& w, int a, int b) {
  return w.freq[a] < w.freq[b] || (w.freq[a] == w.freq[b] && w.depth[a] <= w.depth[b]);
}

void SiftDown(TreeWork& w, int k, int heap_len) {
  const uint16_t v = w.heap[k];
  for (int j = 2 * k; j <= heap_len; j = 2 * k) {
    if (j < heap_len && Precedes(w, w.heap[j + 1], w.heap[j])) ++j;
    if (Precedes(w, v, w.heap[j])) break;
    w.heap[k] = w.heap[j];
    k = j;
  }
  w.heap[k] = v;
}

// Huffman code lengths (at most max_bits) for the symbols 0..elems-1 of freq; returns the highest
// symbol with a code. Fewer than two used symbols get companions of frequency 1 (the next symbol
// while below 2, else symbol 0), so every code has at least two entries; their frequency is not
// written back to freq.
int BuildLengths(TreeWork& w, const uint32_t* freq, int elems, int max_bits, uint8_t* lengths) {
  int heap_len = 0;
  int max_code = -1;
  for (int n = 0; n < elems; ++n) {
    lengths[n] = 0;
    w.freq[n] = freq[n];
    w.depth[n] = 0;
    if (freq[n] != 0) {
      w.heap[++heap_len] = static_cast<uint16_t>(n);
      max_code = n;
    }
  }
  while (heap_len < 2) {
    const int node = max_code < 2 ? ++max_code : 0;
    w.heap[++heap_len] = static_cast<uint16_t>(node);
    w.freq[node] = 1;
  }
  for (int k = heap_len / 2; k >= 1; --k) SiftDown(w, k, heap_len);

  int next = elems;
  int order_len = 0;
  do {
    const uint16_t least = w.heap[1];
    w.heap[1] = w.heap[heap_len--];
    SiftDown(w, 1, heap_len);
    const uint16_t second = w.heap[1];
    w.order[order_len++] = least;
    w.order[order_len++] = second;
    w.freq[next] = w.freq[least] + w.freq[second];
    w.depth[next] = static_cast<uint16_t>(
        (w.depth[least] >= w.depth[second] ? w.depth[least] : w.depth[second]) + 1);
    w.parent[least] = w.parent[second] = static_cast<uint16_t>(next);
    w.heap[1] = static_cast<uint16_t>(next++);
    SiftDown(w, 1, heap_len);
  } while (heap_len >= 2);
  w.order[order_len++] = w.heap[1];

  // Depths from the root down, over-long ones cut to max_bits.
  uint32_t count[kMaxCodeBits + 1] = {};
  w.length[w.order[order_len - 1]] = 0;
  for (int i = order_len - 2; i >= 0; --i) {
    const int n = w.order[i];
    int bits = w.length[w.parent[n]] + 1;
    if (bits > max_bits) bits = max_bits;
    w.length[n] = static_cast<uint8_t>(bits);
    if (n < elems) {
      lengths[n] = static_cast<uint8_t>(bits);
      ++count[bits];
    }
  }

  // Cutting leaves the code over-full by `excess` slots of the longest length. Each step moves a
  // leaf from the deepest level below the limit one level down and pairs it with a cut leaf.
  int64_t excess = -(int64_t{1} << max_bits);
  for (int bits = 1; bits <= max_bits; ++bits) excess += int64_t{count[bits]} << (max_bits - bits);
  if (excess <= 0) return max_code;
  while (excess > 0) {
    int bits = max_bits - 1;
    while (count[bits] == 0) --bits;
    --count[bits];
    count[bits + 1] += 2;
    --count[max_bits];
    --excess;
  }
  // Hand the lengths out again, the longest to the leaves that left the heap first.
  int i = 0;
  for (int bits = max_bits; bits >= 1; --bits) {
    for (uint32_t left = count[bits]; left != 0;) {
      const int n = w.order[i++];
      if (n >= elems) continue;
      lengths[n] = static_cast<uint8_t>(bits);
      --left;
    }
  }
  return max_code;
}

// Canonical codes, stored bit-reversed, for the lengths of symbols 0..max_code. Returns false when
// the lengths do not fill the code space exactly (only checked when complete is asked for).
bool AssignCodes(const uint8_t* lengths, int max_code, uint16_t* codes, bool complete) {
  uint32_t count[kMaxCodeBits + 1] = {};
  for (int n = 0; n <= max_code; ++n) ++count[lengths[n]];
  count[0] = 0;
  uint32_t next[kMaxCodeBits + 1] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int n = 0; n <= max_code; ++n) {
    const int len = lengths[n];
    codes[n] = len == 0 ? 0 : ReverseBits(next[len]++, len);
  }
  return !complete || code + count[kMaxCodeBits] == (1u << kMaxCodeBits);
}

}  // namespace

struct DeflateCompressor {
  // Caller's settings for the current entry.
  void* opaque;
  int level;
  DeflateInputFn input;
  DeflateOutputFn output;
  Level params;
  detail::DeflateBlockLimits limits;

  // Sliding window and hash chains (positions; 0 is the empty mark).
  uint8_t window[kWindowBytes];
  uint16_t head[kHashSize];   // window positions stay below 65536: 16 bits keep the chains
  uint16_t prev[kHalfWindow];  // compact in the cache
  uint32_t hash;
  uint32_t strstart;     // current position
  int64_t block_start;   // negative once the block's start has slid out of the window
  uint32_t lookahead;    // valid bytes from strstart
  uint32_t match_start;
  uint32_t match_length;
  uint32_t prev_length;
  uint32_t nice_length;  // lowered to the lookahead near the end of the input
  bool input_ended;
  bool match_available;  // lazy matcher: the byte before strstart is still to be emitted

  // Symbols of the current block: a literal (distance 0) or length - 3 with its distance.
  uint8_t sym_lit[kSymbolBuffer];
  uint16_t sym_dist[kSymbolBuffer];
  uint32_t sym_count;
  uint32_t dist_count;

  // Trees.
  uint32_t lit_freq[kLitCodes];
  uint32_t dist_freq[kDistCodes];
  uint32_t bl_freq[kBitLengthCodes];
  uint8_t lit_len[kLitCodes];
  uint8_t dist_len[kDistCodes];
  uint8_t bl_len[kBitLengthCodes];
  uint16_t lit_code[kLitCodes];
  uint16_t dist_code_bits[kDistCodes];
  uint16_t bl_code[kBitLengthCodes];
  uint8_t fixed_lit_len[kFixedLitCodes];
  uint16_t fixed_lit_code[kFixedLitCodes];
  uint8_t fixed_dist_len[kDistCodes];
  uint16_t fixed_dist_code[kDistCodes];
  TreeWork work;
  // Run-length coded code lengths of both trees: symbol and extra-bits value.
  uint8_t rle_symbol[kLitCodes + kDistCodes];
  uint8_t rle_extra[kLitCodes + kDistCodes];
  int rle_count;

  // Length and distance code lookup.
  uint8_t length_code[256];  // by length - 3
  uint8_t base_length[kLengthCodes];
  uint8_t dist_code[512];    // by distance - 1 below 256, then 256 + ((distance - 1) >> 7)
  uint16_t base_dist[kDistCodes];

  // Bit output.
  uint64_t bit_acc;
  uint32_t bit_count;
  uint64_t bits_sent;
  unsigned char* out;
  uint32_t out_size;
  uint32_t out_fill;
  uint64_t out_total;  // bytes taken by the output callback
  bool failed;         // the output callback refused a buffer: stop
  const char* error;

  uint64_t Compress(const DeflateEntry& entry, const detail::DeflateBlockLimits& block_limits,
                    uint16_t* general_flag);

 private:
  void InitTables();
  void ResetBlock();
  void Refill();
  void Slide();
  uint32_t Insert(uint32_t pos);
  uint32_t LongestMatch(uint32_t candidate);
  void CompressFast();
  void CompressLazy();
  bool TallyLiteral(uint8_t c);
  bool TallyMatch(uint32_t distance, uint32_t length);
  bool EndsEarly() const;
  void FlushBlock(bool last);
  void RunLengthCode(const uint8_t* lengths, int count);
  void SendSymbols(const uint16_t* lcode, const uint8_t* llen, const uint16_t* dcode,
                   const uint8_t* dlen);
  void PutBits(uint32_t value, uint32_t count);
  void PutByte(uint8_t b);
  void AlignToByte();
  void FlushOutput();
  uint8_t DistanceCode(uint32_t distance_minus_one) const {
    return distance_minus_one < 256 ? dist_code[distance_minus_one]
                                    : dist_code[256 + (distance_minus_one >> 7)];
  }
};

void DeflateCompressor::InitTables() {
  int length = 0;
  for (int code = 0; code < kLengthCodes - 1; ++code) {
    base_length[code] = static_cast<uint8_t>(length);
    for (int n = 0; n < (1 << kLengthExtra[code]); ++n) length_code[length++] = static_cast<uint8_t>(code);
  }
  if (length != 256) error = kLengthTable;
  // Length 258 has a code of its own, which the last length of code 284 gives way to.
  base_length[kLengthCodes - 1] = 255;
  length_code[255] = kLengthCodes - 1;

  int dist = 0;
  for (int code = 0; code < 16; ++code) {
    base_dist[code] = static_cast<uint16_t>(dist);
    for (int n = 0; n < (1 << kDistExtra[code]); ++n) dist_code[dist++] = static_cast<uint8_t>(code);
  }
  if (dist != 256) error = kDistTable;
  dist >>= 7;
  for (int code = 16; code < kDistCodes; ++code) {
    base_dist[code] = static_cast<uint16_t>(dist << 7);
    for (int n = 0; n < (1 << (kDistExtra[code] - 7)); ++n) {
      dist_code[256 + dist++] = static_cast<uint8_t>(code);
    }
  }
  if (256 + dist != 512) error = kDistTableHigh;

  for (int n = 0; n < kFixedLitCodes; ++n) {
    fixed_lit_len[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
  }
  AssignCodes(fixed_lit_len, kFixedLitCodes - 1, fixed_lit_code, false);
  for (int n = 0; n < kDistCodes; ++n) fixed_dist_len[n] = 5;
  AssignCodes(fixed_dist_len, kDistCodes - 1, fixed_dist_code, false);
}

void DeflateCompressor::ResetBlock() {
  std::memset(lit_freq, 0, sizeof lit_freq);
  std::memset(dist_freq, 0, sizeof dist_freq);
  lit_freq[kEndOfBlock] = 1;
  sym_count = 0;
  dist_count = 0;
}

uint64_t DeflateCompressor::Compress(const DeflateEntry& entry,
                                     const detail::DeflateBlockLimits& block_limits,
                                     uint16_t* general_flag) {
  opaque = entry.opaque;
  level = entry.level;
  input = entry.input;
  output = entry.output;
  limits = block_limits;
  out = entry.buffer;
  out_size = entry.buffer_size;
  out_fill = 0;
  out_total = 0;
  bit_acc = 0;
  bit_count = 0;
  bits_sent = 0;
  failed = false;
  error = nullptr;
  if (input == nullptr || output == nullptr || out == nullptr || out_size == 0 ||
      limits.max_symbols == 0 || limits.max_symbols >= kSymbolBuffer) {
    error = kBadArguments;
    return 0;
  }
  if (level < 1 || level > 8) {
    error = kBadLevel;
    return 0;
  }

  InitTables();
  ResetBlock();
  params = kLevels[level];
  nice_length = params.nice_length;
  if (general_flag != nullptr) {
    if (level <= 2) *general_flag |= 4;
    if (level == 8) *general_flag |= 2;
  }

  std::memset(head, 0, sizeof head);
  std::memset(prev, 0, sizeof prev);
  strstart = 0;
  block_start = 0;
  lookahead = 0;
  match_start = 0;
  match_length = kMinMatch - 1;
  prev_length = kMinMatch - 1;
  match_available = false;
  input_ended = false;
  Refill();
  hash = window[0];
  hash = ((hash << kHashShift) ^ window[1]) & kHashMask;

  if (level < kFirstLazyLevel) {
    CompressFast();
  } else {
    CompressLazy();
  }
  if (failed) return out_total;
  AlignToByte();
  FlushOutput();
  return out_total;
}

// Slides when the position has reached the upper limit (also after the input has ended), then
// reads until the window is full or the input ends: how the input arrives in pieces never
// changes the output.
void DeflateCompressor::Refill() {
  for (;;) {
    if (strstart >= kSlideAt) Slide();
    while (!input_ended && strstart + lookahead < kWindowBytes) {
      const uint32_t room = kWindowBytes - strstart - lookahead;
      uint32_t n = input(opaque, window + strstart + lookahead, room);
      if (n == 0 || n == kInputEnded) {
        input_ended = true;
        break;
      }
      if (n > room) n = room;
      lookahead += n;
    }
    if (input_ended || lookahead >= kMinLookahead) return;
  }
}

void DeflateCompressor::Slide() {
  std::memmove(window, window + kHalfWindow, strstart + lookahead - kHalfWindow);
  match_start -= kHalfWindow;  // may wrap when stale; only a fresh match start is ever used
  strstart -= kHalfWindow;
  block_start -= kHalfWindow;
  for (uint16_t& p : head) p = static_cast<uint16_t>(p >= kHalfWindow ? p - kHalfWindow : 0);
  for (uint16_t& p : prev) p = static_cast<uint16_t>(p >= kHalfWindow ? p - kHalfWindow : 0);
}

// Enters pos into its hash chain (the hash takes the byte at pos + 2); returns the previous head.
inline uint32_t DeflateCompressor::Insert(uint32_t pos) {
  hash = ((hash << kHashShift) ^ window[pos + 2]) & kHashMask;
  const uint32_t previous = head[hash];
  prev[pos & (kHalfWindow - 1)] = previous;
  head[hash] = static_cast<uint16_t>(pos);
  return previous;
}

// Longest match at strstart along the chain from candidate, longer than prev_length to count.
// Compares stay inside the valid lookahead, which gives the same result as comparing further
// since the caller cuts the length to the lookahead and the nice length never exceeds it.
uint32_t DeflateCompressor::LongestMatch(uint32_t candidate) {
  uint32_t chain = params.chain_length;
  uint32_t best = prev_length;
  if (nice_length > lookahead) nice_length = lookahead;
  const uint32_t nice = nice_length;
  const uint32_t limit_len = lookahead < kMaxMatch ? lookahead : kMaxMatch;
  if (best >= limit_len) return best;
  if (prev_length >= params.good_length) chain >>= 2;
  const uint32_t stop = strstart > kMaxDistance ? strstart - kMaxDistance : 0;
  const uint8_t* scan = window + strstart;
  const uint16_t scan_start = Load16(scan);
  uint16_t scan_end = Load16(scan + best - 1);
  do {
    const uint8_t* match = window + candidate;
    if (Load16(match + best - 1) != scan_end || Load16(match) != scan_start) continue;
    const uint32_t len = CommonPrefix(scan, match, 2, limit_len);
    if (len > best) {
      match_start = candidate;
      best = len;
      if (len >= nice || len >= limit_len) break;
      scan_end = Load16(scan + best - 1);
    }
  } while ((candidate = prev[candidate & (kHalfWindow - 1)]) > stop && --chain != 0);
  return best;
}

bool DeflateCompressor::EndsEarly() const {
  if (level < kFirstEarlyEndLevel || !limits.early_end || (sym_count & 4095) != 0) return false;
  uint64_t bits = uint64_t{sym_count} * 8;
  for (int code = 0; code < kDistCodes; ++code) bits += uint64_t{dist_freq[code]} * (5 + kDistExtra[code]);
  const uint64_t estimate = bits >> 3;
  const uint64_t covered = static_cast<uint64_t>(int64_t{strstart} - block_start);
  return dist_count < sym_count / 2 && estimate < covered / 2;
}

inline bool DeflateCompressor::TallyLiteral(uint8_t c) {
  sym_lit[sym_count] = c;
  sym_dist[sym_count] = 0;
  ++sym_count;
  ++lit_freq[c];
  return sym_count >= limits.max_symbols || EndsEarly();
}

inline bool DeflateCompressor::TallyMatch(uint32_t distance, uint32_t length) {
  if (distance == 0 || distance > kMaxDistance || length < kMinMatch || length > kMaxMatch) {
    error = kBadMatch;
    return false;
  }
  const uint32_t lc = length - kMinMatch;
  sym_lit[sym_count] = static_cast<uint8_t>(lc);
  sym_dist[sym_count] = static_cast<uint16_t>(distance);
  ++sym_count;
  ++dist_count;
  ++lit_freq[kLiterals + 1 + length_code[lc]];
  ++dist_freq[DistanceCode(distance - 1)];
  return sym_count >= limits.max_symbols || EndsEarly();
}

// Levels 1 to 3: take the first match found; insert its positions only when it is short.
void DeflateCompressor::CompressFast() {
  for (;;) {
    if (lookahead < kMinLookahead) {
      Refill();
      if (lookahead == 0) break;
    }
    uint32_t candidate = 0;
    if (lookahead >= kMinMatch) candidate = Insert(strstart);
    if (candidate != 0 && strstart - candidate <= kMaxDistance) {
      match_length = LongestMatch(candidate);
      if (match_length > lookahead) match_length = lookahead;
    }
    bool end_block;
    if (match_length >= kMinMatch) {
      end_block = TallyMatch(strstart - match_start, match_length);
      lookahead -= match_length;
      if (match_length <= params.lazy_length && lookahead >= kMinMatch) {
        for (uint32_t n = match_length - 1; n != 0; --n) Insert(++strstart);
        ++strstart;
      } else {
        strstart += match_length;
        hash = window[strstart];
        hash = ((hash << kHashShift) ^ window[strstart + 1]) & kHashMask;
      }
      match_length = 0;
    } else {
      end_block = TallyLiteral(window[strstart]);
      --lookahead;
      ++strstart;
    }
    if (end_block) {
      FlushBlock(false);
      if (failed) return;
    }
  }
  FlushBlock(true);
}

// Levels 4 to 8: a match is taken only when the next position does not start a longer one.
void DeflateCompressor::CompressLazy() {
  for (;;) {
    if (lookahead < kMinLookahead) {
      Refill();
      if (lookahead == 0) break;
    }
    uint32_t candidate = 0;
    if (lookahead >= kMinMatch) candidate = Insert(strstart);
    prev_length = match_length;
    const uint32_t prev_match = match_start;
    match_length = kMinMatch - 1;
    if (candidate != 0 && prev_length < params.lazy_length && strstart - candidate <= kMaxDistance) {
      match_length = LongestMatch(candidate);
      if (match_length > lookahead) match_length = lookahead;
      if (match_length == kMinMatch && strstart - match_start > kTooFar) match_length = kMinMatch - 1;
    }
    if (prev_length >= kMinMatch && match_length <= prev_length) {
      const uint32_t last_insert = strstart + lookahead - kMinMatch;
      const bool end_block = TallyMatch(strstart - 1 - prev_match, prev_length);
      lookahead -= prev_length - 1;
      for (uint32_t n = prev_length - 2; n != 0; --n) {
        if (++strstart <= last_insert) Insert(strstart);
      }
      match_available = false;
      match_length = kMinMatch - 1;
      ++strstart;
      if (end_block) {
        FlushBlock(false);
        if (failed) return;
      }
    } else if (match_available) {
      if (TallyLiteral(window[strstart - 1])) {
        FlushBlock(false);
        if (failed) return;
      }
      ++strstart;
      --lookahead;
    } else {
      match_available = true;
      ++strstart;
      --lookahead;
    }
  }
  if (match_available) {
    TallyLiteral(window[strstart - 1]);
    match_available = false;
  }
  FlushBlock(true);
}

// Run-length codes lengths[0..count) onto the code-length symbol list. A run is cut at 138 for
// zeros, at 6 when it continues a cut run of the same length, at 7 otherwise; runs below 3 (4 for a
// fresh non-zero run) go length by length.
void DeflateCompressor::RunLengthCode(const uint8_t* lengths, int count) {
  int previous = -1;
  int i = 0;
  while (i < count) {
    const int value = lengths[i];
    const bool continued = value == previous;
    const int max_run = value == 0 ? 138 : continued ? 6 : 7;
    const int min_run = value == 0 || continued ? 3 : 4;
    int run = 1;
    while (i + run < count && run < max_run && lengths[i + run] == value) ++run;
    if (run < min_run) {
      for (int k = 0; k < run; ++k) {
        rle_symbol[rle_count] = static_cast<uint8_t>(value);
        rle_extra[rle_count++] = 0;
      }
    } else if (value != 0) {
      int repeats = run;
      if (!continued) {
        rle_symbol[rle_count] = static_cast<uint8_t>(value);
        rle_extra[rle_count++] = 0;
        --repeats;
      }
      rle_symbol[rle_count] = kRepeatPrevious;
      rle_extra[rle_count++] = static_cast<uint8_t>(repeats - 3);
    } else if (run <= 10) {
      rle_symbol[rle_count] = kRepeatZero;
      rle_extra[rle_count++] = static_cast<uint8_t>(run - 3);
    } else {
      rle_symbol[rle_count] = kRepeatZeroLong;
      rle_extra[rle_count++] = static_cast<uint8_t>(run - 11);
    }
    previous = value;
    i += run;
  }
}

inline int BitLengthExtra(int symbol) {
  return symbol == kRepeatPrevious ? 2 : symbol == kRepeatZero ? 3 : symbol == kRepeatZeroLong ? 7 : 0;
}

void DeflateCompressor::FlushBlock(bool last) {
  const uint64_t stored_len = static_cast<uint64_t>(int64_t{strstart} - block_start);
  const bool in_window = block_start >= 0;

  const int lit_max = BuildLengths(work, lit_freq, kLitCodes, kMaxCodeBits, lit_len);
  const int dist_max = BuildLengths(work, dist_freq, kDistCodes, kMaxCodeBits, dist_len);
  // Estimates count the real symbols only, never the companions a tree may have been given.
  uint64_t dynamic_bits = 0;
  uint64_t fixed_bits = 0;
  for (int n = 0; n < kLitCodes; ++n) {
    if (lit_freq[n] == 0) continue;
    const uint32_t extra = n > kLiterals ? kLengthExtra[n - kLiterals - 1] : 0;
    dynamic_bits += uint64_t{lit_freq[n]} * (lit_len[n] + extra);
    fixed_bits += uint64_t{lit_freq[n]} * (fixed_lit_len[n] + extra);
  }
  for (int n = 0; n < kDistCodes; ++n) {
    if (dist_freq[n] == 0) continue;
    dynamic_bits += uint64_t{dist_freq[n]} * (dist_len[n] + kDistExtra[n]);
    fixed_bits += uint64_t{dist_freq[n]} * (fixed_dist_len[n] + kDistExtra[n]);
  }

  rle_count = 0;
  RunLengthCode(lit_len, lit_max + 1);
  RunLengthCode(dist_len, dist_max + 1);
  std::memset(bl_freq, 0, sizeof bl_freq);
  for (int i = 0; i < rle_count; ++i) ++bl_freq[rle_symbol[i]];
  BuildLengths(work, bl_freq, kBitLengthCodes, kMaxBitLengthBits, bl_len);
  int bl_sent = kBitLengthCodes;
  while (bl_sent > 4 && bl_len[kBitLengthOrder[bl_sent - 1]] == 0) --bl_sent;
  for (int i = 0; i < rle_count; ++i) {
    dynamic_bits += bl_len[rle_symbol[i]] + BitLengthExtra(rle_symbol[i]);
  }
  dynamic_bits += 5 + 5 + 4 + 3 * static_cast<uint64_t>(bl_sent);

  const uint64_t dynamic_bytes = (dynamic_bits + 3 + 7) / 8;
  const uint64_t fixed_bytes = (fixed_bits + 3 + 7) / 8;
  const uint64_t best = fixed_bytes <= dynamic_bytes ? fixed_bytes : dynamic_bytes;
  const uint32_t last_bit = last ? 1 : 0;

  if (in_window && stored_len + 4 <= best && stored_len <= kMaxStoredBlock) {
    PutBits(last_bit, 3);
    AlignToByte();
    const uint32_t len = static_cast<uint32_t>(stored_len);
    PutByte(static_cast<uint8_t>(len));
    PutByte(static_cast<uint8_t>(len >> 8));
    PutByte(static_cast<uint8_t>(~len));
    PutByte(static_cast<uint8_t>(~len >> 8));
    const uint8_t* data = window + block_start;
    for (uint32_t done = 0; done < len;) {
      if (out_fill == out_size) FlushOutput();
      uint32_t piece = out_size - out_fill;
      if (piece > len - done) piece = len - done;
      std::memcpy(out + out_fill, data + done, piece);
      out_fill += piece;
      done += piece;
    }
  } else {
    const uint64_t bits_before = bits_sent;
    uint64_t expected;
    if (fixed_bytes == best) {
      PutBits(last_bit | (1u << 1), 3);
      SendSymbols(fixed_lit_code, fixed_lit_len, fixed_dist_code, fixed_dist_len);
      expected = fixed_bits;
    } else {
      bool complete = AssignCodes(lit_len, lit_max, lit_code, true);
      complete = AssignCodes(dist_len, dist_max, dist_code_bits, true) && complete;
      complete = AssignCodes(bl_len, kBitLengthCodes - 1, bl_code, true) && complete;
      if (!complete) error = kBitCounts;
      PutBits(last_bit | (2u << 1), 3);
      PutBits(static_cast<uint32_t>(lit_max + 1 - 257), 5);
      PutBits(static_cast<uint32_t>(dist_max + 1 - 1), 5);
      PutBits(static_cast<uint32_t>(bl_sent - 4), 4);
      for (int i = 0; i < bl_sent; ++i) PutBits(bl_len[kBitLengthOrder[i]], 3);
      for (int i = 0; i < rle_count; ++i) {
        const int symbol = rle_symbol[i];
        PutBits(bl_code[symbol], bl_len[symbol]);
        if (const int extra = BitLengthExtra(symbol)) PutBits(rle_extra[i], extra);
      }
      SendSymbols(lit_code, lit_len, dist_code_bits, dist_len);
      expected = dynamic_bits;
    }
    if (bits_sent - bits_before != expected + 3) error = kBadSize;
  }
  ResetBlock();
  block_start = strstart;
  if (last) AlignToByte();
}

void DeflateCompressor::SendSymbols(const uint16_t* lcode, const uint8_t* llen,
                                    const uint16_t* dcode, const uint8_t* dlen) {
  for (uint32_t i = 0; i < sym_count; ++i) {
    const uint32_t distance = sym_dist[i];
    const uint32_t lc = sym_lit[i];
    if (distance == 0) {
      PutBits(lcode[lc], llen[lc]);
      continue;
    }
    const int code = length_code[lc];
    const int symbol = kLiterals + 1 + code;
    uint32_t value = lcode[symbol];
    uint32_t count = llen[symbol];
    if (const uint32_t extra = kLengthExtra[code]) {
      value |= (lc - base_length[code]) << count;
      count += extra;
    }
    PutBits(value, count);
    const uint32_t d = distance - 1;
    const int dc = DistanceCode(d);
    value = dcode[dc];
    count = dlen[dc];
    if (const uint32_t extra = kDistExtra[dc]) {
      value |= (d - base_dist[dc]) << count;
      count += extra;
    }
    PutBits(value, count);
  }
  PutBits(lcode[kEndOfBlock], llen[kEndOfBlock]);
}

// Bits go in least significant first; count is at most 31.
inline void DeflateCompressor::PutBits(uint32_t value, uint32_t count) {
  bit_acc |= uint64_t{value} << bit_count;
  bit_count += count;
  bits_sent += count;
  if (bit_count < 32) return;
  const uint32_t word = static_cast<uint32_t>(bit_acc);
  if (out_size - out_fill >= 4) {
    out[out_fill] = static_cast<uint8_t>(word);
    out[out_fill + 1] = static_cast<uint8_t>(word >> 8);
    out[out_fill + 2] = static_cast<uint8_t>(word >> 16);
    out[out_fill + 3] = static_cast<uint8_t>(word >> 24);
    out_fill += 4;
  } else {
    for (int k = 0; k < 4; ++k) PutByte(static_cast<uint8_t>(word >> (8 * k)));
  }
  bit_acc >>= 32;
  bit_count -= 32;
}

inline void DeflateCompressor::PutByte(uint8_t b) {
  if (out_fill == out_size) FlushOutput();
  out[out_fill++] = b;
}

void DeflateCompressor::AlignToByte() {
  while (bit_count > 0) {
    PutByte(static_cast<uint8_t>(bit_acc));
    bit_acc >>= 8;
    bit_count = bit_count > 8 ? bit_count - 8 : 0;
  }
  bit_acc = 0;
}

// Hands the buffer to the output callback; once it has refused one, later bytes are dropped.
void DeflateCompressor::FlushOutput() {
  if (out_fill == 0) return;
  if (!failed) {
    uint32_t fill = out_fill;
    output(opaque, out, &fill);
    if (fill == 0) {
      out_total += out_fill;
    } else {
      failed = true;
      error = kOutputFailed;
    }
  }
  out_fill = 0;
}

DeflateCompressor* DeflateCreate() { return new (std::nothrow) DeflateCompressor(); }

void DeflateDestroy(DeflateCompressor* compressor) { delete compressor; }

uint64_t DeflateCompress(DeflateCompressor* compressor, const DeflateEntry& entry,
                         uint16_t* general_flag, const char** error) {
  return detail::DeflateCompressWithLimits(compressor, entry, detail::kDeflateBlockLimits,
                                           general_flag, error);
}

namespace detail {

uint64_t DeflateCompressWithLimits(DeflateCompressor* compressor, const DeflateEntry& entry,
                                   const DeflateBlockLimits& limits, uint16_t* general_flag,
                                   const char** error) {
  if (compressor == nullptr) {
    if (error != nullptr) *error = kBadArguments;
    return 0;
  }
  const uint64_t written = compressor->Compress(entry, limits, general_flag);
  if (error != nullptr) *error = compressor->error;
  return written;
}

}  // namespace detail
}  // namespace qv::zip
