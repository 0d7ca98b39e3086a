#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skribel::testing {

// What the proxy does to one request and its answer, as someone who can alter the traffic
// could. By default both pass unchanged.
struct Meddling {
  enum class Request {
    pass,
    drop,  // never forwarded; the client's connection closes without an answer
    hold,  // the same, but kept: releaseHeld() forwards it later, out of its order
  };
  Request request = Request::pass;
  std::function<void(std::string&)> changeRequest;  // rewrites the request before it goes on
  // Answered to the client in place of forwarding the request at all.
  std::optional<std::string> forgedAnswer;
  bool dropAnswer = false;                         // the program answers; the client never hears
  std::function<void(std::string&)> changeAnswer;  // rewrites the answer before it goes back
};

// Decides, for each request a client sends (whole, as it crossed the network), what happens.
// Called on the connection's relay thread.
using Meddler = std::function<Meddling(const std::string& request)>;

// An HTTP relay on a loopback port of its own to a loopback port, keeping every byte that
// crosses it, as someone reading the network would see them, and doing to each request what
// the meddler says. Each client connection is relayed on a thread of its own, one request and
// its answer at a time, until either side closes.
class RecordingProxy {
 public:
  explicit RecordingProxy(int targetPort, Meddler meddler = {});
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  // Everything clients sent, and everything in both directions, in the order it crossed.
  std::string sent();
  std::string both();

  // How many requests for `path` clients have sent, meddled with or not.
  std::size_t requestsSeen(const std::string& path);
  // Waits up to `timeout` until `holds` is true, asking again after each request or answer
  // that crosses; whether it is.
  bool waitUntil(const std::function<bool()>& holds,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Forwards the requests held so far, each on a new connection, and gives their answers.
  std::vector<std::string> releaseHeld();

 private:
  void accept();
  void relay(int client);
  void record(bool fromClient, const std::string& bytes);

  int targetPort_;
  Meddler meddler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::thread> relays_;
  std::vector<int> sockets_;
  std::string sent_;
  std::string both_;
  std::vector<std::string> held_;
  std::size_t crossings_ = 0;  // requests and answers so far, for waitUntil
};

// The requests for `path` in bytes a client sent, whole, each as it crossed the network.
std::vector<std::string> requestsFor(const std::string& sent, const std::string& path);

// The body of an HTTP message.
std::string bodyOf(const std::string& message);

}  // namespace skribel::testing
