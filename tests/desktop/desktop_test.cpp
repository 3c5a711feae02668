// Tests of the desktop helpers: helper lookup and runs, the clipboard and centring on a private
// Xvfb display, the dialogs and the certificate view through an argument-recording fake zenity,
// and the USB device list over a fabricated sysfs tree.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "desktop/desktop.h"
#include "platform/helper_programs.h"
#include "platform/usb_devices.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: included last.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using qv::platform::CenteringScene;
using qv::platform::ScreenRect;

// GoogleTest's ASSERT macros end in a bare return, so this helper has to return void. A failed
// chmod leaves the helper and marks the test failed, but the calling test carries on with its next
// statement.
void MakeExecutable(const std::string& path, const std::string& script) {
  qvtest::WriteFile(path, script);
  // chmod sets the mode bits exactly and is not narrowed by the umask, so the file ends up 0755
  // whatever mode WriteFile created it with.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Splits at newlines without adding an empty entry for a trailing one: "a\nb\n" and "a\nb" both
// give {"a", "b"}, while "a\n\nb" keeps its empty middle line. Empty text gives no lines. The
// comparisons of recorded zenity arguments depend on this, because the script ends each argument
// with a newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Helper lookup and runs

TEST(DesktopHelpers, SearchPathOfPrivilegedProcessIgnoresPath) {
  const std::string path = "/home/u/bin:/usr/bin";
  struct Case {
    const char* what;
    bool privileged;
    // A pointer, so that a case can tell an unset PATH (null) from one that has a value.
    const std::string* pathEnv;
    std::string expected;
  } cases[] = {
      {"ordinary process takes PATH", false, &path, path},
      {"ordinary process without PATH", false, nullptr, "/usr/bin:/bin"},
      {"privileged process", true, &path, "/usr/bin:/bin"},
      {"privileged process without PATH", true, nullptr, "/usr/bin:/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qv::platform::HelperSearchPath(c.privileged, c.pathEnv), c.expected);
  }
  // This test process runs as root in CI: then the rule must hold for the real lookup too.
  if (geteuid() == 0) {
    EXPECT_TRUE(qv::platform::IsPrivilegedProcess());
  }
}

TEST(DesktopHelpers, HelperOnPathIsTakenOnlyByAnOrdinaryProcess) {
  qvtest::TempDir dir;
  MakeExecutable(dir / "xclip", "#!/bin/sh\n");
  // The temporary folder goes in front of the system folders, so an ordinary process must find
  // this stub even where a real xclip is installed.
  setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
  const std::string found = qv::platform::FindHelperProgram("xclip");
  if (qv::platform::IsPrivilegedProcess()) {
    // Root (as in CI) or a set-user-id start: only the system's folders count.
    EXPECT_TRUE(found.empty() || found == "/usr/bin/xclip" || found == "/bin/xclip") << found;
  } else {
    EXPECT_EQ(found, dir / "xclip");
  }
}

TEST(DesktopHelpers, ProgramLookupOverAFabricatedPath) {
  qvtest::TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0700), 0);
  // Folder a comes first in the search and holds a file of the right name that must be passed over
  // because it is not executable. A lookup that stopped at the first matching name would return
  // a/zenity instead of b/zenity.
  qvtest::WriteFile(dir / "a/zenity", "not executable");
  MakeExecutable(dir / "b/zenity", "#!/bin/sh\n");
  EXPECT_EQ(qv::platform::FindProgramIn("zenity", dir / "a" + ":" + dir / "b"), dir / "b/zenity");
  // Empty and relative entries (the current folder) are never searched.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  // With b as the current folder, an empty or "." entry would find the executable b/zenity. An
  // empty result therefore shows that such entries are skipped rather than that there was nothing
  // to find.
  ASSERT_EQ(chdir((dir / "b").c_str()), 0);
  EXPECT_EQ(qv::platform::FindProgramIn("zenity", ":.:b:" + dir / "a"), "");
  // Joined to folder a, this name would reach the executable in b, so the empty result shows that
  // a name leading out of the searched folder is refused.
  EXPECT_EQ(qv::platform::FindProgramIn("../b/zenity", dir / "a"), "");
  // The working folder belongs to the whole process, so it is put back for the tests that run
  // after this one in the same process.
  EXPECT_EQ(chdir(cwd), 0);
  // getcwd was given a null buffer and size zero, for which glibc allocates the string with
  // malloc; the caller has to free it.
  free(cwd);
}

