// Fuzz harness: what the desktop helpers read from outside (certificate bytes, a dialog's printed
// choice, sysfs id texts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string text;
  unsigned long error = 0;
  (void)qv::CertificateText(bytes, &text, &error);

  const std::string choice = qv::DialogChoice(0, bytes);
  if (choice.find('\n') != std::string::npos || choice.size() > bytes.size()) std::abort();

  const size_t half = size / 2;
  const std::string entry = qv::DeviceEntry({"1-1", bytes.substr(0, half), bytes.substr(half)});
  // "vid_xxxx&pid_xxxx" at most, and the separator always.
  if (entry.size() > 17 || entry.find('&') == std::string::npos) std::abort();
  return 0;
}
