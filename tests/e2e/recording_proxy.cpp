#include "recording_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

RecordingProxy::RecordingProxy(int targetPort) : targetPort_(targetPort) {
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
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void RecordingProxy::relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  fcntl(server, F_SETFD, FD_CLOEXEC);
  const sockaddr_in target = loopback(targetPort_);
  if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    close(server);
    close(client);
    return;
  }
  {
    std::lock_guard lock(mu_);
    sockets_.push_back(client);
    sockets_.push_back(server);
  }
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buffer[65536];
  for (bool open = true; open && !stopping_;) {
    if (poll(ends, 2, 200) < 0) break;
    for (int from = 0; from < 2 && open; ++from) {
      if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(ends[from].fd, buffer, sizeof buffer);
      if (got <= 0) {
        open = false;
        break;
      }
      {
        std::lock_guard lock(mu_);
        if (from == 0) sent_.append(buffer, static_cast<std::size_t>(got));
        both_.append(buffer, static_cast<std::size_t>(got));
      }
      for (ssize_t written = 0; written < got;) {
        const ssize_t put =
            write(ends[1 - from].fd, buffer + written, static_cast<std::size_t>(got - written));
        if (put <= 0) {
          open = false;
          break;
        }
        written += put;
      }
    }
  }
  // Both ends close together, so that neither waits on a relay that has stopped.
  shutdown(client, SHUT_RDWR);
  shutdown(server, SHUT_RDWR);
  std::lock_guard lock(mu_);
  std::erase(sockets_, client);
  std::erase(sockets_, server);
  close(client);
  close(server);
}

std::string RecordingProxy::sent() {
  std::lock_guard lock(mu_);
  return sent_;
}

std::string RecordingProxy::both() {
  std::lock_guard lock(mu_);
  return both_;
}

std::vector<std::string> requestsFor(const std::string& sent, const std::string& path) {
  std::vector<std::string> requests;
  const std::string start = "POST " + path + " HTTP/1.1\r\n";
  for (std::size_t at = sent.find(start); at != std::string::npos; at = sent.find(start, at + 1)) {
    const std::size_t headEnd = sent.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    const std::string head = sent.substr(at, headEnd - at);
    std::size_t length = 0;
    for (std::size_t line = head.find("\r\n"); line != std::string::npos;
         line = head.find("\r\n", line + 2)) {
      const std::string name = head.substr(line + 2, 15);
      if (name == "Content-Length:" || name == "content-length:") {
        length = std::stoul(head.substr(line + 17));
      }
    }
    requests.push_back(sent.substr(at, headEnd + 4 + length - at));
  }
  return requests;
}

}  // namespace skribel::testing
