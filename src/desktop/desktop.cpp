// Desktop helpers: the plans of the helper runs, the dialogs' results, centring and device entries.
#include "desktop/desktop.h"

#include <algorithm>
#include <climits>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/folders.h"
#include "platform/helper_programs.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/file_util.h"
#include "qvutils/logging.h"
#include "qvutils/string_util.h"
#include "rsa/openssl_ptr.h"

namespace qv {
namespace {

// Plans, runs and reads back the desktop helpers, and works out where a centred window goes. The
// plan functions only build argument lists, and the Run and Show functions pass them to RunHelper
// and turn the exit code and output into a result, so the choices can be followed without a
// display. Centring takes one scene, picks the monitor for the centred rectangle and then pushes
// that rectangle inside the monitor's area. Text is wide at the callers' side and UTF-8 towards
// zenity.
constexpr const char* kSource = "system\\system";
// Longest first name a save dialog takes; a longer one could never be a path.
constexpr size_t kNameLimit = PATH_MAX - 1;

bool EnvironmentSet(const char* name) {
  std::string value;
  return platform::GetEnvironment(name, &value) && !value.empty();
}

bool IsHex4(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// text is a copy, so KDX_Lower can change it in place without touching the caller's string.
std::string Lower(std::string text) {
  KDX_Lower(text.data(), static_cast<int>(text.size()));
  return text;
}

long long Overlap(const platform::ScreenRect& a, const platform::ScreenRect& b) {
  long long w = std::min<long long>(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  long long h = std::min<long long>(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  // Both extents must be positive before they are multiplied: for rectangles apart on both axes
  // two negative gaps would make a positive area. Rectangles that only share an edge count as 0.
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles; 0 when they touch or overlap.
long long Distance(const platform::ScreenRect& a, const platform::ScreenRect& b) {
  // On each axis at most one of the two gaps is positive, and 0 stands in when the spans meet.
  // With a covering 0 to 100 and b starting at 150, dx is 50. The square is enough for comparing
  // distances, so no root is taken.
  long long dx = std::max<long long>({0, static_cast<long long>(b.left) - (a.left + a.width),
                                      static_cast<long long>(a.left) - (b.left + b.width)});
  long long dy = std::max<long long>({0, static_cast<long long>(b.top) - (a.top + a.height),
                                      static_cast<long long>(a.top) - (b.top + b.height)});
  return dx * dx + dy * dy;
}

// Turns negative extents into positive ones over the same span: left 100 with width -30 becomes
// left 70 with width 30. The edge arithmetic in GetWorkAreaOfRect and Fit counts on left and top
// being the smaller edges.
platform::ScreenRect Ordered(platform::ScreenRect r) {
  if (r.width < 0) {
    r.left += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.top += r.height;
    r.height = -r.height;
  }
  return r;
}

// Moves a span [pos, pos + size) into [start, start + extent): the start edge wins.
int Fit(int pos, int size, int start, int extent) {
  const int end = start + extent;
  // For a start of 0 and an extent of 1000, a span of 200 at -50 goes to 0, one at 900 goes to
  // 800, and one at 300 stays where it is.
  if (pos + size <= start || pos < start) return start;
  if (pos >= end || pos + size > end) return start + extent - size;
  return pos;
}

}  // namespace

DisplayKind CurrentDisplay() {
  DisplayKind kind;
  kind.x11 = EnvironmentSet("DISPLAY");
  kind.wayland = EnvironmentSet("WAYLAND_DISPLAY");
  return kind;
}

platform::SpawnRequest ClipboardPlan(const DisplayKind& display, const std::string& wlCopy,
                                     const std::string& xclip) {
  platform::SpawnRequest plan;
  // A display without its helper falls through to the next branch, and when neither fits, program
  // stays empty, which KDX_CopyTextToClipboard takes as failure. The first entry of argv is the
  // program's own name, while program holds the path that was found.
  if (display.wayland && !wlCopy.empty()) {
    plan.program = wlCopy;
    plan.argv = {"wl-copy", "--type", "text/plain;charset=utf-8"};
  } else if (display.x11 && !xclip.empty()) {
    plan.program = xclip;
    plan.argv = {"xclip", "-selection", "clipboard", "-in"};
  }
  return plan;
}

std::string FileFilterArgument(const std::string& pattern) {
  if (pattern.empty()) return "--file-filter=All File(*.*) | *";
  // The label keeps the pattern as given while the list after the bar needs spaces: "*.doc;*.docx"
  // becomes "--file-filter=File(*.doc;*.docx) | *.doc *.docx".
  std::string patterns = pattern;
  std::replace(patterns.begin(), patterns.end(), ';', ' ');
  return "--file-filter=File(" + pattern + ") | " + patterns;
}

platform::SpawnRequest OpenDialogPlan(const std::string& zenity, const std::string& pattern) {
  return {zenity, {"zenity", "--file-selection", "--title=Open", FileFilterArgument(pattern)}};
}

platform::SpawnRequest SaveDialogPlan(const std::string& zenity, const std::string& pattern,
                                      const std::string& defaultName) {
  return {zenity,
          {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save As",
           "--filename=" + defaultName, FileFilterArgument(pattern)}};
}

platform::SpawnRequest CertificateViewPlan(const std::string& zenity) {
  return {zenity, {"zenity", "--text-info", "--title=Certificate", "--width=640", "--height=560"}};
}

SaveDialogSetup SetupSaveDialog(const std::wstring& pattern, long kind,
                                const std::wstring& defaultName) {
  SaveDialogSetup setup;
  // Kind 1 ignores both pattern and defaultName: the dialog starts with the name set in
  // SaveDialogSetup and lists PDF files only.
  if (kind == 1) {
    setup.pattern = L"*.pdf";
    return setup;
  }
  if (kind == 2 && !defaultName.empty() && defaultName.size() <= kNameLimit)
    setup.name = defaultName;
  setup.pattern = pattern;
  return setup;
}

std::string DialogChoice(int exitCode, const std::string& output) {
  if (exitCode != 0) return std::string();
  // Without a line break find returns npos and substr takes the whole output. "/tmp/a.pdf\r\n"
  // yields "/tmp/a.pdf".
  std::string line = output.substr(0, output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::wstring FinishSaveChoice(const std::wstring& choice, long kind) {
  if (kind != 1 || choice.empty()) return choice;
  const std::wstring suffix = L".pdf";
  // The size test comes first because size() - suffix.size() would wrap around for a shorter
  // choice. The comparison is case-sensitive, so "a.PDF" becomes "a.PDF.pdf".
  if (choice.size() >= suffix.size() &&
      choice.compare(choice.size() - suffix.size(), suffix.size(), suffix) == 0)
    return choice;
  return choice + suffix;
}

bool CertificateText(const std::string& der, std::string* text, unsigned long* error) {
  // Empties this thread's OpenSSL error queue, so that the code read after a failure comes from
  // this call and not from earlier work. Empty input never reaches the decoder and therefore
  // reports error 0.
  ERR_clear_error();
  // d2i_X509 moves the pointer it is given, so it gets p and not the string's own data pointer.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  rsa::X509Ptr cert(der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  rsa::BioPtr bio(cert ? BIO_new(BIO_s_mem()) : nullptr);
  // Without the ESC_MSB flag, characters outside ASCII in names are printed as they are instead of
  // as backslash escapes.
  const unsigned long flags = XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB;
  if (!cert || !bio || X509_print_ex(bio.get(), cert.get(), flags, 0) != 1) {
    *error = ERR_peek_last_error();
    // The error has been handed over, so nothing is left in the queue for the next OpenSSL user on
    // this thread.
    ERR_clear_error();
    return false;
  }
  // data points into memory owned by bio, so the text is copied before bio goes out of scope.
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  text->assign(data ? data : "", size > 0 ? static_cast<size_t>(size) : 0);
  return true;
}

platform::ScreenRect GetWorkAreaOfRect(const platform::ScreenRect& rect,
                                       const platform::CenteringScene& scene) {
  const platform::ScreenRect workArea = Ordered(scene.workArea);
  if (scene.monitors.empty())
    return scene.hasWorkArea ? workArea : Ordered(scene.screen);
  const platform::ScreenRect* best = nullptr;
  long long bestOverlap = 0, bestDistance = LLONG_MAX;
  for (const platform::ScreenRect& monitor : scene.monitors) {
    long long overlap = Overlap(rect, monitor);
    // The strict comparison lets the first monitor win a tie, and leaves best null when rect lies
    // outside them all.
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = &monitor;
    }
  }
  // Only a rectangle that overlaps no monitor is placed by distance. The list is not empty here,
  // so the loop finds a monitor and best can be dereferenced below.
  if (!best) {
    for (const platform::ScreenRect& monitor : scene.monitors) {
      long long distance = Distance(rect, monitor);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = &monitor;
      }
    }
  }
  platform::ScreenRect area = Ordered(*best);
  // The work area can span several monitors, so only its part on this one counts. A 1920 by 1080
  // monitor at 0,0 and a work area from top 30 with height 1050 give {0, 30, 1920, 1050}. Without
  // an overlap the whole monitor is used, which keeps the width and height below positive.
  if (scene.hasWorkArea && Overlap(area, workArea) > 0) {
    const int left = std::max(area.left, workArea.left);
    const int top = std::max(area.top, workArea.top);
    const int right = std::min(area.left + area.width, workArea.left + workArea.width);
    const int bottom = std::min(area.top + area.height, workArea.top + workArea.height);
    area = {left, top, right - left, bottom - top};
  }
  return area;
}

Position CenteredPosition(const platform::CenteringScene& scene) {
  const platform::ScreenRect& w = scene.window;
  const platform::ScreenRect& p = scene.parent;
  Position pos;
  // A parent at left 100 with width 800 and a window 300 wide give 100 + 250 = 350. A window wider
  // than its parent gets a negative offset and sticks out on both sides.
  pos.x = p.left + (p.width - w.width) / 2;
  pos.y = p.top + (p.height - w.height) / 2;
  // The monitor is chosen for the place the window is going to, not for the place it has now.
  const platform::ScreenRect area = GetWorkAreaOfRect({pos.x, pos.y, w.width, w.height}, scene);
  pos.y = Fit(pos.y, w.height, area.top, area.height);
  pos.x = Fit(pos.x, w.width, area.left, area.width);
  return pos;
}

std::string DeviceEntry(const platform::UsbDeviceRecord& device) {
  std::string entry;
  if (IsHex4(device.vendor)) entry = "vid_" + Lower(device.vendor);
  // The separator is written even when a part is missing: "1A2B" with "00ff" gives
  // "vid_1a2b&pid_00ff", and a device without valid ids gives just "&".
  entry += "&";
  if (IsHex4(device.product)) entry += "pid_" + Lower(device.product);
  return entry;
}

std::wstring RunOpenDialog(const std::string& zenity, const wchar_t* pattern) {
  if (zenity.empty()) return std::wstring();
  // A null pattern becomes an empty one, which FileFilterArgument turns into the filter for all
  // files.
  const std::string filter = pattern ? KDX_WideCharToUtf8(pattern) : std::string();
  platform::HelperRun run;
  if (platform::RunHelper(OpenDialogPlan(zenity, filter), std::string(), true, &run) != 0)
    return std::wstring();
  const std::string choice = DialogChoice(run.exitCode, run.output);
  // The dialog lists existing files only; a path gone meanwhile is no choice.
  if (choice.empty() || !KDX_Exists(choice.c_str())) return std::wstring();
  return KDX_Utf8ToWideChar(choice);
}

std::wstring RunSaveDialog(const std::string& zenity, const wchar_t* pattern, long kind,
                           const std::string& defaultName) {
  if (zenity.empty()) return std::wstring();
  // SetupSaveDialog works on wide text, so defaultName is widened for it, and its results become
  // UTF-8 again for the zenity arguments.
  const SaveDialogSetup setup = SetupSaveDialog(pattern ? std::wstring(pattern) : std::wstring(),
                                                kind, KDX_ToWideChar(defaultName));
  platform::HelperRun run;
  if (platform::RunHelper(SaveDialogPlan(zenity, KDX_WideCharToUtf8(setup.pattern),
                                         KDX_WideCharToUtf8(setup.name)),
                          std::string(), true, &run) != 0)
    return std::wstring();
  const std::string choice = DialogChoice(run.exitCode, run.output);
  if (choice.empty()) return std::wstring();
  // Unlike in RunOpenDialog the path is not looked up, since a file to be saved need not exist
  // yet.
  return FinishSaveChoice(KDX_Utf8ToWideChar(choice), kind);
}

int ShowCertificate(const std::string& zenity, const std::string& certBase64) {
  std::string text;
  unsigned long error = 0;
  // Decoding comes before the check for zenity, so an unreadable certificate is logged even when
  // there is no viewer to show it.
  if (!CertificateText(KDX_Base64Decode(certBase64), &text, &error)) {
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"ShowCertDetail:%d\">", kSource, 2243,
                "KDX_ShowCertDetail", static_cast<int>(ERR_GET_REASON(error)));
    return 0;
  }
  if (zenity.empty()) return 0;
  platform::HelperRun run;
  if (platform::RunHelper(CertificateViewPlan(zenity), text, false, &run) != 0) return 0;
  // zenity ends with 0 (OK) or 1 (closed); other codes say it could not show the view.
  return run.exitCode == 0 || run.exitCode == 1 ? 1 : 0;
}

}  // namespace qv
