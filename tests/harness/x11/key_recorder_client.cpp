#include "harness/x11/key_recorder_client.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace skribel::testing {

KeyRecorder::KeyRecorder(const std::string& display, Options options) {
  std::vector<std::string> args = {SKRIBEL_KEY_RECORDER_PATH};
  if (!options.answerPings) args.push_back("--no-ping");
  if (options.lagMicros > 0) {
    args.push_back("--lag-us");
    args.push_back(std::to_string(options.lagMicros));
  }
  // The client uses the cookie the test's own connection uses, where the display asks for one.
  std::vector<std::string> environment = {"DISPLAY=" + display};
  if (const char* cookie = std::getenv("XAUTHORITY")) {
    environment.push_back(std::string("XAUTHORITY=") + cookie);
  }
  process_ = std::make_unique<RecorderProcess>(args, environment);

  std::istringstream ready(process_->readLine());
  std::string word;
  ready >> word >> window_;
  if (word != "ready") throw std::runtime_error("the key recorder did not start");
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
}

KeyRecorder::~KeyRecorder() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<RecordedKey> KeyRecorder::take() {
  XEvent mark{};
  mark.xclient.type = ClientMessage;
  mark.xclient.window = window_;
  mark.xclient.message_type = XInternAtom(display_, "SKRIBEL_RECORDER_MARK", False);
  mark.xclient.format = 32;
  mark.xclient.data.l[0] = ++marks_;
  XSendEvent(display_, window_, False, NoEventMask, &mark);
  XSync(display_, False);

  std::vector<RecordedKey> keys;
  for (;;) {
    const std::string line = process_->readLine();
    if (auto key = RecorderProcess::parseKey(line)) {
      keys.push_back(std::move(*key));
    } else if (line == "M " + std::to_string(marks_)) {
      return keys;
    }
  }
}

std::vector<RecordedKey> KeyRecorder::takeUntil(
    const std::function<bool(const std::vector<RecordedKey>&)>& done) {
  std::vector<RecordedKey> keys;
  while (!done(keys)) {
    if (auto key = RecorderProcess::parseKey(process_->readLine())) keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace skribel::testing
