// A Win32 program of the tests' own, run under the same Wine as the program under test: it is
// the focused application that the program types into, and the hands and eyes of a user on the
// program's windows, which a Linux test cannot reach through X (Wine draws their controls
// inside one X window). Its answers go to standard output as UTF-8, one line each.
//
//   windows_desktop_probe target FILE        a window with an edit control that takes the
//                                            keyboard focus and writes what it holds to FILE
//                                            at each change, until it is closed
//   windows_desktop_probe texts TITLE        the class and text of each control of the
//                                            top-level window TITLE, a line each
//   windows_desktop_probe click TITLE TEXT   presses the button TEXT of the window TITLE
//   windows_desktop_probe traymenu ITEM...   a tray icon of its own, beside the program's, whose
//                                            menu of these items opens as the program's does:
//                                            what the program's menu must look like (Wine
//                                            keeps another process's menu items from it);
//                                            an ITEM written *ITEM is the default item, in
//                                            bold; "ready" on standard error once the icon is
//                                            there
//   windows_desktop_probe endsession TITLE   ends the session for the window TITLE as logging
//                                            off does: WM_QUERYENDSESSION, then WM_ENDSESSION
//   windows_desktop_probe clipboard          the clipboard's text, then a line "NAME VALUE"
//                                            for each privacy format it carries (by which
//                                            Windows keeps an entry out of its history)
//   windows_desktop_probe hold               a hidden window, until the process is ended: Wine
//                                            keeps its desktop process while a program shows
//                                            windows, and starting it takes seconds
//
// Exit status 0 when done, 1 when what it was to act on is not there (after five seconds).

#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/windows/win32_text.h"

namespace {

using namespace std::chrono_literals;
using skribel::win32::utf8;
using skribel::win32::wide;
using skribel::win32::windowText;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Polls for what `find` looks for: the program opens its windows on its own schedule.
template <class Find>
auto waitFor(Find find) -> decltype(find()) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    if (auto found = find()) return found;
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(20ms);
  }
}

HWND topLevel(const std::string& title) {
  return waitFor([&] { return ::FindWindowW(nullptr, wide(title).c_str()); });
}

std::vector<HWND> controlsOf(HWND window) {
  std::vector<HWND> controls;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

std::string className(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return utf8(name);
}

// The target: what SendInput types lands in its edit control through the same message queue as
// a user's keys, and the file shows it to the test at once.
class Target {
 public:
  explicit Target(std::wstring file) : file_(std::move(file)) {}

  int run() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkribelTypingTarget";
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowExW(0, windowClass.lpszClassName, L"Typing target",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                windowClass.hInstance, this);
    edit_ = ::CreateWindowExW(0, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                              0, 0, 620, 440, window_, nullptr, nullptr, nullptr);
    ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    ::SetForegroundWindow(window_);
    ::SetFocus(edit_);
    save();
    // Saved at most every 20 ms, not at each character: a thousand characters arrive in a row.
    ::SetTimer(window_, 1, 20, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    return 0;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      ::SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Target*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && self) self->changed_ = true;
    if (message == WM_TIMER && self && std::exchange(self->changed_, false)) self->save();
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  // Written whole and then put in place, so that the test never reads half a text.
  void save() {
    const std::string text = windowText(edit_);
    const std::wstring partial = file_ + L".partial";
    HANDLE out = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(out);
    ::MoveFileExW(partial.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  std::wstring file_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  bool changed_ = false;
};

int texts(const std::string& title) {
  const HWND window = topLevel(title);
  if (!window) return 1;
  for (HWND control : controlsOf(window)) {
    if (::IsWindowVisible(control)) say(className(control) + ": " + windowText(control));
  }
  return 0;
}

int click(const std::string& title, const std::string& text) {
  const HWND window = topLevel(title);
  if (!window) return 1;
  const HWND button = waitFor([&] {
    for (HWND control : controlsOf(window)) {
      if (className(control) == "Button" && windowText(control) == text &&
          ::IsWindowVisible(control)) {
        return control;
      }
    }
    return HWND{};
  });
  if (!button) return 1;
  // As a click does: the button takes it and tells its window.
  ::SendMessageW(button, BM_CLICK, 0, 0);
  return 0;
}

// A tray icon of its own, whose menu opens as the program's does: on a click on the icon, at
// the pointer, by a process that the click lets take the foreground.
class TrayMenu {
 public:
  explicit TrayMenu(std::vector<std::string> items) : items_(std::move(items)) {}

  int run() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkribelReferenceMenu";
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, this);
    NOTIFYICONDATAW tray{};
    tray.cbSize = sizeof tray;
    tray.hWnd = window_;
    tray.uID = 1;
    tray.uFlags = NIF_MESSAGE | NIF_ICON;
    tray.uCallbackMessage = kTrayMessage;
    tray.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    if (!::Shell_NotifyIconW(NIM_ADD, &tray)) return 1;
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::Shell_NotifyIconW(NIM_DELETE, &tray);
    return 0;
  }

 private:
  static constexpr UINT kTrayMessage = WM_APP + 1;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      ::SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayMenu*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kTrayMessage && LOWORD(lParam) == WM_RBUTTONUP && self) {
      self->showMenu();
      ::PostQuitMessage(0);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  void showMenu() {
    const HMENU menu = ::CreatePopupMenu();
    UINT id = 0;
    for (const std::string& item : items_) {
      const bool isDefault = item.starts_with('*');
      ::AppendMenuW(menu, MF_STRING, ++id, wide(isDefault ? item.substr(1) : item).c_str());
      if (isDefault) ::SetMenuDefaultItem(menu, id, FALSE);
    }
    POINT at;
    ::GetCursorPos(&at);
    ::SetForegroundWindow(window_);
    ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_,
                     nullptr);
    ::DestroyMenu(menu);
  }

  std::vector<std::string> items_;
  HWND window_ = nullptr;
};

