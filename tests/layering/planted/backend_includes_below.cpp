// in src/input/x11: builds
#include "core/error.h"
#include "input/typist.h"
#include "input/x11/x11_keymap.h"

skribel::Result<void> typeNothing() { return {}; }