TEST(DesktopHelpers, RunFeedsInputAndCollectsOutputTogether) {
  // More than a pipe holds in both directions: a helper that echoes as it reads would block a
  // runner that first writes everything and only then reads.
  std::string input(600 * 1024, 'x');
  // Marks every 997th byte so that lost or reordered blocks change the text. As 997 % 26 is 9, the
  // marks run a, j, s, b and so on, and the pattern repeats only after 26 marks, which is 25922
  // bytes.
  for (size_t i = 0; i < input.size(); i += 997) input[i] = static_cast<char>('a' + i % 26);
  qv::platform::HelperRun run;
  // The return value and exitCode tell different things: 0 here means that the helper could be
  // run, while exitCode is the helper's own result. Below, "exit 3" still returns 0, and only the
  // program that does not exist gives a nonzero return.
  ASSERT_EQ(qv::platform::RunHelper({"/bin/cat", {"cat"}}, input, true, &run), 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.tookInput);
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not print two
  // 600 KiB strings.
  EXPECT_TRUE(run.output == input);

  // A helper that ends without reading: no SIGPIPE, the input counts as not taken.
  ASSERT_EQ(qv::platform::RunHelper({"/bin/sh", {"sh", "-c", "exit 3"}}, input, false, &run), 0);
  // The same HelperRun is used again, so RunHelper has to overwrite what the cat run left in it:
  // tookInput was true and must now be false.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_FALSE(run.tookInput);

  EXPECT_NE(qv::platform::RunHelper({"/nonexistent/helper", {"helper"}}, "", false, &run), 0);
}

TEST(DesktopHelpers, InputCountsAsTakenOnlyWhenTheHelperReadAllOfIt) {
  // Text that fits the pipe is written at once; what the helper left unread still counts.
  struct Case {
    const char* what;
    const char* script;
    std::string input;
    bool took;
  } cases[] = {
      {"reads everything", "cat >/dev/null", "first\nsecond", true},
      {"exits at once with success", "exit 0", "first\nsecond", false},
      {"reads the first line only", "read -r line; exit 0", "first\nsecond", false},
      {"nothing to take", "exit 0", "", true},
      {"leaves the text to a child of its own", "exec 3<&0; sleep 5 <&3 & exit 0", "text", false},
  };
  // In the last case the shell copies its input to descriptor 3 and hands that to a background
  // sleep, since a background command of a non-interactive shell otherwise reads from /dev/null.
  // The shell exits at once while its child still holds the pipe's read end, so an open pipe must
  // not be taken as a sign that the text was read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::platform::HelperRun run;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(qv::platform::RunHelper({"/bin/sh", {"sh", "-c", c.script}}, c.input, false, &run),
              0);
    // Each script exits with 0, including those that leave input unread, so the exit code alone
    // cannot stand in for tookInput.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.tookInput, c.took);
    // The run ends with the helper, not with what it left running.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
}

