// in src/input/windows: stopped
#include "gui/common/texts.h"

int titles() { return 0; }
