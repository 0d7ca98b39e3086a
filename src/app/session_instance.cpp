#include "app/session_instance.h"

#include <thread>
#include <utility>

namespace skribel {

namespace {

constexpr std::string_view kShow = "show\n";
constexpr std::string_view kShown = "shown\n";
// How long the running program waits for a later start's request once it has connected.
constexpr std::chrono::milliseconds kRequestTime{2000};
// How often a later start asks again while the running program is starting or ending.
constexpr std::chrono::milliseconds kAskAgain{50};

class AnsweringInstance final : public SessionInstance {
 public:
  explicit AnsweringInstance(std::unique_ptr<SessionListener> listener)
      : listener_(std::move(listener)) {}

  ~AnsweringInstance() override {
    if (thread_.joinable()) {
      listener_->stop();
      thread_.join();
    }
  }

  void answerLaterStarts(std::function<bool()> show) override {
    thread_ = std::thread([this, show = std::move(show)] { answer(show); });
  }

 private:
  void answer(const std::function<bool()>& show) {
    while (const std::unique_ptr<SessionChannel> later = listener_->accept()) {
      // Unanswered, the later start waits for this process to end and starts in its place.
      if (later->readLine(SessionClock::now() + kRequestTime) == kShow && show()) {
        later->writeAll(kShown);
      }
    }
  }

  std::unique_ptr<SessionListener> listener_;  // holds the lock
  std::thread thread_;
};

// Asks the program that holds the lock to show its window; true when it said it will.
bool askToShow(SessionPlace& place, SessionClock::time_point deadline) {
  const std::unique_ptr<SessionChannel> running = place.connect();
  return running && running->writeAll(kShow) && running->readLine(deadline) == kShown;
}

}  // namespace

Result<SessionClaim> claimSession(SessionPlace& place, std::chrono::milliseconds patience) {
  const auto deadline = SessionClock::now() + patience;
  for (;;) {
    Result<std::unique_ptr<SessionListener>> claimed = place.claim();
    if (!claimed) return claimed.error();
    if (*claimed) return SessionClaim{std::make_unique<AnsweringInstance>(std::move(*claimed))};
    if (askToShow(place, deadline)) return SessionClaim{};
    if (SessionClock::now() >= deadline) {
      return Error("the running program in " + place.describe() + " does not answer");
    }
    // Starting and not listening yet, or ending: it will answer or let go of the lock soon.
    std::this_thread::sleep_for(kAskAgain);
  }
}

}  // namespace skribel
