#include "app/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

std::tm March1st() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

TEST(FormatLogLineTest, StartLineIs53BytesWithTwoSpacesAndCrLf) {
    std::string line = FormatLogLine(March1st(), "Starting Vandrel Browser 4.0.4");
    EXPECT_EQ(line, "2026-03-01 09:05:07  Starting Vandrel Browser 4.0.4\r\n");
    EXPECT_EQ(line.size(), 53u);
}

TEST(FormatLogLineTest, EmptyMessageKeepsStampSpacesAndCrLf) {
    EXPECT_EQ(FormatLogLine(March1st(), ""), "2026-03-01 09:05:07  \r\n");
}

TEST(FormatLogLineTest, MessageEndsAtItsFirstNul) {
    EXPECT_EQ(FormatLogLine(March1st(), std::string_view("ab\0cd", 5)), "2026-03-01 09:05:07  ab\r\n");
}

TEST(AppendLogLineTest, FileOfExactlyTheLimitIsKeptAndOneByteMoreStartsOver) {
    TempDir dir;
    const std::string path = dir / "browser.log";
    WriteText(path, std::string(kLogSizeLimit, 'x'));
    AppendLogLine(path, "kept");
    std::string kept = ReadText(path);
    EXPECT_EQ(kept.size(), static_cast<size_t>(kLogSizeLimit) + 21 + 4 + 2);
    EXPECT_EQ(kept.substr(kept.size() - 6), "kept\r\n");

    AppendLogLine(path, "fresh");  // the file is now over the limit
    std::string fresh = ReadText(path);
    EXPECT_EQ(fresh.size(), 21u + 5 + 2);
    EXPECT_EQ(fresh.substr(21), "fresh\r\n");
}

TEST(AppendLogLineTest, MissingFolderLosesTheLineSilently) {
    TempDir dir;
    AppendLogLine(dir / "missing/browser.log", "lost");
    struct stat st {};
    EXPECT_NE(::stat((dir / "missing").c_str(), &st), 0);
}

TEST(AppendLogLineTest, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    const std::string path = dir / "browser.log";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&path, t] {
            for (int i = 0; i < 100; ++i) AppendLogLine(path, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream in(ReadText(path));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // "YYYY-MM-DD HH:MM:SS  thread T line N\r": one whole line per call.
        EXPECT_EQ(line.size() >= 21 ? line.substr(19, 9) : "", "  thread ") << line;
        EXPECT_NE(line.find(" line "), std::string::npos) << line;
        EXPECT_EQ(line.back(), '\r') << line;
        EXPECT_EQ(line.find("thread", 22), std::string::npos) << line;
        ++count;
    }
    EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace app
