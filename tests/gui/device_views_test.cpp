#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <thread>

#include "desktop_under_test.h"

namespace skribel::testing {

namespace {
using namespace std::chrono_literals;

// What the pairing endpoint does after registering a phone: updateDeviceCount on its own task.
void pairFromARequestTask(DesktopUnderTest& d, const std::string& deviceID) {
  std::thread([&d, deviceID] {
    d.t.pair(deviceID);
    d.desktop().updateDeviceCount();
  }).join();
}
}  // namespace

class DeviceViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void devicesDialog_data() {
    QTest::addColumn<int>("paired");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << 0 << "Device Management"
                          << "No devices connected";
    QTest::newRow("two") << 2 << "Connected Devices"
                         << "2 devices connected";
  }
  void devicesDialog() {
    QFETCH(int, paired);
    QFETCH(QString, title);
    QFETCH(QString, message);
    DesktopUnderTest d;
    d.build();
    for (int i = 0; i < paired; ++i) d.t.pair("phone-" + std::to_string(i));
    d.window().show();

    QTest::mouseClick(d.window().findChild<QPushButton*>("manageDevicesButton"), Qt::LeftButton);

    // The click has returned with the dialog up: it does not hold the GUI thread.
    auto* dialog = d.window().findChild<QMessageBox*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), &d.window());
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->text(), message);
    QCOMPARE(dialog->buttons().size(), 1);

    QPointer<QMessageBox> dismissed = dialog;
    dialog->buttons().front()->click();
    QTRY_VERIFY(!dismissed);
    QVERIFY(d.window().isVisible());
  }

  void labelFollowsPairingsAndSweeps() {
    DesktopUnderTest d;
    d.build();
    QLabel* label = d.window().devicesLabel();
    QCOMPARE(label->text(), QStringLiteral("0 devices"));

    pairFromARequestTask(d, "phone-1");
    QTRY_COMPARE(label->text(), QStringLiteral("1 devices"));
    d.t.clock.advance(12h);
    pairFromARequestTask(d, "phone-2");
    QTRY_COMPARE(label->text(), QStringLiteral("2 devices"));
    pairFromARequestTask(d, "phone-2");
    QTRY_COMPARE(label->text(), QStringLiteral("2 devices"));

    // phone-1's 24-hour session has run out: the sweep drops it and its callback, on the
    // store's task, updates the label.
    d.t.clock.advance(12h + 1s);
    d.t.store.CleanupExpiredTokens();
    QTRY_COMPARE(label->text(), QStringLiteral("1 devices"));
  }

  void countsHandedOverOutsideTheWindowsLifeAreDropped() {
    DesktopUnderTest d;
    d.t.pair("phone-1");
    // Before setupGUI: nothing to hand the count to, and nothing breaks.
    d.build();
    QCOMPARE(d.window().devicesLabel()->text(), QStringLiteral("0 devices"));
  }
};

}  // namespace skribel::testing

QTEST_MAIN(skribel::testing::DeviceViewsTest)
#include "device_views_test.moc"
