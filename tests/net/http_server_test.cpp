#include "net/http_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/http_client.h"
#include "harness/missing_component.h"
#include "harness/serving_http_server.h"

namespace skribel {
namespace {

using testing::HttpClient;
using testing::httpExchange;
using testing::HttpReply;

// Answers with what the route saw: method, path, query and body.
HttpResponse echo(const HttpRequest& request) {
  HttpResponse response;
  response.setHeader("Content-Type", "text/plain");
  response.body = request.method + " " + request.path + " " + request.query + " " + request.body;
  return response;
}

Router echoRouter() {
  Router router;
  router.handle("/text", echo);
  router.handle("/status", echo);
  return router;
}

// Header names and values as received, the Date value left out because it moves.
HttpHeaders withoutDateValue(HttpHeaders headers) {
  for (auto& [name, value] : headers) {
    if (name == "Date") value = "*";
  }
  return headers;
}

class HttpServerTest : public ::testing::Test {
 protected:
  HttpReply exchange(const std::string& request, bool toHead = false) {
    Result<HttpReply> reply = httpExchange(server_.port(), request, toHead);
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    return reply.ok() ? *reply : HttpReply{};
  }

  testing::ServingHttpServer server_{echoRouter()};
};

TEST_F(HttpServerTest, RoutesTheDecodedPathAndAnswersEverythingElse) {
  const struct {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/status", 200, "GET /status  "},
      {"/%73tatus", 200, "GET /status  "},
      {"/status?a=1&b=%20", 200, "GET /status a=1&b=%20 "},
      {"/text", 200, "GET /text  "},
      {"http://example.com/status?q", 200, "GET /status q "},
      {"/status/", 404, "404 page not found\n"},
      {"/Status", 404, "404 page not found\n"},
      {"/status/x", 404, "404 page not found\n"},
      {"/statu%73%2F", 404, "404 page not found\n"},
      {"/", 404, "404 page not found\n"},
      {"/pair", 404, "404 page not found\n"},
      {"*", 400, "400 Bad Request\n"},
      {"example.com:80", 400, "400 Bad Request\n"},
      {"/status%zz", 400, "400 Bad Request\n"},
  };
  for (const auto& c : cases) {
    const HttpReply reply =
        exchange(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

TEST_F(HttpServerTest, NotFoundIsThePlainTextErrorWithNoOtherHeader) {
  const HttpReply reply = exchange("GET /status/ HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 404 Not Found\r\n")) << reply.head;
  EXPECT_EQ(withoutDateValue(reply.headers), (HttpHeaders{
                                                 {"Content-Type", "text/plain; charset=utf-8"},
                                                 {"X-Content-Type-Options", "nosniff"},
                                                 {"Date", "*"},
                                                 {"Content-Length", "19"},
                                             }));
  EXPECT_EQ(reply.body, "404 page not found\n");
}

TEST_F(HttpServerTest, UncleanPathsAreRedirectedToTheirCleanFormWithTheQuery) {
  const struct {
    const char* target;
    const char* location;
  } cases[] = {
      {"//status", "/status"},
      {"//status?a=1&b=%20", "/status?a=1&b=%20"},
      {"/a/../status", "/status"},
      {"/./status/", "/status/"},
      {"/%2E%2E/status", "/status"},
      {"http://example.com//status?q", "/status?q"},
      {"http://example.com", "/"},
      // Decoded line breaks go back escaped, never as a break in the header.
      {"//a%0D%0ASet-Cookie:%20x=1", "/a%0D%0ASet-Cookie:%20x=1"},
  };
  for (const auto& c : cases) {
    const HttpReply reply =
        exchange(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 301 Moved Permanently\r\n")) << c.target;
    EXPECT_EQ(withoutDateValue(reply.headers), (HttpHeaders{
                                                   {"Location", c.location},
                                                   {"Date", "*"},
                                                   {"Content-Length", "0"},
                                               }))
        << c.target;
  }
}

TEST_F(HttpServerTest, EveryMethodReachesTheHandler) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
    const HttpReply reply = exchange(std::string(method) +
                                     " /status HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(reply.status, 200) << method;
    EXPECT_EQ(reply.body, std::string(method) + " /status  hi");
  }
}

TEST_F(HttpServerTest, HeadIsAnsweredLikeGetWithoutTheBody) {
  Result<HttpClient> client = HttpClient::connect(server_.port());
  ASSERT_TRUE(client.ok());
  Result<HttpReply> head = client->exchange("HEAD /status HTTP/1.1\r\nHost: x\r\n\r\n", true);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), "14");  // the body the handler built: "HEAD /status  "
  // The next response on the connection starts right after the head.
  Result<HttpReply> get = client->exchange("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(get.ok()) << get.error().message();
  EXPECT_EQ(get->body, "GET /status  ");
}

TEST_F(HttpServerTest, RequestsOnOneConnectionAreAnsweredInOrder) {
  Result<HttpClient> client = HttpClient::connect(server_.port());
  ASSERT_TRUE(client.ok());
  // Sent at once, so that the later requests wait in the server's buffer.
  ASSERT_TRUE(client
                  ->send("GET /status?1 HTTP/1.1\r\nHost: x\r\n\r\n"
                         "POST /text?2 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody"
                         "PUT /status?3 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "3\r\nabc\r\n0\r\n\r\n")
                  .ok());
  for (const char* body : {"GET /status 1 ", "POST /text 2 body", "PUT /status 3 abc"}) {
    Result<HttpReply> reply = client->receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, body);
    EXPECT_FALSE(reply->hasHeader("Connection"));
  }
  Result<HttpReply> again = client->exchange("GET /status?4 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->body, "GET /status 4 ");
}

TEST_F(HttpServerTest, ConnectionIsKeptOrClosedAsTheClientAsks) {
  const struct {
    const char* request;
    const char* connectionHeader;
    bool closed;
  } cases[] = {
      {"GET /status HTTP/1.1\r\nHost: x\r\n\r\n", "", false},
      {"GET /status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "close", true},
      {"GET /status HTTP/1.0\r\n\r\n", "close", true},
      {"GET /status HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", false},
  };
  for (const auto& c : cases) {
    Result<HttpClient> client = HttpClient::connect(server_.port());
    ASSERT_TRUE(client.ok());
    Result<HttpReply> reply = client->exchange(c.request);
    ASSERT_TRUE(reply.ok()) << c.request;
    EXPECT_TRUE(reply->head.starts_with("HTTP/1.1 200 OK\r\n")) << c.request;
    EXPECT_EQ(reply->header("Connection"), c.connectionHeader) << c.request;
    if (c.closed) {
      EXPECT_TRUE(client->closedByServer()) << c.request;
    } else {
      EXPECT_TRUE(client->exchange(c.request).ok()) << c.request;
    }
  }
}

TEST_F(HttpServerTest, OversizedRequestsAreRefusedAndTheConnectionClosed) {
  const std::string fullBody(64 * 1024, 'x');
  const std::string tooLong = "POST /status HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  const struct {
    std::string request;
    int status;
    const char* body;
  } cases[] = {
      // Refused on the length alone: no body byte is needed.
      {tooLong, 413, "413 Content Too Large\n"},
      {tooLong + fullBody + "x", 413, "413 Content Too Large\n"},
      {"POST /status HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk,
       413, "413 Content Too Large\n"},
      {"GET /status HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431,
       "431 Request Header Fields Too Large\n"},
      {"GET /status HTTP/1.1\r\nHost: x\r\nBad Header: 1\r\n\r\n", 400, "400 Bad Request\n"},
  };
  for (const auto& c : cases) {
    Result<HttpClient> client = HttpClient::connect(server_.port());
    ASSERT_TRUE(client.ok());
    Result<HttpReply> reply = client->exchange(c.request);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->status, c.status) << c.body;
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByServer()) << c.body;
  }
}

// A body whose end the server cannot tell must never be read as the next request: such a
// request is refused and its connection closed, the smuggled request inside it unanswered.
TEST_F(HttpServerTest, RequestsWithAnUnknownBodyEndAreRefusedAndTheConnectionClosed) {
  const std::string smuggled = "GET /text HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string length = std::to_string(smuggled.size());
  char hexLength[8];
  std::snprintf(hexLength, sizeof hexLength, "%zx", smuggled.size());
  const std::string chunkedSmuggled = hexLength + ("\r\n" + smuggled + "\r\n0\r\n\r\n");
  const std::string head = "POST /status HTTP/1.1\r\nHost: x\r\n";
  const std::string ambiguous[] = {
      head + "Transfer-Encoding: gzip\r\n\r\n" + smuggled,
      head + "Transfer-Encoding: identity\r\n\r\n" + smuggled,
      head + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunkedSmuggled,
      head + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled,
      head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunkedSmuggled,
      head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + chunkedSmuggled,
      head + "Transfer-Encoding: gzip\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
      head + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedSmuggled,
      head + "Content-Length: " + length + "\r\nContent-Length: 0\r\n\r\n" + smuggled,
      "POST /status HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedSmuggled,
  };
  for (const std::string& request : ambiguous) {
    Result<HttpClient> client = HttpClient::connect(server_.port());
    ASSERT_TRUE(client.ok());
    Result<HttpReply> reply = client->exchange(request);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->status, 400) << request;
    EXPECT_EQ(reply->body, "400 Bad Request\n");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByServer()) << request;
  }

