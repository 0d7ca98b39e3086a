// in src/input/windows: builds
#include "core/error.h"
#include "input/typing_plan.h"
#include "input/windows/windows_injector.h"

skribel::Result<void> typeNothing() { return {}; }
