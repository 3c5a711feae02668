// Top-level windows of the X display and the processes that own them.
#pragma once

#include <vector>

namespace qv::platform {

// One top-level window: its X identifier and its owner's process identifier (0 when unknown).
struct WindowRecord {
  unsigned long window = 0;
  unsigned long pid = 0;
};

// Every top-level window (mapped or not) of every screen of the display that $DISPLAY names, in
// the server's stacking order. The owner comes from the X-Resource extension, else from the
// window's _NET_WM_PID property. 0 on success; ENXIO when no display can be opened.
int ListTopLevelWindows(std::vector<WindowRecord>* out);

}  // namespace qv::platform
