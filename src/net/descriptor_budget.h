#pragma once

#include <cstddef>

namespace skribel {

// What the process's open descriptors go to, under its limit on open files (RLIMIT_NOFILE).
// Connections get what the rest of the program leaves them; without a cap the server would take
// the descriptors that the listener, the typing backend's children and the log need, and
// accepting would then fail for everyone.
//
// Set aside before any connection (kept in step with docs/protocol.md):
// - the three standard streams and the log file;
// - for each network thread: its event queue, its wake-up and timer descriptors and its
//   descriptor of the listening socket;
// - kOtherDescriptors for the rest of the program: the GUI toolkit (its display connection, the
//   wake-ups of its event loop, the files it opens for a moment), the tray's session bus
//   connection, the typing backend (its X, Wayland or D-Bus connection, or the pipes of the
//   child processes it runs, one child at a time), the socket of an address lookup, a
//   port probe.
// Of what remains, a few go to connections beyond the cap while they are answered 503, and the
// rest to the connections served, at most `kMaxConnections`.
struct DescriptorBudget {
  static constexpr std::size_t kMaxConnections = 256;
  static constexpr std::size_t kPerNetworkThread = 4;
  static constexpr std::size_t kOtherDescriptors = 32;
  static constexpr std::size_t kMaxRefusals = 8;

  std::size_t reserved;     // for everything but connections
  std::size_t connections;  // served at once
  std::size_t refusals;     // beyond those, answered 503 at once
};

// The budget under a limit of `openFiles` descriptors with `networkThreads` network threads.
DescriptorBudget descriptorBudget(std::size_t openFiles, std::size_t networkThreads);
// The same for this process's server.
DescriptorBudget descriptorBudget(std::size_t openFiles);

// The process's limit on open files, its soft limit; the most that a count of descriptors can
// hold when there is none (Windows, where sockets are handles without a count limit).
std::size_t openFileLimit();

// The network threads of an HttpServer: one per core, at most four; one on Windows, where a
// listening socket joins the completion port of one thread.
std::size_t networkThreadCount();

}  // namespace skribel
