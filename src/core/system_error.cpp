#include "core/system_error.h"

namespace skribel {

Error systemError(std::string_view operation, int errnum) {
  return Error(std::string(operation) + ": " + systemErrorText(errnum));
}

}  // namespace skribel
