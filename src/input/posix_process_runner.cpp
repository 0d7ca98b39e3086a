#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/descriptors.h"
#include "core/system_error.h"
#include "core/termination_signals.h"
#include "core/text_format.h"
#include "input/process_runner.h"

extern char** environ;

namespace skribel {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// Closes a descriptor once, whichever way the scope is left.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

bool pipeSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// Writes all of `bytes` to a pipe whose reader may have gone. A reader that ends early is not
// an error of ours (its exit status tells), and the SIGPIPE its absence raises must not end the
// whole program. Where the pipe can be told not to raise it, it is: macOS sends a pipe's
// SIGPIPE to the process, where any thread that does not block it would take it. Elsewhere the
// signal goes to the writing thread, which blocks it while writing and takes back one that this
// write raised before its mask is restored.
void writeAll(int fd, std::string_view bytes) {
#if defined(F_SETNOSIGPIPE)
  ::fcntl(fd, F_SETNOSIGPIPE, 1);
#endif
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  const bool alreadyPending = pipeSignalPending();
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

  bool broken = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno != EINTR) {
      broken = errno == EPIPE;
      break;
    }
  }

  if (broken && !alreadyPending && pipeSignalPending()) {
    int taken = 0;
    sigwait(&pipeOnly, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

Result<std::string> findProgram(std::string_view name) {
  const std::string wanted(name);
  if (wanted.find('/') != std::string::npos) {
    if (isExecutableFile(wanted)) return wanted;
    return Error(format("exec: %q: not an executable file", wanted));
  }
  if (!wanted.empty()) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      if (dir.empty()) dir = ".";
      const std::string candidate = dir + "/" + wanted;
      if (isExecutableFile(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  return Error(format("exec: %q: executable file not found in $PATH", wanted));
}

Result<void> runProgram(std::string_view name, const std::vector<std::string>& args,
                        std::optional<std::string_view> input) {
  auto program = findProgram(name);
  if (!program) return program.error();

  OwnedFd readEnd, writeEnd;
  if (input) {
    int ends[2];
    // Close-on-exec, so that no other child started meanwhile keeps the write end open and
    // this child never sees the end of its input.
    if (openPipe(ends) != 0) {
      return Error(format("cannot start %q: %s", *program, systemErrorText(errno)));
    }
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
  }

  SpawnSetup setup;
  if (input) {
    posix_spawn_file_actions_adddup2(&setup.actions, readEnd.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors opened without close-on-exec elsewhere (a listening socket, say) would
  // otherwise outlive us in the tool.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#elif defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  sigset_t noSignals, pipeDefault;
  sigemptyset(&noSignals);
  sigemptyset(&pipeDefault);
  sigaddset(&pipeDefault, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &pipeDefault);
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.emplace_back(name);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  int spawnError;
  {
    const auto turn = holdSpawnTurn();
    spawnError = ::posix_spawn(&child, program->c_str(), &setup.actions, &setup.attributes,
                               argv.data(), environ);
  }
  readEnd.reset();
  if (spawnError != 0) {
    return Error(format("cannot start %q: %s", *program, systemErrorText(spawnError)));
  }

  if (input) {
    writeAll(writeEnd.get(), *input);
    writeEnd.reset();
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return Error(format("cannot wait for %q: %s", *program, systemErrorText(errno)));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Error(format("exit status %d", WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Error("signal: " + signalName(WTERMSIG(status)));
  return Error(format("exit status %d", status));
}

}  // namespace skribel
