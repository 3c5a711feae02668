// Test support: reproducible pseudo-random bytes for round trips and oracle comparisons.
#pragma once

#include <cstddef>
#include <string>

namespace qvtest {

// n bytes from a Mersenne Twister seeded with seed: the same seed gives the same bytes.
std::string RandomBytes(size_t n, unsigned seed);

}  // namespace qvtest
