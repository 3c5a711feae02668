// Shared by the harnesses: takes a fuzzer's bytes apart into small parameters and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

// Reads the input from the front: single bytes, NUL-terminated texts, then the rest.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(reinterpret_cast<const char*>(data)), left_(size) {}

  // The next byte, 0 when the input is used up.
  unsigned char Byte() {
    if (left_ == 0) return 0;
    --left_;
    return static_cast<unsigned char>(*p_++);
  }
  // The bytes up to the next NUL (which is consumed), or all the rest.
  std::string Text() {
    size_t n = 0;
    while (n < left_ && p_[n] != '\0') ++n;
    std::string text(p_, n);
    size_t used = n < left_ ? n + 1 : n;
    p_ += used;
    left_ -= used;
    return text;
  }
  // Everything not yet read.
  std::string Rest() {
    std::string text(p_, left_);
    p_ += left_;
    left_ = 0;
    return text;
  }

 private:
  const char* p_;
  size_t left_;
};

// Aborts the run when an invariant fails, so the fuzzer keeps the input.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace qvfuzz
