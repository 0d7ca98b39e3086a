#include "input/macos/macos_injector.h"

#include "core/text_format.h"
#include "input/process_runner.h"

namespace skribel {

namespace {
Result<void> runScript(std::string_view script) {
  return runProgram("osascript", {"-e", std::string(script)});
}
}  // namespace

std::string escapeForAppleScript(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

Result<void> MacOSInjector::injectTextMacOS(std::string_view text) {
  // The clipboard path's own error is dropped: the fallback's result is what counts.
  if (injectTextViaClipboard(text)) return {};
  return injectTextViaAppleScript(text);
}

Result<void> MacOSInjector::injectTextViaClipboard(std::string_view text) {
  if (auto copied = runProgram("pbcopy", {}, text); !copied) {
    return Error::wrap("failed to copy to clipboard", copied.error());
  }
  return runScript(kPasteScript);
}

Result<void> MacOSInjector::injectTextViaAppleScript(std::string_view text) {
  return runScript(format(kClipboardAndPasteTemplate, escapeForAppleScript(text)));
}

Result<void> MacOSInjector::injectBackspaceMacOS() { return runScript(kDeleteKeyScript); }

Result<void> MacOSInjector::injectNewlineMacOS() { return runScript(kReturnKeyScript); }

}  // namespace skribel
