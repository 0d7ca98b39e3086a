#include "input/windows/windows_injector.h"

#include <string>

#include "core/text_format.h"
#include "core/windows_system_error.h"

namespace skribel {

namespace {

INPUT keyEvent(WORD virtualKey, WORD unit, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = unit;
  input.ki.dwFlags = flags;
  return input;
}

void press(std::vector<INPUT>& events, WORD virtualKey) {
  // The scan code as well: programs that read it (games, remote desktops) see a real key.
  const auto scan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  events.push_back(keyEvent(virtualKey, scan, 0));
  events.push_back(keyEvent(virtualKey, scan, KEYEVENTF_KEYUP));
}

void pressUnit(std::vector<INPUT>& events, char16_t unit) {
  events.push_back(keyEvent(0, unit, KEYEVENTF_UNICODE));
  events.push_back(keyEvent(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
}

// The events of one stroke, kept whole in one call.
std::vector<INPUT> eventsOf(const Stroke& stroke) {
  std::vector<INPUT> events;
  switch (stroke.kind) {
    case Stroke::Kind::Return:
      press(events, VK_RETURN);
      break;
    case Stroke::Kind::Tab:
      press(events, VK_TAB);
      break;
    case Stroke::Kind::BackSpace:
      press(events, VK_BACK);
      break;
    case Stroke::Kind::Character:
      if (stroke.codePoint < 0x10000) {
        pressUnit(events, static_cast<char16_t>(stroke.codePoint));
      } else {
        const char32_t offset = stroke.codePoint - 0x10000;
        pressUnit(events, static_cast<char16_t>(0xD800 + (offset >> 10)));
        pressUnit(events, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
      }
      break;
  }
  return events;
}

constexpr int kModifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                              VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};

bool physicallyDown(int virtualKey) { return (::GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// The integrity level of a process's token (low, medium, high, system), or nothing when it
// cannot be read.
std::optional<DWORD> integrityOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[64];
  DWORD size = 0;
  const bool read = ::GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size);
  ::CloseHandle(token);
  if (!read) return std::nullopt;
  const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  const DWORD count = *::GetSidSubAuthorityCount(sid);
  return *::GetSidSubAuthority(sid, count - 1);
}

// Windows drops, without a word, keys sent to a window of a process that runs with higher
// rights than ours (User Interface Privilege Isolation): SendInput then reports success. The
// focused window's rights are therefore checked first, and nothing is typed into one that
// would drop it. A process whose rights cannot even be read is taken as higher.
Result<void> checkFocusedWindow() {
  const HWND focused = ::GetForegroundWindow();
  if (focused == nullptr) return Error("no window has the keyboard focus");
  DWORD processId = 0;
  ::GetWindowThreadProcessId(focused, &processId);
  const std::optional<DWORD> ours = integrityOf(::GetCurrentProcess());
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  std::optional<DWORD> theirs;
  if (process != nullptr) {
    theirs = integrityOf(process);
    ::CloseHandle(process);
  }
  if (ours && (!theirs || *theirs > *ours)) {
    return Error(
        "the focused window belongs to a program that runs as administrator; Windows does not "
        "let a program without those rights type into it");
  }
  return {};
}

}  // namespace

std::vector<std::vector<INPUT>> keyEventCalls(const std::vector<Stroke>& strokes,
                                              std::size_t maxPerCall) {
  std::vector<std::vector<INPUT>> calls(1);
  for (const Stroke& stroke : strokes) {
    std::vector<INPUT> events = eventsOf(stroke);
    if (!calls.back().empty() && calls.back().size() + events.size() > maxPerCall) {
      calls.emplace_back();
    }
    calls.back().insert(calls.back().end(), events.begin(), events.end());
  }
  if (calls.back().empty()) calls.pop_back();
  return calls;
}

std::vector<INPUT> modifierReleases(bool (*isDown)(int virtualKey)) {
  std::vector<INPUT> releases;
  for (const int key : kModifiers) {
    if (isDown(key)) releases.push_back(keyEvent(static_cast<WORD>(key), 0, KEYEVENTF_KEYUP));
  }
  return releases;
}

Result<void> WindowsInjector::injectText(std::string_view text) {
  return type(strokesForText(text));
}

Result<void> WindowsInjector::injectBackspace() { return type({{Stroke::Kind::BackSpace}}); }

Result<void> WindowsInjector::injectNewline() { return type({{Stroke::Kind::Return}}); }

Result<void> WindowsInjector::type(const std::vector<Stroke>& strokes) {
  std::lock_guard lock(mutex_);
  if (Result<void> focused = checkFocusedWindow(); !focused) {
    return Error::wrap("failed to type", focused.error());
  }
  std::vector<std::vector<INPUT>> calls = keyEventCalls(strokes, kMaxEventsPerCall);
  // In the first call, so that no key of the text comes between.
  const std::vector<INPUT> releases = modifierReleases(physicallyDown);
  if (!releases.empty()) {
    if (calls.empty()) calls.emplace_back();
    calls.front().insert(calls.front().begin(), releases.begin(), releases.end());
  }
  std::size_t sent = 0, total = 0;
  for (const auto& call : calls) total += call.size();
  for (auto& call : calls) {
    const UINT taken =
        ::SendInput(static_cast<UINT>(call.size()), call.data(), static_cast<int>(sizeof(INPUT)));
    sent += taken;
    if (taken != call.size()) {
      // Another desktop has the input (the lock screen, an elevation prompt) or input is blocked.
      return Error(format("failed to type: Windows took %d of %d key events: %s", sent, total,
                          windowsErrorText(::GetLastError())));
    }
  }
  return {};
}

}  // namespace skribel
