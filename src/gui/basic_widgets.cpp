#include "gui/basic_widgets.h"

#include <QBoxLayout>
#include <utility>

namespace skribel {

QLabel* plainLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
  return label;
}

QPushButton* textButton(const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(text);
  QObject::connect(button, &QPushButton::clicked, button,
                   [action = std::move(action)] { action(); });
  return button;
}

namespace {
// Without margins of its own: the window's layout or the card's frame sets the outer margin.
QWidget* box(QBoxLayout::Direction direction, std::initializer_list<QWidget*> widgets) {
  auto* container = new QWidget;
  auto* layout = new QBoxLayout(direction, container);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  layout->addStretch(1);
  return container;
}
}  // namespace

QWidget* row(std::initializer_list<QWidget*> widgets) {
  return box(QBoxLayout::LeftToRight, widgets);
}

QWidget* column(std::initializer_list<QWidget*> widgets) {
  return box(QBoxLayout::TopToBottom, widgets);
}

Card::Card(QWidget* content) {
  setFrameShape(QFrame::StyledPanel);
  auto* box = new QBoxLayout(QBoxLayout::TopToBottom, this);
  box->addWidget(content);
  content_ = content;
}

void Card::setContent(QWidget* content) {
  delete layout()->replaceWidget(content_, content);  // the old item is ours to delete
  delete content_;
  content_ = content;
}

}  // namespace skribel
