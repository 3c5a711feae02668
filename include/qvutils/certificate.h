// X.509 certificate information: properties by number, the validity check, ASN.1 times.
#pragma once

#include <cstdint>
#include <string>

#include "qvutils/export.h"

typedef struct asn1_string_st ASN1_TIME;

// Certificates are Base64 text of their DER encoding. Texts are narrow: attribute values keep
// the bytes of their ASN.1 string, except that a BMPString becomes UTF-8 and an INTEGER decimal
// text. The distinguished names (4097, 4098) and the identity code (57) are display texts: values
// are raw and commas inside them are not escaped, so they are not fit for identity decisions.
//
// infoType: 1 version, 2 serial number (upper-case hexadecimal of its magnitude), 3 signature
// algorithm object identifier; issuer 4 C, 5 O, 6 OU, 7 ST, 8 CN, 9 L, 16 emailAddress,
// 32 givenName; 17 notBefore and 18 notAfter as local time "YYYY-MM-DD hh:mm:ss" ("" when the time
// cannot be read or a field is out of range); subject 19 C, 20 O, 21 OU, 22 ST, 23 CN, 24 L,
// 25 emailAddress, 26 telephoneNumber, 33 givenName; 34 Base64 of the subjectPublicKey bits; 38 key
// usage bits in decimal (digitalSignature 128 ... decipherOnly 32768; 0 without keyUsage); 54 the
// value of extension 1.2.156.10260.4.1.1; 57 the holder's identity code; 4097 issuer and
// 4098 subject distinguished name ("CN=..., O=..., C=..."); 4099 Base64 SubjectPublicKeyInfo.
// Results hold at most 8191 bytes. Failures give "": 20010 becomes the last error for a text that
// is no certificate, 25012 for an unknown type or a missing attribute or extension; types 1, 2,
// 3, 17, 18, 34, 38 and 4097 to 4099 leave the last error as it was.
QVUTILS_API std::string KDX_GetCertInfo(const std::string& certificate, long infoType);

// 0 when notBefore <= when <= notAfter (seconds since 1970, UTC; 0 means now), 20019 otherwise
// and also when either time cannot be read or holds a field out of range (a UTCTime month 13),
// 20010 for a text that is no certificate. Sets no last error.
QVUTILS_API long KDX_CheckCertVaild(const std::string& certificate, int64_t when);

// Seconds since 1970-01-01 00:00:00 UTC of a UTCTime or GeneralizedTime, offsets applied; -1
// when the text cannot be read; 0 when a UTCTime field is out of range (month 13); the current
// time for a null time.
QVUTILS_API int64_t KDX_GetTimeFromASN1(const ASN1_TIME* time);
