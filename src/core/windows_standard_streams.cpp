#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <string>

#include "core/standard_streams.h"

namespace skribel {

namespace {

// A stream leads somewhere when the program was given a handle for it: a console's, a file's
// or a pipe's (redirected by a console, or by whoever started the program). Wine gives a
// program started from a Linux shell that shell's descriptors, whatever its subsystem.
bool leadsSomewhere(DWORD stream) {
  const HANDLE handle = ::GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Points the C runtime's descriptor `fd` and the process's standard handle `stream` at the
// console's screen buffer.
void toConsole(DWORD stream, int fd) {
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_BINARY);
  if (opened < 0) {
    ::CloseHandle(console);
    return;
  }
  // The descriptor gets a handle of its own; the standard handle is that one, so that closing
  // the first leaves both in use.
  if (::_dup2(opened, fd) == 0) {
    ::SetStdHandle(stream, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  }
  ::_close(opened);
}

std::wstring localApplicationData() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) path = folder;
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

void joinStartingConsole() {
  const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
  const bool error = leadsSomewhere(STD_ERROR_HANDLE);
  if (output && error) return;
  // Fails when the starting process has no console (Explorer, the Start menu, a service):
  // then the streams keep leading nowhere, and the log goes to its file.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output) toConsole(STD_OUTPUT_HANDLE, 1);
  if (!error) toConsole(STD_ERROR_HANDLE, 2);
}

DefaultLogOutput defaultLogOutput() {
  if (leadsSomewhere(STD_ERROR_HANDLE)) {
    // Line feeds as they are: the C runtime would write each as a carriage return and a line
    // feed.
    ::_setmode(2, _O_BINARY);
    return {};
  }
  const std::wstring base = localApplicationData();
  if (base.empty()) return {.fd = -1};
  const std::wstring folder = base + L"\\Skribel Companion";
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return {.fd = -1};
  }
  const std::wstring file = folder + L"\\skribel-companion.log";
  const int fd = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_NOINHERIT | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
  return {.fd = fd, .owned = fd >= 0};
}

}  // namespace skribel
