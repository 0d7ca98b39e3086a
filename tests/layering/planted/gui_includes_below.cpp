// in src/gui: builds
#include "app/companion_app.h"
#include "auth/auth_manager.h"
#include "core/logger.h"
#include "gui/common/texts.h"
#include "gui/main_window.h"
#include "input/typing_queue.h"
#include "net/http_server.h"

int windowWidth() { return skribel::MainWindow::kWidth; }
