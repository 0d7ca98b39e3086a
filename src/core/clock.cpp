#include "core/clock.h"

namespace skribel {

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace skribel
