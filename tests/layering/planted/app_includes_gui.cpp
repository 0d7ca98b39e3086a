// in src/app: stopped
#include "gui/qt_desktop.h"

int desktops() { return 0; }
