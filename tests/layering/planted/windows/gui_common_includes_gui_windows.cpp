// in src/gui/common: stopped
#include "gui/windows/main_window.h"

int windowWidth() { return 0; }
