// The program shows its window: every run of these tests gets an X server of its own, and the
// runtime directory that Qt expects, in the environment that the program inherits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "support/scratch_dir.h"
#include "xvfb_server.h"

namespace skribel::testing {
namespace {

class DesktopDisplay final : public ::testing::Environment {
 public:
  void SetUp() override {
    server_.emplace("1280x800x24");
    runtime_.emplace();
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
  }
  void TearDown() override {
    server_.reset();
    runtime_.reset();
  }

 private:
  std::optional<XvfbServer> server_;
  std::optional<ScratchDir> runtime_;
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new DesktopDisplay);

}  // namespace
}  // namespace skribel::testing
