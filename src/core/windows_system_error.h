#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// Windows' own text for an error code that a Win32 function reported (GetLastError), in US
// English whatever the system's language, without its closing full stop: "Access is denied";
// "error N" for a code Windows has no text for.
std::string windowsErrorText(unsigned long error);

// "<operation>: <Windows' text>", such as "CreateNamedPipe: Access is denied".
Error windowsError(std::string_view operation, unsigned long error);

}  // namespace skribel
