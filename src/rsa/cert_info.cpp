// Certificate information: properties by type, the validity check and ASN.1 time conversion.
#include "qvutils/certificate.h"

#include "rsa/cert_info.h"

#include <cstdio>
#include <cstring>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/folders.h"
#include "qvutils/logging.h"
#include "qvutils/result_code.h"
#include "rsa/asn1_time.h"
#include "rsa/rsa_der.h"
#include "text/byte_text.h"
#include "text/code_page.h"

namespace qv::rsa {
namespace {

// Turns a certificate's names, extensions, key and times into text and checks its validity period.
// KDX_GetCertInfo decodes the Base64 certificate and passes the number to GetCertInfoEx, which
// picks one reader; the readers borrow the certificate and free only what they allocate.
// Asn1TimeToText and KDX_CheckCertVaild both read times through ReadCertTime, so they refuse the
// same ones. Missing values come back as empty text, and just some readers set the last error.
constexpr long kBadCertificate = 20010;
constexpr long kNotValid = 20019;
constexpr long kNotFound = 25012;
constexpr char kDateTimeFormat[] = "%d-%02d-%02d %02d:%02d:%02d";

// The line value is a literal chosen by the caller and logged as given; it does not move when code
// is edited.
void LogResult(int line, const char* function, long result) {
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"lRes:%d\">", "rsa\\rsa", line, function,
              static_cast<int>(result));
}

std::string Bounded(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// A certificate time that can be read, its fields in range.
bool ReadCertTime(const ASN1_TIME* time, int64_t* seconds) {
  // A negative length has to be refused before the cast to size_t below, which would turn it into
  // a huge count.
  if (time == nullptr || ASN1_STRING_length(time) < 0) return false;
  return ReadTimeText(ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME,
                      reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                      static_cast<size_t>(ASN1_STRING_length(time)), seconds);
}

// The certificate keeps ownership of the returned name, so callers must not free it.
X509_NAME* NameOf(X509* cert, bool issuer) {
  return issuer ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
}

// Adds the first usage byte and 256 times the second, as a decimal number. The bytes 00 80
// (decipherOnly) give 0 + 128 * 256 = 32768, the single byte 06 (keyCertSign and cRLSign) gives 6,
// and a missing extension gives "0".
std::string KeyUsageText(X509* cert) {
  int critical = 0;
  // The call returns a newly decoded object that must be freed here, or null when the extension is
  // absent, repeated or malformed.
  auto* usage =
      static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, &critical, nullptr));
  long bits = 0;
  if (usage != nullptr) {
    const unsigned char* data = ASN1_STRING_get0_data(usage);
    const int n = ASN1_STRING_length(usage);
    if (n > 0) bits = data[0];
    if (n > 1) bits += static_cast<long>(data[1]) * 256;
    ASN1_BIT_STRING_free(usage);
  }
  ERR_clear_error();
  return std::to_string(bits);
}

// The issuer decides the order of the sources: kind 1 tries the subject entry and then the
// extensions, kind 2 the extensions and then the subject entry, kind 0 the extensions alone. An
// issuer without a commonName stays at kind 0. Each later source is asked only while code is still
// empty.
std::string IdentityCode(X509* cert) {
  std::string issuerCn;
  int kind = 0;
  if (GetNameAttribute(cert, true, NID_commonName, &issuerCn) == 0) kind = IssuerKind(issuerCn);
  std::string code;
  if (kind == 1) code = GetCertSubAttributeText(cert);
  if (code.empty()) code = GetIdentityExtension(cert);
  if (code.empty() && kind == 2) code = GetCertSubAttributeText(cert);
  return code;
}

std::string NameAttributeText(X509* cert, bool issuer, int nid) {
  std::string text;
  return GetNameAttribute(cert, issuer, nid, &text) == 0 ? text : "";
}

}  // namespace