  // Chunked alone, however it is written, is the body's framing.
  for (const char* coding : {"chunked", "Chunked", " chunked ", ", chunked"}) {
    const HttpReply reply =
        exchange(head + "Transfer-Encoding: " + coding + "\r\n\r\n" + chunkedSmuggled);
    EXPECT_EQ(reply.body, "POST /status  " + smuggled) << coding;
  }
}

TEST_F(HttpServerTest, RequestsWithinTheLimitsAreServed) {
  const std::string body(64 * 1024, 'x');
  const std::string head = "GET /status HTTP/1.1\r\nX-Big: " + std::string(7000, 'a') + "\r\n\r\n";
  EXPECT_EQ(exchange(head).status, 200);
  const HttpReply reply =
      exchange("POST /status HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" + body);
  EXPECT_EQ(reply.body, "POST /status  " + body);
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBodyOnlyWhenTheBodyFits) {
  Result<HttpClient> client = HttpClient::connect(server_.port());
  ASSERT_TRUE(client.ok());
  Result<HttpReply> interim = client->exchange(
      "POST /status HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  ASSERT_TRUE(interim.ok());
  EXPECT_EQ(interim->status, 100);
  Result<HttpReply> final = client->exchange("ok");
  ASSERT_TRUE(final.ok());
  EXPECT_EQ(final->body, "POST /status  ok");

  Result<HttpReply> refused = client->exchange(
      "POST /status HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 65537\r\n\r\n");
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 413);
}

