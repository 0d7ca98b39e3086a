#include "core/standard_streams.h"

namespace skribel {

void joinStartingConsole() {}

DefaultLogOutput defaultLogOutput() { return {}; }

}  // namespace skribel
