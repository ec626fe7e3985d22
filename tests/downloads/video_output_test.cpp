#include "downloads/video_output.h"

#include <gtest/gtest.h>

#include "downloads/utf8_text.h"

namespace downloads {
namespace {

struct LineCase {
    const char* name;
    std::string line;
    double percent;
    std::string speed;
    std::string eta;
    std::string title;
    std::string path;
    std::string error;
};

class VideoLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(VideoLineTest, ChangesOnlyWhatTheLineCarries) {
    DownloadItem item;
    item.name = "example.com";
    item.percent = 10.0;
    item.speed = "old speed";
    item.eta = "old eta";
    std::string lastError = "earlier ERROR";
    ApplyVideoLine(item, GetParam().line, lastError);
    EXPECT_DOUBLE_EQ(item.percent, GetParam().percent);
    EXPECT_EQ(item.speed, GetParam().speed);
    EXPECT_EQ(item.eta, GetParam().eta);
    EXPECT_EQ(item.name, GetParam().title);
    EXPECT_EQ(item.path, GetParam().path);
    EXPECT_EQ(lastError, GetParam().error);
}

const std::string kLongError = "ERROR: " + std::string(400, 'x');
const std::string kCyrillicError = "ERROR: " + std::string(292, 'x') + "Ошибка";  // 300 ends inside "ш"

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoLineTest,
    ::testing::Values(
        LineCase{"Progress", "SSPROG  42.7%|  1.50MiB/s|00:13", 42.7, "1.50MiB/s", "00:13", "example.com", "",
                 "earlier ERROR"},
        LineCase{"UnknownProgress", "SSPROG Unknown|N/A", 10.0, "N/A", "old eta", "example.com", "", "earlier ERROR"},
        LineCase{"ProgressOnlyPercent", "SSPROG 100%", 100.0, "old speed", "old eta", "example.com", "",
                 "earlier ERROR"},
        LineCase{"LineEndingsAndSpacesTrimmed", "\t SSPROG 5.0%|1KiB/s|01:00 \r", 5.0, "1KiB/s", "01:00",
                 "example.com", "", "earlier ERROR"},
        LineCase{"CyrillicTitle", "SSTITLE Привет, мир", 10.0, "old speed", "old eta", "Привет, мир", "",
                 "earlier ERROR"},
        LineCase{"File", "SSFILE /home/a/Downloads/Клип [abc].mp4", 10.0, "old speed", "old eta", "example.com",
                 "/home/a/Downloads/Клип [abc].mp4", "earlier ERROR"},
        LineCase{"ErrorAnywhereInTheLine", "[youtube] abc: ERROR: Video unavailable", 10.0, "old speed", "old eta",
                 "example.com", "", "[youtube] abc: ERROR: Video unavailable"},
        LineCase{"LongErrorCutTo300Bytes", kLongError, 10.0, "old speed", "old eta", "example.com", "",
                 kLongError.substr(0, 300)},
        LineCase{"ErrorNeverCutInsideACharacter", kCyrillicError, 10.0, "old speed", "old eta", "example.com", "",
                 kCyrillicError.substr(0, 299)},
        LineCase{"MarkerNeedsItsSpace", "SSTITLEx", 10.0, "old speed", "old eta", "example.com", "", "earlier ERROR"},
        LineCase{"OtherLinesChangeNothing", "[download] Destination: a.mp4", 10.0, "old speed", "old eta",
                 "example.com", "", "earlier ERROR"},
        LineCase{"IllFormedTitleMadeSafe", "SSTITLE a\xff" "b", 10.0, "old speed", "old eta", "a\xEF\xBF\xBD" "b", "",
                 "earlier ERROR"}),
    [](const auto& info) { return info.param.name; });

TEST(LineSplitterTest, LineSplitAcrossReadsComesOutOnceWhole) {
    LineSplitter splitter;
    EXPECT_TRUE(splitter.Feed("SSTITLE Пр\xD0").empty());
    EXPECT_EQ(splitter.Feed("\xB8вет\nSSPROG 1%|a|b\nSSF"), (std::vector<std::string>{"SSTITLE Привет", "SSPROG 1%|a|b"}));
    EXPECT_EQ(splitter.Feed("ILE /x\r\n"), std::vector<std::string>{"SSFILE /x\r"});
}

TEST(LineSplitterTest, TextAfterTheLastNewlineIsNeverHandedOut) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.Feed("a\n\nb"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(splitter.Feed("").empty());
}

TEST(Utf8TextTest, CutStopsBeforeASplitCharacter) {
    EXPECT_EQ(CutUtf8("abc", 5), "abc");
    EXPECT_EQ(CutUtf8("aПб", 2), "a");
    EXPECT_EQ(CutUtf8("aПб", 3), "aП");
}

}  // namespace
}  // namespace downloads
