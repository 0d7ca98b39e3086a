#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness/scratch_dir.h"
#include "input/process_runner.h"

namespace skribel {
namespace {

using testing::readFile;
using testing::ScratchDir;

// Tools started from several threads at once each get their own input, whole, and its end:
// a write end that leaked into another thread's child would hold its reader until that child
// ended, or for good when two children hold each other's.
TEST(ProcessRunnerConcurrency, RunsFromManyThreadsEachFeedTheirOwnTool) {
  ScratchDir dir;
  constexpr int kThreads = 4;
  constexpr int kRuns = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < kRuns; ++run) {
        const std::string name = std::to_string(t) + "-" + std::to_string(run);
        const std::string input(20'000 + t * 1'000 + run, static_cast<char>('a' + t));
        const auto result =
            runProgram("sh", {"-c", "cat > \"$1\"", "sh", (dir / name).string()}, input);
        EXPECT_TRUE(result.ok()) << name;
        EXPECT_EQ(readFile(dir / name), input) << name;
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace skribel
