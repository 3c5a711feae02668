// Fuzz harness: JSON Web Token decoding and the strict Base64url decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jwt/jwt_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string payload;
  if (qv::jwt::DecodeToken(text, &payload) && !qv::jwt::IsSingleJsonObject(payload)) std::abort();
  std::string bytes;
  if (qv::jwt::Base64UrlDecode(text, &bytes) && bytes.size() > size) std::abort();
  return 0;
}
