#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "app/session_instance.h"
#include "core/socket_send.h"
#include "core/system_error.h"

namespace skribel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDirectory = "skribel-companion";
constexpr std::string_view kShow = "show\n";
constexpr std::string_view kShown = "shown\n";
// How long the running program waits for a later start's request once it has connected.
constexpr std::chrono::milliseconds kRequestTime{2000};

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A descriptor not inherited by the typing tools the program runs.
Descriptor closeOnExec(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Descriptor(fd);
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads up to a newline (kept) within the deadline; empty on silence, an end or an error.
std::string readLine(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.size() < 64 && !line.ends_with('\n')) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return {};
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    line += byte;
  }
  return line;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = sendWithoutSignal(fd, text.data(), text.size());
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Result<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    return Error("socket path too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The program's directory in the runtime directory: made for this user alone, or found so.
// One that another user could write to or that is a link elsewhere is not used.
Result<void> prepareDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return systemError("mkdir " + directory.string(), errno);
  }
  struct stat found {};
  if (::lstat(directory.c_str(), &found) != 0) {
    return systemError("stat " + directory.string(), errno);
  }
  if (!S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() || (found.st_mode & 077) != 0) {
    return Error(directory.string() + " is not a directory of this user's alone");
  }
  return {};
}

class PosixSessionInstance final : public SessionInstance {
 public:
  PosixSessionInstance(Descriptor lock, Descriptor listener, Descriptor wakeRead,
                       Descriptor wakeWrite)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)) {}

  ~PosixSessionInstance() override {
    if (thread_.joinable()) {
      const char byte = 0;
      while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
  }

  void answerLaterStarts(std::function<bool()> show) override {
    thread_ = std::thread([this, show = std::move(show)] { answer(show); });
  }

 private:
  void answer(const std::function<bool()>& show) {
    for (;;) {
      pollfd ready[2] = {{.fd = listener_.get(), .events = POLLIN, .revents = 0},
                         {.fd = wakeRead_.get(), .events = POLLIN, .revents = 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      if (ready[0].revents == 0) continue;
      const Descriptor later = closeOnExec(::accept(listener_.get(), nullptr, nullptr));
      if (!later) continue;
      // Unanswered, the later start waits for this process to end and starts in its place.
      if (readLine(later.get(), Clock::now() + kRequestTime) == kShow && show()) {
        writeAll(later.get(), kShown);
      }
    }
  }

  Descriptor lock_;  // held, never read: its lock is the claim
  Descriptor listener_;
  Descriptor wakeRead_;
  Descriptor wakeWrite_;
  std::thread thread_;
};

// This process has the lock: a dead socket of an earlier program goes, a listening one takes
// its place.
Result<SessionClaim> becomeRunning(Descriptor lock, const std::filesystem::path& socketPath) {
  const Result<sockaddr_un> address = socketAddress(socketPath);
  if (!address) return address.error();
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    return systemError("unlink " + socketPath.string(), errno);
  }
  Descriptor listener = closeOnExec(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!listener) return systemError("socket", errno);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return systemError("listen on " + socketPath.string(), errno);
  }
  int wake[2];
  if (::pipe(wake) != 0) return systemError("pipe", errno);
  Descriptor wakeRead = closeOnExec(wake[0]);
  Descriptor wakeWrite = closeOnExec(wake[1]);
  return SessionClaim{std::make_unique<PosixSessionInstance>(
      std::move(lock), std::move(listener), std::move(wakeRead), std::move(wakeWrite))};
}

// Asks the program listening on `socketPath` to show its window; true when it said it will.
bool askToShow(const std::filesystem::path& socketPath, Clock::time_point deadline) {
  const Result<sockaddr_un> address = socketAddress(socketPath);
  if (!address) return false;
  const Descriptor connection = closeOnExec(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!connection) return false;
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
      0) {
    return false;
  }
  return writeAll(connection.get(), kShow) && readLine(connection.get(), deadline) == kShown;
}

}  // namespace

Result<SessionClaim> claimSession(const std::filesystem::path& runtimeDirectory,
                                  std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  const std::filesystem::path directory = runtimeDirectory / kDirectory;
  if (auto prepared = prepareDirectory(directory); !prepared) return prepared.error();
  const std::filesystem::path lockPath = directory / "lock";
  const std::filesystem::path socketPath = directory / "socket";
  Descriptor lock =
      closeOnExec(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return systemError("open " + lockPath.string(), errno);
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      return becomeRunning(std::move(lock), socketPath);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return systemError("lock " + lockPath.string(), errno);
    }
    if (askToShow(socketPath, deadline)) return SessionClaim{};
    if (Clock::now() >= deadline) {
      return Error("the running program in " + directory.string() + " does not answer");
    }
    // Starting and not listening yet, or ending: it will answer or let go of the lock soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace skribel
