#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <mutex>

namespace skribel {

// The one way work reaches the GUI thread from other threads. Work runs in the context of a
// receiver, the main window, and only while there is one: work handed over before the window
// exists, after the GUI loop has ended or while the window is being destroyed is dropped, so
// that a pairing or a sweep that comes at the wrong moment can never touch a dead widget.
class GuiThread {
 public:
  GuiThread() = default;
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  // Called on the GUI thread with the object whose life bounds the work's.
  void attach(QObject* receiver);
  // Called on the GUI thread before the receiver goes or once the GUI loop has ended; waits
  // for a hand-over under way on another thread and drops every later one.
  void detach();

  // On the GUI thread: runs `work` at once. On any other thread: queues it for the GUI thread
  // and returns without waiting. Dropped without a receiver.
  void run(std::function<void()> work);

 private:
  std::mutex mutex_;
  QObject* receiver_ = nullptr;
  QThread* thread_ = nullptr;
};

}  // namespace skribel
