#include <sys/utsname.h>

#include "auth/host_name.h"

namespace skribel {

std::optional<std::string> readKernelHostName() {
  // uname, unlike gethostname, always terminates the name, whatever its length.
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.nodename);
}

}  // namespace skribel
