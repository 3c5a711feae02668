// X11 top-level windows over Xlib, with owners from the X-Resource extension or _NET_WM_PID.
#include "platform/x11_windows.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace qv::platform {
namespace {

// Xlib's error handler is process-wide and its default ends the process. While the library
// talks to its own connection, errors there (a window destroyed meanwhile) are ignored and
// errors of other connections go to the handler that was installed before.
std::mutex g_handlerMutex;
Display* g_ownDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

int IgnoreOwnErrors(Display* display, XErrorEvent* event) {
  if (display == g_ownDisplay) return 0;
  return g_previousHandler ? g_previousHandler(display, event) : 0;
}

class HandlerScope {
 public:
  explicit HandlerScope(Display* display) : lock_(g_handlerMutex) {
    g_ownDisplay = display;
    g_previousHandler = XSetErrorHandler(IgnoreOwnErrors);
  }
  ~HandlerScope() {
    XSetErrorHandler(g_previousHandler);
    g_ownDisplay = nullptr;
    g_previousHandler = nullptr;
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

unsigned long PidFromResources(Display* display, Window window) {
  XResClientIdSpec spec;
  spec.client = window;
  spec.mask = XRES_CLIENT_ID_PID_MASK;
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return 0;
  unsigned long pid = 0;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
      pid_t p = XResGetClientPid(&values[i]);
      if (p > 0) pid = static_cast<unsigned long>(p);
    }
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

unsigned long PidFromProperty(Display* display, Window window, Atom netWmPid) {
  if (netWmPid == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && items == 1)
    pid = *reinterpret_cast<unsigned long*>(data);  // format 32 items arrive as long
  if (data) XFree(data);
  return pid;
}

}  // namespace

int ListTopLevelWindows(std::vector<WindowRecord>* out) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return ENXIO;
  std::vector<WindowRecord> list;
  {
    HandlerScope scope(display);
    int event = 0, error = 0, major = 0, minor = 0;
    bool hasRes = XResQueryExtension(display, &event, &error) &&
                  XResQueryVersion(display, &major, &minor) &&
                  (major > 1 || (major == 1 && minor >= 2));
    Atom netWmPid = XInternAtom(display, "_NET_WM_PID", True);
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
      Window root = RootWindow(display, screen), parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, root, &root, &parent, &children, &count)) continue;
      for (unsigned int i = 0; i < count; ++i) {
        WindowRecord record;
        record.window = children[i];
        if (hasRes) record.pid = PidFromResources(display, children[i]);
        if (record.pid == 0) record.pid = PidFromProperty(display, children[i], netWmPid);
        list.push_back(record);
      }
      if (children) XFree(children);
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  *out = std::move(list);
  return 0;
}

}  // namespace qv::platform
