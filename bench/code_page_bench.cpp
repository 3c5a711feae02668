// Benchmarks of the code page 936 conversions, narrow and wide, against one raw iconv(3) call on the same bytes.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include "qvutils/code_page.h"

namespace {

// Chinese text with ASCII words and line breaks, the mix of an ini file or a server answer.
std::wstring SampleText(size_t units) {
  std::wstring text;
  wchar_t ideograph = 0x4E00;
  while (text.size() < units) {
    for (int i = 0; i < 24 && text.size() < units; ++i) {
      text += ideograph;
      ideograph = ideograph == 0x9FA5 ? 0x4E00 : ideograph + 1;
    }
    text += L" name=value 2024\r\n";
  }
  return text;
}

// The first characters of the sample that fit into `bytes` bytes, filled up with ASCII.
std::string EncodedPrefix(bool utf8, size_t bytes) {
  std::wstring wide = SampleText(bytes);
  std::string best;
  for (size_t n = 1; n <= wide.size(); ++n) {
    std::wstring part = wide.substr(0, n);
    std::string encoded = utf8 ? KDX_WideCharToUtf8(part) : KDX_ToMultiByte(part);
    if (encoded.size() > bytes) break;
    best = encoded;
  }
  best.resize(bytes, 'a');  // ASCII fills the last few bytes
  return best;
}

std::string Encoded(bool utf8, size_t bytes) {
  if (bytes < 4096) return EncodedPrefix(utf8, bytes);
  std::wstring wide = SampleText(bytes);  // more units than needed in either encoding
  std::string encoded = utf8 ? KDX_WideCharToUtf8(wide) : KDX_ToMultiByte(wide);
  std::string cut = encoded.substr(0, bytes);
  while (!cut.empty() && (utf8 ? !KDX_IsUtf8(cut) : KDX_ToMultiByte(KDX_ToWideChar(cut)) != cut)) {
    cut.pop_back();  // never end inside a character
  }
  return cut;
}

const std::string& GbkText(size_t bytes) {
  static const std::string large = Encoded(false, 1 << 20);
  static const std::string small = Encoded(false, 50);
  return bytes > 50 ? large : small;
}

const std::string& Utf8Text(size_t bytes) {
  static const std::string large = Encoded(true, 1 << 20);
  static const std::string small = Encoded(true, 50);
  return bytes > 50 ? large : small;
}

template <class In, class Out, Out (*Convert)(const In&)>
void Library(benchmark::State& state, const In& text) {
  for (auto _ : state) {
    Out out = Convert(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() *
                                               sizeof(typename In::value_type)));
}

std::wstring ToWideChar(const std::string& text) { return KDX_ToWideChar(text); }
std::string ToMultiByte(const std::wstring& text) { return KDX_ToMultiByte(text); }

// The bytes of wide text, as the anchor hands them to iconv.
std::string BytesOf(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// One iconv(3) call per iteration; the descriptor and the output buffer are made once.
void Anchor(benchmark::State& state, const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> buffer(text.size() * 4 + 16);  // four bytes of wide text per byte at most
  for (auto _ : state) {
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RegisterCases() {
  using Narrow = std::string;
  for (size_t bytes : {size_t(1) << 20, size_t(50)}) {
    std::string size = bytes > 50 ? "1MiB" : "50B";
    const std::string& gbk = GbkText(bytes);
    const std::string& utf8 = Utf8Text(bytes);
    std::string toUtf8 = "CodePage/MultiByteToUtf8/" + size;
    std::string toGbk = "CodePage/Utf8ToMultiByte/" + size;
    benchmark::RegisterBenchmark((toUtf8 + "/lib").c_str(), Library<Narrow, Narrow, KDX_MultiByteToUtf8>,
                                 gbk);
    benchmark::RegisterBenchmark((toUtf8 + "/anchor").c_str(), Anchor, gbk, "UTF-8", "CP936");
    benchmark::RegisterBenchmark((toGbk + "/lib").c_str(), Library<Narrow, Narrow, KDX_Utf8ToMultiByte>,
                                 utf8);
    benchmark::RegisterBenchmark((toGbk + "/anchor").c_str(), Anchor, utf8, "CP936", "UTF-8");
    // The same code page 936 text to wide text and back.
    static const std::wstring wideLarge = KDX_ToWideChar(GbkText(1 << 20));
    static const std::wstring wideSmall = KDX_ToWideChar(GbkText(50));
    static const std::string wideLargeBytes = BytesOf(wideLarge);
    static const std::string wideSmallBytes = BytesOf(wideSmall);
    const std::wstring& wide = bytes > 50 ? wideLarge : wideSmall;
    const std::string& wideBytes = bytes > 50 ? wideLargeBytes : wideSmallBytes;
    std::string toWide = "CodePage/ToWideChar/" + size;
    std::string fromWide = "CodePage/ToMultiByte/" + size;
    benchmark::RegisterBenchmark((toWide + "/lib").c_str(), Library<Narrow, std::wstring, ToWideChar>,
                                 gbk);
    benchmark::RegisterBenchmark((toWide + "/anchor").c_str(), Anchor, gbk, "WCHAR_T", "CP936");
    benchmark::RegisterBenchmark((fromWide + "/lib").c_str(), Library<std::wstring, Narrow, ToMultiByte>,
                                 wide);
    benchmark::RegisterBenchmark((fromWide + "/anchor").c_str(), Anchor, wideBytes, "CP936", "WCHAR_T");
  }
}

const bool registered = (RegisterCases(), true);

}  // namespace
