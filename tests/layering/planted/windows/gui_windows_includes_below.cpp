// in src/gui/windows: builds
#include "app/companion_app.h"
#include "core/logger.h"
#include "gui/common/texts.h"
#include "gui/windows/main_window.h"

int windowWidth() { return skribel::win32::MainWindow::kWidth; }
