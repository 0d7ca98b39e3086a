#include "harness/running_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "harness/log_capture.h"

extern char** environ;

namespace skribel::testing {

namespace {

std::vector<std::string> childEnvironment(const ProgramLaunch& launch) {
  std::map<std::string, std::optional<std::string>> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  variables.erase("QUIET");
  for (const auto& [name, value] : launch.environment) variables[name] = value;

  std::vector<std::string> result;
  for (const auto& [name, value] : variables) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void check(int result, const char* what) {
  if (result != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
}

}  // namespace

RunningProgram::RunningProgram(const ProgramLaunch& launch) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  for (int fd : {out[0], out[1], err[0], err[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!launch.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());
  }

  // The child starts with every signal deliverable and SIGINT/SIGTERM at their default, as a
  // program started from a shell would, whatever this test process has blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> arguments = launch.command;
  std::vector<std::string> environment = childEnvironment(launch);
  const int spawned = ::posix_spawnp(&pid_, arguments.at(0).c_str(), &actions, &attributes,
                                     pointersTo(arguments).data(), pointersTo(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    check(spawned, "posix_spawnp");
  }
  collector_ = std::thread([this, outFd = out[0], errFd = err[0]] { collect(outFd, errFd); });
}

RunningProgram::~RunningProgram() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  collector_.join();
}

void RunningProgram::collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&out_, &err_};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      targets[i]->append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  arrived_.notify_all();
}

bool RunningProgram::waitForError(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return closed_ || err_.find(text) != std::string::npos; });
  return err_.find(text) != std::string::npos;
}

std::optional<std::string> RunningProgram::waitForLogged(std::string_view prefix,
                                                         std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  waitForLog(
      [&](const std::vector<std::string>& messages) {
        for (const std::string& message : messages) {
          if (message.starts_with(prefix)) {
            found = message;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

bool RunningProgram::waitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A last line still being written comes back marked "unterminated: ", which no test takes for
  // the message it waits for.
  return arrived_.wait_for(lock, timeout, [&] { return done(logMessages(err_)) || closed_; }) &&
         done(logMessages(err_));
}

void RunningProgram::sendSignal(int signal) {
  if (!status_) ::kill(pid_, signal);
}

int RunningProgram::waitForExit(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int raw = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid_, &raw, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (reaped != pid_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
  } else {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  // Its output is complete once the pipes close.
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return closed_; });
  return *status_;
}

std::string RunningProgram::standardOutput() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string RunningProgram::standardError() {
  std::lock_guard lock(mutex_);
  return err_;
}

std::string programPath() {
  const char* path = std::getenv("SKRIBEL_BINARY");
  if (path == nullptr || *path == '\0') {
    throw std::runtime_error("SKRIBEL_BINARY names no program; run the test through ctest");
  }
  return path;
}

ProgramRun runProgram(const ProgramLaunch& launch) {
  RunningProgram program(launch);
  const int status = program.waitForExit();
  return {status, program.standardOutput(), program.standardError()};
}

}  // namespace skribel::testing
