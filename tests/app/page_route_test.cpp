// The phone page at "/": one document under a policy that allows only what it holds.
#include <gtest/gtest.h>

#include <string>

#include "harness/recording_injector.h"
#include "harness/served_companion.h"

namespace skribel {
namespace {

class PageRoute : public ::testing::Test {
 protected:
  testing::ServedCompanion served_{std::make_shared<testing::RecordingInjector>()};
};

TEST_F(PageRoute, GetServesOneDocumentUnderAStrictPolicy) {
  const auto page = served_.request("GET", "/", "");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(page.body.starts_with("<!doctype html>"));
  EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
  const std::string policy(page.header("Content-Security-Policy"));
  for (const char* part : {"default-src 'none'", "connect-src 'self'", "frame-ancestors 'none'",
                           "script-src 'sha256-", "style-src 'sha256-"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  // Nothing to fetch: every script and stylesheet is inside, nothing points elsewhere.
  for (const char* outside : {"src=\"http", "href=\"http", "src=\"/", "href=\"/", "@import"}) {
    EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
  }
}

TEST_F(PageRoute, HeadAnswersAsGetWithoutTheBody) {
  const auto get = served_.request("GET", "/", "");
  const auto answered =
      testing::httpExchange(served_.port(), testing::requestText("HEAD", "/", ""), /*toHead=*/true);
  ASSERT_TRUE(answered) << answered.error().message();
  const testing::HttpReply& head = *answered;
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.header("Content-Security-Policy"), get.header("Content-Security-Policy"));
}

TEST_F(PageRoute, OtherMethodsAndOtherPathsAnswerAsBefore) {
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const auto reply = served_.request(method, "/", "");
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_EQ(reply.body, "Method not allowed\n") << method;
  }
  for (const char* path : {"/index.html", "/favicon.ico", "/page.js", "/page.css", "/x/"}) {
    const auto reply = served_.request("GET", path, "");
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
  }
}

}  // namespace
}  // namespace skribel
