#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace skribel::testing {

// One key event as the recording client read it.
struct RecordedKey {
  bool press;
  unsigned keycode;
  unsigned long keysym;
  unsigned state;                                // modifiers and group in the event
  std::string text;                              // what the press typed, UTF-8
  std::chrono::steady_clock::time_point readAt;  // when the client read it
};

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

  static std::string textOf(const std::vector<RecordedKey>& keys);

 private:
  std::string readLine();
  void drainOutput();

  pid_t pid_ = -1;
  int input_ = -1;  // the client ends when this closes, even if we end without cleaning up
  int output_ = -1;
  // The client's output is read as it comes: a client blocked on a full pipe would stop
  // handling events, which no real application does.
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffered_;  // guarded by mutex_
  bool ended_ = false;    // guarded by mutex_
  unsigned long window_ = 0;
  _XDisplay* display_ = nullptr;
  long marks_ = 0;
};

}  // namespace skribel::testing
