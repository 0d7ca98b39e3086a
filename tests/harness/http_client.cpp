#include "harness/http_client.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "core/descriptors.h"
#include "core/socket_send.h"
#include "harness/test_sockets.h"

namespace skribel::testing {

namespace {

constexpr int kWaitMillis = 10'000;

Error systemError(const std::string& what) { return Error(socketError(what)); }

Result<void> waitFor(int fd, bool forWriting) {
  const int ready = waitForSocket(fd, forWriting, kWaitMillis);
  if (ready > 0) return {};
  if (ready == 0) return Error("timed out waiting for the server");
  return systemError("poll");
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits the head into the status code and the headers.
Result<void> parseHead(HttpReply& reply) {
  std::string_view rest = reply.head;
  const std::size_t lineEnd = rest.find("\r\n");
  const std::string_view statusLine = rest.substr(0, lineEnd);
  if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
    return Error("bad status line: " + std::string(statusLine));
  }
  std::from_chars(statusLine.data() + 9, statusLine.data() + 12, reply.status);
  rest.remove_prefix(lineEnd + 2);
  while (!rest.starts_with("\r\n")) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Error("bad header line: " + std::string(line));
    reply.headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(trim(line.substr(colon + 1))));
    rest.remove_prefix(end + 2);
  }
  return {};
}

// A numeric IPv4 or IPv6 address with `port`; false when `host` is neither.
bool socketAddress(const std::string& host, int port, sockaddr_storage& address,
                   socklen_t& length) {
  address = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
    return true;
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
    return true;
  }
  return false;
}

}  // namespace

std::string_view HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameHeaderName(key, name)) return value;
  }
  return {};
}

bool HttpReply::hasHeader(std::string_view name) const {
  for (const auto& entry : headers) {
    if (sameHeaderName(entry.first, name)) return true;
  }
  return false;
}

Result<HttpClient> HttpClient::connect(int port, const std::string& host,
                                       const std::string& source) {
  sockaddr_storage address{}, from{};
  socklen_t length = 0, fromLength = 0;
  if (!socketAddress(host, port, address, length)) {
    return Error("not a numeric address: " + host);
  }
  if (!source.empty() && !socketAddress(source, 0, from, fromLength)) {
    return Error("not a numeric address: " + source);
  }
  const int fd = openSocket(address.ss_family, SOCK_STREAM);
  if (fd < 0) return systemError("socket");
  HttpClient client(fd);
  if (!source.empty() && !bindSocket(fd, reinterpret_cast<sockaddr*>(&from), fromLength)) {
    return systemError("bind " + source);
  }
  if (!connectSocket(fd, reinterpret_cast<sockaddr*>(&address), length)) {
    return systemError("connect");
  }
  return client;
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
  if (fd_ >= 0) closeSocket(std::exchange(fd_, -1));
}

int HttpClient::localPort() const {
  sockaddr_storage address{};
  if (!socketName(fd_, address)) return 0;
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

Result<void> HttpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (Result<void> ready = waitFor(fd_, /*forWriting=*/true); !ready) return ready;
    const ssize_t n = sendWithoutSignal(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("send");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<bool> HttpClient::readMore() {
  if (Result<void> ready = waitFor(fd_, /*forWriting=*/false); !ready) return ready.error();
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = receiveFromSocket(fd_, chunk, sizeof chunk);
    if (n < 0 && socketCallInterrupted()) continue;
    if (n < 0) return systemError("recv");
    pending_.append(chunk, static_cast<std::size_t>(n));
    return n > 0;
  }
}

Result<HttpReply> HttpClient::receive(bool toHead) {
  HttpReply reply;
  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    Result<bool> more = readMore();
    if (!more) return more.error();
    if (!*more) return Error("connection closed before a whole response head");
  }
  reply.head = pending_.substr(0, headEnd + 4);
  pending_.erase(0, headEnd + 4);
  if (Result<void> parsed = parseHead(reply); !parsed) return parsed.error();

  const bool noBody =
      toHead || reply.status / 100 == 1 || reply.status == 204 || reply.status == 304;
  if (noBody) return reply;
  if (reply.hasHeader("Transfer-Encoding")) return Error("chunked bodies are not supported");
  if (!reply.hasHeader("Content-Length")) {
    for (;;) {
      Result<bool> more = readMore();
      if (!more) return more.error();
      if (!*more) break;
    }
    reply.body = std::exchange(pending_, {});
    return reply;
  }
  const std::string_view lengthText = reply.header("Content-Length");
  std::size_t length = 0;
  std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
  while (pending_.size() < length) {
    Result<bool> more = readMore();
    if (!more) return more.error();
    if (!*more) return Error("connection closed before the whole body");
  }
  reply.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return reply;
}

Result<HttpReply> HttpClient::exchange(std::string_view request, bool toHead) {
  if (Result<void> sent = send(request); !sent) return sent.error();
  return receive(toHead);
}

bool HttpClient::closedByServer() {
  if (!pending_.empty() || !waitFor(fd_, /*forWriting=*/false)) return false;
  char byte;
  ssize_t n;
  do {
    n = receiveFromSocket(fd_, &byte, 1, /*peek=*/true);
  } while (n < 0 && socketCallInterrupted());
  // A reset is a close too.
  return n == 0 || (n < 0 && socketCallReset());
}

Result<HttpReply> httpExchange(int port, std::string_view request, bool toHead) {
  Result<HttpClient> client = HttpClient::connect(port);
  if (!client) return client.error();
  return client->exchange(request, toHead);
}

bool waitUntilRefused(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Result<HttpClient> client = HttpClient::connect(port);
    if (!client && client.error().message().find("refused") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace skribel::testing
