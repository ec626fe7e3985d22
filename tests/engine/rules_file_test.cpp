#include "engine/rules_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testing_support::TempDir;

class RulesFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = policy::PolicyImage::Build({{"blocked_sites", {"blocked.test"}}});
        checksum_ = policy::PolicyImage::Open(image_)->checksum();
        path_ = WriteRulesFile(dir_.path(), image_);
        ASSERT_FALSE(path_.empty());
    }

    TempDir dir_;
    std::string image_;
    std::uint64_t checksum_ = 0;
    std::string path_;
};

TEST_F(RulesFileTest, WrittenImageIsPrivateAndMapsToTheSameAnswers) {
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing_support::ReadText(path_), image_);
    std::shared_ptr<const RulesFile> file = RulesFile::Map(path_, checksum_);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->image().IsBlockedSite("a.blocked.test"));
    EXPECT_FALSE(file->image().IsBlockedSite("fine.test"));
}

TEST_F(RulesFileTest, AnotherImageThanAnnouncedIsRefused) {
    EXPECT_FALSE(RulesFile::Map(path_, checksum_ ^ 1));
    const std::string other = WriteRulesFile(dir_.path(), policy::PolicyImage::Build({}));
    ASSERT_FALSE(other.empty());
    std::filesystem::rename(other, path_);
    EXPECT_FALSE(RulesFile::Map(path_, checksum_));
}

TEST_F(RulesFileTest, FileReadableByOthersIsRefused) {
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    EXPECT_FALSE(RulesFile::Map(path_, checksum_));
}

TEST_F(RulesFileTest, SymbolicLinkIsRefused) {
    const std::string link = dir_ / "link.rules";
    std::filesystem::create_symlink(path_, link);
    EXPECT_FALSE(RulesFile::Map(link, checksum_));
}

TEST_F(RulesFileTest, FileOfAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(RulesFile::Map(path_, checksum_));
}

TEST_F(RulesFileTest, TruncatedOrMissingFileIsRefused) {
    std::filesystem::resize_file(path_, image_.size() / 2);
    EXPECT_FALSE(RulesFile::Map(path_, checksum_));
    std::filesystem::resize_file(path_, 0);
    EXPECT_FALSE(RulesFile::Map(path_, checksum_));
    EXPECT_FALSE(RulesFile::Map(dir_ / "absent.rules", checksum_));
}

TEST_F(RulesFileTest, DamagedBytesAreNotWritten) {
    std::string damaged = image_;
    damaged[damaged.size() - 1] ^= 1;
    EXPECT_EQ(WriteRulesFile(dir_.path(), damaged), "");
}

}  // namespace
}  // namespace engine
