#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/recorder_process.h"

struct _XDisplay;

namespace skribel::testing {

// Runs skribel_key_recorder on a display, focused, and collects what it receives.
class KeyRecorder {
 public:
  struct Options {
    bool answerPings = true;
    long lagMicros = 0;
  };
  KeyRecorder(const std::string& display, Options options);
  explicit KeyRecorder(const std::string& display) : KeyRecorder(display, Options{}) {}
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;
  ~KeyRecorder();

  // Every key event the client received since the last call. Sends a mark after whatever was
  // sent to the display so far and reads until the client reports it, so nothing in flight is
  // missed.
  std::vector<RecordedKey> take();
  // The key events the client receives from now on, read as they come, until `done` holds for
  // them. Throws when the client goes quiet for 20 seconds before that.
  std::vector<RecordedKey> takeUntil(
      const std::function<bool(const std::vector<RecordedKey>&)>& done);

  static std::string textOf(const std::vector<RecordedKey>& keys) {
    return RecorderProcess::textOf(keys);
  }

 private:
  std::unique_ptr<RecorderProcess> process_;
  unsigned long window_ = 0;
  _XDisplay* display_ = nullptr;
  long marks_ = 0;
};

}  // namespace skribel::testing
