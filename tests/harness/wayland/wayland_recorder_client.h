#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/recorder_process.h"

namespace skribel::testing {

// Runs skribel_wayland_key_recorder on a Wayland compositor, focused, and collects what it
// receives.
class WaylandKeyRecorder {
 public:
  explicit WaylandKeyRecorder(const std::string& waylandDisplay);

  // Every key event the client received since the last call: the client makes a round trip to
  // the compositor after whatever was sent to it so far, so nothing in flight is missed.
  std::vector<RecordedKey> take();
  // The key events the client received since the last call and receives from now on, read as
  // they come, until `done` holds for them. Throws when the client goes quiet for 20 seconds
  // before that.
  std::vector<RecordedKey> takeUntil(
      const std::function<bool(const std::vector<RecordedKey>&)>& done);
  // Keymaps the client received before the events take() returned, since the last call.
  int takeKeymapCount();
  // The modifiers held as of the events take() returned.
  unsigned modifiers() const { return modifiers_; }
  // A key typed on the client's own keyboard, the one the user would type on; returns once the
  // compositor has handled it.
  void userKey();

  static std::string textOf(const std::vector<RecordedKey>& keys) {
    return RecorderProcess::textOf(keys);
  }

 private:
  void readUntil(const std::string& end);
  // Reads the client's next line into what this holds; whether it was `end`.
  bool readLine(const std::string& end);

  std::unique_ptr<RecorderProcess> process_;
  std::vector<RecordedKey> keys_;  // read, not taken yet
  long marks_ = 0;
  int keymaps_ = 0;
  unsigned modifiers_ = 0;
};

}  // namespace skribel::testing
