#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/camera_extension/loopback_device_lookup.h"
#include "tests/support/test_environment.h"

namespace glimra::camera_extension {
namespace {

TEST(LoopbackDeviceLookupTest, OnlyTheLoopbackDriverWithTheGlimraCamCardMatches) {
    struct Case {
        const char* driver;
        const char* card;
        bool matches;
    };
    const Case cases[] = {
        {"v4l2 loopback", "GlimraCam", true},  {"v4l2 loopback", "Dummy video device (0x0000)", false},
        {"v4l2 loopback", "glimracam", false}, {"v4l2 loopback", "GlimraCam ", false},
        {"uvcvideo", "GlimraCam", false},      {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " / " + c.card);
        EXPECT_EQ(isGlimraCamDevice(c.driver, c.card), c.matches);
    }
}

// Files that only look like video nodes answer no capability query, so they are passed over.
TEST(LoopbackDeviceLookupTest, NodesThatAreNotDevicesAreSkipped) {
    const auto dev = testing::makeTempFolder("dev");
    for (const char* name : {"video0", "video1", "video", "videoX", "vbi0"}) {
        std::ofstream(dev / name) << "not a device";
    }
    EXPECT_FALSE(queryVideoNode(dev / "video0").has_value());
    EXPECT_FALSE(findGlimraCamDevice(dev).has_value());
    EXPECT_FALSE(findGlimraCamDevice(dev / "missing").has_value());
}

// The machine's own device folder, read only. Without a loopback device the answer is nothing.
TEST(LoopbackDeviceLookupTest, MachineDevices) {
    bool anyVideoNode = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
        anyVideoNode = anyVideoNode || it->path().filename().string().rfind("video", 0) == 0;
    }
    if (!anyVideoNode) {
        EXPECT_FALSE(findGlimraCamDevice().has_value());
        GTEST_SKIP() << "this machine has no /dev/video* nodes, so no loopback device to find";
    }
    const auto found = findGlimraCamDevice();
    if (!found)
        GTEST_SKIP() << "no GlimraCam loopback device among this machine's video nodes";
    const auto identity = queryVideoNode(*found);
    ASSERT_TRUE(identity.has_value());
    EXPECT_TRUE(isGlimraCamDevice(identity->driver, identity->card));
}

}  // namespace
}  // namespace glimra::camera_extension
