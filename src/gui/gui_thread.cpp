#include "gui/gui_thread.h"

#include <QMetaObject>
#include <utility>

namespace skribel {

void GuiThread::attach(QObject* receiver) {
  std::lock_guard lock(mutex_);
  receiver_ = receiver;
  thread_ = receiver->thread();
}

void GuiThread::detach() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
  thread_ = nullptr;
}

void GuiThread::run(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (!receiver_) return;
  if (QThread::currentThread() == thread_) {
    lock.unlock();
    work();
    return;
  }
  // Posted under the lock: detach() cannot return, and the receiver cannot be destroyed,
  // while the event is being queued. Once queued, destroying the receiver discards it.
  QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

}  // namespace skribel
