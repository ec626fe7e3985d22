// Base64Decode accepts or refuses any text without harm, and undoes Base64Encode exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/encoding.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string decoded = app::Base64Decode(bytes);
    FUZZ_CHECK(decoded.size() <= bytes.size() * 3 / 4);
    if (!decoded.empty()) FUZZ_CHECK(app::Base64Decode(app::Base64Encode(decoded)) == decoded);
    FUZZ_CHECK(app::Base64Decode(app::Base64Encode(bytes)) == bytes);
    return 0;
}
