// The program shows its window: every run of these tests gets an X server of its own, and the
// runtime directory that Qt expects, in the environment that the program inherits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "harness/scratch_dir.h"
#include "harness/x11/xvfb_server.h"
#include "x_window.h"

namespace skribel::testing {
namespace {

class DesktopDisplay final : public ::testing::Environment {
 public:
  void SetUp() override {
    server_.emplace("1280x800x24");
    connection_.emplace(server_->display());
    runtime_.emplace();
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
  }
  void TearDown() override {
    connection_.reset();
    server_.reset();
    runtime_.reset();
  }

 private:
  std::optional<XvfbServer> server_;
  // Keeps the server up between one run of the program and the next.
  std::optional<HeldConnection> connection_;
  std::optional<ScratchDir> runtime_;
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new DesktopDisplay);

}  // namespace
}  // namespace skribel::testing
