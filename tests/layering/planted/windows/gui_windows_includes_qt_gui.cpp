// in src/gui/windows: stopped
#include "gui/main_window.h"

int windowWidth() { return 0; }
