#include "downloads/video_command.h"

#include <gtest/gtest.h>

namespace downloads {
namespace {

const std::vector<std::string> kCommon = {
    "/t/yt-dlp",
    "--ignore-config",
    "--proxy",
    "http://127.0.0.1:8080",
    "--newline",
    "--no-playlist",
    "--no-mtime",
    "--windows-filenames",
    "--progress-template",
    "download:SSPROG %(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s",
    "--print",
    "before_dl:SSTITLE %(title)s",
    "--print",
    "after_move:SSFILE %(filepath)s",
    "-f"};

std::vector<std::string> With(std::vector<std::string> tail) {
    std::vector<std::string> all = kCommon;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

TEST(VideoArgumentsTest, WithTheConverterMergesBestVideoAndAudioUpToTheHeight) {
    EXPECT_EQ(VideoArguments("/t/yt-dlp", "/t/ffmpeg", "http://127.0.0.1:8080", 480, "/home/a/Downloads", "https://v.example/watch?v=1"),
              With({"bv*[height<=480]+ba/b[height<=480]/bv*+ba/b", "--merge-output-format", "mp4",
                    "--ffmpeg-location", "/t/ffmpeg", "-o", "/home/a/Downloads/%(title).120B [%(id)s].%(ext)s", "--",
                    "https://v.example/watch?v=1"}));
}

TEST(VideoArgumentsTest, WithoutTheConverterTakesCombinedStreamsOnly) {
    EXPECT_EQ(VideoArguments("/t/yt-dlp", "", "http://127.0.0.1:8080", 1080, "/d", "-o-looks-like-an-option"),
              With({"b[height<=1080][ext=mp4]/b[height<=1080]/b", "-o", "/d/%(title).120B [%(id)s].%(ext)s", "--",
                    "-o-looks-like-an-option"}));
}

}  // namespace
}  // namespace downloads
