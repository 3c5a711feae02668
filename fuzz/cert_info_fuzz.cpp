// Fuzz harness: DER bytes read as a certificate and every certificate field reader run on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVUtils.h"
#include "rsa/cert_info.h"
#include "rsa/rsa_der.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::rsa::X509Ptr cert = qv::rsa::CertFromDer(data, size);
  if (!cert) return 0;
  static const long kTypes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  16, 17, 18,   19,   20,  21,
                                22, 23, 24, 25, 26, 32, 33, 34, 38, 54, 57, 4097, 4098, 4099, 99};
  for (long type : kTypes) (void)qv::rsa::GetCertInfoEx(cert.get(), type);
  const std::string text = qv::rsa::CertToBase64(cert.get());
  (void)KDX_CheckCertVaild(text, 1);
  (void)KDX_VerifyRSASignData(text, "data", "signature", "");
  return 0;
}
