// A rules image damaged anywhere, its checksum made right again so that only the
// structural checks stand between the bytes and the lookups: Open refuses it or every
// lookup and verdict on it ends without reading outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "policy/navigation_filter.h"
#include "policy/policy_image.h"

namespace {

const std::string& Good() {
    static const std::string bytes = policy::PolicyImage::Build(nlohmann::json::parse(R"({
        "blocked_sites": ["site.example", "*.ads.example", "пример.рф"],
        "allowed_sites": ["ok.site.example"],
        "blocked_keywords": ["casino", "poker", "sex", "казино"],
        "allowed_app_links": ["steam", "discord"],
        "blocked_reels": {"youtube_shorts": true, "tiktok_block": true}})"));
    return bytes;
}

constexpr std::size_t kChecksumAt = 24;

}  // namespace

// The input is a list of (2-byte position, 1-byte mask) edits, then the bytes appended.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint64_t> storage((Good().size() + size + 7) / 8 + 1);
    std::string bytes = Good();
    std::size_t at = 0;
    for (; at + 3 <= size && data[at] != 0xff; at += 3) {
        const std::size_t position = (std::size_t{data[at]} << 8 | data[at + 1]) % bytes.size();
        bytes[position] = static_cast<char>(bytes[position] ^ data[at + 2]);
    }
    if (at < size) bytes.append(reinterpret_cast<const char*>(data + at + 1), size - at - 1);
    const std::uint64_t sum = policy::PolicyImage::Checksum(bytes);
    std::memcpy(bytes.data() + kChecksumAt, &sum, sizeof sum);
    // Aligned as a mapping is.
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    const std::optional<policy::PolicyImage> image =
        policy::PolicyImage::Open(std::string_view(reinterpret_cast<const char*>(storage.data()), bytes.size()));
    if (!image) return 0;
    for (const char* url : {"http://www.casino.example/poker?q=sex", "https://cdn.site.example/x",
                            "https://www.google.com/search?q=x", "https://www.youtube.com/shorts/a", "steam://run/1",
                            "http://xn--80aaxidg9j.example/", "https://ok.site.example/casino"}) {
        (void)policy::Evaluate(url, *image, true);
        (void)policy::Evaluate(url, *image, false);
    }
    FUZZ_CHECK(image->checksum() == sum);
    return 0;
}
