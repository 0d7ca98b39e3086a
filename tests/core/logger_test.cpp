#include "core/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace skribel {
namespace {

std::tm at(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(LoggerFormat, DateTimeMessageAndOneNewline) {
  EXPECT_EQ(Logger::formatEntry(at(2025, 3, 14, 18, 30, 0), "Starting"),
            "2025/03/14 18:30:00 Starting\n");
  EXPECT_EQ(Logger::formatEntry(at(2025, 1, 2, 3, 4, 5), "ends\n"), "2025/01/02 03:04:05 ends\n");
  EXPECT_EQ(Logger::formatEntry(at(2025, 1, 2, 3, 4, 5), "two\nlines"),
            "2025/01/02 03:04:05 two\nlines\n");
}

TEST(Logger, ConcurrentEntriesNeverInterleave) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Logger::instance().setOutput(fds[1]);
  const std::string line(200, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) Logger::instance().write(line);
    });
  }
  std::string all;
  char buffer[4096];
  std::thread reader([&] {
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) all.append(buffer, n);
  });
  for (auto& w : writers) w.join();
  Logger::instance().setOutput(2);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  std::size_t lines = 0;
  for (std::size_t start = 0; start < all.size(); ++lines) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(all.substr(start + 20, end - start - 20), line);
    start = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace skribel
