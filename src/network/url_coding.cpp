// URL coding: form encoding and decoding of values, percent-encoding of the path part of URLs.
#include "qvutils/url_coding.h"

#include <cstring>

#include "network/url_coding.h"
#include "qvutils/code_page.h"

namespace qv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that the path encoding copies as they stand, besides letters and digits.
constexpr char kPathKeep[] = "~`!@#$^&*()-_=+[{]}|;:',./?";

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsPathKeep(unsigned char c) { return c != 0 && std::strchr(kPathKeep, c) != nullptr; }

}  // namespace

void AppendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

size_t UrlHeadEnd(std::string_view url) {
  const size_t n = url.size();
  for (size_t p = url.find("http"); p != std::string_view::npos; p = url.find("http", p + 1)) {
    size_t q = p + 4;
    if (q < n && url[q] == 's' && q + 1 < n && url[q + 1] == ':') ++q;  // "https:"
    if (q >= n || url[q] != ':') continue;
    ++q;
    size_t slashes = q;
    while (q < n && url[q] == '/') ++q;
    if (q == slashes) continue;
    size_t host = q;
    while (q < n && url[q] != '/') ++q;
    // A host that runs to the end has no path; every later candidate lies inside it and fails too.
    if (q == n) return std::string_view::npos;
    if (q > host) return q;
  }
  return std::string_view::npos;
}

}  // namespace qv

std::string KDX_UrlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (qv::IsAsciiAlnum(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      qv::AppendPercent(out, c);
    }
  }
  return out;
}

std::string KDX_UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '+') {
      out += ' ';
      continue;
    }
    // Two digits must follow within the text; anything else leaves the '%' as it stands.
    int high = c == '%' && i + 2 < n ? qv::HexValue(static_cast<unsigned char>(text[i + 1])) : -1;
    int low = high >= 0 ? qv::HexValue(static_cast<unsigned char>(text[i + 2])) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string KDX_UrlEncodePath(const std::string& url) {
  if (KDX_IsAscii(url)) return url;
  size_t head = qv::UrlHeadEnd(url);
  if (head == std::string_view::npos) return url;
  std::string out(url, 0, head);
  out.reserve(url.size() + (url.size() - head) * 2);
  for (size_t i = head; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (qv::IsAsciiAlnum(c) || qv::IsPathKeep(c)) {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      out += '/';
    } else {
      qv::AppendPercent(out, c);
    }
  }
  return out;
}
