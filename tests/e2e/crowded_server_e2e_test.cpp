// The real program under a descriptor limit of 64, its typing held up by another X client's
// grab of the X server (as a desktop's dialog may hold it) while more texts arrive than it has
// descriptors for. /status and /pair still answer; the texts beyond what may wait are refused
// with 503; every text answered 200 is typed, once, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text_format.h"
#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/x11/key_recorder_client.h"

namespace skribel::testing {
namespace {

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// The program's own 503 answers: beyond the connection cap, and beyond what may wait for
// typing in all or from one phone.
const std::vector<std::string> kRefusals = {
    "503 Service Unavailable\n",
    "Too many events are waiting to be typed\n",
    "Too many events from this device are waiting to be typed\n",
};

class CrowdedProgram : public DesktopProgram {
 protected:
  void SetUp() override {
    program_ = std::make_unique<RunningProgram>(
        onThisDisplay({"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\"", programPath()}));
    ASSERT_TRUE(program_->waitForError(kShownLine)) << program_->standardError();
    ASSERT_FALSE(pairByShownCode().empty());
    recorder_ = std::make_unique<KeyRecorder>(server_.display());
  }

  std::unique_ptr<KeyRecorder> recorder_;
};

TEST_F(CrowdedProgram, StatusAndPairingAnswerWhileMoreTextsWaitThanItHasDescriptorsFor) {
  constexpr int kTexts = 80;
  std::vector<std::string> sent;
  std::vector<HttpClient> connections;
  {
    ServerGrab grab(server_.display());
    for (int i = 0; i < kTexts; ++i) {
      sent.push_back(format("<%d>", i));
      auto connection = HttpClient::connect(port_);
      ASSERT_TRUE(connection) << connection.error().message();
      ASSERT_TRUE(connection->send(typeRequest(sent.back())));
      connections.push_back(std::move(*connection));
    }

    const auto status = httpExchange(port_, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
    ASSERT_TRUE(status) << "no answer to /status: " << status.error().message()
                        << "\nlog ends: " << ::testing::PrintToString(lastOf(log(), 2));
    EXPECT_EQ(status->status, 200);
    const auto paired = httpExchange(port_, post("/pair", "", R"({"pairing_token":"0123"})"));
    ASSERT_TRUE(paired) << "no answer to /pair: " << paired.error().message();
    EXPECT_EQ(paired->status, 401) << paired->body;
  }

  // Once typing goes on, each text was typed and answered 200, refused untyped with 503, or
  // closed to make room before its request got in, untyped.
  std::vector<std::string> answered;
  int refused = 0;
  for (int i = 0; i < kTexts; ++i) {
    const auto reply = connections[i].receive();
    if (!reply) continue;
    if (reply->status == 200) {
      EXPECT_EQ(reply->body, kTyped);
      answered.push_back(sent[i]);
    } else {
      EXPECT_EQ(reply->status, 503) << reply->body;
      EXPECT_NE(std::find(kRefusals.begin(), kRefusals.end(), reply->body), kRefusals.end())
          << reply->body;
      ++refused;
    }
  }
  EXPECT_FALSE(answered.empty());
  EXPECT_GT(refused, 0);

  const std::string typed = KeyRecorder::textOf(recorder_->take());
  std::size_t length = 0;
  for (const std::string& text : answered) {
    length += text.size();
    EXPECT_NE(typed.find(text), std::string::npos) << text << " answered but not typed";
  }
  EXPECT_EQ(typed.size(), length) << "typed: " << typed;
  for (const std::string& message : log()) {
    EXPECT_EQ(message.find("Too many open files"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace skribel::testing
