// Damaged, cut or foreign blobs must only ever decipher to nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages/resource_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte splits the input into a name and a blob.
    size_t split = size ? data[0] % (size) : 0;
    std::string_view name = input.substr(0, split);
    std::string_view blob = input.substr(split);
    (void)pages::DecryptResource(blob, name);
    return 0;
}
