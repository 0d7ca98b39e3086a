#include "input/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/descriptors.h"
#include "harness/scratch_dir.h"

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
      "for fd in 0 1 2; do if [ /dev/fd/$fd -ef /dev/null ]; then s=null; else s=other; fi;"
      " echo $s >> \"$1\"; done; cat; echo noise";
  ASSERT_TRUE(runProgram("sh", {"-c", script, "sh", (dir / "fds").string()}).ok());
  EXPECT_EQ(readFile(dir / "fds"), "null\nnull\nnull\n");
}

// A descriptor of ours left open across exec would keep, say, a listening socket alive in the
// tool, or the write end of another tool's input open so that it never sees its end.
TEST(ProcessRunner, ChildInheritsOnlyItsStandardStreams) {
  int leaky[2];
  ASSERT_EQ(::pipe(leaky), 0);  // not close-on-exec, on purpose
  int ours[2];
  ASSERT_EQ(openPipe(ours), 0);
  for (const int fd : {leaky[0], leaky[1], ours[0], ours[1]}) {
    const auto inherited = runProgram(
        "sh", {"-c", "[ -e /dev/fd/" + std::to_string(fd) + " ] && exit 9; exit 0"}, "input");
    EXPECT_TRUE(inherited.ok()) << "descriptor " << fd << ": " << inherited.error().message();
  }
  for (const int fd : {leaky[0], leaky[1], ours[0], ours[1]}) ::close(fd);
}

TEST(ProcessRunner, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  sigset_t maskBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  const std::string bytes(1 << 20, 'y');
  EXPECT_TRUE(runProgram("true", {}, bytes).ok());
  const auto failed = runProgram("sh", {"-c", "exit 3"}, bytes);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "exit status 3");

  // The SIGPIPE that the broken pipe raised was taken back, and the mask is as it was.
  sigset_t pending, maskAfter;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
}

TEST(ProcessRunner, ChildEndedBySignal) {
  const struct {
    const char* signal;
    const char* message;
  } cases[] = {
      {"TERM", "signal: terminated"},
      {"KILL", "signal: killed"},
      {"SEGV", "signal: segmentation fault"},
      {"USR1", "signal: user defined signal 1"},
  };
  for (const auto& c : cases) {
    const auto killed = runProgram("sh", {"-c", std::string("kill -") + c.signal + " $$"});
    ASSERT_FALSE(killed.ok()) << c.signal;
    EXPECT_EQ(killed.error().message(), c.message) << c.signal;
  }
}

}  // namespace
}  // namespace skribel
