// in src/app: stopped
#include "input/platform_injector.h"

int injectors() { return 0; }
