// Linux iconv(3) descriptors, opened once per thread and conversion.
#include "platform/iconv_codec.h"

#include <cerrno>

#include <iconv.h>

namespace qv::platform {
namespace {

// Converts text between CP936 and UTF-8 or wide characters piece by piece, using one iconv
// descriptor per thread and conversion that is opened on first use and closed when the thread
// ends. IconvConvert picks the descriptor, restarts it if needed, moves the caller's pointers and
// counts forward and turns errno into a status. Streams of the same conversion on one thread share
// its descriptor and stopped flag.
struct Descriptors {
  iconv_t cd[static_cast<int>(Conversion::kCount)];
  // True when the last call on the descriptor stopped at an invalid or incomplete sequence.
  bool stopped[static_cast<int>(Conversion::kCount)] = {};
  Descriptors() {
    for (auto& d : cd) d = reinterpret_cast<iconv_t>(-1);
  }
  ~Descriptors() {
    for (auto& d : cd)
      if (d != reinterpret_cast<iconv_t>(-1)) iconv_close(d);
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
};

iconv_t Open(Conversion conversion) {
  switch (conversion) {
    case Conversion::Cp936ToUtf8: return iconv_open("UTF-8", "CP936");
    case Conversion::Utf8ToCp936: return iconv_open("CP936", "UTF-8");
    case Conversion::Cp936ToWide: return iconv_open("WCHAR_T", "CP936");
    case Conversion::WideToCp936: return iconv_open("CP936", "WCHAR_T");
    case Conversion::kCount: break;
  }
  return reinterpret_cast<iconv_t>(-1);
}

}  // namespace

IconvStatus IconvConvert(Conversion conversion, bool reset, const char** in, size_t* inLeft,
                         char** out, size_t* outLeft) {
  const auto index = static_cast<size_t>(conversion);
  if (index >= static_cast<size_t>(Conversion::kCount)) return IconvStatus::kUnavailable;
  thread_local Descriptors descriptors;
  iconv_t& cd = descriptors.cd[index];
  bool& stopped = descriptors.stopped[index];
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    cd = Open(conversion);
    // The slot keeps the invalid value, so the next call tries to open it again.
    if (cd == reinterpret_cast<iconv_t>(-1)) return IconvStatus::kUnavailable;
  } else if (reset || stopped) {
    // Null buffers return the descriptor to its initial state; a newly opened one is already
    // there.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* src = const_cast<char*>(*in);
  // On an error too, iconv leaves src just after the last converted input, so the caller can see
  // where it stopped.
  size_t rc = iconv(cd, &src, inLeft, out, outLeft);
  *in = src;
  if (rc != static_cast<size_t>(-1)) {
    stopped = false;
    return IconvStatus::kDone;
  }
  stopped = errno != E2BIG;  // a full output buffer is continued, not restarted
  switch (errno) {
    case E2BIG: return IconvStatus::kOutputFull;
    case EINVAL: return IconvStatus::kIncomplete;
    default: return IconvStatus::kInvalid;
  }
}

}  // namespace qv::platform
