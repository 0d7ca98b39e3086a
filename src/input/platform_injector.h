#pragma once

#include <memory>

#include "input/injector.h"

namespace skribel {

// The backend for the system the program runs on, which chooses its way to type when the first
// event comes.
std::unique_ptr<Injector> makePlatformInjector();

}  // namespace skribel
