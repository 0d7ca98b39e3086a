// The only translation unit that includes Boost.Beast: its headers cost compile time.
#include "net/serve_connection.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <exception>
#include <tuple>
#include <vector>

#include "core/log_bound.h"
#include "core/log_text.h"
#include "net/refusal.h"
#include "net/request_target.h"
#include "net/response_wire.h"
#include "net/responses.h"

namespace skribel {

namespace http = boost::beast::http;

namespace {

// What an idle connection reads at once: a request head of a usual size.
constexpr std::size_t kFirstReadBytes = 4096;
// Holds a whole request head (Beast's default limit, 8 KiB) plus a read's worth of what follows.
constexpr std::size_t kReadBufferBytes = 16 * 1024;

using RequestParser = http::request_parser<http::string_body>;

bool isHttpSyntaxError(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::short_read;
}

bool expectsContinue(const http::request<http::string_body>& request) {
  return request.version() >= 11 && sameHeaderName(request[http::field::expect], "100-continue");
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the body's end is known. With Transfer-Encoding it is only when chunked is the one
// coding of an HTTP/1.1 request: Beast takes any other coding list ("gzip", "chunked, gzip",
// "xchunked") for no body at all, and the body's bytes would then be served as the next request
// on the connection; an HTTP/1.0 sender may not know chunked framing.
bool bodyEndIsKnown(const http::request<http::string_body>& head) {
  if (head.count(http::field::transfer_encoding) == 0) return true;
  std::vector<std::string_view> codings;
  for (const auto& field : head) {
    if (field.name() != http::field::transfer_encoding) continue;
    std::string_view list = field.value();
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view coding = trimSpace(list.substr(0, comma));
      if (!coding.empty()) codings.push_back(coding);  // a list may hold empty elements
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
  }
  return head.version() >= 11 && codings.size() == 1 && sameHeaderName(codings[0], "chunked");
}

HttpRequest toHttpRequest(http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.headers.reserve(std::distance(message.begin(), message.end()));
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = std::move(message.body());
  return request;
}

// Feeds the parser what the buffer holds until `complete` or the buffer runs dry. A request
// mostly arrives whole in one read; parsed here, it spares Beast's read operations, which would
// complete at once but each through a round of the scheduler.
error_code parseBuffered(RequestParser& parser, boost::beast::flat_buffer& buffer,
                         bool (RequestParser::*complete)() const) {
  while (!(parser.*complete)() && buffer.size() > 0) {
    error_code ec;
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) break;
    if (ec) return ec;
    if (used == 0) break;
  }
  return {};
}

HttpResponse handlerFailed(const HttpRequest& request, const std::exception& e) {
  logfBounded("HTTP handler of %s failed: %s", loggableText(request.path), loggableText(e.what()));
  return plainTextError(statusText(500), 500);
}

HttpResponse route(const Router& router, const HttpRequest& request) {
  try {
    return router.route(request);
  } catch (const std::exception& e) {
    return handlerFailed(request, e);
  }
}

// Waits for the answer of a handler that answers later, holding no thread meanwhile: the
// coroutine is resumed on this connection's network thread when the answer comes.
asio::awaitable<HttpResponse> answerLater(const ServingContext& server,
                                          const HttpRequest& request) {
  const auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResponse)>(
      [&](auto resume) {
        // The handler that resumes the coroutine can only be moved; the responder's copies
        // share it.
        auto shared = std::make_shared<decltype(resume)>(std::move(resume));
        const HttpResponder responder = server.lateAnswers.responder(
            [shared](HttpResponse response) { (*shared)(std::move(response)); }, executor);
        try {
          server.router.routeLater(request, responder);
        } catch (const std::exception& e) {
          responder.answer(handlerFailed(request, e));
        }
      },
      asio::use_awaitable);
}

// Answers a request that could not be read whole, when the client is still there to hear it,
// and closes the connection.
asio::awaitable<void> refuseAfter(error_code ec, std::shared_ptr<Connection> connection) {
  if (ec == http::error::header_limit) {
    co_await refuse(431, connection);
  } else if (ec == http::error::body_limit) {
    co_await refuse(413, connection);
  } else if (isHttpSyntaxError(ec)) {
    co_await refuse(400, connection);
  }
}

}  // namespace

