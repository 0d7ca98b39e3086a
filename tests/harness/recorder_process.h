#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skribel::testing {

// One key event as a recording client read it.
struct RecordedKey {
  bool press;
  unsigned keycode;
  unsigned long keysym;
  unsigned state;                                // modifiers (and group) in the event
  std::string text;                              // what the press typed, UTF-8
  std::chrono::steady_clock::time_point readAt;  // when the client read it
};

// A child process spoken to in lines: a recording client, a stand-in service, a bus daemon.
// Its standard input is its lifeline (a recording client ends when that closes, even if we end
// without cleaning up) and carries commands; its output is read as it comes, since a client
// blocked on a full pipe would stop handling events, which no real application does.
class RecorderProcess {
 public:
  RecorderProcess(std::vector<std::string> args, std::vector<std::string> environment);
  RecorderProcess(const RecorderProcess&) = delete;
  RecorderProcess& operator=(const RecorderProcess&) = delete;
  ~RecorderProcess();

  // The next line of output; throws when the client ends or stays quiet for 20 seconds.
  std::string readLine();
  void send(const std::string& line);

  // A key line, "P|R KEYCODE KEYSYM STATE HEXTEXT NS"; nullopt for any other line.
  static std::optional<RecordedKey> parseKey(const std::string& line);
  static std::string textOf(const std::vector<RecordedKey>& keys);

 private:
  void drainOutput();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffered_;  // guarded by mutex_
  bool ended_ = false;    // guarded by mutex_
};

}  // namespace skribel::testing
