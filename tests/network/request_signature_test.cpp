// Tests of the open platform's request signature against HMAC values from the openssl command.
#include <string>

#include <gtest/gtest.h>

#include "qvutils/http.h"
#include "support/hmac_oracle.h"
#include "support/temp_dir.h"

namespace {

TEST(RequestSignature, MatchesTheGatewayVector) {
  EXPECT_EQ(CKDXHttp::GetSignatureData(HTTP_POST, "app", "s3cret", "/api/sign", "application/json",
                                       "application/json", ""),
            "DjOjr9sdtb9f5egZZ5cSlf9w7iGGDs1MrGRwyciynck=");
}

TEST(RequestSignature, SignsTheCanonicalTextOfTheRequest) {
  qvtest::TempDir dir;
  const std::string json = "application/json";
  struct Case {
    int method;
    std::string secret, url, accept, contentType, headers;
    std::string signedText;  // what the gateway recomputes, written out in full
    const char* why;
  } cases[] = {
      {HTTP_POST, "s3cret", "/api/sign", json, json, "",
       "POST\napplication/json\n\napplication/json\n\n/api/sign", "six lines, none after the URL"},
      {HTTP_PUT, "s3cret", "/api/sign", json, json, "",
       "PUT\napplication/json\n\napplication/json\n\n/api/sign", "only the first line differs"},
      {HTTP_GET, "k", "/q?a=1&b=2", "text/plain", "", "",
       "GET\ntext/plain\n\n\n\n/q?a=1&b=2", "GET with an empty content type"},
      {HTTP_POST, "s3cret", "/api/sign", json, json, "x-a:1",
       "POST\napplication/json\n\napplication/json\n\nx-a:1\n/api/sign",
       "headers add one line before the URL"},
      {HTTP_POST, "s3cret", "/u", json, json, "x-a:1\n",
       "POST\napplication/json\n\napplication/json\n\nx-a:1\n\n/u",
       "a line feed ending the headers stays"},
      {7, "s3cret", "/u", json, json, "", "\napplication/json\n\napplication/json\n\n/u",
       "an unknown method signs an empty first line"},
      {HTTP_POST, "", "/u", json, json, "", "POST\napplication/json\n\napplication/json\n\n/u",
       "an empty secret is an empty key"},
      {HTTP_POST, "s\x01\xff", "/api/\xb1\xa8\xb8\xe6", json, json, "",
       "POST\napplication/json\n\napplication/json\n\n/api/\xe6\x8a\xa5\xe5\x91\x8a",
       "code page 936 is signed in its UTF-8 form; key bytes as they are"},
      {HTTP_POST, "s3cret", "/api/\xe6\x8a\xa5", json, json, "",
       "POST\napplication/json\n\napplication/json\n\n/api/\xe6\x8a\xa5", "UTF-8 stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string expected = qvtest::OpensslHmacSha256(dir, c.secret, c.signedText, true);
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(CKDXHttp::GetSignatureData(static_cast<HTTPFuncType>(c.method), "app", c.secret,
                                         c.url, c.accept, c.contentType, c.headers),
              expected);
    // The app id plays no part.
    EXPECT_EQ(CKDXHttp::GetSignatureData(static_cast<HTTPFuncType>(c.method), "other", c.secret,
                                         c.url, c.accept, c.contentType, c.headers),
              expected);
  }
}

}  // namespace
