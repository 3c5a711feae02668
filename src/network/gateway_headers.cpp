// Gateway header builders: the header sets of the product's gateways as header JSON texts.
#include "network/gateway_headers.h"

#include <algorithm>

#include "platform/folders.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/digest.h"
#include "qvutils/http.h"
#include "qvutils/json.h"
#include "qvutils/string_util.h"
#include "runtime/config.h"
#include "text/decimal_text.h"

namespace qv {
namespace {

// Assembles header lines for several gateway request styles and wraps them as one JSON text, the
// form that CallerHeaderLines in the request executor takes apart again. The CKDXHttp members at
// the end read the clock and the configuration switches and pass them as plain arguments to the
// line builders. GetSignatureHead takes the longest path: SignedPath picks the part of the URL to
// sign, GetSignatureData signs it, and GenStelvarinHttpHeadEx places the signature among the other
// lines.
constexpr int64_t kTimeStampLagMs = 5000;

// The key comes first, then the data. Callers encode the result as hex or Base64 before it goes
// into a header line.
std::string HmacSha256(const std::string& key, const std::string& data) {
  return KDX_HMac(key, data, QV_HASH_SHA256);
}

}  // namespace

std::string HeaderJson(const std::vector<std::string>& lines) {
  Json::Value root(Json::objectValue);
  Json::Value& head = root["httpHead"];
  // Made an array before the loop, so that an empty list is still written as [] and not as null.
  head = Json::Value(Json::arrayValue);
  for (const std::string& line : lines) head.append(line);
  CKDX_JsonFastWriter writer;
  return writer.write(root);
}

std::vector<std::string> ProjectGatewayLines(const std::string& projectId,
                                             const std::string& secret, const std::string& data,
                                             const std::string& token, int useSTHeader,
                                             int64_t nowMs) {
  const bool shortNames = useSTHeader == 1;
  // The signature covers the UTF-8 form of data, the same conversion NetConnet applies to the
  // param it sends. The proof further down uses data unconverted, so the two inputs must not be
  // merged.
  std::string signature = KDX_CharToHex(HmacSha256(secret, KDX_MultiByteToUtf8(data)));
  std::vector<std::string> lines = {
      "X-quorvane-mode: package",
      "X-quorvane-signature-algorithm: hmac-sha256",
      (shortNames ? "appId: " : "X-quorvane-project-id: ") + projectId,
      (shortNames ? "signature: " : "X-quorvane-signature: ") + signature,
  };
  // Without a token the result is just the four lines above, and the clock value is not used.
  if (token.empty()) return lines;

  // The one text serves both as the requestTimeStamp line and as the key of the proof, so both
  // must come from this variable. A nowMs of 1700000005000 gives "1700000000000".
  std::string timeStamp = I64ToStr(nowMs - kTimeStampLagMs);
  // The proof signs the data in its own encoding, without line ends, under the time stamp.
  std::string flat = data;
  // Both CR and LF go, wherever they stand: "a\r\nb" is signed as "ab".
  flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
  flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
  lines.push_back("Authorization: bearer " + token);
  lines.push_back("requestTimeStamp: " + timeStamp);
  lines.push_back("token: " + KDX_Base64Encode(HmacSha256(timeStamp, flat)));
  return lines;
}

std::vector<std::string> OpenPlatformLines(const std::string& appId, const std::string& authMode,
                                           const std::string& token, int useGroupHead) {
  std::vector<std::string> lines = {"X-Zavro-Open-App-Id: " + appId};
  // The comparison is exact, so "Token" or an empty mode falls to simple mode, where token and
  // useGroupHead are ignored.
  if (authMode == "token") {
    lines.push_back("X-Zavro-Open-Token: " + token);
    if (useGroupHead != 0) lines.push_back("x-zavro-service-group:tzjnrnf-u0zntl");
  } else {
    lines.push_back("X-Zavro-Open-Auth-Mode: simple");
  }
  return lines;
}

std::vector<std::string> SignatureModeLines(const std::string& appId, const std::string& signature,
                                            const std::string& accept,
                                            const std::vector<std::string>& callerLines,
                                            const std::string& contentType, int64_t nowMs,
                                            int useGroupHead) {
  // These must match the names of the seven lines built below. A line added there without its name
  // here could be sent twice, once from the builder and once from the caller.
  static const char* const kOwnNames[] = {
      "X-Zavro-Open-Auth-Mode", "X-Zavro-Open-Ca-Timestamp", "X-Zavro-Open-Ca-Signature", "Accept",
      "X-Zavro-Open-App-Id",    "Content-Type",              "Content-MD5",
  };
  std::vector<std::string> lines = {
      "X-Zavro-Open-Auth-Mode:Signature",
      "X-Zavro-Open-Ca-Timestamp:" + I64ToStr(nowMs),
      "X-Zavro-Open-Ca-Signature:" + signature,
      "Accept:" + accept,
      "X-Zavro-Open-App-Id:" + appId,
      "Content-Type:" + contentType,
      "Content-MD5:",
  };
  if (useGroupHead != 0) lines.push_back("x-zavro-service-group:kfawqiNvikOjstl");
  for (const std::string& line : callerLines) {
    std::vector<std::string> pieces = KDX_Split(line, ":", false);
    // A line that splits into no pieces has no name to compare and is left out.
    if (pieces.empty()) continue;
    // Trimming lets "Accept : x" still be recognised as the builder's own name.
    std::string name = KDX_TrimStr(pieces.front(), " ");
    bool own = std::any_of(std::begin(kOwnNames), std::end(kOwnNames),
                           [&](const char* n) { return name == n; });
    if (!own) lines.push_back(line);  // the builder's own line wins
  }
  return lines;
}

std::string SignedPath(const std::string& url, const std::string& prefix) {
  size_t at = url.find(prefix);
  // This branch keeps everything behind the prefix, a fragment included; only the fallback below
  // cuts it off.
  if (at != std::string::npos) return url.substr(at + prefix.size());
  size_t start = 0;
  size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    start = url.find('/', scheme + 3);
    if (start == std::string::npos) return "";
  }
  // Without a '#' the count becomes a very large number, which substr limits to the end of the
  // url.
  return url.substr(start, url.find('#', start) - start);
}

}  // namespace qv

