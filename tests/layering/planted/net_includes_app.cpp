// in src/net: stopped
#include "app/companion_app.h"

int appPort() { return 0; }
