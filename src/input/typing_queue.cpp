#include "input/typing_queue.h"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <utility>

#include "core/text_format.h"

namespace skribel {

TypingQueue::TypingQueue(std::shared_ptr<Injector> injector) : injector_(std::move(injector)) {
  // The typing thread takes no signal: they are the signal task's, and a SIGTERM that the
  // process took on this thread, before the signals were subscribed to, would end it without
  // its shutdown. Blocked here, so that the thread has them blocked from its first instruction;
  // child processes get a mask of their own.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TypingQueue::~TypingQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  submitted_.notify_one();
  thread_.join();
}

void TypingQueue::submit(TypingEvent event, Completion done) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(event), std::move(done)});
    ++submittedCount_;
  }
  submitted_.notify_one();
}

Result<void> TypingQueue::type(const TypingEvent& event) {
  // An exception out of a backend (a library it calls, memory running out) fails this event
  // alone: on the typing thread it would end the process, and the phone would hear nothing.
  try {
    switch (event.kind) {
      case TypingEvent::Kind::newline:
        return injector_->injectNewline();
      case TypingEvent::Kind::backspace:
        return injector_->injectBackspace();
      case TypingEvent::Kind::text:
        break;
    }
    return injector_->injectText(event.text);
  } catch (const std::exception& e) {
    return Error(format("failed to type: %s", e.what()));
  } catch (...) {
    return Error("failed to type: an unknown exception");
  }
}

void TypingQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    submitted_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    Result<void> typed = type(next.event);
    std::deque<Waiting> failedToo;
    if (!typed && injector_->failsWaitingEvents(typed.error())) {
      lock.lock();
      failedToo.swap(waiting_);
      lock.unlock();
    }
    next.done(typed);
    for (Waiting& waiting : failedToo) waiting.done(typed);
    lock.lock();
  }
  std::deque<Waiting> unstarted;
  unstarted.swap(waiting_);
  lock.unlock();
  for (Waiting& waiting : unstarted) waiting.done(Error("typing has stopped"));
}

}  // namespace skribel
