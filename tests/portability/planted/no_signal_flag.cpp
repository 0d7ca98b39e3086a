// plants: MSG_NOSIGNAL
// on macOS: compiles, since macOS 11 and later define it; the guard, stricter, still stops it.
#include <sys/socket.h>

long sendSome(int fd, const char* data, unsigned long size) {
  return send(fd, data, size, MSG_NOSIGNAL);
}
