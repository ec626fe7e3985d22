#include "os/graphics.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace os {
namespace {

TEST(HasGraphicsDeviceTest, SeesRenderNodesCardsAndNvidiaButNotAnEmptyOrMissingFolder) {
    testing_support::TempDir missing;
    EXPECT_FALSE(HasGraphicsDevice(std::filesystem::path(missing.path()) / "nothing"));

    struct Layout {
        const char* file;
        bool device;
    };
    for (Layout layout : {Layout{"dri/by-path", false}, Layout{"dri/renderD128", true}, Layout{"dri/card0", true},
                          Layout{"nvidia0", true}, Layout{"nvidiactl", false}}) {
        testing_support::TempDir dev;
        const std::filesystem::path file = std::filesystem::path(dev.path()) / layout.file;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file).put('\n');
        EXPECT_EQ(HasGraphicsDevice(dev.path()), layout.device) << layout.file;
    }
}

}  // namespace
}  // namespace os
