#include <gtest/gtest.h>

#include <string>

#include "pages/image_header.h"
#include "pages/resources.h"

namespace {

using pages::ImageKind;
using pages::ReadImageHeader;

std::string Le32(unsigned v) {
    return {static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255), static_cast<char>(v >> 16 & 255),
            static_cast<char>(v >> 24 & 255)};
}
std::string Riff(const std::string& chunk, const std::string& data) {
    std::string body = "WEBP" + chunk + Le32(static_cast<unsigned>(data.size())) + data;
    return "RIFF" + Le32(static_cast<unsigned>(body.size())) + body;
}
std::string Png(unsigned width, unsigned height) {
    auto be = [](unsigned v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 255), static_cast<char>(v >> 8 & 255),
                           static_cast<char>(v & 255)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(width) + be(height) + std::string(9, '\x08');
}

struct HeaderCase {
    std::string name;
    std::string bytes;
    bool valid;
    ImageKind kind;
    int width;
    int height;
};

class ImageHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImageHeaderTest, ReadsKindAndSizeOrRefuses) {
    const HeaderCase& c = GetParam();
    const auto header = ReadImageHeader(c.bytes);
    ASSERT_EQ(header.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ImageHeaderTest,
    ::testing::Values(
        HeaderCase{"Png", Png(128, 64), true, ImageKind::Png, 128, 64},
        HeaderCase{"PngCutShort", Png(128, 64).substr(0, 20), false, ImageKind::Png, 0, 0},
        HeaderCase{"PngOfNoPixels", Png(0, 64), false, ImageKind::Png, 0, 0},
        HeaderCase{"Lossy", Riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a\x00\x01\x00\x01", 10) + std::string(8, '\0')), true,
                   ImageKind::Webp, 256, 256},
        HeaderCase{"LossyWithoutStartCode", Riff("VP8 ", std::string(18, '\0')), false, ImageKind::Webp, 0, 0},
        HeaderCase{"Lossless", Riff("VP8L", std::string("\x2f", 1) + Le32((255u) | (127u << 14)) + std::string(8, '\0')), true,
                   ImageKind::Webp, 256, 128},
        HeaderCase{"Extended", Riff("VP8X", std::string(4, '\x10') + std::string("\xff\x00\x00\xff\x00\x00", 6)), true,
                   ImageKind::Webp, 256, 256},
        HeaderCase{"RiffLengthDisagrees", Riff("VP8X", std::string(4, '\x10') + std::string("\xff\x00\x00\xff\x00\x00", 6)) + "extra",
                   false, ImageKind::Webp, 0, 0},
        HeaderCase{"UnknownChunk", Riff("ABCD", std::string(12, '\0')), false, ImageKind::Webp, 0, 0},
        HeaderCase{"Placeholder", "not a picture at all, only some text", false, ImageKind::Webp, 0, 0},
        HeaderCase{"Empty", "", false, ImageKind::Webp, 0, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(EmbeddedPictures, MascotFramesAreWebpOf256PixelsAndTheLogoAPngOf128) {
    for (const char* name : {"ZIBO_IDLE", "ZIBO_BLINK", "ZIBO_WAVE", "ZIBO_LISTEN", "ZIBO_CHEER", "ZIBO_POINT", "ZIBO_SLEEP",
                             "ZIBO_SIT", "ZIBO_SIT_BLINK", "ZIBO_SIT_LISTEN", "ZIBO_SIT_WAVE"}) {
        const auto header = ReadImageHeader(pages::LoadResource(name));
        ASSERT_TRUE(header.has_value()) << name;
        EXPECT_EQ(header->kind, ImageKind::Webp) << name;
        EXPECT_EQ(header->width, 256) << name;
        EXPECT_EQ(header->height, 256) << name;
    }
    const auto logo = ReadImageHeader(pages::LoadResource("LOGO_MARK"));
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->kind, ImageKind::Png);
    EXPECT_EQ(logo->width, 128);
}

}  // namespace
