#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTimer>
#include <string_view>
#include <utility>

#include "gui/tray_watch.h"
#include "gui/x11_tray_selection.h"

namespace skribel {

namespace {

// The StatusNotifierItem tray: a watcher on the session bus, with which tray hosts (a panel's
// tray, a desktop extension) register.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

bool statusNotifierHostRegistered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcher)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

class LinuxTrayWatch final : public TrayWatch {
 public:
  LinuxTrayWatch(std::string_view platformName, std::function<void()> appeared) {
    // One look, from the loop, for however many signs came together (a watcher and its host
    // usually do).
    look_.setSingleShot(true);
    look_.setInterval(0);
    QObject::connect(&look_, &QTimer::timeout, &look_, std::move(appeared));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      services_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus,
                                                        QDBusServiceWatcher::WatchForRegistration);
      QObject::connect(services_.get(), &QDBusServiceWatcher::serviceRegistered, &look_,
                       [this] { look_.start(); });
      // A host that registers with a watcher already there. The signal has no arguments, so
      // the timer's start() slot can take it.
      bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                  &look_, SLOT(start()));
    }
    if (platformName == "xcb" && (x11_ = X11TraySelection::open())) {
      notifier_ = std::make_unique<QSocketNotifier>(x11_->descriptor(), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, &look_, [this] {
        if (x11_->announced()) look_.start();
      });
    }
  }

  bool trayPresent() override { return (x11_ && x11_->owned()) || statusNotifierHostRegistered(); }

 private:
  QTimer look_;
  std::unique_ptr<QDBusServiceWatcher> services_;
  std::unique_ptr<X11TraySelection> x11_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<TrayWatch> watchForTray(std::string_view platformName,
                                        std::function<void()> appeared) {
  return std::make_unique<LinuxTrayWatch>(platformName, std::move(appeared));
}

}  // namespace skribel
