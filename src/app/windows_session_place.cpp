#include "app/windows_session_place.h"

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <optional>
#include <string>
#include <utility>

#include "core/windows_system_error.h"

namespace skribel {

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (handle_) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

DWORD millisecondsUntil(SessionClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SessionClock::now()).count();
  return left < 0 ? 0 : static_cast<DWORD>(left);
}

// Waits for an overlapped operation on `pipe` until `deadline`, or until `stop` is set: the
// bytes it moved, or nothing when it failed, timed out or was stopped (then it is cancelled).
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& operation, DWORD wait, HANDLE stop = nullptr) {
  const HANDLE events[2] = {operation.hEvent, stop};
  const DWORD woken = ::WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, wait);
  DWORD moved = 0;
  if (woken != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &operation);
    ::GetOverlappedResult(pipe, &operation, &moved, TRUE);
    return std::nullopt;
  }
  if (!::GetOverlappedResult(pipe, &operation, &moved, FALSE)) return std::nullopt;
  return moved;
}

// One end of a connection on the session's pipe, opened for overlapped operations, so that a
// wait can end at a deadline.
class PipeChannel final : public SessionChannel {
 public:
  explicit PipeChannel(Handle pipe)
      : pipe_(std::move(pipe)), done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  bool writeAll(std::string_view text) override {
    while (!text.empty()) {
      OVERLAPPED operation{};
      operation.hEvent = done_.get();
      ::ResetEvent(done_.get());
      if (!::WriteFile(pipe_.get(), text.data(), static_cast<DWORD>(text.size()), nullptr,
                       &operation) &&
          ::GetLastError() != ERROR_IO_PENDING) {
        return false;
      }
      const std::optional<DWORD> written = finish(pipe_.get(), operation, INFINITE);
      if (!written || *written == 0) return false;
      text.remove_prefix(*written);
    }
    return true;
  }

  std::string readLine(SessionClock::time_point deadline) override {
    std::string line;
    while (line.size() < 64 && !line.ends_with('\n')) {
      char byte = 0;
      OVERLAPPED operation{};
      operation.hEvent = done_.get();
      ::ResetEvent(done_.get());
      if (!::ReadFile(pipe_.get(), &byte, 1, nullptr, &operation) &&
          ::GetLastError() != ERROR_IO_PENDING) {
        return {};
      }
      const std::optional<DWORD> got = finish(pipe_.get(), operation, millisecondsUntil(deadline));
      if (!got || *got == 0) return {};
      line += byte;
    }
    return line;
  }

 private:
  Handle pipe_;
  Handle done_;
};

class PipeListener final : public SessionListener {
 public:
  PipeListener(std::wstring pipeName, Handle mutex, Handle firstInstance)
      : pipeName_(std::move(pipeName)),
        mutex_(std::move(mutex)),
        next_(std::move(firstInstance)),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        connected_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~PipeListener() override { ::ReleaseMutex(mutex_.get()); }

  std::unique_ptr<SessionChannel> accept() override {
    for (;;) {
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return nullptr;
      if (!next_) next_ = createInstance(pipeName_, 0);
      if (!next_) return nullptr;
      OVERLAPPED operation{};
      operation.hEvent = connected_.get();
      ::ResetEvent(connected_.get());
      bool connected = ::ConnectNamedPipe(next_.get(), &operation) != 0;
      if (!connected) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
          connected = true;
        } else if (error == ERROR_IO_PENDING) {
          connected = finish(next_.get(), operation, INFINITE, stop_.get()).has_value();
        }
      }
      // This instance now belongs to the later start's connection; the next one waits for
      // the start after it.
      Handle instance = std::exchange(next_, Handle());
      if (connected) return std::make_unique<PipeChannel>(std::move(instance));
    }
  }

  void stop() override { ::SetEvent(stop_.get()); }

  // An instance of the session's pipe, reachable from this machine only.
  static Handle createInstance(const std::wstring& name, DWORD extraFlags) {
    return Handle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | extraFlags,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr));
  }

 private:
  std::wstring pipeName_;
  Handle mutex_;  // owned by the thread that claimed: the claim
  Handle next_;   // the instance that waits for the next later start
  Handle stop_;
  Handle connected_;
};

class NamedPlace final : public SessionPlace {
 public:
  NamedPlace(std::wstring mutexName, std::wstring pipeName)
      : mutexName_(std::move(mutexName)), pipeName_(std::move(pipeName)) {}

  Result<std::unique_ptr<SessionListener>> claim() override {
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutexName_.c_str()));
    if (!mutex) return windowsError("CreateMutex " + describe(), ::GetLastError());
    // Abandoned: its program ended without letting go, and the session is free.
    const DWORD taken = ::WaitForSingleObject(mutex.get(), 0);
    if (taken == WAIT_TIMEOUT) return std::unique_ptr<SessionListener>();
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
      return windowsError("WaitForSingleObject " + describe(), ::GetLastError());
    }
    // The first instance: a pipe of this name that some other program made first is not ours
    // to answer on.
    Handle first = PipeListener::createInstance(pipeName_, FILE_FLAG_FIRST_PIPE_INSTANCE);
    if (!first) {
      const DWORD error = ::GetLastError();
      ::ReleaseMutex(mutex.get());
      return windowsError("CreateNamedPipe " + describe(), error);
    }
    return std::unique_ptr<SessionListener>(
        std::make_unique<PipeListener>(pipeName_, std::move(mutex), std::move(first)));
  }

  std::unique_ptr<SessionChannel> connect() override {
    Handle pipe(::CreateFileW(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) return nullptr;
    // The program asked to show its window may bring it to the front: this start, which the
    // person just made, may lend it the right to.
    ULONG running = 0;
    if (::GetNamedPipeServerProcessId(pipe.get(), &running)) ::AllowSetForegroundWindow(running);
    return std::make_unique<PipeChannel>(std::move(pipe));
  }

  std::string describe() const override {
    std::string name;
    for (const wchar_t c : pipeName_) name += static_cast<char>(c < 0x80 ? c : '?');
    return name;
  }

 private:
  std::wstring mutexName_;
  std::wstring pipeName_;
};

// The string form of the SID of the user this process runs as, such as S-1-5-21-...-1001.
Result<std::wstring> userSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return windowsError("OpenProcessToken", ::GetLastError());
  }
  const Handle owned(token);
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    return windowsError("GetTokenInformation", ::GetLastError());
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    return windowsError("ConvertSidToStringSid", ::GetLastError());
  }
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

}  // namespace

Result<std::unique_ptr<SessionPlace>> sessionPlaceNamed(std::string_view name) {
  const Result<std::wstring> sid = userSid();
  if (!sid) return sid.error();
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
    return windowsError("ProcessIdToSessionId", ::GetLastError());
  }
  const std::wstring wideName(name.begin(), name.end());
  return std::unique_ptr<SessionPlace>(std::make_unique<NamedPlace>(
      L"Local\\" + wideName + L"-" + *sid,
      L"\\\\.\\pipe\\" + wideName + L"-" + std::to_wstring(session) + L"-" + *sid));
}

Result<std::unique_ptr<SessionPlace>> desktopSessionPlace() {
  return sessionPlaceNamed("SkribelCompanion");
}

}  // namespace skribel