// The choice depends only on the display kinds and the helper paths passed in, where an empty path
// means not installed, so no display or clipboard tool is needed. An empty program in the plan
// means that no helper fits: xclip is not chosen on a Wayland-only session even when it is
// present, nor wl-copy on plain X11.
TEST(DesktopHelpers, ClipboardHelperChoice) {
  struct Case {
    const char* what;
    bool x11, wayland;
    std::string wlCopy, xclip, expected;
  } cases[] = {
      {"X11", true, false, "/b/wl-copy", "/b/xclip", "/b/xclip"},
      {"Wayland", false, true, "/b/wl-copy", "/b/xclip", "/b/wl-copy"},
      {"Wayland with X11, no wl-copy", true, true, "", "/b/xclip", "/b/xclip"},
      {"Wayland only, no wl-copy", false, true, "", "/b/xclip", ""},
      {"no display", false, false, "/b/wl-copy", "/b/xclip", ""},
      {"X11 without xclip", true, false, "/b/wl-copy", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::DisplayKind display;
    display.x11 = c.x11;
    display.wayland = c.wayland;
    EXPECT_EQ(qv::ClipboardPlan(display, c.wlCopy, c.xclip).program, c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Clipboard on a real display

std::string ReadClipboard() {
  // The status is taken but not looked at. The caller compares the text and tries again, so a read
  // that failed counts as one more mismatch.
  int status = 0;
  return qvtest::RunCommand("xsel --clipboard --output", &status);
}

TEST(DesktopClipboard, TextReadBackWithXsel) {
  qvtest::Xvfb server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  // Without this, a Wayland session on the developer's machine could be chosen, and the text would
  // miss the Xvfb clipboard that xsel reads.
  unsetenv("WAYLAND_DISPLAY");
  const std::string expected = "\xe4\xb8\xad\xe6\x96\x87 text\nline 2";
  ASSERT_EQ(KDX_CopyTextToClipboard(L"\u4e2d\u6587 text\nline 2", 0), 1);
  std::string got;
  // An X selection is served by the client that owns it, and that client may not have taken over
  // at the moment the copy returns. Hence up to 200 reads with 10 ms between them, about two
  // seconds plus the run time of xsel.
  for (int i = 0; i < 200 && got != expected; ++i) {
    got = ReadClipboard();
    if (got != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, expected);

  // An empty text replaces what was there; alreadyOpen changes nothing.
  ASSERT_EQ(KDX_CopyTextToClipboard(L"", 1), 1);
  // got still holds the first text, so the loop goes on until the old content has been replaced by
  // the empty one.
  for (int i = 0; i < 200 && !got.empty(); ++i) {
    got = ReadClipboard();
    if (!got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "");
  EXPECT_EQ(KDX_CopyTextToClipboard(nullptr, 0), 0);
}

TEST(DesktopClipboard, NoDisplayGivesZero) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(KDX_CopyTextToClipboard(L"text", 0), 0);
  // A display that cannot be reached: the helper fails and says so.
  setenv("DISPLAY", ":none", 1);
  EXPECT_EQ(KDX_CopyTextToClipboard(L"text", 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Centring

TEST(DesktopCentring, PositionsOverFabricatedScenes) {
  // Rectangles are left, top, width, height. The left monitor covers x 0 to 1919 and the right one
  // x 1920 to 3199; the right one is 56 lines shorter.
  const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
  // Each result is the parent's centre, then pushed back into the usable area. First case: 100 +
  // (600 - 200) / 2 = 300 and 100 + (400 - 100) / 2 = 250. Bottom edge: 900 + (150 - 300) / 2 =
  // 825 would end at 1125, past 1080, so y becomes 780. Second monitor: 3000 + (300 - 400) / 2 =
  // 2950 would end at 3350, past 3200, so x becomes 2800.
  struct Case {
    const char* what;
    ScreenRect window, parent;
    std::vector<ScreenRect> monitors;
    bool hasWorkArea;
    ScreenRect workArea;
    int x, y;
  } cases[] = {
      {"centred on the parent", {0, 0, 200, 100}, {100, 100, 600, 400}, {left}, false, {}, 300,
       250},
      {"odd halves round toward zero", {0, 0, 201, 101}, {0, 0, 400, 300}, {left}, false, {}, 99,
       99},
      {"below the bottom edge moves up", {0, 0, 200, 300}, {0, 900, 400, 150}, {left}, false, {},
       100, 780},
      {"left of the left edge moves right", {0, 0, 300, 100}, {-200, 100, 100, 100}, {left},
       false, {}, 0, 100},
      {"past the right edge of the second monitor", {0, 0, 400, 100}, {3000, 0, 300, 100},
       {left, right}, false, {}, 2800, 0},
      {"nearest monitor when off every one", {0, 0, 100, 100}, {3500, 2000, 100, 100},
       {left, right}, false, {}, 3100, 924},
      {"the panel's work area is kept clear", {0, 0, 200, 100}, {0, 0, 200, 50}, {left}, true,
       {0, 32, 3200, 1048}, 0, 32},
      {"taller than the area: top edge wins", {0, 0, 100, 2000}, {0, 0, 100, 100}, {left}, false,
       {}, 0, 0},
      {"no monitors: the screen", {0, 0, 100, 100}, {600, 0, 100, 100}, {}, false, {}, 540, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CenteringScene scene;
    scene.windowFound = true;
    scene.window = c.window;
    scene.parent = c.parent;
    scene.monitors = c.monitors;
    scene.hasWorkArea = c.hasWorkArea;
    scene.workArea = c.workArea;
    // The screen counts only when the monitor list is empty, as in the last case, where x 600 is
    // pulled back to 640 - 100 = 540. It is smaller than the monitors, so using it elsewhere would
    // show, for instance in the case that expects y 780.
    scene.screen = {0, 0, 640, 480};
    qv::Position pos = qv::CenteredPosition(scene);
    EXPECT_EQ(pos.x, c.x);
    EXPECT_EQ(pos.y, c.y);
  }
}

// A window made by the test on its own connection.
class TestWindows {
 public:
  // XOpenDisplay with null reads DISPLAY, so an object of this class has to be built after the
  // Xvfb server is up; ok() tells whether the connection succeeded.
  TestWindows() : display_(XOpenDisplay(nullptr)) {}
  ~TestWindows() {
    // Closing the connection also makes the server destroy the windows created on it. The test
    // declares this object after the server, so it is destroyed first, while the server still
    // runs.
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  long Make(int x, int y, int w, int h, long transientFor = 0) {
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                        static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0,
                                        0);
    if (transientFor) XSetTransientForHint(display_, window, static_cast<Window>(transientFor));
    XMapWindow(display_, window);
    // Xlib queues requests on the client side. XSync waits until the server has handled them, so
    // the window exists and is mapped before its handle is passed to KDX_CenterDialog.
    XSync(display_, False);
    return static_cast<long>(window);
  }
  // Publishes a work area the way a window manager with a panel does.
  void SetWorkArea(long left, long top, long width, long height) {
    // For format 32, Xlib expects an array of long even where long has 64 bits; the final 4 counts
    // items, not bytes.
    long values[4] = {left, top, width, height};
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
    XSync(display_, False);
  }
  ScreenRect Geometry(long window) {
    XSync(display_, False);
    XWindowAttributes a;
    ScreenRect r;
    if (!XGetWindowAttributes(display_, static_cast<Window>(window), &a)) return r;
    Window child;
    // The attributes give a position relative to the window's parent. Translating the window's own
    // origin to the root yields screen coordinates, also for a window that is not a direct child
    // of the root.
    XTranslateCoordinates(display_, static_cast<Window>(window), a.root, 0, 0, &r.left, &r.top,
                          &child);
    r.width = a.width;
    r.height = a.height;
    return r;
  }

 private:
  Display* display_;
};

TEST(DesktopCentring, WindowsMovedOnARealDisplay) {
  qvtest::Xvfb server("640x480x24");
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  TestWindows x;
  ASSERT_TRUE(x.ok());

  long owner = x.Make(100, 50, 300, 200);
  long onDesktop = x.Make(5, 5, 200, 100);
  long onOwner = x.Make(0, 0, 100, 50);
  long transient = x.Make(0, 0, 100, 40, owner);
  long lowOwner = x.Make(0, 400, 200, 80);
  long tall = x.Make(0, 0, 100, 200);
  // Worked on the 640 x 480 screen: on the desktop (640 - 200) / 2 = 220 and (480 - 100) / 2 =
  // 190; on the owner 100 + (300 - 100) / 2 = 200 and 50 + (200 - 50) / 2 = 125. The transient
  // case passes parent 0, so the owner has to come from the window's hint. The tall window would
  // sit at 400 + (80 - 200) / 2 = 340 and end at 540, so it moves up to 280.
  struct Case {
    const char* what;
    long dialog, parent;
    ScreenRect expected;
  } cases[] = {
      {"on the desktop", onDesktop, 0, {220, 190, 200, 100}},
      {"on the given parent", onOwner, owner, {200, 125, 100, 50}},
      {"on the window it is transient for", transient, 0, {200, 130, 100, 40}},
      {"kept above the bottom edge", tall, lowOwner, {50, 280, 100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KDX_CenterDialog(c.dialog, c.parent);
    ScreenRect got = x.Geometry(c.dialog);
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
  // A panel across the top: the window is kept below it.
  x.SetWorkArea(0, 40, 640, 440);
  // Centring gives x (200 - 100) / 2 = 50 and y (40 - 60) / 2 = -10; the work area begins at 40,
  // so y becomes 40.
  long topOwner = x.Make(0, 0, 200, 40);
  long underPanel = x.Make(300, 300, 100, 60);
  KDX_CenterDialog(underPanel, topOwner);
  EXPECT_EQ(x.Geometry(underPanel).left, 50);
  EXPECT_EQ(x.Geometry(underPanel).top, 40);

  // Unknown and impossible handles change nothing and do not end the process.
  KDX_CenterDialog(0x1abcdef, 0);
  KDX_CenterDialog(-5, owner);
  KDX_CenterDialog(0, 0);
  EXPECT_EQ(x.Geometry(owner).left, 100);
}

// ---------------------------------------------------------------------------------------------
// Dialogs and the certificate view through a fake zenity

// A zenity stand-in: records its arguments (one a line) and its input, prints the answer file
// and exits with the code file's number.
class FakeZenity {
 public:
  FakeZenity() {
    // The script finds its folder from $0 and keeps its files there, so it needs no environment of
    // its own. Its cat reads input until end of file, so a runner that never closed the pipe would
    // hang here. Arguments are stored one a line, so one containing a newline would come back as
    // two.
    MakeExecutable(path(),
                   "#!/bin/sh\nd=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                   "cat > \"$d/stdin\"\ncat \"$d/answer\"\nexit $(cat \"$d/code\")\n");
    // The script reads both files on every run, so they have to exist before the first one. The
    // default is a helper that prints nothing and succeeds.
    Answer("", 0);
  }
  std::string path() const { return dir_ / "zenity"; }
  std::string folder() const { return dir_.path(); }
  void Answer(const std::string& text, int code) {
    qvtest::WriteFile(dir_ / "answer", text);
    qvtest::WriteFile(dir_ / "code", std::to_string(code));
  }
  // The redirection creates the file even when there are no arguments. Nothing removes it
  // afterwards, so this stays true from the first run on; a test that needs a fresh answer makes a
  // new FakeZenity.
  bool ran() const { return qvtest::PathExists(dir_ / "args"); }
  std::vector<std::string> args() const { return Lines(qvtest::ReadFile(dir_ / "args")); }
  std::string input() const { return qvtest::ReadFile(dir_ / "stdin"); }

 private:
  qvtest::TempDir dir_;
};

TEST(DesktopDialogs, OpenDialogFilterAndChoice) {
  FakeZenity zenity;
  const std::string chosen = zenity.folder() + "/doc.ofd";
  // The chosen file has to exist, because RunOpenDialog gives an empty result for a path that does
  // not, as the end of this test shows.
  qvtest::WriteFile(chosen, "x");
  zenity.Answer(chosen + "\n", 0);
  EXPECT_EQ(qv::RunOpenDialog(zenity.path(), L"*.ofd"), KDX_Utf8ToWideChar(chosen));
  EXPECT_EQ(zenity.args(), (std::vector<std::string>{"--file-selection", "--title=Open",
                                                     "--file-filter=File(*.ofd) | *.ofd"}));

  // Semicolons separate patterns for the caller, while zenity wants spaces: "*.pdf;*.ofd" is shown
  // as given and then passed as "*.pdf *.ofd". Null and empty patterns both mean all files.
  struct Case {
    const wchar_t* pattern;
    std::string filter;
  } filters[] = {
      {nullptr, "--file-filter=All File(*.*) | *"},
      {L"", "--file-filter=All File(*.*) | *"},
      {L"*.pdf;*.ofd", "--file-filter=File(*.pdf;*.ofd) | *.pdf *.ofd"},
      // Patterns that look like options stay inside the filter's own argument.
      {L"--save;-x", "--file-filter=File(--save;-x) | --save -x"},
  };
  for (const Case& c : filters) {
    SCOPED_TRACE(c.filter);
    qv::RunOpenDialog(zenity.path(), c.pattern);
    EXPECT_EQ(zenity.args(),
              (std::vector<std::string>{"--file-selection", "--title=Open", c.filter}));
  }

  // Cancel, and a path that does not exist, give nothing.
  zenity.Answer("", 1);
  EXPECT_EQ(qv::RunOpenDialog(zenity.path(), L"*.ofd"), L"");
  zenity.Answer(zenity.folder() + "/gone.ofd\n", 0);
  EXPECT_EQ(qv::RunOpenDialog(zenity.path(), L"*.ofd"), L"");
}

TEST(DesktopDialogs, SaveDialogKinds) {
  FakeZenity zenity;
  const std::string gbkName = "\xba\xcf\xcd\xac";  // 合同 in code page 936
  // Kind 1 sets its own filter, ignores pattern and name, and adds .pdf unless the answer ends in
  // exactly that, so "/f/report.PDF" becomes "/f/report.PDF.pdf". Kind 2 uses the default name,
  // converted from code page 936 to UTF-8, and falls back to "undefine" when the name is empty or,
  // at 5000 bytes, longer than a path may be. Unlike the open dialog, the answers here need not
  // exist.
  struct Case {
    const char* what;
    const wchar_t* pattern;
    long kind;
    std::string defaultName, answer;
    int code;
    std::string filename, filter;
    std::wstring expected;
  } cases[] = {
      {"PDF appends the extension", L"*.ofd", 1, "ignored", "/f/report\n", 0,
       "--filename=undefine", "--file-filter=File(*.pdf) | *.pdf", L"/f/report.pdf"},
      {"PDF compares the extension's case", nullptr, 1, "", "/f/report.PDF\n", 0,
       "--filename=undefine", "--file-filter=File(*.pdf) | *.pdf", L"/f/report.PDF.pdf"},
      {"PDF keeps .pdf", nullptr, 1, "", "/f/a.pdf\n", 0, "--filename=undefine",
       "--file-filter=File(*.pdf) | *.pdf", L"/f/a.pdf"},
      {"PDF cancelled", nullptr, 1, "", "", 1, "--filename=undefine",
       "--file-filter=File(*.pdf) | *.pdf", L""},
      {"named, empty name", L"*.txt", 2, "", "/f/undefine\n", 0, "--filename=undefine",
       "--file-filter=File(*.txt) | *.txt", L"/f/undefine"},
      {"named, code page 936 name", nullptr, 2, gbkName, "/f/\xe5\x90\x88\xe5\x90\x8c\n", 0,
       "--filename=\xe5\x90\x88\xe5\x90\x8c", "--file-filter=All File(*.*) | *",
       L"/f/\u5408\u540c"},
      {"named, a name no path can hold", nullptr, 2, std::string(5000, 'n'), "/f/x\n", 0,
       "--filename=undefine", "--file-filter=All File(*.*) | *", L"/f/x"},
      {"named, a name that looks like an option", L"-x", 2, "--save", "/f/--save\n", 0,
       "--filename=--save", "--file-filter=File(-x) | -x", L"/f/--save"},
      {"other kinds ignore the name", L"*.ofd", 0, "name", "/f/x.ofd\n", 0,
       "--filename=undefine", "--file-filter=File(*.ofd) | *.ofd", L"/f/x.ofd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zenity.Answer(c.answer, c.code);
    EXPECT_EQ(qv::RunSaveDialog(zenity.path(), c.pattern, c.kind, c.defaultName), c.expected);
    EXPECT_EQ(zenity.args(),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=Save As", c.filename, c.filter}));
  }
}

// A DER certificate issued by the openssl command.
std::string TestCertificate(const qvtest::TempDir& dir) {
  // Starts at -1, so success has to be reported by the command and cannot be left over from the
  // initial value.
  int status = -1;
  qvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir / "key.pem" +
                         "' -subj '/CN=Desk Test/O=Quorvane' -days 2 -outform DER -out '" +
                         dir / "cert.der" + "' 2>/dev/null",
                     &status);
  EXPECT_EQ(status, 0);
  return qvtest::ReadFile(dir / "cert.der");
}

TEST(DesktopCertificate, TextShownThroughTheViewer) {
  qvtest::TempDir dir;
  const std::string der = TestCertificate(dir);
  const std::string serial = qvtest::RunCommand("openssl x509 -inform DER -noout -serial -in '" +
                                                dir / "cert.der" + "'");
  FakeZenity zenity;
  EXPECT_EQ(qv::ShowCertificate(zenity.path(), KDX_Base64Encode(der)), 1);
  EXPECT_EQ(zenity.args(), (std::vector<std::string>{"--text-info", "--title=Certificate",
                                                     "--width=640", "--height=560"}));
  const std::string text = zenity.input();
  EXPECT_NE(text.find("CN = Desk Test"), std::string::npos) << text;
  EXPECT_NE(text.find("O = Quorvane"), std::string::npos) << text;
  // openssl prints "serial=HEX"; the viewer shows the same bytes as colon-separated pairs.
  ASSERT_GT(serial.size(), 8u);
  std::string pairs;
  // "serial=4A0B\n" gives "4A" at 7 and "0B" at 9, stops at the newline at 11, and yields "4A:0B",
  // which the next step turns into "4a:0b".
  for (size_t i = 7; i + 1 < serial.size() && serial[i] != '\n'; i += 2)
    pairs += (pairs.empty() ? "" : ":") + serial.substr(i, 2);
  for (char& c : pairs) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(text.find(pairs), std::string::npos) << pairs;

  // A viewer that fails to come up (zenity's error exit) showed nothing.
  zenity.Answer("", 255);
  EXPECT_EQ(qv::ShowCertificate(zenity.path(), KDX_Base64Encode(der)), 0);
  // Closing the viewer is an ordinary end.
  zenity.Answer("", 1);
  EXPECT_EQ(qv::ShowCertificate(zenity.path(), KDX_Base64Encode(der)), 1);
}

TEST(DesktopCertificate, TextThatIsNoCertificateShowsNothing) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // The settings go in before any certificate is shown, because the log lines counted at the end
  // come from those calls.
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  qvtest::TempDir dir;
  const std::string der = TestCertificate(dir);
  // The inputs fail at different depths: nothing at all, text that is not base64, good base64
  // around bytes that are no certificate, and a real certificate cut in half.
  for (const std::string& input :
       {std::string(), std::string("not base64 at all"), KDX_Base64Encode("plain bytes"),
        KDX_Base64Encode(der.substr(0, der.size() / 2))}) {
    SCOPED_TRACE(input);
    // Made anew for each input, so that ran() speaks of this input alone.
    FakeZenity zenity;
    EXPECT_EQ(qv::ShowCertificate(zenity.path(), input), 0);
    EXPECT_FALSE(zenity.ran());
  }
  // One error line for each, naming the decoder's error.
  size_t lines = 0;
  for (const std::string& line : Lines(qvtest::ReadFile(profile.temp() + "/qv_gov.log"))) {
    if (line.find("ShowCertDetail:") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(line.find("[error]"), std::string::npos) << line;
    EXPECT_NE(line.find("KDX_ShowCertDetail"), std::string::npos) << line;
  }
  // One line for each of the four inputs above; adding an input changes this number.
  EXPECT_EQ(lines, 4u);
}

TEST(DesktopDialogs, NoDisplayShowsNothing) {
  qvtest::TempDir dir;
  // A genuine certificate, so that the refusal below can only come from the lack of a display.
  const std::string der = TestCertificate(dir);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(KDX_ShowCertDetail(KDX_Base64Encode(der), 0), 0);
  EXPECT_EQ(KDX_OpenSelectFileDialog(L"*.pdf"), L"");
  EXPECT_EQ(KDX_SaveFileDialog(L"*.pdf", 1, "name"), L"");
  // No display to open: centring does nothing (and does not end the process).
  KDX_CenterDialog(0x200001, 0x200002);
}

// ---------------------------------------------------------------------------------------------
// USB devices

TEST(DesktopUsb, DevicesOfAFabricatedSysfsTree) {
  qvtest::TempDir sys;
  // A null vendor or product means that the file is not created, which is a different case from a
  // file with malformed content.
  struct Device {
    const char* name;
    const char* vendor;
    const char* product;
  } devices[] = {
      {"1-1", "046d\n", "c31c\n"},  // a keyboard
      {"1-1:1.0", nullptr, nullptr},  // its interface
      {"usb1", "1d6b\n", "0002\n"},  // the root hub
      {"2-1.4", "096E\n", "0703\n"},
      {"3-1", "1050\n", nullptr},
      {"3-2", "10500\n", "x1\n"},
  };
  for (const Device& d : devices) {
    const std::string folder = sys / d.name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (d.vendor) qvtest::WriteFile(folder + "/idVendor", d.vendor);
    if (d.product) qvtest::WriteFile(folder + "/idProduct", d.product);
  }
  std::vector<qv::platform::UsbDeviceRecord> records;
  ASSERT_EQ(qv::platform::ListUsbDevices(sys.path(), &records), 0);
  std::vector<std::string> entries;
  for (const auto& r : records) entries.push_back(qv::DeviceEntry(r));
  // Interfaces and root hubs are left out, and hex digits come back in lower case (096E becomes
  // 096e). An id that is missing or malformed leaves its part empty but keeps the separator: 3-1
  // gives "vid_1050&", and 3-2, with five digits and "x1", gives "&". The entries follow the order
  // of the device names.
  EXPECT_EQ(entries, (std::vector<std::string>{"vid_046d&pid_c31c", "vid_096e&pid_0703",
                                               "vid_1050&", "&"}));

  EXPECT_NE(qv::platform::ListUsbDevices(sys / "missing", &records), 0);
  EXPECT_NE(qv::platform::ListUsbDevices(sys / "1-1/idVendor", &records), 0);
}

TEST(DesktopUsb, ListOfThisMachineIsAppended) {
  std::vector<std::string> list = {"kept"};
  const int rc = KDX_GetDeviceTypeList(list);
  // A fatal check, since list[0] is read next.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0], "kept");
  if (rc == 0) {
    EXPECT_EQ(list.size(), 1u);  // no USB bus here: nothing appended
    return;
  }
  // Each appended entry has the separator even when both ids are empty, so this holds whatever
  // devices the machine has.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i].find('&'), std::string::npos);
}

}  // namespace
