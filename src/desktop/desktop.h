// Desktop helpers internals: helper plans, dialog results, centring and device entries as plain code.
#pragma once

#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/usb_devices.h"
#include "platform/x11_windows.h"

namespace qv {

// Which display the process can reach, from $DISPLAY and $WAYLAND_DISPLAY (set and not empty).
struct DisplayKind {
  bool x11 = false;
  bool wayland = false;
  bool any() const { return x11 || wayland; }
};
DisplayKind CurrentDisplay();

// The clipboard helper run for a display: wl-copy on Wayland, else xclip on X11 (also under
// Wayland when wl-copy is missing). Paths are those found for the helpers (empty: missing).
// An empty program when none applies.
platform::SpawnRequest ClipboardPlan(const DisplayKind& display, const std::string& wlCopy,
                                     const std::string& xclip);

// The zenity file filter argument: "All File(*.*)" listing every file for an empty pattern, else
// "File(P)" with the patterns of P (split at ';').
std::string FileFilterArgument(const std::string& pattern);

// The zenity runs of the dialogs. pattern is UTF-8; defaultName is the first file name.
platform::SpawnRequest OpenDialogPlan(const std::string& zenity, const std::string& pattern);
platform::SpawnRequest SaveDialogPlan(const std::string& zenity, const std::string& pattern,
                                      const std::string& defaultName);
platform::SpawnRequest CertificateViewPlan(const std::string& zenity);

// What a save dialog starts with and filters for: kind 1 is PDF, kind 2 takes defaultName
// (wide) when not empty and shorter than a path, any kind takes pattern unless it is PDF.
struct SaveDialogSetup {
  std::wstring name = L"undefine";
  std::wstring pattern;
};
SaveDialogSetup SetupSaveDialog(const std::wstring& pattern, long kind,
                                const std::wstring& defaultName);

// The path a dialog printed (one line) when it exited with 0; empty otherwise.
std::string DialogChoice(int exitCode, const std::string& output);
// kind 1 appends ".pdf" to a non-empty choice whose last four characters are not ".pdf".
std::wstring FinishSaveChoice(const std::wstring& choice, long kind);

// The printable text of a DER certificate; false (and *error, the decoder's error code) when the
// bytes are not one certificate.
bool CertificateText(const std::string& der, std::string* text, unsigned long* error);

// Where the centred window goes: centred on parent, then moved into the work area of the
// monitor nearest to the centred rectangle.
struct Position {
  int x = 0;
  int y = 0;
};
Position CenteredPosition(const platform::CenteringScene& scene);

// The work area of the monitor nearest to rect: the monitor sharing the most area with it, else
// the closest one, cut to the window manager's work area when they overlap; the screen (or the
// work area) without monitors.
platform::ScreenRect GetWorkAreaOfRect(const platform::ScreenRect& rect,
                                       const platform::CenteringScene& scene);

// "vid_xxxx&pid_xxxx" of one device; a part whose id is not four hexadecimal digits is empty.
std::string DeviceEntry(const platform::UsbDeviceRecord& device);

}  // namespace qv

namespace qv {

// The dialogs and the viewer over a given zenity (the exports find it and check the display).
std::wstring RunOpenDialog(const std::string& zenity, const wchar_t* pattern);
std::wstring RunSaveDialog(const std::string& zenity, const wchar_t* pattern, long kind,
                           const std::string& defaultName);
// 1 when the certificate was read and the viewer ran, else 0 (with the log line for a
// certificate that cannot be read). An empty zenity shows nothing.
int ShowCertificate(const std::string& zenity, const std::string& certBase64);

}  // namespace qv
