#pragma once

#include <string>

namespace skribel::testing {

// Appends to `into` what the read end `readEnd` of a pipe (core/descriptors.h's openPipe) holds
// now, without waiting for more.
void readWhatIsThere(int readEnd, std::string& into);

// Closes one end of such a pipe.
void closePipeEnd(int end);

}  // namespace skribel::testing
