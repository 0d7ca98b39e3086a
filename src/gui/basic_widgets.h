#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace skribel {

// The system's texts are UTF-8.
inline QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `widget`, named so that tests and tools can find it.
template <class Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A label as every text of the window is shown: plain text (never read as markup), left
// aligned, regular style, on one line.
QLabel* plainLabel(const QString& text);

// A text button without icon that runs `action` when clicked.
QPushButton* textButton(const QString& text, std::function<void()> action);

// A container that places `widgets` left to right at their natural widths and leaves spare
// width at the right.
QWidget* row(std::initializer_list<QWidget*> widgets);
// A container that places `widgets` top to bottom at their natural heights, each as wide as
// the container, and leaves spare height at the bottom.
QWidget* column(std::initializer_list<QWidget*> widgets);

// A framed container with one content widget that can be replaced; the card itself stays.
class Card final : public QFrame {
 public:
  explicit Card(QWidget* content);

  QWidget* content() const { return content_; }
  // Shows `content` in place of the current one, which is destroyed.
  void setContent(QWidget* content);

 private:
  QWidget* content_ = nullptr;
};

}  // namespace skribel