std::string BmpStringToUtf8(const unsigned char* data, size_t n) {
  std::string out;
  const size_t units = n / 2;
  for (size_t i = 0; i < units; ++i) {
    unsigned long u = (static_cast<unsigned long>(data[2 * i]) << 8) | data[2 * i + 1];
    // A high surrogate is joined only with a low one right after it, and i + 1 < units keeps that
    // read inside the data. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      unsigned long low = (static_cast<unsigned long>(data[2 * i + 2]) << 8) | data[2 * i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, static_cast<char32_t>(u));  // a lone surrogate gives U+FFFD
  }
  // With n = 5 the loop covers two units, and the fifth byte is reported by this one replacement
  // character.
  if (n % 2 != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

int IssuerKind(const std::string& issuerCommonName) {
  std::string upper = issuerCommonName;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The longer names have to be tested first, since they contain "XQCA" too and would otherwise
  // count as kind 1.
  if (upper.find("XQCA OCA2") != std::string::npos || upper.find("XQCA OCA1") != std::string::npos) {
    return 2;
  }
  return upper.find("XQCA") != std::string::npos ? 1 : 0;
}

std::string Asn1StringToText(const ASN1_STRING* value, bool base64) {
  if (value == nullptr || ASN1_STRING_length(value) < 1) return "";
  const unsigned char* data = ASN1_STRING_get0_data(value);
  const size_t n = static_cast<size_t>(ASN1_STRING_length(value));
  std::string text;
  switch (ASN1_STRING_type(value)) {
    case V_ASN1_INTEGER:
    case V_ASN1_NEG_INTEGER: {
      int64_t v = 0;
      if (ASN1_INTEGER_get_int64(&v, value) == 1) text = std::to_string(v);
      ERR_clear_error();
      break;
    }
    case V_ASN1_BMPSTRING:
      text = BmpStringToUtf8(data, n);
      break;
    default:
      text.assign(reinterpret_cast<const char*>(data), n);
  }
  // Encodes the converted text, so a BMPString becomes Base64 of its UTF-8 form, not of its stored
  // bytes.
  if (base64) return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return text;
}

std::string ObjectToText(const ASN1_OBJECT* object) {
  if (object == nullptr) return "";
  char text[128] = {0};
  // The last argument 1 asks for dotted numbers even where OpenSSL knows a name. n is the full
  // length, which can exceed the buffer, so the result is built from the terminated text instead
  // of n.
  int n = OBJ_obj2txt(text, sizeof(text), object, 1);
  return n > 0 ? std::string(text) : "";
}

std::string SignatureAlgorithmOid(const X509* cert) {
  const X509_ALGOR* alg = nullptr;
  X509_get0_signature(nullptr, &alg, cert);
  const ASN1_OBJECT* object = nullptr;
  if (alg != nullptr) X509_ALGOR_get0(&object, nullptr, nullptr, alg);
  return ObjectToText(object);
}

std::string Asn1TimeToText(const ASN1_TIME* time) {
  int64_t seconds = 0;
  platform::LocalTime local;
  if (!ReadCertTime(time, &seconds) || !platform::ToLocalTime(seconds, &local)) return "";
  char text[64];
  std::snprintf(text, sizeof(text), kDateTimeFormat, local.year, local.month, local.day,
                local.hour, local.minute, local.second);
  return text;
}

// Despite the name, issuer = true reads the issuer. A missing name is reported by return code and
// log; unlike GetNameAttribute, this function does not set the last error itself.
int GetCertSubject(X509* cert, bool issuer, std::string* out) {
  X509_NAME* name = NameOf(cert, issuer);
  if (name == nullptr) {
    LogResult(269, "GetCertSubject", kNotFound);
    return kNotFound;
  }
  std::string text;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count && text.size() < kPropertyMax; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    const int nid = OBJ_obj2nid(object);
    const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    if (i > 0) text += ", ";
    text += shortName != nullptr ? std::string(shortName) : ObjectToText(object);
    text += "=";
    text += Asn1StringToText(X509_NAME_ENTRY_get_data(entry), false);
  }
  *out = Bounded(std::move(text), kPropertyMax);
  return 0;
}

int GetNameAttribute(X509* cert, bool issuer, int nid, std::string* out) {
  X509_NAME* name = NameOf(cert, issuer);
  const int index = name != nullptr ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
  if (index < 0) {
    KDX_SetLastError(kNotFound);
    LogResult(295, "GetNameAttribute", kNotFound);
    return kNotFound;
  }
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  *out = Bounded(Asn1StringToText(value, false), kPropertyMax);
  KDX_SetLastError(0L);
  return 0;
}

std::string Asn1Integer2Hex(const ASN1_INTEGER* value) {
  if (value == nullptr || ASN1_STRING_length(value) < 1) {
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"!asn1Int\">", "rsa\\rsa", 329, "Asn1Integer2Hex");
    return "";
  }
  static const char kDigits[] = "0123456789ABCDEF";
  const unsigned char* data = ASN1_STRING_get0_data(value);
  const size_t n = static_cast<size_t>(ASN1_STRING_length(value));
  std::string text;
  // Two digits per byte keep leading zeros, so the byte 0A gives "0A". The limit is odd: 4095
  // bytes give 8190 digits, one more byte makes 8192, and Bounded then cuts the text to 8191.
  for (size_t i = 0; i < n && text.size() < kPropertyMax; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return Bounded(std::move(text), kPropertyMax);
}

int GetCertSubAttribute(X509* cert, std::string* out) {
  X509_NAME* name = X509_get_subject_name(cert);
  const int count = name != nullptr ? X509_NAME_entry_count(name) : 0;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (ObjectToText(X509_NAME_ENTRY_get_object(entry)) == "2.5.4.1") {
      *out = Bounded(Asn1StringToText(X509_NAME_ENTRY_get_data(entry), false), kSubAttributeMax);
      KDX_SetLastError(0L);
      return 0;
    }
  }
  KDX_SetLastError(kNotFound);
  LogResult(358, "GetCertSubAttribute", kNotFound);
  return kNotFound;
}

