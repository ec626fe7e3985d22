#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/cache.h"
#include "cloud/reply.h"
#include "cloud/state.h"

// A panel reply, and the same bytes as a deciphered cache, must never crash the sync thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::optional<cloud::State> state = cloud::ParseContentReply(200, body);
    if (state) {
        std::optional<cloud::State> again = cloud::ParseCache(cloud::CacheText(*state, 1700000000), 1700000000, 3600);
        if (!again || !cloud::SameContent(*again, *state)) __builtin_trap();
    }
    (void)cloud::ParseCache(body, 1700000000, 168 * 3600);
    return 0;
}