int endSession(const std::string& title) {
  const HWND window = topLevel(title);
  if (!window) return 1;
  DWORD_PTR agreed = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000,
                        &agreed);
  say(agreed ? "agreed" : "refused");
  // The window may end its process before it answers, as the system lets it.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &ignored);
  return 0;
}

int clipboard() {
  if (!waitFor([] { return ::OpenClipboard(nullptr) != 0; })) return 1;
  std::string text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    text = utf8(static_cast<const wchar_t*>(::GlobalLock(data)));
    ::GlobalUnlock(data);
  }
  std::vector<std::string> formats;
  for (const wchar_t* name : {L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard",
                              L"ExcludeClipboardContentFromMonitorProcessing"}) {
    HANDLE data = ::GetClipboardData(::RegisterClipboardFormatW(name));
    if (!data) continue;
    DWORD value = 0;
    if (::GlobalSize(data) >= sizeof value) {
      value = *static_cast<const DWORD*>(::GlobalLock(data));
      ::GlobalUnlock(data);
    }
    formats.push_back(utf8(name) + " " + std::to_string(value));
  }
  ::CloseClipboard();
  say(text);
  for (const std::string& format : formats) say(format);
  return 0;
}

int hold() {
  ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                    nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

}  // namespace

int main() {
  // Lines end in a line feed alone, as the Linux tests read them.
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  // The command line as UTF-16, whatever the code page: titles and texts may be any Unicode.
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(words[i]));
  ::LocalFree(words);
  if (args.size() == 2 && args[0] == "target") return Target(wide(args[1])).run();
  if (args.size() == 2 && args[0] == "texts") return texts(args[1]);
  if (args.size() == 3 && args[0] == "click") return click(args[1], args[2]);
  if (args.size() >= 2 && args[0] == "traymenu") {
    return TrayMenu({args.begin() + 1, args.end()}).run();
  }
  if (args.size() == 2 && args[0] == "endsession") return endSession(args[1]);
  if (args.size() == 1 && args[0] == "clipboard") return clipboard();
  if (args.size() == 1 && args[0] == "hold") return hold();
  std::fputs(
      "usage: windows_desktop_probe target FILE | texts TITLE | click TITLE TEXT | traymenu "
      "ITEM... "
      "| endsession TITLE | clipboard | hold\n",
      stderr);
  return 2;
}
