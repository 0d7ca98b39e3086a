#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "desktop_under_test.h"
#include "gui/toolbar_icon_resource.h"

namespace skribel::testing {

namespace {

QStringList texts(const QWidget* row) {
  QStringList found;
  for (const QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (const auto* label = qobject_cast<const QLabel*>(child)) found << label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(child)) found << button->text();
  }
  return found;
}

QWidget* child(QWidget& parent, const char* name) { return parent.findChild<QWidget*>(name); }

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void widgetTreeBeforeTheFirstRefresh() {
    DesktopUnderTest d;
    d.holdFirstLookup();
    d.build();
    MainWindow& window = d.window();

    QCOMPARE(window.windowTitle(), QStringLiteral("Skribel (beta)"));
    QCOMPARE(window.size(), QSize(400, 600));
    QVERIFY(!window.isVisible());

    QWidget* content = child(window, "content");
    QVERIFY(content);
    const QList<QWidget*> column = content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(column.size(), 3);
    QCOMPARE(column[0]->objectName(), QStringLiteral("topRow"));
    QCOMPARE(column[1], window.qrWidget());
    QCOMPARE(column[2]->objectName(), QStringLiteral("buttonRow"));

    QCOMPARE(texts(column[0]), QStringList({"Port 8080", " • ", "0 devices"}));
    QCOMPARE(texts(column[0])[1].toUtf8(), QByteArray(" \xE2\x80\xA2 "));
    QCOMPARE(window.statusBar()->text(), QStringLiteral("Port 8080"));
    QCOMPARE(window.devicesLabel()->text(), QStringLiteral("0 devices"));
    QCOMPARE(d.cardText(), QStringLiteral("Loading..."));
    QCOMPARE(texts(column[2]), QStringList({"Refresh", "Devices", "Quit"}));

    for (const QLabel* label : window.findChildren<QLabel*>()) {
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QVERIFY(label->alignment() & Qt::AlignLeft);
      QVERIFY(!label->wordWrap());
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
      QVERIFY(button->icon().isNull());
    }

    d.releaseLookup();
    QTRY_VERIFY(d.connectionInfo());
  }

  void applicationIconIsTheCompiledInResource() {
    const StaticResource& icon = resourceToolbarIconPng();
    QCOMPARE(icon.name, QStringLiteral("toolbar-icon.png"));
    QFile source(QStringLiteral(SKRIBEL_SOURCE_DIR "/src/gui/resources/toolbar-icon.png"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(icon.content, source.readAll());
    const QImage image = QImage::fromData(icon.content, "PNG");
    QCOMPARE(image.size(), QSize(24, 24));
    QVERIFY(image.allGray());
    QCOMPARE(image.depth(), 1);

    DesktopUnderTest d;
    d.build();
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(
        QApplication::windowIcon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_Mono),
        image.convertToFormat(QImage::Format_Mono));
  }

  void portLabelShowsThePortInUse_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("first of the range") << 8080 << "Port 8080";
    QTest::newRow("8080 to 8082 taken") << 8083 << "Port 8083";
  }
  void portLabelShowsThePortInUse() {
    QFETCH(int, port);
    QFETCH(QString, text);
    DesktopUnderTest d;
    d.build(port);
    QCOMPARE(d.window().statusBar()->text(), text);
  }

  void spareHeightStaysBelowTheButtonRow() {
    DesktopUnderTest d;
    d.build();
    MainWindow& window = d.window();
    window.show();
    QTRY_VERIFY(d.connectionInfo());
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget* buttons = child(window, "buttonRow");
    const QRect card = window.qrWidget()->geometry();
    const QRect row = buttons->geometry();
    QVERIFY2(row.top() > card.bottom() && row.top() - card.bottom() < 20,
             "the button row follows the card directly");
    QVERIFY2(window.height() - row.bottom() > 50, "spare height below the buttons");

    window.resize(400, 900);
    QTRY_COMPARE(window.height(), 900);
    QCOMPARE(buttons->geometry(), row);
  }

  void closeHidesAndShowBringsTheSameWindowBack() {
    DesktopUnderTest d;
    d.build();
    QTRY_VERIFY(d.connectionInfo());
    QPointer<MainWindow> window = &d.window();
    QPointer<QWidget> panel = d.cardContent();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QVERIFY(!window->close());
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    d.desktop().showWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(d.cardContent(), panel.data());
    d.desktop().showWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(d.exits.load(), 0);
  }

  void quitEndsTheGuiLoop() {
    DesktopUnderTest d;
    d.build();
    QPointer<MainWindow> window = &d.window();
    window->show();
    auto* quit = window->findChild<QPushButton*>("quitButton");
    QTimer::singleShot(0, quit, [quit] { QTest::mouseClick(quit, Qt::LeftButton); });
    QTimer::singleShot(10'000, qApp, [] { QApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(window);
    QCOMPARE(d.exits.load(), 0);
  }
};

}  // namespace skribel::testing

QTEST_MAIN(skribel::testing::MainWindowTest)
#include "main_window_test.moc"
