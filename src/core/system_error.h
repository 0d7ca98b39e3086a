#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// The system's text for an error number as this program prints it: the C library's message
// with a lower-case first letter, such as "no such file or directory".
std::string systemErrorText(int errnum);

// "<operation>: <system's text>", such as "open /no/such/dir/app.log: no such file or directory".
Error systemError(std::string_view operation, int errnum);

}  // namespace skribel
