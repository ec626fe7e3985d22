#include "app/machine_protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/files.h"
#include "app/folders.h"
#include "app/text.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr const char* kThisMachine = "0f3c5d1a9b8e4c2d8a7b6c5d4e3f2a1b";
constexpr const char* kOtherMachine = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";
const std::string kSecret(32, '\x5a');
const std::string kOtherSecret(32, '\xa5');

TEST(MachineProtectTest, RoundTripsUnderTheSameMachineId) {
    const std::string secret("cache {\"a\":1}\0\xFF", 16);
    const std::string blob = ProtectWithKeys(secret, kThisMachine, kSecret);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(blob.find("cache"), std::string::npos);
    std::optional<std::string> back = UnprotectWithKeys(blob, kThisMachine, kSecret);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, secret);
}

TEST(MachineProtectTest, EmptyDataRoundTripsAsPresentAndEmpty) {
    const std::string blob = ProtectWithKeys("", kThisMachine, kSecret);
    ASSERT_FALSE(blob.empty());
    std::optional<std::string> back = UnprotectWithKeys(blob, kThisMachine, kSecret);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "");
}

TEST(MachineProtectTest, EachProtectionIsFresh) {
    EXPECT_NE(ProtectWithKeys("same", kThisMachine, kSecret), ProtectWithKeys("same", kThisMachine, kSecret));
}

TEST(MachineProtectTest, AnotherMachineCannotUnprotect) {
    const std::string blob = ProtectWithKeys("offline cache", kThisMachine, kSecret);
    EXPECT_FALSE(UnprotectWithKeys(blob, kOtherMachine, kSecret).has_value());
}

TEST(MachineProtectTest, DamagedDataIsAbsent) {
    const std::string blob = ProtectWithKeys("offline cache", kThisMachine, kSecret);
    ASSERT_FALSE(blob.empty());
    for (size_t i = 0; i < blob.size(); ++i) {
        std::string damaged = blob;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_FALSE(UnprotectWithKeys(damaged, kThisMachine, kSecret).has_value()) << "byte " << i;
    }
    EXPECT_FALSE(UnprotectWithKeys(blob.substr(0, blob.size() - 1), kThisMachine, kSecret).has_value());
    EXPECT_FALSE(UnprotectWithKeys(blob + "x", kThisMachine, kSecret).has_value());
    EXPECT_FALSE(UnprotectWithKeys("", kThisMachine, kSecret).has_value());
    EXPECT_FALSE(UnprotectWithKeys("short", kThisMachine, kSecret).has_value());
}

TEST(MachineProtectTest, WithoutAMachineIdNothingIsProtected) {
    EXPECT_EQ(ProtectWithKeys("data", "", kSecret), "");
    const std::string blob = ProtectWithKeys("data", kThisMachine, kSecret);
    EXPECT_FALSE(UnprotectWithKeys(blob, "", kSecret).has_value());
}

TEST(MachineProtectTest, TheMachineIdAloneDoesNotUnprotect) {
    const std::string blob = ProtectWithKeys("offline cache", kThisMachine, kSecret);
    EXPECT_FALSE(UnprotectWithKeys(blob, kThisMachine, kOtherSecret).has_value());
    EXPECT_FALSE(UnprotectWithKeys(blob, kThisMachine, "").has_value());
    EXPECT_EQ(ProtectWithKeys("data", kThisMachine, ""), "");
    EXPECT_EQ(ProtectWithKeys("data", kThisMachine, std::string(31, 'k')), "");
}

class MachineSecretTest : public ::testing::Test {
protected:
    std::string KeyPath() { return dir_ / kMachineKeyFile; }
    TempDir dir_;
};

