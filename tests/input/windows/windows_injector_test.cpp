#include "input/windows/windows_injector.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/windows/win32_text.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

// Windows' own text controls: the edit control, and the rich edit control of msftedit.dll (the
// one WordPad and, since Windows 11, Notepad are built on).
enum class Control { edit, richEdit };

// A window of this process with a multi-line text control that has the keyboard focus: what
// SendInput types lands there, through the same message queue as a user's keys.
class TypingTarget {
 public:
  explicit TypingTarget(Control control = Control::edit) {
    if (control == Control::richEdit) ::LoadLibraryW(L"msftedit.dll");
    window_ = ::CreateWindowExW(0, L"STATIC", L"Typing target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    edit_ = ::CreateWindowExW(0, control == Control::edit ? L"EDIT" : L"RICHEDIT50W", L"",
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                              0, 0, 620, 440, window_, nullptr, nullptr, nullptr);
    ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    clear();
  }
  ~TypingTarget() { ::DestroyWindow(window_); }

  // Empties the control and gives it the keyboard focus again.
  void clear() {
    ::SetWindowTextW(edit_, L"");
    ::SetForegroundWindow(window_);
    ::SetFocus(edit_);
    pump(200ms);
  }

  std::wstring text() const {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  // Handles the queued input until the control holds `expected`, for ten seconds at most.
  bool waitFor(const std::wstring& expected) {
    return waitUntil([&](const std::wstring& text) { return text == expected; });
  }
  // Handles the queued input until what the control holds is `wanted`, for ten seconds at most.
  template <class Wanted>
  bool waitUntil(Wanted wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!wanted(text())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump(20ms);
    }
    return true;
  }

 private:
  static void pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  HWND window_;
  HWND edit_;
};

struct Event {
  enum Kind { Text, Newline, Backspace } kind;
  std::string text = {};
};

struct TypingCase {
  const char* name;
  std::vector<Event> events;
  std::wstring expected;  // what the edit control holds after them
};

std::string thousandCharacters() {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "abcdefghi" + std::to_string(i % 10);
  return text;
}

class WindowsTyping : public ::testing::TestWithParam<TypingCase> {
 protected:
  // One target for every case: without a window manager, Wine waits two seconds for one to
  // take a window away before it destroys it.
  static void SetUpTestSuite() { target_ = new TypingTarget; }
  static void TearDownTestSuite() {
    delete target_;
    target_ = nullptr;
  }
  void SetUp() override { target_->clear(); }

  static TypingTarget* target_;
};
TypingTarget* WindowsTyping::target_ = nullptr;

