#include "engine/rules_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace engine {

RulesFile::~RulesFile() {
    if (address_) ::munmap(address_, size_);
}

std::shared_ptr<const RulesFile> RulesFile::Map(const std::string& path, std::uint64_t checksum) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info {};
    const bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                         (info.st_mode & 077) == 0 && info.st_size > 0;
    // Populated at once: the checks read every page, and one call is cheaper than a fault each.
    void* address = trusted ? ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                     MAP_SHARED | MAP_POPULATE, fd, 0)
                            : MAP_FAILED;
    ::close(fd);
    if (address == MAP_FAILED) return nullptr;
    std::shared_ptr<RulesFile> file(new RulesFile);
    file->address_ = address;
    file->size_ = static_cast<std::size_t>(info.st_size);
    file->image_ = policy::PolicyImage::Open(std::string_view(static_cast<const char*>(address), file->size_));
    if (!file->image_ || file->image_->checksum() != checksum) return nullptr;
    return file;
}

std::string WriteRulesFile(const std::string& folder, std::string_view image) {
    const std::optional<policy::PolicyImage> opened = policy::PolicyImage::Open(image);
    if (!opened) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".rules", opened->checksum());
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    std::size_t written = 0;
    while (written < image.size()) {
        const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == image.size() && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    return path;
}

}  // namespace engine
