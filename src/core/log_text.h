#pragma once

#include <string>
#include <string_view>

namespace skribel {

// Text that arrived from the network, made safe to put into a log line: control characters,
// line breaks among them, are written as escapes (\n, \r, \t, \x1b) and backslashes doubled,
// so that a phone can neither split an entry nor forge one nor steer a terminal showing the
// log.
std::string loggableText(std::string_view outside);

// What the log says of typed content: only its size, since phones type passwords too.
// Empty content stays empty.
std::string withheldContent(std::string_view content);

}  // namespace skribel
