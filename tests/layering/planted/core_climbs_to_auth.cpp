// in src/core: beside
#include "../auth/auth_manager.h"

int storeSize() { return 0; }