std::string CKDXHttp::GenKorvaDexHttpHead(const std::string& projectId, const std::string& secret,
                                          const std::string& data, const std::string& token) {
  return qv::HeaderJson(qv::ProjectGatewayLines(projectId, secret, data, token,
                                                qv::ReadConfigSwitch(qv::ConfigSwitch::kUseSTHeader),
                                                qv::platform::NowMilliseconds()));
}

// The two unnamed parameters have no effect on the result.
std::string CKDXHttp::GenStelvarinHttpHead(const std::string& appId, const std::string& /*unused1*/,
                                           std::string authMode, std::string token,
                                           const std::string& /*unused2*/) {
  // The group switch matters only in token mode; simple mode reads no configuration.
  int group = authMode == "token" ? qv::ReadConfigSwitch(qv::ConfigSwitch::kUseGroupHead) : 0;
  return qv::HeaderJson(qv::OpenPlatformLines(appId, authMode, token, group));
}

std::string CKDXHttp::GetBIDHeadToken(std::string token) {
  return qv::HeaderJson({"X-Zavro-WPX-token: " + token});
}

std::string CKDXHttp::GetRQ7305Head(std::string contentType) {
  return qv::HeaderJson({"Content-Type: " + contentType});
}

std::string CKDXHttp::GenStelvarinHttpHeadEx(const std::string& appId,
                                             const std::string& signature,
                                             const std::string& accept,
                                             std::vector<std::string> callerLines,
                                             std::string contentType) {
  return qv::HeaderJson(qv::SignatureModeLines(
      appId, signature, accept, callerLines, contentType, qv::platform::NowMilliseconds(),
      qv::ReadConfigSwitch(qv::ConfigSwitch::kUseGroupHead)));
}

std::string CKDXHttp::GetSignatureHead(HTTPFuncType method, const std::string& url,
                                       const std::string& urlPrefix, const std::string& appId,
                                       const std::string& secret,
                                       std::vector<std::string> callerLines,
                                       std::string contentType) {
  // The same accept and contentType values go into the signature and into the header lines, so a
  // change to one use must reach the other. The caller lines are not passed to the signing call.
  const std::string accept = "application/json";
  std::string signature = GetSignatureData(method, appId, secret, qv::SignedPath(url, urlPrefix),
                                           accept, contentType, "");
  return GenStelvarinHttpHeadEx(appId, signature, accept, std::move(callerLines), contentType);
}
