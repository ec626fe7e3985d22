// FormDecode never grows its input and undoes FormEncode exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/encoding.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(app::FormDecode(bytes).size() <= bytes.size());
    const std::string encoded = app::FormEncode(bytes);
    // Safe inside a query value: nothing but letters, digits, "-._~", "+" and escapes.
    for (char c : encoded)
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~' || c == '+' || c == '%');
    FUZZ_CHECK(app::FormDecode(encoded) == bytes);
    return 0;
}
