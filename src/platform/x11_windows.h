// Top-level windows of the X display: the processes that own them, their geometry and monitors.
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

// A rectangle of the screen: left and top edges, width and height, in pixels of the root window.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// What centring a window needs to know about it and its surroundings.
struct CenteringScene {
  bool windowFound = false;
  ScreenRect window;              // the window's outer rectangle (border included)
  ScreenRect parent;              // the parent's; all 0 when it cannot be read
  std::vector<ScreenRect> monitors;  // the RandR monitors (empty without RandR)
  bool hasWorkArea = false;
  ScreenRect workArea;            // _NET_WORKAREA of the current desktop, when the WM sets one
  ScreenRect screen;              // the root window
};

// Reads the scene of window on the display that $DISPLAY names. parent 0 stands for the
// window's transient-for owner, else the root window. 0 on success (windowFound tells whether
// window exists); ENXIO when no display can be opened.
int ReadCenteringScene(unsigned long window, unsigned long parent, CenteringScene* out);

// Moves window so that its outer top-left corner is at (x, y) of the root, keeping its size and
// stacking. 0; ENXIO without a display; ENOENT when there is no such window.
int MoveTopLevelWindow(unsigned long window, int x, int y);

}  // namespace qv::platform
