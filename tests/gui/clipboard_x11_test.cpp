// "Copy Connection Info" on a real X server, read back by another application (xclip) as a
// user's paste would: the program owns the clipboard selection and serves it.
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <cstdlib>

#include "captured_log.h"
#include "desktop_under_test.h"
#include "gui/qt_log_bridge.h"
#include "harness/qr_reading.h"
#include "harness/x11/xvfb_server.h"
#include "qt_missing_component.h"

namespace skribel::testing {

namespace {

using namespace std::chrono_literals;

const QStringList kRead{"-o", "-selection", "clipboard"};

// The clipboard as xclip prints it, while the GUI loop runs on so that the program can serve
// the selection it owns.
QString pasteServedByTheProgram() {
  QProcess xclip;
  xclip.start("xclip", kRead);
  const QDeadlineTimer deadline(10s);
  while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

// What xclip reads of the clipboard's `target` (TARGETS lists the others), served by the
// program.
QString targetServedByTheProgram(const QString& target) {
  QProcess xclip;
  xclip.start("xclip", kRead + QStringList{"-t", target});
  const QDeadlineTimer deadline(10s);
  while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The clipboard as xclip prints it, the GUI thread handling no X event meanwhile: for when
// another client owns it.
QString pasteWithoutTheProgram() {
  QProcess xclip;
  xclip.start("xclip", kRead);
  xclip.waitForFinished(10'000);
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

QString shownPayload(DesktopUnderTest& d) {
  const QImage picture = d.qrImage()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  const std::optional<std::string> payload =
      readQrCode(picture.constBits(), picture.width(), picture.height(),
                 static_cast<int>(picture.bytesPerLine()));
  return payload ? QString::fromStdString(*payload) : QString();
}

QPushButton* copyButton(DesktopUnderTest& d) {
  return d.cardContent()->findChild<QPushButton*>("copyConnectionInfo");
}

}  // namespace

class ClipboardX11Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (QStandardPaths::findExecutable("xclip").isEmpty()) {
      SKRIBEL_QT_MISSING_COMPONENT("no xclip here");
    }
  }

  // X refuses the selection to a client whose request carries an earlier time than the
  // selection's last change: another application took the clipboard after the last event the
  // program handled. First of the tests, while the program has never owned the clipboard, so
  // that xclip reading it never waits for the program to serve it.
  void clipboardTakenByAnotherApplicationMeanwhileIsReported() {
    DesktopUnderTest d;
    d.build();
    d.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.window()));
    QTRY_VERIFY(d.connectionInfo());

    // Another application takes the clipboard; the program handles no X event meanwhile.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
    const auto stopHolder = qScopeGuard([&] {
      holder.kill();
      holder.waitForFinished();
    });
    QVERIFY(holder.waitForStarted());
    holder.write("someone else's");
    QVERIFY(holder.waitForBytesWritten());
    holder.closeWriteChannel();
    QByteArray said;  // xclip owns the selection once it waits for requests
    while (!said.contains("Waiting for selection request number 1") &&
           holder.waitForReadyRead(10'000)) {
      said += holder.readAll();
    }
    QVERIFY2(said.contains("Waiting for selection request"), said.constData());
    // Xlib sends xclip's claim after that line: wait until it serves the text.
    const QDeadlineTimer deadline(10s);
    while (pasteWithoutTheProgram() != "someone else's" && !deadline.hasExpired()) {
      QThread::msleep(20);
    }

    CapturedLog log;
    copyButton(d)->click();

    QCOMPARE(log.messages(),
             QStringList{"Failed to copy QR Code data: the clipboard did not take the text"});
    QCOMPARE(pasteWithoutTheProgram(), QStringLiteral("someone else's"));
  }

  void otherApplicationsPasteWhatTheCodeHolds() {
    DesktopUnderTest d;
    d.build();
    d.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.window()));
    QTRY_VERIFY(d.connectionInfo());
    const QString payload = shownPayload(d);
    QVERIFY(payload.startsWith("{\"version\":\"1.0\",\"pairing_token\":\""));

    CapturedLog log;
    QTest::mouseClick(copyButton(d), Qt::LeftButton);

    QCOMPARE(pasteServedByTheProgram(), payload);
    QCOMPARE(log.messages(), QStringList{"QR Code data copied"});
    QVERIFY(!targetServedByTheProgram("TARGETS").contains("x-kde-passwordManagerHint"));
  }

  // The browser code's link holds its key: clipboard managers that honour KDE's hint keep it
  // out of their history. Pasting it is as before.
  void theBrowserCodesLinkIsMarkedSecret() {
    DesktopUnderTest d;
    d.build();
    d.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.window()));
    QTRY_VERIFY(d.connectionInfo());
    QTest::mouseClick(d.cardContent()->findChild<QPushButton*>("switchCodeKind"), Qt::LeftButton);
    QTRY_VERIFY(shownPayload(d).startsWith("http://"));
    const QString link = shownPayload(d);

    QTest::mouseClick(copyButton(d), Qt::LeftButton);
    QCOMPARE(pasteServedByTheProgram(), link);
    QVERIFY(targetServedByTheProgram("TARGETS").split('\n').contains("x-kde-passwordManagerHint"));
    QCOMPARE(targetServedByTheProgram("x-kde-passwordManagerHint"), QStringLiteral("secret"));
  }
};

}  // namespace skribel::testing

int main(int argc, char** argv) {
  skribel::testing::XvfbServer server("640x480x24");
  setenv("DISPLAY", server.display().c_str(), 1);
  QApplication app(argc, argv);
  skribel::installQtLogBridge();
  skribel::testing::ClipboardX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "clipboard_x11_test.moc"
