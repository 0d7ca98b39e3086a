#pragma once

#include <chrono>
#include <string>

namespace skribel {

// The local wall-clock time of `when` as hours, minutes and seconds on a 24-hour clock, each
// two digits: 14:05:09.
std::string localClockTime(std::chrono::system_clock::time_point when);

// `when` in local time as a person reads it on `now`'s day: the clock time alone when it falls
// on that day, else with its date in front (2025-03-13 14:05:09).
std::string localTimeSeenOn(std::chrono::system_clock::time_point when,
                            std::chrono::system_clock::time_point now);

}  // namespace skribel
