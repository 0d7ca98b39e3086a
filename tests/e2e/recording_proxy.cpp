#include "recording_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace skribel::testing {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int connectTo(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  fcntl(socket, F_SETFD, FD_CLOEXEC);
  const sockaddr_in target = loopback(port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// The Content-Length of a message head; 0 without one (a GET, or an answer to HEAD, which
// the page never sends).
std::size_t contentLength(const std::string& head) {
  for (std::size_t line = head.find("\r\n"); line != std::string::npos;
       line = head.find("\r\n", line + 2)) {
    std::string name = head.substr(line + 2, 15);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "content-length:") return std::stoul(head.substr(line + 17));
  }
  return 0;
}

// One whole HTTP message from `socket`, what came after it kept in `pending`; none when the
// connection ended first. The program and the browser neither chunk nor pipeline here.
std::optional<std::string> readMessage(int socket, std::string& pending) {
  char buffer[65536];
  for (;;) {
    const std::size_t headEnd = pending.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      const std::size_t size = headEnd + 4 + contentLength(pending.substr(0, headEnd));
      if (pending.size() >= size) {
        std::string message = pending.substr(0, size);
        pending.erase(0, size);
        return message;
      }
    }
    const ssize_t got = read(socket, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

bool writeAll(int socket, const std::string& bytes) {
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t put = write(socket, bytes.data() + written, bytes.size() - written);
    if (put <= 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

RecordingProxy::RecordingProxy(int targetPort, Meddler meddler)
    : targetPort_(targetPort), meddler_(std::move(meddler)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  fcntl(listener_, F_SETFD, FD_CLOEXEC);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

RecordingProxy::~RecordingProxy() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  {
    std::lock_guard lock(mu_);
    for (const int socket : sockets_) shutdown(socket, SHUT_RDWR);
  }
  for (std::thread& relay : relays_) relay.join();
}

void RecordingProxy::accept() {
  while (!stopping_) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    fcntl(client, F_SETFD, FD_CLOEXEC);
    std::lock_guard lock(mu_);
    if (stopping_) {
      close(client);
      break;
    }
    sockets_.push_back(client);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void RecordingProxy::record(bool fromClient, const std::string& bytes) {
  std::lock_guard lock(mu_);
  if (fromClient) sent_ += bytes;
  both_ += bytes;
  ++crossings_;
  changed_.notify_all();
}

void RecordingProxy::relay(int client) {
  int server = -1;
  std::string fromClient;
  std::string fromServer;
  for (;;) {
    std::optional<std::string> request = readMessage(client, fromClient);
    if (!request) break;
    record(true, *request);
    const Meddling meddling = meddler_ ? meddler_(*request) : Meddling{};
    if (meddling.forgedAnswer) {
      record(false, *meddling.forgedAnswer);
      if (!writeAll(client, *meddling.forgedAnswer)) break;
      continue;
    }
    if (meddling.request == Meddling::Request::hold) {
      std::lock_guard lock(mu_);
      held_.push_back(*request);
    }
    if (meddling.request != Meddling::Request::pass) break;
    if (meddling.changeRequest) meddling.changeRequest(*request);
    if (server < 0) {
      server = connectTo(targetPort_);
      if (server < 0) break;
      std::lock_guard lock(mu_);
      sockets_.push_back(server);
    }
    std::optional<std::string> answer;
    if (writeAll(server, *request)) answer = readMessage(server, fromServer);
    if (!answer) break;
    record(false, *answer);
    if (meddling.dropAnswer) break;
    if (meddling.changeAnswer) meddling.changeAnswer(*answer);
    if (!writeAll(client, *answer)) break;
  }
  // Both ends close together, so that the client sees a connection lost without an answer.
  shutdown(client, SHUT_RDWR);
  if (server >= 0) shutdown(server, SHUT_RDWR);
  std::lock_guard lock(mu_);
  std::erase(sockets_, client);
  std::erase(sockets_, server);
  close(client);
  if (server >= 0) close(server);
}

std::string RecordingProxy::sent() {
  std::lock_guard lock(mu_);
  return sent_;
}

std::string RecordingProxy::both() {
  std::lock_guard lock(mu_);
  return both_;
}

std::size_t RecordingProxy::requestsSeen(const std::string& path) {
  return requestsFor(sent(), path).size();
}

bool RecordingProxy::waitUntil(const std::function<bool()>& holds,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t seen;
    {
      std::lock_guard lock(mu_);
      seen = crossings_;
    }
    if (holds()) return true;
    std::unique_lock lock(mu_);
    if (!changed_.wait_until(lock, deadline, [&] { return crossings_ != seen; })) return holds();
  }
}

std::vector<std::string> RecordingProxy::releaseHeld() {
  std::vector<std::string> held;
  {
    std::lock_guard lock(mu_);
    held.swap(held_);
  }
  std::vector<std::string> answers;
  for (const std::string& request : held) {
    const int server = connectTo(targetPort_);
    std::string pending;
    std::optional<std::string> answer;
    if (server >= 0 && writeAll(server, request)) answer = readMessage(server, pending);
    if (server >= 0) close(server);
    answers.push_back(answer.value_or(""));
    if (answer) record(false, *answer);
  }
  return answers;
}

std::vector<std::string> requestsFor(const std::string& sent, const std::string& path) {
  std::vector<std::string> requests;
  const std::string start = "POST " + path + " HTTP/1.1\r\n";
  for (std::size_t at = sent.find(start); at != std::string::npos; at = sent.find(start, at + 1)) {
    const std::size_t headEnd = sent.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    const std::size_t length = contentLength(sent.substr(at, headEnd - at));
    requests.push_back(sent.substr(at, headEnd + 4 + length - at));
  }
  return requests;
}

std::string bodyOf(const std::string& message) {
  const std::size_t headEnd = message.find("\r\n\r\n");
  return headEnd == std::string::npos ? "" : message.substr(headEnd + 4);
}

}  // namespace skribel::testing
