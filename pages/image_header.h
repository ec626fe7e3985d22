#pragma once

#include <optional>
#include <string_view>

// The kind and pixel size of a PNG or WebP picture, read from its header alone.
namespace pages {

enum class ImageKind { Png, Webp };

struct ImageHeader {
    ImageKind kind;
    int width;
    int height;
};

// nullopt for anything that is not a whole PNG header or a RIFF WebP file whose declared
// length matches the bytes and whose first chunk is VP8, VP8L or VP8X.
[[nodiscard]] std::optional<ImageHeader> ReadImageHeader(std::string_view bytes);

}  // namespace pages
