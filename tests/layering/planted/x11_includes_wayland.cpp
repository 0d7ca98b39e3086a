// in src/input/x11: stopped
#include "input/wayland/wayland_typist.h"

int keyboards() { return 0; }
