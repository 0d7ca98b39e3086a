#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skribel::testing {

// A TCP relay on a loopback port of its own to a loopback port, keeping every byte that
// crosses it, as someone reading the network would see them. Each connection is relayed on a
// thread of its own until either side closes.
class RecordingProxy {
 public:
  explicit RecordingProxy(int targetPort);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  // Everything clients sent, and everything in both directions, in the order it crossed.
  std::string sent();
  std::string both();

 private:
  void accept();
  void relay(int client);

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> relays_;
  std::vector<int> sockets_;
  std::string sent_;
  std::string both_;
};

// The requests for `path` in bytes a client sent, whole, each as it crossed the network.
std::vector<std::string> requestsFor(const std::string& sent, const std::string& path);

}  // namespace skribel::testing
