// JSON Web Token decoding: strict Base64url parts, JSON objects checked with JsonCpp.
#include "qvutils/jwt.h"

#include "jwt/jwt_decode.h"

#include <memory>

#include <json/json.h>

#include "qvutils/logging.h"

namespace qv::jwt {
namespace {

// Turns a dotted token into its payload text. The token is cut at its first two dots, all three
// parts must decode as Base64url, and header and payload must each parse as a JSON object; the
// decoded signature bytes are then dropped. The caller's string is assigned only after every step
// has passed, so a refused token leaves it as it was.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

bool Base64UrlDecode(const std::string& text, std::string* out) {
  size_t n = text.size();
  size_t padding = 0;
  while (padding < n && text[n - 1 - padding] == '=') ++padding;
  if (padding > 0) {
    // Padded text: whole groups of four, and exactly the padding the last group needs.
    if (n % 4 != 0 || padding > 2) return false;
    n -= padding;
    if ((n % 4 == 2 && padding != 2) || (n % 4 == 3 && padding != 1)) return false;
  }
  // A remainder of 2 or 3 characters yields one or two bytes, but a single leftover character
  // carries six bits, too few for a byte.
  if (n % 4 == 1) return false;
  if (padding > 0 && n % 4 == 0) return false;
  std::string bytes;
  bytes.reserve(n / 4 * 3 + 2);
  unsigned long group = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    const int v = Sextet(static_cast<unsigned char>(text[i]));
    if (v < 0) return false;
    // Older bits are left in place and masked off on output. For "TWE", 19 and 22 give 1238, and
    // 1238 >> 4 is 77 ('M'); adding 4 gives 79236, whose bits above the lowest two end in 97
    // ('a').
    group = (group << 6) | static_cast<unsigned long>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  *out = std::move(bytes);
  return true;
}

bool IsSingleJsonObject(const std::string& text) {
  Json::CharReaderBuilder builder;
  // Must come before the next line, because strict mode itself turns the rejection of duplicate
  // names on.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["rejectDupKeys"] = false;  // RFC 7519 leaves duplicates to the parser
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  return root.isObject();
}

bool DecodeToken(const std::string& token, std::string* payload) {
  const size_t first = token.find('.');
  if (first == std::string::npos) return false;
  const size_t second = token.find('.', first + 1);
  if (second == std::string::npos) return false;
  std::string header, body, signature;
  // A further '.' lands in the signature part, where Base64url refuses it.
  if (!Base64UrlDecode(token.substr(0, first), &header) ||
      !Base64UrlDecode(token.substr(first + 1, second - first - 1), &body) ||
      !Base64UrlDecode(token.substr(second + 1), &signature)) {
    return false;
  }
  if (!IsSingleJsonObject(header) || !IsSingleJsonObject(body)) return false;
  *payload = std::move(body);
  return true;
}

}  // namespace qv::jwt

int KDX_JWTDecode(std::string token, std::string& payload) {
  try {
    std::string decoded;
    if (qv::jwt::DecodeToken(token, &decoded)) {
      payload = std::move(decoded);
      return 1;
    }
  } catch (...) {
  }
  // Reached by a refused token as well as by an exception.
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"KDX_JWTDecode exception\">", "jwt-cpp\\qvjwt", 22,
              "KDX_JWTDecode");
  return 0;
}
