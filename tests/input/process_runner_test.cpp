#include "input/process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace skribel {
namespace {

using testing::readFile;
using testing::ScratchDir;

TEST(ProcessRunner, ExitStatusZeroIsSuccessAnyOtherIsTheError) {
  EXPECT_TRUE(runProgram("true", {}).ok());
  const auto failed = runProgram("sh", {"-c", "echo chatter; echo complaint >&2; exit 7"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "exit status 7");
}

TEST(ProcessRunner, MissingProgramNamesOnlyItself) {
  const auto missing = runProgram("skribel-no-such-tool", {"-e", "x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "exec: \"skribel-no-such-tool\": executable file not found in $PATH");
}

TEST(ProcessRunner, ProgramThatCannotStartSaysSo) {
  ScratchDir dir;
  testing::writeFile(dir / "broken", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(dir / "broken", std::filesystem::perms::owner_all);
  const auto broken = runProgram((dir / "broken").string(), {});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "cannot start \"" + (dir / "broken").string() + "\": no such file or directory");
}

TEST(ProcessRunner, FeedsInputBytesUnchangedAndClosesIt) {
  ScratchDir dir;
  std::string bytes(300'000, 'x');  // more than a pipe holds at once
  bytes += std::string("\0\r\n\"\\é😀", 12);
  ASSERT_TRUE(runProgram("sh", {"-c", "cat > \"$1\"", "sh", (dir / "got").string()}, bytes).ok());
  EXPECT_EQ(readFile(dir / "got"), bytes);
}

TEST(ProcessRunner, WithoutInputEveryStandardStreamIsTheNullDevice) {
  ScratchDir dir;
  const std::string script =
      "for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done | cat > \"$1\"; cat; echo noise";
  ASSERT_TRUE(runProgram("sh", {"-c", script, "sh", (dir / "fds").string()}).ok());
  EXPECT_EQ(readFile(dir / "fds"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(ProcessRunner, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  const std::string bytes(1 << 20, 'y');
  EXPECT_TRUE(runProgram("true", {}, bytes).ok());
  const auto failed = runProgram("sh", {"-c", "exit 3"}, bytes);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "exit status 3");
}

TEST(ProcessRunner, ChildEndedBySignal) {
  const auto killed = runProgram("sh", {"-c", "kill -TERM $$"});
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error().message(), "signal: terminated");
}

}  // namespace
}  // namespace skribel
