#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skribel::testing {

// How to start the program under test.
struct ProgramLaunch {
  std::vector<std::string> command;  // the program and its arguments (argv, argv[0] first)
  // Variables to set (a value) or remove (nullopt) in a copy of this process's environment.
  // QUIET is removed unless given, so that the test's own environment does not silence it.
  std::map<std::string, std::optional<std::string>> environment = {};
  std::string workingDirectory = {};  // this process's when empty
};

// The real program started as a child process, its standard output and error collected as
// they arrive. Killed and reaped if still running when this goes away.
class RunningProgram {
 public:
  explicit RunningProgram(const ProgramLaunch& launch);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until standard error (where the log goes by default) holds `text`; false when the
  // time runs out or the program ends first.
  bool waitForError(std::string_view text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until standard error holds a whole log message that starts with `prefix` and gives
  // the first such message, its stamp left out; nullopt when the time runs out or the program
  // ends first. The log's own thread writes what the program logs some time later: a line
  // logged before an answer may come after it.
  std::optional<std::string> waitForLogged(
      std::string_view prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the whole log messages on standard error, stamps left out, satisfy `done`;
  // false when the time runs out or the program ends first.
  bool waitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void sendSignal(int signal);

  // Waits for the program to end: its exit status, or 128 + the signal that killed it. The
  // program is killed (and -1 returned) when it outlives the timeout.
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // What it wrote so far.
  std::string standardOutput();
  std::string standardError();

 private:
  void collect(int outFd, int errFd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string out_;
  std::string err_;
  bool closed_ = false;
  std::thread collector_;
};

// The program that end-to-end tests run: the path in SKRIBEL_BINARY, set by the build.
std::string programPath();

// Runs the program to its end and gives its status and output.
struct ProgramRun {
  int status;
  std::string standardOutput;
  std::string standardError;
};
ProgramRun runProgram(const ProgramLaunch& launch);

}  // namespace skribel::testing
