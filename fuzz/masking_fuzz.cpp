// Fuzzes data masking: one rule of any form, key and lengths over any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "qvutils/masking.h"
#include "text/masking.h"

// Splits the input into a rule type, two lengths, a key and a text, then runs the exported masking
// call and the two internal functions on them; no result is checked, so only a crash or hang
// shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  const int type = static_cast<int>(input.Byte() % 4);
  // A byte of 0 gives -16 and 255 gives 239, so negative and oversized lengths both occur.
  const int keep = static_cast<int>(input.Byte()) - 16;
  const int mask = static_cast<int>(input.Byte()) - 16;
  const std::string key = input.Text();
  const std::string text = input.Rest();

  QV_TuoMinData rules[] = {
      QV_TuoMinData(static_cast<QV_TuoMinDataType>(type), key.c_str(), keep, mask),
      QV_TuoMinData(QV_TUOMIN_JSON, "password", 2, 0),
  };
  (void)KDX_DataTuomin(text, rules, 2);
  (void)KDX_DataTuomin(text, rules, 0);
  std::string copy = text;
  qv::ApplyMaskRule(copy, type, key, keep, mask);
  copy = text;
  // A 10-byte text gives 3 and 5, an empty one 0 and 0.
  qv::MaskValue(copy, text.size() / 3, text.size() / 2, keep, mask);
  return 0;
}
