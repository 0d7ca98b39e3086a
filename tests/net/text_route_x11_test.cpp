#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sample_texts.h"
#include "served_companion.h"
#include "x11_fixture.h"

// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace skribel {
namespace {

using testing::KeyRecorder;
using testing::textBody;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// Phones pair and type over HTTP on loopback into a real X server, through the application's
// own routes and its platform backend; a focused client records what arrives.
class TypingOverHttp : public testing::X11Fixture {
 protected:
  void serve() { served_ = std::make_unique<testing::ServedCompanion>(nullptr); }
  // The program's connection goes before the X server does, as when the program ends.
  void TearDown() override {
    served_.reset();
    X11Fixture::TearDown();
  }

  std::unique_ptr<testing::ServedCompanion> served_;
};

struct Layout {
  const char* what;
  const char* name;
  int group;
};

class TypingOverHttpLayouts : public TypingOverHttp, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    TypingOverHttp::SetUp();
    setLayout(GetParam().name, GetParam().group);
    startRecorder();
    mappingBefore_ = keyboardMapping();
    serve();
    session_ = served_->pair();
  }

  // Posts `body` and gives what the focused client received.
  std::vector<testing::RecordedKey> post(const std::string& body) {
    const auto reply = served_->type(session_, body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, kTyped);
    return recorder_->take();
  }

  void expectKeyboardUntouched(const std::vector<testing::RecordedKey>& keys) {
    EXPECT_TRUE(pressesMatchReleases(keys));
    EXPECT_TRUE(keyboardAtRest());
    EXPECT_EQ(keyboardMapping(), mappingBefore_);
  }

  std::string session_;
  std::vector<KeySym> mappingBefore_;
};

TEST_P(TypingOverHttpLayouts, TextArrivesExactly) {
  for (const std::string& text : {std::string("héllo wörld €😀"), testing::thousandCharacters()}) {
    const auto keys = post(textBody(text));
    EXPECT_EQ(KeyRecorder::textOf(keys), text);
    expectKeyboardUntouched(keys);
  }
}

TEST_P(TypingOverHttpLayouts, NewlineAndBackspaceAreOneKeyEach) {
  const struct {
    const char* body;
    KeySym key;
  } events[] = {{R"({"type":"NEWLINE","content":"x"})", XK_Return},
                {R"({"type":"BACKSPACE"})", XK_BackSpace}};
  for (const auto& event : events) {
    const auto keys = post(event.body);
    ASSERT_EQ(keys.size(), 2u) << event.body;
    EXPECT_TRUE(keys[0].press);
    EXPECT_EQ(keys[0].keysym, event.key);
    EXPECT_FALSE(keys[1].press);
    expectKeyboardUntouched(keys);
  }
}

const Layout kLayouts[] = {{"us", "us", 0}, {"de", "de", 0}, {"us_de_second_group", "us,de", 1}};
INSTANTIATE_TEST_SUITE_P(Layouts, TypingOverHttpLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.what); });

// Two phones, each on its own kept-alive connection, typing at once: every text arrives whole
// and each phone's texts in the order sent.
TEST_F(TypingOverHttp, TwoPhonesAtOnceNeverInterleaveInsideAText) {
  setLayout("us");
  startRecorder();
  serve();
  constexpr int kTexts = 8;
  const auto textOf = [](char phone, int i) {
    return std::string("[") + phone + std::to_string(i) + ":" + std::string(30, phone) + "é€]";
  };
  std::vector<std::thread> phones;
  for (const char phone : {'a', 'b'}) {
    const std::string session = served_->pair(std::string(1, phone));
    phones.emplace_back([&, phone, session] {
      auto connection = testing::HttpClient::connect(served_->port());
      ASSERT_TRUE(connection) << connection.error().message();
      for (int i = 0; i < kTexts; ++i) {
        const auto reply =
            connection->exchange(testing::textRequest(session, textBody(textOf(phone, i))));
        ASSERT_TRUE(reply) << reply.error().message();
        EXPECT_EQ(reply->body, kTyped);
      }
    });
  }
  for (auto& phone : phones) phone.join();

  std::vector<std::vector<std::string>> sent(2);
  for (int i = 0; i < kTexts; ++i) {
    sent[0].push_back(textOf('a', i));
    sent[1].push_back(textOf('b', i));
  }
  EXPECT_TRUE(textsArriveWhole(KeyRecorder::textOf(recorder_->take()), sent));
}

// Without an X display the phone hears why, in detail; the next event finds the display.
TEST_F(TypingOverHttp, WithoutADisplayAnswers500ThenTypesOnceOneIsThere) {
  setLayout("us");
  startRecorder();
  unsetenv("DISPLAY");
  serve();
  const std::string session = served_->pair();

  const auto refused = served_->type(session, textBody("x"));
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body,
            "{\"detail\":\"failed to type: found no way to type: no Wayland session "
            "(WAYLAND_DISPLAY is not set); no X display (DISPLAY is not set)\","
            "\"error\":\"Input injection failed\",\"status\":\"error\"}\n");

  setenv("DISPLAY", server_->display().c_str(), 1);
  EXPECT_EQ(served_->type(session, textBody("ok")).body, kTyped);
  EXPECT_EQ(KeyRecorder::textOf(recorder_->take()), "ok");
}

}  // namespace
}  // namespace skribel
