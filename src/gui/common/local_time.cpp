#include "gui/common/local_time.h"

#include <ctime>

namespace skribel {

namespace {

std::tm localCalendar(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string formatted(const std::tm& local, const char* pattern) {
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, pattern, &local));
}

}  // namespace

std::string localClockTime(std::chrono::system_clock::time_point when) {
  return formatted(localCalendar(when), "%H:%M:%S");
}

std::string localTimeSeenOn(std::chrono::system_clock::time_point when,
                            std::chrono::system_clock::time_point now) {
  const std::tm local = localCalendar(when);
  const std::tm today = localCalendar(now);
  const bool sameDay = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
  return formatted(local, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
}

}  // namespace skribel
