// The baseline of the start-up benchmark: a QApplication with one empty 400×600 window and
// nothing else. It writes "Window shown" to standard error once its GUI loop runs with the
// window shown, which the benchmark compares with the program's first pairing panel.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Empty"));
  window.resize(400, 600);
  window.show();
  QTimer::singleShot(0, [] { std::fputs("Window shown\n", stderr); });
  return QApplication::exec();
}
