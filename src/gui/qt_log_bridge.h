#pragma once

namespace skribel {

// Sends Qt's own messages (warnings of its platform plugins, for instance) into the program's
// log, one entry each, in its format and to its destination.
void installQtLogBridge();

}  // namespace skribel
