#include "pages/image_header.h"

#include <cstdint>

namespace pages {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t Byte(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t BigEndian32(std::string_view b, std::size_t at) {
    return Byte(b, at) << 24 | Byte(b, at + 1) << 16 | Byte(b, at + 2) << 8 | Byte(b, at + 3);
}
std::uint32_t Little16(std::string_view b, std::size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
std::uint32_t Little24(std::string_view b, std::size_t at) { return Little16(b, at) | Byte(b, at + 2) << 16; }
std::uint32_t Little32(std::string_view b, std::size_t at) { return Little24(b, at) | Byte(b, at + 3) << 24; }

std::optional<ImageHeader> Sized(ImageKind kind, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
    return ImageHeader{kind, static_cast<int>(width), static_cast<int>(height)};
}

std::optional<ImageHeader> ReadPng(std::string_view b) {
    // The signature, then the IHDR chunk: length 13, type, width, height.
    if (b.size() < 33 || b.substr(12, 4) != "IHDR" || BigEndian32(b, 8) != 13) return std::nullopt;
    return Sized(ImageKind::Png, BigEndian32(b, 16), BigEndian32(b, 20));
}

std::optional<ImageHeader> ReadWebp(std::string_view b) {
    if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
    if (static_cast<std::uint64_t>(Little32(b, 4)) + 8 != b.size()) return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    const std::size_t data = 20;
    if (chunk == "VP8 ") {
        // A key frame: three bytes of frame tag, the start code, then 14-bit sizes.
        if (b.substr(data + 3, 3) != "\x9d\x01\x2a") return std::nullopt;
        return Sized(ImageKind::Webp, Little16(b, data + 6) & 0x3fff, Little16(b, data + 8) & 0x3fff);
    }
    if (chunk == "VP8L") {
        if (Byte(b, data) != 0x2f) return std::nullopt;
        const std::uint32_t bits = Little32(b, data + 1);
        return Sized(ImageKind::Webp, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (chunk == "VP8X") return Sized(ImageKind::Webp, Little24(b, data + 4) + 1, Little24(b, data + 7) + 1);
    return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> ReadImageHeader(std::string_view bytes) {
    if (bytes.substr(0, kPngSignature.size()) == kPngSignature) return ReadPng(bytes);
    return ReadWebp(bytes);
}

}  // namespace pages
