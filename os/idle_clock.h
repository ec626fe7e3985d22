#pragma once

#include <cstdint>

namespace os {

// The last-input time told by a compositor that only says when the seat has gone quiet for
// a set while and when input came back, as Wayland's idle notifications do. Ticks are the
// desktop's 32-bit millisecond clock; differences stay right across its wrap.
class IdleClock {
public:
    explicit IdleClock(uint32_t quietMs) : quietMs_(quietMs) {}

    uint32_t QuietMs() const { return quietMs_; }
    // The seat has had no input for QuietMs at `now`.
    void OnIdled(uint32_t now);
    void OnResumed(uint32_t now);
    // Until the seat goes quiet, input is no older than QuietMs: now is the answer that
    // errs towards a customer still being there.
    uint32_t LastInput(uint32_t now) const { return idle_ ? lastInput_ : now; }

private:
    uint32_t quietMs_;
    bool idle_ = false;
    uint32_t lastInput_ = 0;
};

}  // namespace os
