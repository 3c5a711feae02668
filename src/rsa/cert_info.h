// Certificate information internals: names, attributes, extensions and value texts.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/types.h>

namespace qv::rsa {

// Longest texts handed out: a property, the subject attribute 2.5.4.1, an identity extension.
constexpr size_t kPropertyMax = 8191;
constexpr size_t kSubAttributeMax = 255;
constexpr size_t kIdentityMax = 255;

// One property by information type (see KDX_GetCertInfo).
std::string GetCertInfoEx(X509* cert, long infoType);

// The issuer's or subject's name as "SN=value, SN=value" in stored order (dotted identifiers for
// attributes OpenSSL does not name). 0, or 25012 when there is no name.
int GetCertSubject(X509* cert, bool issuer, std::string* out);
// The first entry of attribute nid in the issuer's or subject's name. 0 and last error 0 when
// found; 25012 (also the last error) when not.
int GetNameAttribute(X509* cert, bool issuer, int nid, std::string* out);
// Upper-case hexadecimal of the integer's magnitude; "" (and an error log line) without data.
std::string Asn1Integer2Hex(const ASN1_INTEGER* value);
// The subject entry 2.5.4.1 (at most kSubAttributeMax bytes); 0 or 25012, also as last error.
int GetCertSubAttribute(X509* cert, std::string* out);
std::string GetCertSubAttributeText(X509* cert);
// The extnValue bytes (at most capacity) of the first extension whose identifier is oid;
// 0 or 25012.
int GetIntendAttribute(X509* cert, const char* oid, size_t capacity, std::string* out);
// The first present identity extension of 1.2.156.10260.4.1.3, 1.2.156.10260.4.1.4 and
// 1.2.156.112573.5, up to its first zero byte; "" when none is present.
std::string GetIdentityExtension(X509* cert);

// An ASN.1 string's text: INTEGER in decimal, BMPString as UTF-8, other types as their bytes;
// Base64 of that text when base64 is true. "" for a null or empty value.
std::string Asn1StringToText(const ASN1_STRING* value, bool base64);
// Dotted numeric form of an object identifier; "" for null.
std::string ObjectToText(const ASN1_OBJECT* object);
// Dotted numeric form of the algorithm the certificate is signed with; "" when it names none.
std::string SignatureAlgorithmOid(const X509* cert);
// An ASN.1 time as local "YYYY-MM-DD hh:mm:ss"; "" when it cannot be read or a field is out of
// range (a UTCTime month 13).
std::string Asn1TimeToText(const ASN1_TIME* time);

// UTF-16 big-endian bytes to UTF-8: surrogate pairs joined, a lone surrogate (or a last odd
// byte) becomes U+FFFD.
std::string BmpStringToUtf8(const unsigned char* data, size_t n);

// How the identity code is found for an issuer commonName: 2 for "XQCA OCA1" or "XQCA OCA2",
// 1 for other names holding "XQCA", 0 otherwise (ASCII case ignored).
int IssuerKind(const std::string& issuerCommonName);

}  // namespace qv::rsa
