// Test support: polling for something another process or thread does in its own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qvtest {

// Polls until done() holds or about five seconds pass; returns done()'s last answer.
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace qvtest
