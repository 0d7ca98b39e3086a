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
};

}  // namespace skribel::testing

QTEST_MAIN(skribel::testing::BrowserCodeTest)
#include "browser_code_test.moc"
