// Fuzzes Base64 and hexadecimal: tolerant decoding of any text, and exact round trips of any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "qvutils/byte_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  auto enc = static_cast<QVDataEncoding>(input.Byte() % 5);
  const std::string text = input.Rest();

  (void)KDX_Base64Decode(text);
  (void)KDX_HexToChar(text);
  (void)KDX_str_to_byte(text, enc);

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::string base64 = KDX_Base64Encode(bytes, static_cast<int>(text.size()));
  qvfuzz::Check(base64 == KDX_Base64Encode(text));
  qvfuzz::Check(base64.size() == (text.size() + 2) / 3 * 4);
  qvfuzz::Check(KDX_Base64Decode(base64) == text);
  qvfuzz::Check(KDX_HexToChar(KDX_CharToHex(text)) == text);
  std::string copy = text;  // the export takes a pointer to bytes it may read only
  const std::string form = KDX_byte_to_str(reinterpret_cast<unsigned char*>(copy.data()),
                                           static_cast<unsigned int>(copy.size()), enc);
  qvfuzz::Check(KDX_str_to_byte(form, enc) == text);
  return 0;
}
