#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace {

// The installed command as an operator's script runs it: through a shell, with a pipe.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CtlBinaryTest, WorksFromAShellWithPlainExitCodes) {
    testing_support::TempDir dir;
    const std::string ctl = std::string(VANDREL_CTL_EXE) + " --data-dir '" + dir.path() + "' ";
    EXPECT_EQ(Shell(ctl + "--help > /dev/null"), 0);
    EXPECT_EQ(Shell(ctl + "frobnicate 2> /dev/null"), 2);
    EXPECT_EQ(Shell("printf 'n3w-pass\\n' | " + ctl + "password set > /dev/null"), 0);
    EXPECT_EQ(Shell("printf 'n3w-pass\\n' | " + ctl + "password check > /dev/null"), 0);
    EXPECT_EQ(Shell("printf 'guard7305\\n' | " + ctl + "password check 2> /dev/null"), 1);
    EXPECT_EQ(Shell(ctl + "settings set kiosk_mode true > " + (dir / "out")), 0);
    EXPECT_EQ(testing_support::ReadText(dir / "out"), "true\n");
    EXPECT_EQ(Shell(ctl + "check-url https://www.pornhub.com/ > " + (dir / "verdict")), 0);
    EXPECT_NE(testing_support::ReadText(dir / "verdict").find("\"verdict\":\"block\""), std::string::npos);
}

}  // namespace
