#include "harness/recorder_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "core/descriptors.h"
#include "harness/child_process.h"

namespace skribel::testing {

namespace {

std::string unhex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

RecorderProcess::RecorderProcess(std::vector<std::string> args,
                                 std::vector<std::string> environment) {
  int ends[2], lifeline[2];
  if (openPipe(ends) != 0 || openPipe(lifeline) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  const auto argv = cStrings(args);
  const auto envp = cStrings(environment);
  const int failed =
      posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  close(lifeline[0]);
  output_ = ends[0];
  input_ = lifeline[1];
  if (failed != 0) {
    pid_ = -1;
    close(output_);
    close(input_);
    throw std::runtime_error("cannot start " + args[0]);
  }
  reader_ = std::thread([this] { drainOutput(); });
}

RecorderProcess::~RecorderProcess() {
  close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
  close(output_);
}

void RecorderProcess::drainOutput() {
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (got <= 0) {
      ended_ = true;
      arrived_.notify_all();
      return;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
    arrived_.notify_all();
  }
}

std::string RecorderProcess::readLine() {
  std::unique_lock lock(mutex_);
  std::size_t newline = std::string::npos;
  const bool got = arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
    newline = buffered_.find('\n');
    return newline != std::string::npos || ended_;
  });
  if (!got) throw std::runtime_error("the recording client went quiet");
  if (newline == std::string::npos) throw std::runtime_error("the recording client ended");
  std::string line = buffered_.substr(0, newline);
  buffered_.erase(0, newline + 1);
  return line;
}

void RecorderProcess::send(const std::string& line) {
  const std::string bytes = line + "\n";
  if (write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("the recording client does not listen");
  }
}

std::optional<RecordedKey> RecorderProcess::parseKey(const std::string& text) {
  std::istringstream line(text);
  std::string kind, hex;
  long long readAt = 0;
  RecordedKey key{};
  line >> kind >> key.keycode >> key.keysym >> key.state >> hex >> readAt;
  if ((kind != "P" && kind != "R") || !line) return std::nullopt;
  key.press = kind == "P";
  key.text = unhex(hex);
  key.readAt = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(readAt));
  return key;
}

std::string RecorderProcess::textOf(const std::vector<RecordedKey>& keys) {
  std::string text;
  for (const auto& key : keys) text += key.text;
  return text;
}

}  // namespace skribel::testing
