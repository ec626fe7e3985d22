#include "os/idle_clock.h"

namespace os {

void IdleClock::OnIdled(uint32_t now) {
    // A second notice of the same quiet spell keeps the first one's time.
    if (idle_) return;
    idle_ = true;
    lastInput_ = now - quietMs_;
}

void IdleClock::OnResumed(uint32_t now) {
    idle_ = false;
    lastInput_ = now;
}

}  // namespace os