// GCC 12 takes the coroutine frame's own operator delete for a mismatch with the operator new
// it inlined (GCC bug 109224); the pair is Asio's and matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<void> serveConnection(std::shared_ptr<Connection> connection,
                                      const ServingContext& server) {
  struct Forget {
    ConnectionRegistry& registry;
    Connection& connection;
    ~Forget() { registry.forget(connection); }
  } forget{server.registry, *connection};
  tcp::socket& socket = connection->socket;
  boost::beast::flat_buffer buffer(kReadBufferBytes);
  std::string out;

  for (;;) {
    while (buffer.size() == 0) {
      if (!connection->enter(Phase::idle)) co_return;
      // Checked after the phase is set: a shutdown cancels the reads of idle connections on
      // this thread.
      if (server.registry.shuttingDown() && !connection->hasUnreadBytes()) co_return;
      // A read rather than a wait for readability: Asio tries a read at once, while every
      // wait would change the descriptor's epoll registration.
      auto [ec, n] = co_await socket.async_read_some(buffer.prepare(kFirstReadBytes), kNoThrow);
      if (ec == asio::error::operation_aborted && server.registry.shuttingDown() &&
          socket.is_open()) {
        continue;
      }
      if (ec) co_return;
      buffer.commit(n);
    }
    if (!connection->enter(Phase::receiving)) co_return;

    RequestParser parser;
    parser.body_limit(server.maxBodyBytes);
    error_code ec = parseBuffered(parser, buffer, &RequestParser::is_header_done);
    if (!ec && !parser.is_header_done()) {
      std::tie(ec, std::ignore) =
          co_await http::async_read_header(socket, buffer, parser, kNoThrow);
    }
    // 400 and a close, as RFC 9112 asks of a request whose length cannot be determined, and as
    // two lengths or a length beside chunked are answered.
    if (!ec && !bodyEndIsKnown(parser.get())) {
      co_await refuse(400, connection);
      co_return;
    }
    if (!ec && !parser.is_done()) {
      if (expectsContinue(parser.get()) && buffer.size() == 0) {
        if (co_await send(socket, "HTTP/1.1 100 Continue\r\n\r\n")) co_return;
      }
      ec = parseBuffered(parser, buffer, &RequestParser::is_done);
      if (!ec && !parser.is_done()) {
        std::tie(ec, std::ignore) = co_await http::async_read(socket, buffer, parser, kNoThrow);
      }
    }
    if (ec) {
      co_await refuseAfter(ec, connection);
      co_return;
    }

    // From here the request is served and answered: a connection taken to make room before
    // this point goes without its request being handled.
    if (!connection->enter(Phase::handling)) co_return;
    const bool headRequest = parser.get().method() == http::verb::head;
    const bool http10 = parser.get().version() < 11;
    bool keepAlive = parser.keep_alive();
    HttpRequest request = toHttpRequest(parser.get());
    HttpResponse response;
    if (Result<RequestTarget> target = parseRequestTarget(request.target)) {
      request.path = std::move(target->path);
      request.query = std::move(target->query);
      if (server.router.answersLater(request)) {
        response = co_await answerLater(server, request);
      } else {
        response = route(server.router, request);
      }
    } else {
      response = plainTextError(statusText(400), 400);
      keepAlive = false;
    }

    keepAlive = keepAlive && !server.registry.shuttingDown();
    const ConnectionHeader header = !keepAlive ? ConnectionHeader::close
                                    : http10   ? ConnectionHeader::keepAlive
                                               : ConnectionHeader::none;
    out.clear();
    appendResponse(out, response, header, headRequest);
    if (error_code failed = co_await sendAnswer(*connection, out)) {
      if (response.onWriteError) response.onWriteError(Error(failed.message()));
      co_return;
    }
    if (!keepAlive) co_return;
  }
}

}  // namespace skribel
