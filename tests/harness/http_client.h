#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "net/http_message.h"

namespace skribel::testing {

// One HTTP response as it came over the wire.
struct HttpReply {
  int status = 0;
  std::string head;     // the status line and header lines, through the blank line
  HttpHeaders headers;  // in the order received
  std::string body;

  // The first value of a header, its name matched without regard to letter case; empty when
  // the header is absent.
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// A raw HTTP/1.1 client on one TCP connection, for tests on loopback: it sends exactly the
// bytes it is given and reads whole responses, so that a connection can be kept for several
// requests or left half-sent. Every wait ends with an error after ten seconds.
class HttpClient {
 public:
  // Connects to `host`, a numeric IPv4 or IPv6 address, from `source` (of the same family) when
  // one is given: on loopback, 127.0.0.2 is another client to the server than 127.0.0.1.
  static Result<HttpClient> connect(int port, const std::string& host = "127.0.0.1",
                                    const std::string& source = {});

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  ~HttpClient();

  Result<void> send(std::string_view bytes);
  // Reads one response. A response to HEAD carries no body, whatever its Content-Length says;
  // one without Content-Length runs to the end of the stream.
  Result<HttpReply> receive(bool toHead = false);
  Result<HttpReply> exchange(std::string_view request, bool toHead = false);

  // Whether the server has closed the connection (end of stream or reset) with nothing more
  // to read.
  bool closedByServer();
  void close();
  // The port this end of the connection has.
  int localPort() const;

 private:
  explicit HttpClient(int fd) : fd_(fd) {}
  // Appends what arrives next; returns false at the end of the stream.
  Result<bool> readMore();

  int fd_ = -1;
  std::string pending_;  // received and not yet taken
};

// Sends `request` on a new connection and reads one response.
Result<HttpReply> httpExchange(int port, std::string_view request, bool toHead = false);

// Waits up to ten seconds until nothing listens on `port` of 127.0.0.1 any more, a connection
// being refused: a program that serves there has begun to shut down.
bool waitUntilRefused(int port);

}  // namespace skribel::testing
