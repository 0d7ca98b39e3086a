// Stands in, in the tests' Wine prefix, for a Windows command whose work Wine cannot do (netsh:
// Wine has no firewall), so that a test sees what a program asked of it: appends its command
// line's arguments, as it got them, to the file that SKRIBEL_RECORDED_COMMANDS names, a line
// each in UTF-8, and ends with status 0.
#include <windows.h>

#include <string>

#include "gui/windows/win32_text.h"

int main() {
  const wchar_t* line = ::GetCommandLineW();
  // The arguments: what follows the program's own name, quoted or not.
  const wchar_t* rest = line;
  if (*rest == L'"') {
    ++rest;
    while (*rest && *rest != L'"') ++rest;
    if (*rest) ++rest;
  } else {
    while (*rest && *rest != L' ' && *rest != L'\t') ++rest;
  }
  while (*rest == L' ' || *rest == L'\t') ++rest;
  wchar_t file[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"SKRIBEL_RECORDED_COMMANDS", file, MAX_PATH) == 0) return 0;
  const std::string recorded = skribel::win32::utf8(rest) + "\n";
  const HANDLE out = ::CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  ::WriteFile(out, recorded.data(), static_cast<DWORD>(recorded.size()), &written, nullptr);
  ::CloseHandle(out);
  return 0;
}