TEST_P(WindowsTyping, EditControlHoldsExactlyWhatWasTyped) {
  TypingTarget& target = *target_;
  WindowsInjector injector;
  for (const Event& event : GetParam().events) {
    const Result<void> typed = event.kind == Event::Text      ? injector.injectText(event.text)
                               : event.kind == Event::Newline ? injector.injectNewline()
                                                              : injector.injectBackspace();
    ASSERT_TRUE(typed) << typed.error().message();
  }
  EXPECT_TRUE(target.waitFor(GetParam().expected))
      << "holds \"" << win32::utf8(target.text()) << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsTyping,
    ::testing::Values(
        TypingCase{"Ascii", {{Event::Text, "Hello, World! ~{}"}}, L"Hello, World! ~{}"},
        TypingCase{"NewlineIsReturn",
                   {{Event::Text, "Hello"}, {Event::Newline}, {Event::Text, "World"}},
                   L"Hello\r\nWorld"},
        TypingCase{"BackspaceErasesOne", {{Event::Text, "Hello!"}, {Event::Backspace}}, L"Hello"},
        TypingCase{"AccentsEuroAndEmoji",
                   {{Event::Text, "h\u00e9llo w\u00f6rld \u20ac\U0001F600"}},
                   L"h\u00e9llo w\u00f6rld \u20ac\U0001F600"},
        TypingCase{"CjkLine",
                   {{Event::Text,
                     "\u4e2d\u6587\u8f93\u5165\uff1a\u4f60\u597d\uff0c\u4e16\u754c"
                     "\u3002\u65e5\u672c\u8a9e\u3068\ud55c\uad6d\uc5b4"}},
                   L"\u4e2d\u6587\u8f93\u5165\uff1a\u4f60\u597d\uff0c\u4e16\u754c"
                   L"\u3002\u65e5\u672c\u8a9e\u3068\ud55c\uad6d\uc5b4"},
        TypingCase{"ThousandCharacters",
                   {{Event::Text, thousandCharacters()}},
                   win32::wide(thousandCharacters())}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

// One BACKSPACE is one press of Backspace, whatever came before it; what the press removes is
// the control's choice. After a character beyond the Basic Multilingual Plane, pressing it twice
// would remove a character the person meant to keep wherever one press removes the whole
// character. Under Wine 8, pinned here, the edit and rich edit controls both remove one UTF-16
// unit and leave the emoji's first half, a lone high surrogate, before the "y". What Windows
// itself does its documentation does not say: there either outcome passes, the x is never
// taken, and the log tells which it was.
TEST(WindowsBackspace, AfterAnEmojiOnePressRemovesWhatTheControlChooses) {
  const bool underWine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const std::wstring halfLeft = L"x\xD83Dy";
  const std::wstring wholeGone = L"xy";
  for (const Control control : {Control::edit, Control::richEdit}) {
    const char* name = control == Control::edit ? "edit" : "rich edit";
    TypingTarget target(control);
    WindowsInjector injector;
    ASSERT_TRUE(injector.injectText("x\U0001F600"));
    ASSERT_TRUE(target.waitFor(L"x\U0001F600"));
    ASSERT_TRUE(injector.injectBackspace());
    ASSERT_TRUE(injector.injectText("y"));
    if (underWine) {
      EXPECT_TRUE(target.waitFor(halfLeft))
          << name << " holds \"" << win32::utf8(target.text()) << "\"";
    } else {
      const bool settled = target.waitUntil(
          [&](const std::wstring& text) { return text == halfLeft || text == wholeGone; });
      EXPECT_TRUE(settled) << name << " holds \"" << win32::utf8(target.text()) << "\"";
      std::printf("the %s control %s\n", name,
                  target.text() == wholeGone ? "removed the whole emoji"
                                             : "removed one UTF-16 unit of the emoji");
    }
  }
}

// The units that each SendInput call carries, as one string a call.
std::vector<std::u16string> unitsByCall(const std::vector<std::vector<INPUT>>& calls) {
  std::vector<std::u16string> units;
  for (const auto& call : calls) {
    std::u16string pressed;
    for (const INPUT& input : call) {
      if ((input.ki.dwFlags & KEYEVENTF_UNICODE) && !(input.ki.dwFlags & KEYEVENTF_KEYUP)) {
        pressed += static_cast<char16_t>(input.ki.wScan);
      }
    }
    units.push_back(pressed);
  }
  return units;
}

TEST(KeyEventCalls, SurrogatePairNeverSplitAcrossCalls) {
  const std::vector<Stroke> strokes = strokesForText("a\U0001F600b");
  // Room for three events a call: the pair's four go together in a call of their own.
  EXPECT_EQ(unitsByCall(keyEventCalls(strokes, 3)),
            (std::vector<std::u16string>{u"a", u"\U0001F600", u"b"}));
  EXPECT_EQ(unitsByCall(keyEventCalls(strokes, 1000)),
            (std::vector<std::u16string>{u"a\U0001F600b"}));
}

TEST(KeyEventCalls, NamedKeysAreVirtualKeysPressedAndReleased) {
  const auto calls = keyEventCalls({{Stroke::Kind::Return}, {Stroke::Kind::BackSpace}}, 100);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 4u);
  EXPECT_EQ(calls[0][0].ki.wVk, VK_RETURN);
  EXPECT_EQ(calls[0][1].ki.dwFlags & KEYEVENTF_KEYUP, static_cast<DWORD>(KEYEVENTF_KEYUP));
  EXPECT_EQ(calls[0][2].ki.wVk, VK_BACK);
}

TEST(ModifierReleases, ReleasesOnlyTheHeldModifiers) {
  const auto releases =
      modifierReleases([](int key) { return key == VK_LCONTROL || key == VK_RMENU; });
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].ki.wVk, VK_LCONTROL);
  EXPECT_EQ(releases[1].ki.wVk, VK_RMENU);
  for (const INPUT& release : releases) {
    EXPECT_EQ(release.ki.dwFlags, static_cast<DWORD>(KEYEVENTF_KEYUP));
  }
}

}  // namespace
}  // namespace skribel::testing