TEST(HttpServer, ListensOnIPv4AndIPv6Alike) {
  testing::ServingHttpServer server(echoRouter());
  for (const char* host : {"127.0.0.1", "::1"}) {
    Result<HttpClient> client = HttpClient::connect(server.port(), host);
    if (!client.ok() && std::string(host) == "::1") {
      SKRIBEL_MISSING_COMPONENT("no IPv6 loopback here");
    }
    ASSERT_TRUE(client.ok()) << host;
    Result<HttpReply> reply = client->exchange("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(reply.ok()) << host;
    EXPECT_EQ(reply->status, 200) << host;
  }
}

TEST(HttpServer, ListenFailsOnAPortInUseAndShutdownFirstMakesServingReturnAtOnce) {
  testing::ServingHttpServer holder(echoRouter());
  HttpServer second(holder.port(), echoRouter());
  Result<int> listened = second.Listen();
  ASSERT_FALSE(listened.ok());
  EXPECT_EQ(listened.error().message(),
            "listen tcp :" + std::to_string(holder.port()) + ": bind: address already in use");

  HttpServer unstarted(holder.port(), echoRouter());
  EXPECT_TRUE(unstarted.Shutdown(std::chrono::steady_clock::now()).ok());
  EXPECT_TRUE(unstarted.ListenAndServe().ok());
}

}  // namespace
}  // namespace skribel
