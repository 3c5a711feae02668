// X11 top-level windows over Xlib: owners from X-Resource or _NET_WM_PID, monitors from RandR.
#include "platform/x11_windows.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

namespace qv::platform {
namespace {

// Xlib's error handler is process-wide and its default ends the process. While the library
// talks to its own connection, errors there (a window destroyed meanwhile) are ignored and
// errors of other connections go to the handler that was installed before.
std::mutex g_handlerMutex;
// Written only by HandlerScope while it holds g_handlerMutex. Outside a scope both globals are
// null, so IgnoreOwnErrors has no connection to recognise as its own.
Display* g_ownDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

// Xlib passes the connection on which the error arose, and that pointer alone decides between
// swallowing the error and forwarding it.
int IgnoreOwnErrors(Display* display, XErrorEvent* event) {
  if (display == g_ownDisplay) return 0;
  return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// Keeps IgnoreOwnErrors installed for as long as the object lives. The mutex is not recursive, so
// a thread must not open a second scope inside the first. Callers end the scope with XSync,
// because errors arrive late and must find this handler still in place.
class HandlerScope {
 public:
  explicit HandlerScope(Display* display) : lock_(g_handlerMutex) {
    g_ownDisplay = display;
    g_previousHandler = XSetErrorHandler(IgnoreOwnErrors);
  }
  // lock_ is released after this body has run, so the next scope cannot start while
  // IgnoreOwnErrors is installed. Otherwise it would save IgnoreOwnErrors as its own previous
  // handler, which would then call itself.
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

// Asks the server which client created window; the window's identifier is enough to name the
// client. Returns 0 when the query fails or no entry carries a positive process identifier, which
// sends the caller on to PidFromProperty.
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

// The single 32-bit CARDINAL held by property of window; false when there is no such value.
bool ReadCardinal(Display* display, Window window, Atom property, unsigned long* value) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // Offset 0 and length 1 count 32-bit units. A missing property or one of another type also
  // returns Success, so type, format and item count must be tested as well.
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && items == 1) {
    *value = *reinterpret_cast<unsigned long*>(data);  // format 32 items arrive as long
    found = true;
  }
  if (data) XFree(data);
  return found;
}

unsigned long PidFromProperty(Display* display, Window window, Atom netWmPid) {
  unsigned long pid = 0;
  if (netWmPid != None) ReadCardinal(display, window, netWmPid, &pid);
  return pid;
}

// Window identifiers are 29-bit; anything else would only earn an X error.
bool IsWindowId(unsigned long id) { return id != 0 && id <= 0x1fffffffUL; }

// The outer rectangle of window in root coordinates; false when it cannot be read.
bool OuterRect(Display* display, Window window, ScreenRect* out) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  int x = 0, y = 0;
  Window child = 0;
  // The root is already the origin, so it skips the translation. For another window, (0, 0) is the
  // corner inside its border, which is why the border is subtracted below.
  if (attributes.root != window &&
      !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
    return false;
  // An inner corner at (102, 52) with border 2 and width 300 gives left 100, top 50 and width 304.
  const int border = attributes.border_width;
  out->left = x - border;
  out->top = y - border;
  out->width = attributes.width + 2 * border;
  out->height = attributes.height + 2 * border;
  return true;
}

std::vector<ScreenRect> Monitors(Display* display, Window root) {
  std::vector<ScreenRect> list;
  int event = 0, error = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5. An older version gives the same empty list as a display
  // without the extension.
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      (major < 1 || (major == 1 && minor < 5)))
    return list;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  for (int i = 0; monitors && i < count; ++i)
    list.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
  if (monitors) XRRFreeMonitors(monitors);
  return list;
}

// _NET_WORKAREA of the current desktop (_NET_CURRENT_DESKTOP, else the first).
bool WorkArea(Display* display, Window root, ScreenRect* out) {
  // True looks the name up without creating it. None means that the server does not know the atom,
  // so no window can carry such a property.
  Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea == None) return false;
  unsigned long desktop = 0;
  Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
  if (current != None) ReadCardinal(display, root, current, &desktop);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, workArea, 0, 4096, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data && format == 32 && items >= 4) {
    // Each desktop has four values: left, top, width, height. With 8 items there are two desktops:
    // desktop 1 reads values 4 to 7, and desktop 5 falls back to 0.
    if (desktop >= items / 4) desktop = 0;
    const long* values = reinterpret_cast<long*>(data);  // format 32 items arrive as long
    *out = {static_cast<int>(values[desktop * 4]), static_cast<int>(values[desktop * 4 + 1]),
            static_cast<int>(values[desktop * 4 + 2]), static_cast<int>(values[desktop * 4 + 3])};
    found = true;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

// Fills a local scene and hands it over at the end, so *out stays untouched on ENXIO. A window
// that is missing or has an impossible identifier is no error: it leaves windowFound false and the
// rest is still read.
int ReadCenteringScene(unsigned long window, unsigned long parent, CenteringScene* out) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return ENXIO;
  CenteringScene scene;
  {
    HandlerScope scope(display);
    const Window root = DefaultRootWindow(display);
    OuterRect(display, root, &scene.screen);
    if (IsWindowId(window)) scene.windowFound = OuterRect(display, window, &scene.window);
    // The owner is the given parent, else the transient-for window, else the root. A parent
    // outside the identifier range counts as not given, but a plausible one that does not exist
    // gets no such fallback and yields an all-zero rectangle.
    Window owner = IsWindowId(parent) ? parent : 0;
    if (!owner && scene.windowFound) {
      Window transientFor = 0;
      if (XGetTransientForHint(display, window, &transientFor) && IsWindowId(transientFor))
        owner = transientFor;
    }
    if (!owner) owner = root;
    if (!OuterRect(display, owner, &scene.parent)) scene.parent = ScreenRect();
    scene.monitors = Monitors(display, root);
    scene.hasWorkArea = WorkArea(display, root, &scene.workArea);
    XSync(display, False);
  }
  XCloseDisplay(display);
  *out = std::move(scene);
  return 0;
}

int MoveTopLevelWindow(unsigned long window, int x, int y) {
  if (!IsWindowId(window)) return ENOENT;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return ENXIO;
  int rc = ENOENT;
  {
    HandlerScope scope(display);
    XWindowAttributes attributes;
    // This call waits for the server's answer and so tells whether the window exists. XMoveWindow
    // merely queues a request and reports nothing back.
    if (XGetWindowAttributes(display, window, &attributes)) {
      // XMoveWindow places the outer corner of the window (its border included).
      XMoveWindow(display, window, x, y);
      rc = 0;
    }
    // Sends the queued move and waits until the server has handled it, so an error from a window
    // that vanished in between still reaches IgnoreOwnErrors.
    XSync(display, False);
  }
  XCloseDisplay(display);
  return rc;
}

int ListTopLevelWindows(std::vector<WindowRecord>* out) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return ENXIO;
  std::vector<WindowRecord> list;
  {
    HandlerScope scope(display);
    int event = 0, error = 0, major = 0, minor = 0;
    // Client identifiers need X-Resource 1.2; with less, each window goes straight to its
    // property.
    bool hasRes = XResQueryExtension(display, &event, &error) &&
                  XResQueryVersion(display, &major, &minor) &&
                  (major > 1 || (major == 1 && minor >= 2));
    Atom netWmPid = XInternAtom(display, "_NET_WM_PID", True);
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
      Window root = RootWindow(display, screen), parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      // The children of the root come bottom-most first, which gives the list its order. A screen
      // whose query fails is left out without failing the whole call.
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
