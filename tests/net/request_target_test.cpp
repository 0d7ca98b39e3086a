#include "net/request_target.h"

#include <gtest/gtest.h>

#include "net/router.h"

namespace skribel {
namespace {

TEST(CleanPath, RemovesDoubledSlashesAndDotSegmentsKeepingATrailingSlash) {
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {"/status", "/status"},
      {"/status/", "/status/"},
      {"//status", "/status"},
      {"/a//b", "/a/b"},
      {"/./status", "/status"},
      {"/status/.", "/status"},
      {"/a/../status", "/status"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../..//x", "/x"},
      {"", "/"},
      {"status", "/status"},
      {"//", "/"},
      {"/a/./", "/a/"},
      {"/.../x", "/.../x"},
      {"/a/..b", "/a/..b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.path), c.clean) << c.path;
}

TEST(ParseRequestTarget, SplitsOriginAndAbsoluteFormsAndDecodesThePath) {
  const struct {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {
      {"/status", "/status", ""},
      {"/%73tatus", "/status", ""},
      {"/status?a=1&b=%20", "/status", "a=1&b=%20"},
      {"/a%2Fb%3F?x?y", "/a/b?", "x?y"},
      {"/a+b%20c", "/a+b c", ""},
      {"//status?", "//status", ""},
      {"http://example.com/status?q=1", "/status", "q=1"},
      {"http://192.168.1.5:8080//status", "//status", ""},
      {"HTTP://host", "", ""},
      {"web+x.y-z://host?q", "", "q"},
  };
  for (const auto& c : cases) {
    Result<RequestTarget> parsed = parseRequestTarget(c.target);
    ASSERT_TRUE(parsed.ok()) << c.target;
    EXPECT_EQ(parsed->path, c.path) << c.target;
    EXPECT_EQ(parsed->query, c.query) << c.target;
  }
}

TEST(ParseRequestTarget, RejectsOtherFormsAndBrokenEscapes) {
  for (const char* target : {"", "*", "status", "example.com:443", "1http://host/", "://host/",
                             "/%zz", "/%4", "/a%", "http:/status", "/a b", "/?a\r\nb", "/\x7f"}) {
    EXPECT_FALSE(parseRequestTarget(target).ok()) << target;
  }
}

TEST(EscapePath, EncodesWhatMayNotStandInAPath) {
  EXPECT_EQ(escapePath("/a-b_c.d~e/!$&'()*+,;=:@"), "/a-b_c.d~e/!$&'()*+,;=:@");
  EXPECT_EQ(escapePath("/a b\r\n%?#\x7f\xc3\xa9"), "/a%20b%0D%0A%25%3F%23%7F%C3%A9");
}

}  // namespace
}  // namespace skribel
