#pragma once

#include <memory>

#include "engine/engine.h"

namespace engine::webkit {

// The real engine: WebKitGTK 6.0 inside the GTK desktop's windows.
std::unique_ptr<Backend> CreateBackend();

}  // namespace engine::webkit