std::string GetCertSubAttributeText(X509* cert) {
  std::string text;
  return GetCertSubAttribute(cert, &text) == 0 ? text : "";
}

int GetIntendAttribute(X509* cert, const char* oid, size_t capacity, std::string* out) {
  // The argument 1 accepts only dotted numbers, not names. The object is a new allocation, needed
  // just for the search, and is freed before the result is looked at.
  ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
  const int index = object != nullptr ? X509_get_ext_by_OBJ(cert, object, -1) : -1;
  ASN1_OBJECT_free(object);
  ERR_clear_error();
  // The first instance counts when a certificate carries an extension more than once.
  const ASN1_OCTET_STRING* value =
      index >= 0 ? X509_EXTENSION_get_data(X509_get_ext(cert, index)) : nullptr;
  if (value == nullptr) {
    LogResult(394, "GetIntendAttribute", kNotFound);
    return kNotFound;
  }
  const size_t n = static_cast<size_t>(ASN1_STRING_length(value));
  // Copies the extension's content undecoded, so zero bytes can be part of it; callers that want
  // text cut it with UpToZero.
  out->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
              n < capacity ? n : capacity);
  return 0;
}

std::string GetIdentityExtension(X509* cert) {
  for (const char* oid : {"1.2.156.10260.4.1.3", "1.2.156.10260.4.1.4", "1.2.156.112573.5"}) {
    std::string value;
    // The first extension present ends the search even when its value is empty or begins with a
    // zero byte.
    if (GetIntendAttribute(cert, oid, kIdentityMax, &value) == 0) return UpToZero(value);
  }
  return "";
}

