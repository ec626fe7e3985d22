// Build step: fails unless each picture is a real PNG or WebP of the expected pixel size.
// usage: image_check png|webp WIDTH HEIGHT FILE...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pages/image_header.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: image_check png|webp WIDTH HEIGHT FILE...\n");
        return 2;
    }
    const std::string kind = argv[1];
    const pages::ImageKind expected = kind == "png" ? pages::ImageKind::Png : pages::ImageKind::Webp;
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 4; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto header = pages::ReadImageHeader(bytes);
        if (!header || header->kind != expected || header->width != width || header->height != height) {
            std::fprintf(stderr, "image_check: %s is not a %s picture of %dx%d\n", argv[i], kind.c_str(), width, height);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
