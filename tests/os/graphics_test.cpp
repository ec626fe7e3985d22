#include "os/graphics.h"

#include <gtest/gtest.h>

namespace os {
namespace {

struct GlCase {
    const char* name;
    bool hasDevice;
    bool newGtk;
    const char* renderer;
    const char* current;
    const char* expectName;  // nullptr: GL stays
    const char* expectValue;
};

class GtkGlOffTest : public ::testing::TestWithParam<GlCase> {};

TEST_P(GtkGlOffTest, GlIsLeftOutOnlyWithoutADeviceOrAChosenRenderer) {
    const GlCase& c = GetParam();
    std::optional<EnvironmentSetting> setting = GtkGlOff(c.hasDevice, c.newGtk, c.renderer, c.current);
    if (!c.expectName) {
        EXPECT_FALSE(setting);
        return;
    }
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->name, c.expectName);
    EXPECT_EQ(setting->value, c.expectValue);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GtkGlOffTest,
    ::testing::Values(GlCase{"DeviceKeepsGl", true, false, nullptr, nullptr, nullptr, nullptr},
                      GlCase{"NoDeviceOldGtk", false, false, nullptr, nullptr, "GDK_DEBUG", "gl-disable"},
                      GlCase{"NoDeviceNewGtk", false, true, nullptr, nullptr, "GDK_DISABLE", "gl"},
                      GlCase{"OtherDebugFlagsKept", false, false, nullptr, "events", "GDK_DEBUG", "events,gl-disable"},
                      GlCase{"AlreadyOff", false, false, nullptr, "events,gl-disable", nullptr, nullptr},
                      GlCase{"AlreadyOffNewGtk", false, true, nullptr, "vulkan:gl", nullptr, nullptr},
                      GlCase{"SimilarFlagIsNotTheFlag", false, true, nullptr, "gl-api", "GDK_DISABLE", "gl-api,gl"},
                      GlCase{"CairoAskedForStillOff", false, false, "cairo", nullptr, "GDK_DEBUG", "gl-disable"},
                      GlCase{"EmptyRendererIsNoChoice", false, false, "", nullptr, "GDK_DEBUG", "gl-disable"},
                      GlCase{"GlRendererChosenOnPurpose", false, false, "ngl", nullptr, nullptr, nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace os
