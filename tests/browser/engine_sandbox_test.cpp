#include "browser/engine_sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace browser {
namespace {

std::string Script(const testing_support::TempDir& dir, const std::string& body) {
    const std::string path = dir / "helper.sh";
    testing_support::WriteText(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(EngineSandboxTest, NoHelperMeansNoSandboxToFail) {
    testing_support::TempDir dir;
    EXPECT_EQ(EngineSandboxFault(dir / "missing"), "");
}

TEST(EngineSandboxTest, AHelperThatStartsIsNoFault) {
    testing_support::TempDir dir;
    EXPECT_EQ(EngineSandboxFault(Script(dir, "exit 0\n")), "");
}

TEST(EngineSandboxTest, AHelperThatFailsIsReportedByItsOwnComplaint) {
    testing_support::TempDir dir;
    EXPECT_EQ(EngineSandboxFault(Script(dir, "echo 'bwrap: Failed to make / slave: Invalid argument' >&2\n"
                                             "echo 'second line' >&2\nexit 1\n")),
              "bwrap: Failed to make / slave: Invalid argument");
}

TEST(EngineSandboxTest, ASilentFailureNamesTheExitCode) {
    testing_support::TempDir dir;
    const std::string helper = Script(dir, "exit 3\n");
    EXPECT_EQ(EngineSandboxFault(helper), helper + " exit code 3");
}

}  // namespace
}  // namespace browser
