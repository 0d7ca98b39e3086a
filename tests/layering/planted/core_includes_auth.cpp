// in src/core: stopped
#include "auth/auth_manager.h"

int storeSize() { return 0; }
