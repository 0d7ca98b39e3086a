#pragma once

namespace skribel::testing {

// The first of `count` consecutive TCP ports that nothing listens on (IPv4 or IPv6), picked
// below the range the system hands out to outgoing connections, so that no connection made
// meanwhile by another test takes one. Fails the test when it finds none.
int freePortRun(int count);

}  // namespace skribel::testing
