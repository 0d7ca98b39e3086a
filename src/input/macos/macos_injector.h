#pragma once

#include <string>
#include <string_view>

#include "input/injector.h"

namespace skribel {

// The AppleScript texts handed to osascript, byte for byte.
inline constexpr std::string_view kPasteScript =
    "\n\t\ttell application \"System Events\"\n\t\t\tkeystroke \"v\" using command down\n\t\tend "
    "tell\n\t";
inline constexpr std::string_view kClipboardAndPasteTemplate =
    "\n\t\tset the clipboard to \"%s\"\n\t\ttell application \"System Events\"\n\t\t\tkeystroke "
    "\"v\" using command down\n\t\tend tell\n\t";
inline constexpr std::string_view kDeleteKeyScript =
    "\n\t\ttell application \"System Events\"\n\t\t\tkey code 51\n\t\tend tell\n\t";
inline constexpr std::string_view kReturnKeyScript =
    "\n\t\ttell application \"System Events\"\n\t\t\tkey code 36\n\t\tend tell\n\t";

// `text` as the inside of an AppleScript string literal: backslash, double quote, line feed and
// carriage return escaped, in that order; everything else, tabs included, unchanged.
std::string escapeForAppleScript(std::string_view text);

// Types on macOS through pbcopy and osascript (System Events), a child process per step. It
// keeps no state and takes no lock: simultaneous calls run their own tools side by side.
class MacOSInjector final : public Injector {
 public:
  Result<void> injectText(std::string_view text) override { return injectTextMacOS(text); }
  Result<void> injectBackspace() override { return injectBackspaceMacOS(); }
  Result<void> injectNewline() override { return injectNewlineMacOS(); }

  // Pastes the text: the clipboard path, and the AppleScript path when that fails.
  Result<void> injectTextMacOS(std::string_view text);
  // pbcopy with the text on its input, then Command-V.
  Result<void> injectTextViaClipboard(std::string_view text);
  // One script that sets the clipboard to the escaped text and presses Command-V.
  Result<void> injectTextViaAppleScript(std::string_view text);
  Result<void> injectBackspaceMacOS();
  Result<void> injectNewlineMacOS();
};

}  // namespace skribel
