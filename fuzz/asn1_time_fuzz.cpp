// Fuzz harness: ASN.1 time texts (first byte picks UTCTime or GeneralizedTime) to seconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rsa/asn1_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool generalized = (data[0] & 1) != 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int64_t seconds = qv::rsa::TimeTextToSeconds(generalized, text, size - 1);
  qv::rsa::TimeFields fields;
  const bool parsed = generalized ? qv::rsa::ParseGeneralizedTime(text, size - 1, &fields)
                                  : qv::rsa::ParseUtcTime(text, size - 1, &fields);
  // Unreadable text is always -1 (a readable one may give -1 too: 1969-12-31 23:59:59).
  if (!parsed && seconds != -1) std::abort();
  return 0;
}
