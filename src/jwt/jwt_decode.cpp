// JSON Web Token decoding: strict Base64url parts, JSON objects by RFC 8259 checked before JsonCpp.
#include "qvutils/jwt.h"

#include "jwt/jwt_decode.h"

#include <cstring>
#include <memory>
#include <vector>

#include <json/json.h>

#include "qvutils/logging.h"
#include "text/ascii.h"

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

// The nesting that JsonCpp's reader accepts by default; deeper texts are refused.
constexpr size_t kMaxDepth = 1000;

// RFC 8259 white space: blank, tab, line feed, carriage return.
size_t SkipSpace(const std::string& t, size_t p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\n' || t[p] == '\r')) ++p;
  return p;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string at *p: every byte below 0x20 escaped, only the escapes of RFC 8259.
bool ReadString(const std::string& t, size_t* p) {
  size_t i = *p;
  if (i >= t.size() || t[i] != '"') return false;
  for (++i; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      *p = i + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (++i >= t.size()) return false;
    if (t[i] == 'u') {
      if (i + 4 >= t.size() || !IsHex(t[i + 1]) || !IsHex(t[i + 2]) || !IsHex(t[i + 3]) ||
          !IsHex(t[i + 4])) {
        return false;
      }
      i += 4;
    } else if (!std::strchr("\"\\/bfnrt", t[i]) || t[i] == '\0') {
      return false;
    }
  }
  return false;
}

// A number at *p: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool ReadNumber(const std::string& t, size_t* p) {
  size_t i = *p;
  const size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n || !IsAsciiDigit(t[i])) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < n && IsAsciiDigit(t[i])) ++i;
  }
  if (i < n && t[i] == '.') {
    if (++i >= n || !IsAsciiDigit(t[i])) return false;
    while (i < n && IsAsciiDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !IsAsciiDigit(t[i])) return false;
    while (i < n && IsAsciiDigit(t[i])) ++i;
  }
  *p = i;
  return true;
}

// A string, number or literal at *p.
bool ReadScalar(const std::string& t, size_t* p) {
  if (*p >= t.size()) return false;
  if (t[*p] == '"') return ReadString(t, p);
  for (const char* literal : {"true", "false", "null"}) {
    const size_t len = std::strlen(literal);
    if (t.compare(*p, len, literal) == 0) {
      *p += len;
      return true;
    }
  }
  return ReadNumber(t, p);
}

// A member's name and its ':' at *p, and the white space after them.
bool ReadMemberName(const std::string& t, size_t* p) {
  if (!ReadString(t, p)) return false;
  *p = SkipSpace(t, *p);
  if (*p >= t.size() || t[*p] != ':') return false;
  *p = SkipSpace(t, *p + 1);
  return true;
}

// True when text is one JSON object by the grammar of RFC 8259 with nothing but white space
// around it: no comment, no NUL, no raw control byte in a string, nothing after the object.
// Walks the nesting with its own stack, so deep texts cannot exhaust the thread's.
bool IsStrictJsonObject(const std::string& t) {
  size_t p = SkipSpace(t, 0);
  if (p >= t.size() || t[p] != '{') return false;
  std::vector<char> open;  // the '{' and '[' around p
  for (;;) {
    // p is at the start of a value.
    if (p >= t.size()) return false;
    if (t[p] == '{' || t[p] == '[') {
      if (open.size() >= kMaxDepth) return false;
      const char kind = t[p];
      open.push_back(kind);
      p = SkipSpace(t, p + 1);
      if (p < t.size() && t[p] == (kind == '{' ? '}' : ']')) {
        ++p;
        open.pop_back();
      } else {
        if (kind == '{' && !ReadMemberName(t, &p)) return false;
        continue;
      }
    } else if (!ReadScalar(t, &p)) {
      return false;
    }
    // A value ended at p: close what it ends, or go on after a ','.
    for (;;) {
      p = SkipSpace(t, p);
      if (open.empty()) return p == t.size();
      if (p >= t.size()) return false;
      const char kind = open.back();
      if (t[p] == (kind == '{' ? '}' : ']')) {
        ++p;
        open.pop_back();
        continue;
      }
      if (t[p] != ',') return false;
      p = SkipSpace(t, p + 1);
      if (kind == '{' && !ReadMemberName(t, &p)) return false;
      break;
    }
  }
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
  // JsonCpp's strict mode stops at a NUL, lets some comments through and takes raw control
  // bytes in strings: the grammar is checked first.
  if (!IsStrictJsonObject(text)) return false;
  Json::CharReaderBuilder builder;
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
