#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.h"
#include "input/injector.h"

namespace skribel {

// One input event as the injector types it.
struct TypingEvent {
  enum class Kind { text, newline, backspace };
  Kind kind = Kind::text;
  std::string text;  // for Kind::text
};

// Types events one at a time, in the order they were submitted, on a thread of its own. A caller
// does not wait for its event: it hears the outcome through the completion it submitted, which
// runs on the typing thread. Typing may wait a long time (a consent dialog left open, a tool
// that hangs, a modifier held down), and events waiting behind it hold no thread meanwhile.
//
// When an injection fails with an error that the injector says fails the waiting events too
// (Injector::failsWaitingEvents), every event submitted before that failure completed is
// completed with the same error without being typed; events submitted afterwards run normally.
class TypingQueue {
 public:
  using Completion = std::function<void(Result<void>)>;

  explicit TypingQueue(std::shared_ptr<Injector> injector);
  // Finishes the event being typed; the events still waiting complete with an error.
  ~TypingQueue();
  TypingQueue(const TypingQueue&) = delete;
  TypingQueue& operator=(const TypingQueue&) = delete;

  void submit(TypingEvent event, Completion done);
  // How many events were submitted so far: who sends events one after another and must know
  // their order waits on it.
  std::size_t submittedCount() const { return submittedCount_.load(); }

 private:
  struct Waiting {
    TypingEvent event;
    Completion done;
  };

  void run();
  Result<void> type(const TypingEvent& event);

  const std::shared_ptr<Injector> injector_;
  std::mutex mutex_;
  std::condition_variable submitted_;
  std::deque<Waiting> waiting_;  // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::atomic<std::size_t> submittedCount_{0};
  std::thread thread_;
};

}  // namespace skribel