std::string GetCertInfoEx(X509* cert, long infoType) {
  switch (infoType) {
    // X.509 stores the version counting from zero: a v3 certificate holds 2 and gives "3".
    case 1: return std::to_string(X509_get_version(cert) + 1);
    case 2: return Asn1Integer2Hex(X509_get0_serialNumber(cert));
    case 3: return SignatureAlgorithmOid(cert);
    case 4: return NameAttributeText(cert, true, NID_countryName);
    case 5: return NameAttributeText(cert, true, NID_organizationName);
    case 6: return NameAttributeText(cert, true, NID_organizationalUnitName);
    case 7: return NameAttributeText(cert, true, NID_stateOrProvinceName);
    case 8: return NameAttributeText(cert, true, NID_commonName);
    case 9: return NameAttributeText(cert, true, NID_localityName);
    case 16: return NameAttributeText(cert, true, NID_pkcs9_emailAddress);
    case 17: return Asn1TimeToText(X509_get0_notBefore(cert));
    case 18: return Asn1TimeToText(X509_get0_notAfter(cert));
    case 19: return NameAttributeText(cert, false, NID_countryName);
    case 20: return NameAttributeText(cert, false, NID_organizationName);
    case 21: return NameAttributeText(cert, false, NID_organizationalUnitName);
    case 22: return NameAttributeText(cert, false, NID_stateOrProvinceName);
    case 23: return NameAttributeText(cert, false, NID_commonName);
    case 24: return NameAttributeText(cert, false, NID_localityName);
    case 25: return NameAttributeText(cert, false, NID_pkcs9_emailAddress);
    case 26: return NameAttributeText(cert, false, NID_telephoneNumber);
    case 32: return NameAttributeText(cert, true, NID_givenName);
    case 33: return NameAttributeText(cert, false, NID_givenName);
    case 34: {
      const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert);
      if (bits == nullptr) return "";
      return Base64Encode(ASN1_STRING_get0_data(bits), static_cast<size_t>(ASN1_STRING_length(bits)));
    }
    case 38: return KeyUsageText(cert);
    case 54: {
      std::string value;
      const int result = GetIntendAttribute(cert, "1.2.156.10260.4.1.1", kPropertyMax, &value);
      // GetIntendAttribute does not set the last error itself, so both outcomes are recorded here.
      KDX_SetLastError(static_cast<long>(result));
      return result == 0 ? UpToZero(value) : "";
    }
    case 57: return IdentityCode(cert);
    case 4097:
    case 4098: {
      std::string text;
      return GetCertSubject(cert, infoType == 4097, &text) == 0 ? text : "";
    }
    case 4099: return PublicKeyInfoToBase64(X509_get0_pubkey(cert));
    default:
      KDX_SetLastError(kNotFound);
      LogResult(683, "GetCertInfoEx", kNotFound);
      return "";
  }
}

}  // namespace qv::rsa

using namespace qv::rsa;

std::string KDX_GetCertInfo(const std::string& certificate, long infoType) {
  try {
    ERR_clear_error();
    X509Ptr cert = CertFromBase64(certificate);
    ERR_clear_error();
    if (!cert) {
      KDX_SetLastError(kBadCertificate);
      return "";
    }
    // Some readers, such as the Base64 of the key bits, set no bound themselves, so the limit is
    // applied once more here.
    std::string text = Bounded(GetCertInfoEx(cert.get(), infoType), kPropertyMax);
    ERR_clear_error();
    return text;
  } catch (...) {
    return "";
  }
}

// Looks at the validity dates alone. when is in seconds since 1970, and 0 stands for the current
// time. Gives 0 inside the period, 20010 when the certificate cannot be decoded and 20019
// otherwise.
long KDX_CheckCertVaild(const std::string& certificate, int64_t when) {
  try {
    ERR_clear_error();
    X509Ptr cert = CertFromBase64(certificate);
    ERR_clear_error();
    if (!cert) return kBadCertificate;
    if (when == 0) when = qv::platform::NowMilliseconds() / 1000;
    // Fails closed: a time that is missing, cannot be read or holds a field out of range (a
    // month 13) makes the certificate not valid.
    int64_t notBefore = 0, notAfter = 0;
    if (!ReadCertTime(X509_get0_notBefore(cert.get()), &notBefore) ||
        !ReadCertTime(X509_get0_notAfter(cert.get()), &notAfter)) {
      return kNotValid;
    }
    // Both ends belong to the period: a certificate is still valid in the very second of notAfter.
    return notBefore <= when && when <= notAfter ? 0 : kNotValid;
  } catch (...) {
    return kNotValid;
  }
}

int64_t KDX_GetTimeFromASN1(const ASN1_TIME* time) {
  // Null means the current time here, whereas ReadCertTime treats it as a failure.
  if (time == nullptr) return qv::platform::NowMilliseconds() / 1000;
  const int length = ASN1_STRING_length(time);
  if (length < 0) return -1;
  // Passes on both failure values of TimeTextToSeconds, -1 and 0, unlike the readers above that
  // use ReadTimeText.
  return TimeTextToSeconds(ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME,
                           reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<size_t>(length));
}
