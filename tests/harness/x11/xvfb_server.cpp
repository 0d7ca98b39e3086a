#include "harness/x11/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "core/descriptors.h"
#include "harness/child_process.h"

extern char** environ;

namespace skribel::testing {

XvfbServer::XvfbServer(const std::string& screen) {
  int ends[2];
  if (openPipe(ends) != 0) throw std::runtime_error("pipe failed");
  constexpr int kDisplayFd = 9;  // where the server writes its display number
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // -terminate: the server ends with its last client, so a test that dies without stopping it
  // leaves nothing behind once its own connections and the recording client are gone.
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                   "-nolisten", "tcp",        "-terminate",
                                   "-screen",   "0",          screen};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (failed != 0) {
    close(ends[0]);
    throw std::runtime_error("cannot start Xvfb");
  }

  std::string number;
  pollfd readable{ends[0], POLLIN, 0};
  char c;
  while (poll(&readable, 1, 20'000) > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(ends[0]);
  if (number.empty()) {
    stop();
    throw std::runtime_error("Xvfb did not report its display");
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() { stopChild(pid_); }

}  // namespace skribel::testing
