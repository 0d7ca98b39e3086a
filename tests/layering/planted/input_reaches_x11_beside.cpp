// in src/input: beside
#include "x11/x11_typist.h"

int typists() { return 0; }
