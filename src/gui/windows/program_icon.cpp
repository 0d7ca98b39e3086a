#include "gui/windows/program_icon.h"

#include <commctrl.h>

namespace skribel::win32 {

namespace {
// The icon's number in the program's resources.
constexpr WORD kProgramIconId = 1;
}  // namespace

HICON programIcon(int size) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR));
}

HICON notificationIcon() {
  HICON icon = nullptr;
  if (::LoadIconMetric(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), LIM_SMALL,
                       &icon) != S_OK) {
    return nullptr;
  }
  return icon;
}

}  // namespace skribel::win32
