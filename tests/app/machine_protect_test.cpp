#include "app/machine_protect.h"

#include <gtest/gtest.h>

#include "app/files.h"

namespace app {
namespace {

constexpr const char* kThisMachine = "0f3c5d1a9b8e4c2d8a7b6c5d4e3f2a1b";
constexpr const char* kOtherMachine = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";

TEST(MachineProtectTest, RoundTripsUnderTheSameMachineId) {
    const std::string secret("cache {\"a\":1}\0\xFF", 16);
    const std::string blob = ProtectWithMachineId(secret, kThisMachine);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(blob.find("cache"), std::string::npos);
    std::optional<std::string> back = UnprotectWithMachineId(blob, kThisMachine);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, secret);
}

TEST(MachineProtectTest, EmptyDataRoundTripsAsPresentAndEmpty) {
    const std::string blob = ProtectWithMachineId("", kThisMachine);
    ASSERT_FALSE(blob.empty());
    std::optional<std::string> back = UnprotectWithMachineId(blob, kThisMachine);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "");
}

TEST(MachineProtectTest, EachProtectionIsFresh) {
    EXPECT_NE(ProtectWithMachineId("same", kThisMachine), ProtectWithMachineId("same", kThisMachine));
}

TEST(MachineProtectTest, AnotherMachineCannotUnprotect) {
    const std::string blob = ProtectWithMachineId("offline cache", kThisMachine);
    EXPECT_FALSE(UnprotectWithMachineId(blob, kOtherMachine).has_value());
}

TEST(MachineProtectTest, DamagedDataIsAbsent) {
    const std::string blob = ProtectWithMachineId("offline cache", kThisMachine);
    ASSERT_FALSE(blob.empty());
    for (size_t i = 0; i < blob.size(); ++i) {
        std::string damaged = blob;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_FALSE(UnprotectWithMachineId(damaged, kThisMachine).has_value()) << "byte " << i;
    }
    EXPECT_FALSE(UnprotectWithMachineId(blob.substr(0, blob.size() - 1), kThisMachine).has_value());
    EXPECT_FALSE(UnprotectWithMachineId(blob + "x", kThisMachine).has_value());
    EXPECT_FALSE(UnprotectWithMachineId("", kThisMachine).has_value());
    EXPECT_FALSE(UnprotectWithMachineId("short", kThisMachine).has_value());
}

TEST(MachineProtectTest, WithoutAMachineIdNothingIsProtected) {
    EXPECT_EQ(ProtectWithMachineId("data", ""), "");
    const std::string blob = ProtectWithMachineId("data", kThisMachine);
    EXPECT_FALSE(UnprotectWithMachineId(blob, "").has_value());
}

TEST(MachineProtectTest, RoundTripsOnThisMachine) {
    if (!ReadWholeFile(kMachineIdPath)) GTEST_SKIP() << "this machine has no " << kMachineIdPath;
    const std::string blob = ProtectForMachine("settings of this machine");
    ASSERT_FALSE(blob.empty());
    std::optional<std::string> back = UnprotectForMachine(blob);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "settings of this machine");
    EXPECT_FALSE(UnprotectWithMachineId(blob, kOtherMachine).has_value());
}

}  // namespace
}  // namespace app
