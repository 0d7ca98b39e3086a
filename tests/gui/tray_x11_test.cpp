// The tray entry on a real X server: Xvfb with trayer as the system tray (an XEmbed tray
// host), clicked through the X server with xdotool as a user would.
#include <stdlib.h>

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>
#include <optional>

#include "captured_log.h"
#include "desktop_under_test.h"
#include "gui/qt_log_bridge.h"
#include "harness/x11/xvfb_server.h"
#include "input/process_runner.h"
#include "qt_missing_component.h"

namespace skribel::testing {

namespace {

void clickAt(QPoint where, int button) {
  QCOMPARE(
      QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(where.x()),
                                    QString::number(where.y()), "click", QString::number(button)}),
      0);
}

// Opens the tray entry's menu with the right button and chooses `item` with the left one.
void chooseFromTray(QtDesktop& desktop, const QString& item) {
  QMenu* menu = desktop.trayMenu();
  clickAt(desktop.trayIcon()->geometry().center(), 3);
  QTRY_VERIFY(menu->isVisible());
  QAction* action = nullptr;
  for (QAction* candidate : menu->actions()) {
    if (candidate->text() == item) action = candidate;
  }
  QVERIFY(action);
  clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()), 1);
  QTRY_VERIFY(!menu->isVisible());
}

}  // namespace

class TrayX11Test : public QObject {
  Q_OBJECT

 private slots:
  void withoutATrayHostThereIsNoTrayAndNoComplaint() {
    CapturedLog log;
    DesktopUnderTest d;
    d.t.random.dictateToken('a');
    d.build();
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!d.desktop().trayIcon());
    QVERIFY(!d.desktop().trayMenu());
    QTRY_VERIFY(d.connectionInfo());
    QCOMPARE(log.messages(), QStringList({"QR code generated with token: aaaaaaaa..."}));
  }

  void trayEntryAndItsMenuWork() {
    if (!findProgram("trayer").ok()) {
      SKRIBEL_QT_MISSING_COMPONENT("trayer is not installed");
    }
    QProcess trayer;
    trayer.start("trayer",
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                  "--SetDockType", "false", "--SetPartialStrut", "false"});
    QVERIFY(trayer.waitForStarted());
    const auto stopTrayer = qScopeGuard([&] {
      trayer.kill();
      trayer.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10'000);

    CapturedLog log;
    DesktopUnderTest d;
    d.t.random.dictateToken('a');
    d.t.random.dictateToken('b');
    QtDesktop& desktop = d.build();
    QTRY_VERIFY(d.connectionInfo());
    QSystemTrayIcon* icon = desktop.trayIcon();
    QVERIFY(icon);
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->icon().cacheKey(), QApplication::windowIcon().cacheKey());
    // Docked: the entry sits in trayer's panel, which the options above put in the top right
    // corner of the screen, 32 pixels high.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_VERIFY2(
        icon->geometry().bottom() < 32 && icon->geometry().right() > screen.right() - 32,
        qPrintable(
            QString("the entry is at %1,%2").arg(icon->geometry().x()).arg(icon->geometry().y())));

    QVERIFY(!d.window().isVisible());
    chooseFromTray(desktop, "Show");
    QTRY_VERIFY(d.window().isVisible());

    chooseFromTray(desktop, "Refresh QR");
    QTRY_VERIFY(d.connectionInfo()->text().contains("Token: bbbbbbbb...\n"));

    QCOMPARE(d.exits.load(), 0);
    chooseFromTray(desktop, "Quit");
    QTRY_COMPARE(d.exits.load(), 1);
    QCOMPARE(log.messages(), QStringList({"QR code generated with token: aaaaaaaa...",
                                          "QR code generated with token: bbbbbbbb..."}));
  }
};

}  // namespace skribel::testing

int main(int argc, char** argv) {
  skribel::testing::XvfbServer server("1280x800x24");
  setenv("DISPLAY", server.display().c_str(), 1);
  // The tray host here speaks XEmbed; with a session bus Qt would look for a
  // StatusNotifierItem host instead.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  QApplication app(argc, argv);
  skribel::installQtLogBridge();
  skribel::testing::TrayX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "tray_x11_test.moc"
