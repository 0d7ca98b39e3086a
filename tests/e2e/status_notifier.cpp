#include "status_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace skribel::testing {

namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

// The "data" of busctl's JSON answer; null when the call failed.
QJsonValue answer(const ProgramRun& run) {
  if (run.status != 0) return QJsonValue();
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.standardOutput))
      .object()
      .value("data");
}

QJsonValue watcherProperty(const SessionBus& bus, const char* name) {
  return answer(bus.busctl(
      {"get-property", kWatcher, "/StatusNotifierWatcher", kWatcher, std::string(name)}));
}

std::string menuPath(const SessionBus& bus, const TrayItem& item) {
  return answer(bus.busctl({"get-property", item.service, item.path, "org.kde.StatusNotifierItem",
                            "Menu"}))
      .toString()
      .toStdString();
}

}  // namespace

bool trayHostRegistered(const SessionBus& bus) {
  return watcherProperty(bus, "IsStatusNotifierHostRegistered").toBool();
}

std::vector<TrayItem> registeredTrayItems(const SessionBus& bus) {
  std::vector<TrayItem> items;
  for (const QJsonValue entry : watcherProperty(bus, "RegisteredStatusNotifierItems").toArray()) {
    const std::string text = entry.toString().toStdString();
    const std::size_t slash = text.find('/');
    // An item registered by its bus name alone lives at the usual path.
    items.push_back(slash == std::string::npos
                        ? TrayItem{text, "/StatusNotifierItem"}
                        : TrayItem{text.substr(0, slash), text.substr(slash)});
  }
  return items;
}

std::vector<TrayMenuItem> trayMenuOf(const SessionBus& bus, const TrayItem& item) {
  // GetLayout(parent 0, all levels, all properties): (revision, (id, properties, children)),
  // each child a variant of the same (id, properties, children).
  const QJsonValue layout =
      answer(bus.busctl({"call", item.service, menuPath(bus, item), "com.canonical.dbusmenu",
                         "GetLayout", "iias", "--", "0", "-1", "0"}));
  std::vector<TrayMenuItem> menu;
  for (const QJsonValue child : layout.toArray().at(1).toArray().at(2).toArray()) {
    const QJsonArray node = child.toObject().value("data").toArray();
    menu.push_back(
        {node.at(0).toInt(),
         node.at(1).toObject().value("label").toObject().value("data").toString().toStdString()});
  }
  return menu;
}

void clickTrayMenuItem(const SessionBus& bus, const TrayItem& item, int id) {
  bus.busctl({"call", "--expect-reply=no", item.service, menuPath(bus, item),
              "com.canonical.dbusmenu", "Event", "isvu", "--", std::to_string(id), "clicked", "s",
              "", "0"});
}

}  // namespace skribel::testing
