#pragma once

#include "engine/virtual_keys.h"

namespace engine::webkit {

// The key code of a GDK key value; 0 for keys the accelerator table has no use for.
// Letters in either case give their upper-case code.
VirtualKey VirtualKeyFromKeyval(unsigned keyval);

}  // namespace engine::webkit
