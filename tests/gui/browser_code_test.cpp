// The pairing panel's second kind of code: the phone page's address for a phone's camera.
#include <QPushButton>
#include <QtTest>
#include <regex>
#include <string>

#include "captured_log.h"
#include "desktop_under_test.h"
#include "harness/qr_reading.h"

namespace skribel::testing {

namespace {

std::optional<std::string> readShownQrCode(QLabel* qrImage) {
  const QImage picture = qrImage->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  return readQrCode(picture.constBits(), picture.width(), picture.height(),
                    static_cast<int>(picture.bytesPerLine()));
}

QPushButton* switchButton(DesktopUnderTest& d) {
  return d.cardContent()->findChild<QPushButton*>("switchCodeKind");
}

}  // namespace

class BrowserCodeTest : public QObject {
  Q_OBJECT

 private slots:
  void theButtonSwitchesKindsAndRefreshesKeepTheChosenOne() {
    CapturedLog log;
    DesktopUnderTest d;
    d.t.random.dictateToken('a');
    const std::string browserToken = d.t.random.dictateToken('b');
    d.t.random.dictateToken('c');  // the browser code's key
    const std::string refreshedToken = d.t.random.dictateToken('d');
    d.build(8083);
    QTRY_VERIFY(d.connectionInfo());
    QCOMPARE(switchButton(d)->text(), QStringLiteral("Use Phone Browser"));

    QTest::mouseClick(switchButton(d), Qt::LeftButton);
    QTRY_VERIFY(d.cardContent()->findChild<QLabel*>("browserCodeLine"));
    const std::regex withKey("http://192\\.168\\.1\\.20:8083/#" + browserToken +
                             "\\.[A-Za-z0-9_-]{43}");
    QVERIFY(std::regex_match(readShownQrCode(d.qrImage()).value_or(""), withKey));
    QCOMPARE(d.cardContent()->findChild<QLabel*>("browserCodeLine")->text(),
             QStringLiteral("Scan with your phone's camera and open the link"));
    QCOMPARE(switchButton(d)->text(), QStringLiteral("Use Skribel App"));
    QVERIFY(
        d.connectionInfo()->text().startsWith("Server: 192.168.1.20:8083\nToken: bbbbbbbb...\n"));
    QVERIFY(d.t.store.ValidatePairingToken(browserToken));

    QTest::mouseClick(d.window().findChild<QPushButton*>("refreshQRButton"), Qt::LeftButton);
    QVERIFY(readShownQrCode(d.qrImage())
                .value_or("")
                .starts_with("http://192.168.1.20:8083/#" + refreshedToken + "."));

    QTest::mouseClick(switchButton(d), Qt::LeftButton);
    QTRY_VERIFY(!d.cardContent()->findChild<QLabel*>("browserCodeLine"));
    const std::optional<std::string> payload = readShownQrCode(d.qrImage());
    QVERIFY(payload && payload->starts_with("{\"version\":\"1.0\""));
    QCOMPARE(switchButton(d)->text(), QStringLiteral("Use Phone Browser"));
    QCOMPARE(log.messages().size(), 4);
  }

  // A browser code leaves the screen as soon as a phone has paired with it (its key is that
  // phone's now) and when it expires, each time for a new browser code; the app's code stays
  // after its pairing, as it always has.
  void aBrowserCodeGivesWayOnceAPhonePairsAndWhenItExpires() {
    DesktopUnderTest d;
    // The random draws in turn: codes, their keys and the paired devices' session tokens.
    const std::string appToken = d.t.random.dictateToken('a');
    d.t.random.dictateToken('1');  // the app's phone's session
    const std::string browserToken = d.t.random.dictateToken('b');
    d.t.random.dictateToken('c');  // its key
    d.t.random.dictateToken('2');  // the page's session
    const std::string afterPairing = d.t.random.dictateToken('d');
    d.t.random.dictateToken('e');
    const std::string afterExpiry = d.t.random.dictateToken('f');
    d.build(8083);
    QTRY_VERIFY(d.connectionInfo());

    // The app's code, spent by a phone: it stays.
    QVERIFY(d.t.store.TakePairingToken(appToken));
    QVERIFY(d.t.store.CreateDevice(
        {.PairingToken = appToken, .DeviceName = "", .DeviceType = "", .DeviceID = "app"}));
    d.desktop().updateDeviceCount();
    QCoreApplication::processEvents();
    QVERIFY(d.connectionInfo()->text().contains("Token: aaaaaaaa..."));

    QTest::mouseClick(switchButton(d), Qt::LeftButton);
    QTRY_VERIFY(d.cardContent()->findChild<QLabel*>("browserCodeLine"));
    QVERIFY(readShownQrCode(d.qrImage()).value_or("").find("#" + browserToken + ".") !=
            std::string::npos);

    // A phone page pairs with it, as the pairing route does it.
    const std::optional<AuthManager::PairingGrant> grant = d.t.store.TakePairingToken(browserToken);
    QVERIFY(grant && grant->key);
    QVERIFY(d.t.store.CreateDevice(
        {.PairingToken = browserToken, .DeviceName = "", .DeviceType = "", .DeviceID = "page"},
        grant->key));
    d.desktop().updateDeviceCount();
    QTRY_VERIFY(readShownQrCode(d.qrImage()).value_or("").find("#" + afterPairing + ".") !=
                std::string::npos);
    QVERIFY(d.cardContent()->findChild<QLabel*>("browserCodeLine"));

    // Its time runs out unused: what the window's timer finds then.
    d.desktop().replaceSpentBrowserCode();  // still good: left alone
    QVERIFY(readShownQrCode(d.qrImage()).value_or("").find("#" + afterPairing + ".") !=
            std::string::npos);
    d.t.clock.advance(AuthManager::kPairingTokenLifetime + std::chrono::seconds(1));
    d.desktop().replaceSpentBrowserCode();
    QTRY_VERIFY(readShownQrCode(d.qrImage()).value_or("").find("#" + afterExpiry + ".") !=
                std::string::npos);
  }
};

}  // namespace skribel::testing

QTEST_MAIN(skribel::testing::BrowserCodeTest)
#include "browser_code_test.moc"