TEST_F(MachineSecretTest, FirstUseMakesA32ByteSecretOwnerOnlyAndKeepsIt) {
    std::optional<std::string> first = MachineSecret(dir_.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), kMachineSecretBytes);
    struct stat st {};
    ASSERT_EQ(::lstat(KeyPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadText(KeyPath()), *first);
    EXPECT_EQ(MachineSecret(dir_.path()), first);
    TempDir other;
    EXPECT_NE(MachineSecret(other.path()), first);
}

TEST_F(MachineSecretTest, CreatorsRacingForTheFirstSecretAllGetTheSameOne) {
    constexpr int kCreators = 8;
    std::vector<std::optional<std::string>> got(kCreators);
    std::atomic<int> ready{0};
    std::vector<std::thread> creators;
    for (int i = 0; i < kCreators; ++i) {
        creators.emplace_back([&, i] {
            ++ready;
            while (ready < kCreators) std::this_thread::yield();
            got[i] = MachineSecret(dir_.path());
        });
    }
    for (auto& t : creators) t.join();
    ASSERT_TRUE(got[0].has_value());
    for (const auto& secret : got) EXPECT_EQ(secret, got[0]);
    EXPECT_EQ(ReadText(KeyPath()), *got[0]);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
    EXPECT_EQ(files, 1u);
}

struct BadKeyCase {
    const char* name;
    std::function<void(const TempDir&, const std::string& path)> make;
};

class BadMachineKeyTest : public MachineSecretTest, public ::testing::WithParamInterface<BadKeyCase> {};

TEST_P(BadMachineKeyTest, IsNeitherUsedNorReplaced) {
    WriteText(dir_ / "outside", std::string(32, 'k'));
    GetParam().make(dir_, KeyPath());
    EXPECT_FALSE(MachineSecret(dir_.path()).has_value());
    EXPECT_EQ(ReadText(dir_ / "outside"), std::string(32, 'k'));
    struct stat before {}, after {};
    ASSERT_EQ(::lstat(KeyPath().c_str(), &before), 0);
    EXPECT_FALSE(MachineSecret(dir_.path()).has_value());
    ASSERT_EQ(::lstat(KeyPath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMachineKeyTest,
    ::testing::Values(
        BadKeyCase{"LinkToAKnownKey",
                   [](const TempDir& d, const std::string& p) {
                       ASSERT_EQ(::symlink((d / "outside").c_str(), p.c_str()), 0);
                   }},
        BadKeyCase{"TooShort", [](const TempDir&, const std::string& p) { WriteText(p, "short"); }},
        BadKeyCase{"TooLong", [](const TempDir&, const std::string& p) { WriteText(p, std::string(33, 'k')); }},
        BadKeyCase{"Folder", [](const TempDir&, const std::string& p) { ASSERT_EQ(CreateDirectories(p), 0); }}),
    [](const auto& info) { return info.param.name; });

TEST(MachineProtectTest, RoundTripsOnThisMachineUnderTheDataFoldersSecret) {
    if (!ReadWholeFile(kMachineIdPath)) GTEST_SKIP() << "this machine has no " << kMachineIdPath;
    TempDir dir;
    testing_support::UseFoldersIn(dir);
    const std::string blob = ProtectForMachine("settings of this machine");
    ASSERT_FALSE(blob.empty());
    std::optional<std::string> back = UnprotectForMachine(blob);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "settings of this machine");
    ASSERT_TRUE(IsFile(DataDir() + "/" + kMachineKeyFile));
    const std::string machineId = Trim(*ReadWholeFile(kMachineIdPath));
    EXPECT_TRUE(UnprotectWithKeys(blob, machineId, *MachineSecret(DataDir())).has_value());
    EXPECT_FALSE(UnprotectWithKeys(blob, machineId, kOtherSecret).has_value());

    // A new secret (the old one lost) leaves what it protected unreadable: only a cache.
    ASSERT_EQ(::unlink((DataDir() + "/" + kMachineKeyFile).c_str()), 0);
    EXPECT_FALSE(UnprotectForMachine(blob).has_value());
}

}  // namespace
}  // namespace app
