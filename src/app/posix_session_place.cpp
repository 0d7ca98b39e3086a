#include "app/posix_session_place.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/socket_send.h"
#include "core/system_error.h"

namespace skribel {

namespace {

constexpr const char* kDirectory = "skribel-companion";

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

int millisecondsUntil(SessionClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SessionClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

class SocketChannel final : public SessionChannel {
 public:
  explicit SocketChannel(Descriptor socket) : socket_(std::move(socket)) {}

  bool writeAll(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t sent = sendWithoutSignal(socket_.get(), text.data(), text.size());
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  std::string readLine(SessionClock::time_point deadline) override {
    std::string line;
    while (line.size() < 64 && !line.ends_with('\n')) {
      pollfd ready{.fd = socket_.get(), .events = POLLIN, .revents = 0};
      const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return {};
      char byte = 0;
      const ssize_t got = ::read(socket_.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return {};
      line += byte;
    }
    return line;
  }

 private:
  Descriptor socket_;
};

class SocketListener final : public SessionListener {
 public:
  SocketListener(Descriptor lock, Descriptor listener, Descriptor wakeRead, Descriptor wakeWrite)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)) {}

  std::unique_ptr<SessionChannel> accept() override {
    for (;;) {
      pollfd ready[2] = {{.fd = listener_.get(), .events = POLLIN, .revents = 0},
                         {.fd = wakeRead_.get(), .events = POLLIN, .revents = 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return nullptr;
      }
      if (ready[1].revents != 0) return nullptr;
      if (ready[0].revents == 0) continue;
      Descriptor later = closeOnExec(::accept(listener_.get(), nullptr, nullptr));
      if (later) return std::make_unique<SocketChannel>(std::move(later));
    }
  }

  void stop() override {
    const char byte = 0;
    while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  Descriptor lock_;  // held, never read: its lock is the claim
  Descriptor listener_;
  Descriptor wakeRead_;
  Descriptor wakeWrite_;
};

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

class DirectoryPlace final : public SessionPlace {
 public:
  explicit DirectoryPlace(std::filesystem::path directory)
      : directory_(std::move(directory)),
        lockPath_(directory_ / "lock"),
        socketPath_(directory_ / "socket") {}

  Result<std::unique_ptr<SessionListener>> claim() override {
    Descriptor lock =
        closeOnExec(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return systemError("open " + lockPath_.string(), errno);
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::unique_ptr<SessionListener>();
      if (errno != EINTR) return systemError("lock " + lockPath_.string(), errno);
    }
    return listen(std::move(lock));
  }

  std::unique_ptr<SessionChannel> connect() override {
    const Result<sockaddr_un> address = socketAddress(socketPath_);
    if (!address) return nullptr;
    Descriptor connection = closeOnExec(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!connection || ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address),
                                 sizeof(*address)) != 0) {
      return nullptr;
    }
    return std::make_unique<SocketChannel>(std::move(connection));
  }

  std::string describe() const override { return directory_.string(); }

 private:
  // This process has the lock: a dead socket of an earlier program goes, a listening one takes
  // its place.
  Result<std::unique_ptr<SessionListener>> listen(Descriptor lock) {
    const Result<sockaddr_un> address = socketAddress(socketPath_);
    if (!address) return address.error();
    if (::unlink(socketPath_.c_str()) != 0 && errno != ENOENT) {
      return systemError("unlink " + socketPath_.string(), errno);
    }
    Descriptor listener = closeOnExec(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!listener) return systemError("socket", errno);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
            0 ||
        ::listen(listener.get(), 8) != 0) {
      return systemError("listen on " + socketPath_.string(), errno);
    }
    int wake[2];
    if (::pipe(wake) != 0) return systemError("pipe", errno);
    Descriptor wakeRead = closeOnExec(wake[0]);
    Descriptor wakeWrite = closeOnExec(wake[1]);
    return std::unique_ptr<SessionListener>(std::make_unique<SocketListener>(
        std::move(lock), std::move(listener), std::move(wakeRead), std::move(wakeWrite)));
  }

  std::filesystem::path directory_;
  std::filesystem::path lockPath_;
  std::filesystem::path socketPath_;
};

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

}  // namespace

Result<std::unique_ptr<SessionPlace>> sessionPlaceIn(
    const std::filesystem::path& runtimeDirectory) {
  const std::filesystem::path directory = runtimeDirectory / kDirectory;
  if (auto prepared = prepareDirectory(directory); !prepared) return prepared.error();
  return std::unique_ptr<SessionPlace>(std::make_unique<DirectoryPlace>(directory));
}

Result<std::unique_ptr<SessionPlace>> desktopSessionPlace() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return Error("XDG_RUNTIME_DIR is not set");
  return sessionPlaceIn(runtime);
}

}  // namespace skribel
