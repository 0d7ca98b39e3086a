// in src/gui/common: stopped
#include "gui/main_window.h"

int windowWidth() { return 0; }
