// Request signature of the open platform's signature mode: HMAC-SHA256 over a canonical text.
#include "network/request_signature.h"

#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/digest.h"
#include "qvutils/http.h"

namespace qv {

// Builds a canonical request text and signs it: SignatureText joins the lines, taking the first
// from MethodText, and GetSignatureData converts the result to UTF-8, runs HMAC-SHA256 over it
// with the secret and returns that in Base64.
std::string MethodText(int method) {
  switch (method) {
    case HTTP_GET:
      return "GET";
    case HTTP_POST:
      return "POST";
    case HTTP_PUT:
      return "PUT";
    // Any other method is still signed, with an empty first line.
    default:
      return "";
  }
}

std::string SignatureText(int method, const std::string& accept, const std::string& contentType,
                          const std::string& headers, const std::string& url) {
  std::string text = MethodText(method);
  text += '\n';
  text += accept;
  text += "\n\n";  // the Content-MD5 line stays empty
  text += contentType;
  text += "\n\n";  // the Date line stays empty
  // Empty headers add no blank line: GET, accept a, type b and url /x give "GET\na\n\nb\n\n/x".
  if (!headers.empty()) {
    text += headers;
    text += '\n';
  }
  text += url;
  return text;
}

}  // namespace qv

std::string CKDXHttp::GetSignatureData(HTTPFuncType method, const std::string& /*appId*/,
                                       const std::string& secret, const std::string& url,
                                       const std::string& accept, std::string contentType,
                                       std::string headers) {
  // Conversion must precede the HMAC, which covers bytes: another encoding of the same text gives
  // another signature.
  std::string text =
      KDX_MultiByteToUtf8(qv::SignatureText(method, accept, contentType, headers, url));
  return KDX_Base64Encode(KDX_HMac(secret, text, QV_HASH_SHA256));
}
