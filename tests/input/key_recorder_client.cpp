#include "key_recorder_client.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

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

KeyRecorder::KeyRecorder(const std::string& display, Options options) {
  int ends[2], lifeline[2];
  if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::vector<std::string> args = {SKRIBEL_KEY_RECORDER_PATH};
  if (!options.answerPings) args.push_back("--no-ping");
  if (options.lagMicros > 0) {
    args.push_back("--lag-us");
    args.push_back(std::to_string(options.lagMicros));
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {"DISPLAY=" + display};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int failed =
      posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  close(lifeline[0]);
  output_ = ends[0];
  input_ = lifeline[1];
  if (failed != 0) throw std::runtime_error("cannot start the key recorder");
  reader_ = std::thread([this] { drainOutput(); });

  std::istringstream ready(readLine());
  std::string word;
  ready >> word >> window_;
  if (word != "ready") throw std::runtime_error("the key recorder did not start");
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
}

KeyRecorder::~KeyRecorder() {
  if (display_ != nullptr) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) close(output_);
  if (input_ >= 0) close(input_);
}

void KeyRecorder::drainOutput() {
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

std::string KeyRecorder::readLine() {
  std::unique_lock lock(mutex_);
  std::size_t newline = std::string::npos;
  const bool got = arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
    newline = buffered_.find('\n');
    return newline != std::string::npos || ended_;
  });
  if (!got) throw std::runtime_error("the key recorder went quiet");
  if (newline == std::string::npos) throw std::runtime_error("the key recorder ended");
  std::string line = buffered_.substr(0, newline);
  buffered_.erase(0, newline + 1);
  return line;
}

std::vector<RecordedKey> KeyRecorder::take() {
  XEvent mark{};
  mark.xclient.type = ClientMessage;
  mark.xclient.window = window_;
  mark.xclient.message_type = XInternAtom(display_, "SKRIBEL_RECORDER_MARK", False);
  mark.xclient.format = 32;
  mark.xclient.data.l[0] = ++marks_;
  XSendEvent(display_, window_, False, NoEventMask, &mark);
  XSync(display_, False);

  std::vector<RecordedKey> keys;
  for (;;) {
    std::istringstream line(readLine());
    std::string kind;
    line >> kind;
    if (kind == "M") {
      long number = 0;
      line >> number;
      if (number == marks_) return keys;
      continue;
    }
    RecordedKey key{kind == "P", 0, 0, 0, {}, {}};
    std::string text;
    long long readAt = 0;
    line >> key.keycode >> key.keysym >> key.state >> text >> readAt;
    key.text = unhex(text);
    key.readAt = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(readAt));
    keys.push_back(std::move(key));
  }
}

std::string KeyRecorder::textOf(const std::vector<RecordedKey>& keys) {
  std::string text;
  for (const auto& key : keys) text += key.text;
  return text;
}

}  // namespace skribel::testing
