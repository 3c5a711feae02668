// Test support: work in several processes and threads that all start at the same moment.
#pragma once

#include <functional>

namespace qvtest {

// Forks `processes` children that each run inProcess(p) and starts `threads` threads that each
// run inThread(t); all of them wait at one gate that opens once every one exists. Returns when
// all have ended: the number of children whose inProcess returned false or that did not exit
// normally. The children end with _exit and run no exit handlers.
int RunAllAtOnce(int processes, const std::function<bool(int)>& inProcess, int threads,
                 const std::function<void(int)>& inThread);

}  // namespace qvtest
