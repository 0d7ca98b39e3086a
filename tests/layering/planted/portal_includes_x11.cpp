// in src/input/portal: stopped
#include "input/x11/x11_keymap.h"

int keymaps() { return 0; }
