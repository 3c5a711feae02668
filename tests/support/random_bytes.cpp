// Test support: reproducible pseudo-random bytes.
#include "support/random_bytes.h"

#include <random>

namespace qvtest {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(byte(engine));
  return out;
}

}  // namespace qvtest
