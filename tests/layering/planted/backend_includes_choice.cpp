// in src/input/wayland: stopped
#include "input/typing_backends.h"

int choices() { return 0; }
