#include "gui/main_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <utility>

#include "core/text_format.h"
#include "gui/common/texts.h"
#include "gui/device_views.h"

namespace skribel {

MainWindow::MainWindow(Actions actions) {
  statusBar_ = named(plainLabel(qstring(format(texts::kPortFormat, 8080))), "statusBar");
  devicesLabel_ = named(plainLabel(deviceCountText(0)), "devicesLabel");
  qrWidget_ = named(new Card(plainLabel(qstring(texts::kLoading))), "qrWidget");

  auto* quitButton = named(new QPushButton(qstring(texts::kQuit)), "quitButton");
  // The window goes, then the loop ends at once. QCoreApplication::quit would first ask every
  // top-level window to close and stay in the loop while one is still shown, as the window of
  // an entry docked in an X11 tray (XEmbed) may be.
  connect(quitButton, &QPushButton::clicked, this, [this] {
    hide();
    QCoreApplication::exit(0);
  });
  QWidget* buttonRow =
      named(row({named(textButton(qstring(texts::kRefresh), std::move(actions.refresh)),
                       "refreshQRButton"),
                 named(textButton(qstring(texts::kDevices), std::move(actions.devices)),
                       "manageDevicesButton"),
                 quitButton}),
            "buttonRow");
  QWidget* topRow =
      named(row({statusBar_, plainLabel(qstring(texts::kSeparator)), devicesLabel_}), "topRow");
  QWidget* content = named(column({topRow, qrWidget_, buttonRow}), "content");

  auto* window = new QBoxLayout(QBoxLayout::TopToBottom, this);
  window->addWidget(content);

  setWindowTitle(qstring(texts::kWindowTitle));
  resize(kWidth, kHeight);
}

void MainWindow::showPort(int port) {
  statusBar_->setText(qstring(format(texts::kPortFormat, port)));
}

void MainWindow::showDeviceCount(std::size_t count) {
  devicesLabel_->setText(deviceCountText(count));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}

}  // namespace skribel
