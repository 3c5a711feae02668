// Desktop helpers: the clipboard, centring a window, the certificate view, file dialogs, USB ids.
#pragma once

#include <string>
#include <vector>

#include "qvutils/export.h"

// Conventions of this header:
// - Nothing here makes a window inside the calling process. The clipboard goes through xclip
//   (X11) or wl-copy (Wayland), the dialogs and the certificate view through zenity; each helper
//   is started with an argument vector (never a shell) and found on PATH, except in a privileged
//   process (effective user root, or a set-user-id start), which takes them only from /usr/bin
//   and /bin. A missing helper counts as a failure of the call.
// - Window handles are X window identifiers; without a display ($DISPLAY, or $WAYLAND_DISPLAY
//   for the helpers) every function gives its failure value.
// - No function sets the last error; only KDX_ShowCertDetail writes a log line.

// Places text on the clipboard. 1 when the clipboard helper took the whole text, 0 otherwise
// (also for a null text, without a display or without the helper). alreadyOpen has no meaning
// here: there is no clipboard to hold open.
QVUTILS_API int KDX_CopyTextToClipboard(const wchar_t* text, int alreadyOpen);

// Centres window dialog on parent (0: the window it is transient for, else the whole screen)
// and moves it, keeping its size, so that it starts inside the work area of the monitor
// nearest to the centred position. Nothing happens for an unknown window.
QVUTILS_API void KDX_CenterDialog(long dialog, long parent);

// Shows the text of the Base64 DER certificate in a viewer and returns when the user closes it.
// 1 when the certificate could be read and was shown; 0 otherwise (a log line names the decoder's
// error for a certificate that cannot be read). owner is accepted and not used.
QVUTILS_API int KDX_ShowCertDetail(const std::string& certBase64, long owner);

// Asks the user for an existing file; pattern ("*.pdf", several joined by ';') restricts the
// listed files, null or empty lists all. The chosen full path; empty when the user cancels.
QVUTILS_API std::wstring KDX_OpenSelectFileDialog(const wchar_t* pattern);

// Asks the user for a file name to save to, confirming before an existing file is chosen. The
// name starts as "undefine". kind 1: PDF files, and ".pdf" is appended to a name that does not
// end in it (case matters); kind 2: defaultName (code page 936 or UTF-8) is the first name when
// not empty and no longer than a path can be (a longer one keeps "undefine"); other kinds:
// pattern as in KDX_OpenSelectFileDialog. Empty when the user cancels.
QVUTILS_API std::wstring KDX_SaveFileDialog(const wchar_t* pattern, long kind,
                                            std::string defaultName);

// Appends "vid_xxxx&pid_xxxx" (lower-case hexadecimal, as the device reports it) for every
// attached USB device, without clearing list; a part the device does not report is left out
// ("&pid_xxxx"). 0 when the device list cannot be read, else 1.
QVUTILS_API int KDX_GetDeviceTypeList(std::vector<std::string>& list);
