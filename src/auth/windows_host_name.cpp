#include <windows.h>

#include "auth/host_name.h"

namespace skribel {

std::optional<std::string> readKernelHostName() {
  // The DNS host name, which other systems call the host name; the NetBIOS name is an
  // upper-case relic cut to 15 characters.
  char name[256];
  DWORD size = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return std::nullopt;
  return std::string(name, size);
}

}  // namespace skribel
