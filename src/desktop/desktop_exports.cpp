// The exported desktop helpers: display and helper lookup around the plain code of desktop.h.
#include "qvutils/desktop.h"

#include <cstdint>

#include "desktop/desktop.h"
#include "platform/helper_programs.h"
#include "platform/usb_devices.h"
#include "platform/x11_windows.h"
#include "qvutils/code_page.h"

// Wraps the desktop code for callers outside the library: each function finds what it needs on the
// running system, hands it to the plain functions and turns the outcome into a simple result. The
// four that use a window check their arguments or the display first, and a missing display or
// helper ends as 0 or an empty string. Exceptions are caught at this border, so they end as the
// same failure values, or as no move for KDX_CenterDialog.
int KDX_CopyTextToClipboard(const wchar_t* text, int alreadyOpen) {
  (void)alreadyOpen;  // no clipboard is opened or held here
  if (!text) return 0;
  try {
    const qv::DisplayKind display = qv::CurrentDisplay();
    if (!display.any()) return 0;
    // A helper is looked up only when its display is there, and an empty path tells ClipboardPlan
    // to pass it over.
    const std::string wlCopy =
        display.wayland ? qv::platform::FindHelperProgram("wl-copy") : std::string();
    const std::string xclip =
        display.x11 ? qv::platform::FindHelperProgram("xclip") : std::string();
    const qv::platform::SpawnRequest plan = qv::ClipboardPlan(display, wlCopy, xclip);
    if (plan.program.empty()) return 0;
    qv::platform::HelperRun run;
    if (qv::platform::RunHelper(plan, KDX_WideCharToUtf8(text), false, &run) != 0) return 0;
    // A helper that ended well without reading the text has copied nothing, so both conditions
    // must hold.
    return run.tookInput && run.exitCode == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void KDX_CenterDialog(long dialog, long parent) {
  // Handles travel as 32-bit values; X window identifiers fit in them.
  const auto widen = [](long handle) {
    // The step through uint32_t stops sign extension: a handle passed as -2147483647 becomes
    // 0x80000001 and not a 64-bit value with its upper half set.
    return static_cast<unsigned long>(static_cast<uint32_t>(static_cast<int32_t>(handle)));
  };
  try {
    qv::platform::CenteringScene scene;
    if (qv::platform::ReadCenteringScene(widen(dialog), widen(parent), &scene) != 0 ||
        !scene.windowFound)
      return;
    const qv::Position pos = qv::CenteredPosition(scene);
    (void)qv::platform::MoveTopLevelWindow(widen(dialog), pos.x, pos.y);
  } catch (...) {
  }
}

int KDX_ShowCertDetail(const std::string& certBase64, long owner) {
  (void)owner;  // the viewer is a window of its own
  try {
    // Without a display the path stays empty, but ShowCertificate still runs and logs a
    // certificate it cannot read.
    const bool display = qv::CurrentDisplay().any();
    return qv::ShowCertificate(display ? qv::platform::FindHelperProgram("zenity") : std::string(),
                               certBase64);
  } catch (...) {
    return 0;
  }
}

std::wstring KDX_OpenSelectFileDialog(const wchar_t* pattern) {
  try {
    if (!qv::CurrentDisplay().any()) return std::wstring();
    return qv::RunOpenDialog(qv::platform::FindHelperProgram("zenity"), pattern);
  } catch (...) {
    return std::wstring();
  }
}

std::wstring KDX_SaveFileDialog(const wchar_t* pattern, long kind, std::string defaultName) {
  try {
    if (!qv::CurrentDisplay().any()) return std::wstring();
    return qv::RunSaveDialog(qv::platform::FindHelperProgram("zenity"), pattern, kind,
                             defaultName);
  } catch (...) {
    return std::wstring();
  }
}

int KDX_GetDeviceTypeList(std::vector<std::string>& list) {
  try {
    std::vector<qv::platform::UsbDeviceRecord> devices;
    if (qv::platform::ListUsbDevices(qv::platform::kUsbDeviceFolder, &devices) != 0) return 0;
    // Entries are gathered apart from list, so an exception while they are built leaves the
    // caller's list as it was. Existing items stay in front, and equal devices are listed
    // repeatedly.
    std::vector<std::string> entries;
    for (const qv::platform::UsbDeviceRecord& device : devices)
      entries.push_back(qv::DeviceEntry(device));
    list.insert(list.end(), entries.begin(), entries.end());
    return 1;
  } catch (...) {
    return 0;
  }
}
