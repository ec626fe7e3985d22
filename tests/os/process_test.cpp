#include "os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace os {
namespace {

using testing_support::WriteText;

std::string Script(const testing_support::TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    WriteText(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Everything the child wrote, then its exit code.
std::pair<std::string, int> Finish(const Process& child) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(child.output);
    return {text, Reap(child.pid)};
}

TEST(ProcessTest, OutputEnvironmentAndFolderAreTheOnesAskedFor) {
    testing_support::TempDir dir;
    ::setenv("HTTPS_PROXY", "http://example.invalid:1", 1);
    ::setenv("VANDREL_TEST_KEPT", "kept", 1);
    ProcessOptions options;
    options.captureOutput = true;
    options.withoutProxyVariables = true;
    options.workingDirectory = dir.path();
    options.extraEnvironment = {"VANDREL_TEST_KEPT=replaced"};
    auto child = StartProcess({Script(dir, "show", "echo \"[$HTTPS_PROXY][$VANDREL_TEST_KEPT][$(pwd)]\"; echo err >&2; exit 3")},
                              options);
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("VANDREL_TEST_KEPT");
    ASSERT_TRUE(child);
    EXPECT_EQ(Finish(*child), std::make_pair("[][replaced][" + dir.path() + "]\nerr\n", 3));
}

TEST(ProcessTest, AProgramThatCannotStartIsReportedAndLeavesNoChild) {
    testing_support::TempDir dir;
    WriteText(dir / "plain", "not a program");
    for (const std::string& program : {dir / "missing", dir / "plain"}) {
        EXPECT_FALSE(StartProcess({program}, ProcessOptions{})) << program;
    }
    ProcessOptions badFolder;
    badFolder.workingDirectory = dir / "missing";
    EXPECT_FALSE(StartProcess({Script(dir, "ok", "exit 0")}, badFolder));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// What runs is the file that was opened, whatever the path holds by the time it starts.
TEST(ProcessTest, AnOpenProgramRunsEvenWhenItsPathNowHoldsAnotherFile) {
    testing_support::TempDir dir;
    const std::string path = Script(dir, "installer", "echo checked \"$0\" \"$1\"");
    int program = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);
    ASSERT_EQ(::rename(Script(dir, "other", "echo swapped").c_str(), path.c_str()), 0);
    ProcessOptions options;
    options.captureOutput = true;
    options.program = program;
    auto child = StartProcess({"setup", "/SILENT"}, options);
    ::close(program);
    ASSERT_TRUE(child);
    auto [text, code] = Finish(*child);
    EXPECT_EQ(text.rfind("checked ", 0), 0u) << text;
    EXPECT_NE(text.find(" /SILENT\n"), std::string::npos) << text;
    EXPECT_EQ(code, 0);
}

// Fields 5 and 6 of /proc/<pid>/stat: the process group and the session.
TEST(ProcessTest, TheChildLeadsAGroupOrASessionOfItsOwn) {
    testing_support::TempDir dir;
    const std::string show = Script(dir, "ids", "echo $$ $(cut -d' ' -f5,6 /proc/$$/stat)");
    for (bool ownSession : {false, true}) {
        ProcessOptions options;
        options.captureOutput = true;
        options.ownSession = ownSession;
        auto child = StartProcess({show}, options);
        ASSERT_TRUE(child);
        auto [text, code] = Finish(*child);
        const std::string pid = std::to_string(child->pid);
        const std::string ours = std::to_string(::getsid(0));
        EXPECT_EQ(text, pid + " " + pid + " " + (ownSession ? pid : ours) + "\n") << ownSession;
    }
}

}  // namespace
}  // namespace os
