// in src/auth: stopped
#include "net/http_server.h"

int serverPort() { return 0; }
