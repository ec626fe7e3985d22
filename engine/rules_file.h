#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "policy/policy_image.h"

namespace engine {

// A rules image shared between the browser process, which writes it once, and every web
// process, which maps it read-only. The file lives in a private folder of ours and is
// named after its checksum.
class RulesFile {
public:
    ~RulesFile();
    RulesFile(const RulesFile&) = delete;
    RulesFile& operator=(const RulesFile&) = delete;

    // Maps the file and checks it: a regular file reached without a symbolic link, owned
    // by us, readable by nobody else, an undamaged image whose checksum is the one the
    // browser announced. Absent otherwise: a file replaced by another account is never used.
    [[nodiscard]] static std::shared_ptr<const RulesFile> Map(const std::string& path, std::uint64_t checksum);

    [[nodiscard]] const policy::PolicyImage& image() const { return *image_; }

private:
    RulesFile() = default;

    void* address_ = nullptr;
    std::size_t size_ = 0;
    std::optional<policy::PolicyImage> image_;
};

// Writes the image into the folder (mode 0600, atomically) and returns its path, or ""
// when it cannot be written.
[[nodiscard]] std::string WriteRulesFile(const std::string& folder, std::string_view image);

}  // namespace engine
