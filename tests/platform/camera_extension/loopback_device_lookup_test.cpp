#include <cstring>
#include <filesystem>
#include <fstream>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// A node the kernel names GlimraCam but that cannot be opened is reported with the reason and the
// group to join, not passed over as if there were none. A Unix socket stands in for the node: it
// does not open, even for root.
TEST(LoopbackDeviceLookupTest, AGlimraCamNodeThatCannotBeOpenedIsNamedWithTheReasonAndTheGroup) {
    const auto sysfs = testing::makeTempFolder("unopenable") / "sys";
    const testing::ShortTempFolder devFolder("dev");  // the socket's path must be short
    const auto dev = devFolder.path();
    for (const char* node : {"video0", "video2", "video7"}) {
        std::filesystem::create_directories(sysfs / node);
    }
    std::ofstream(sysfs / "video0" / "name") << "Integrated Camera\n";
    std::ofstream(sysfs / "video2" / "name") << "GlimraCam\n";
    std::ofstream(sysfs / "video7" / "name") << "GlimraCam\n";
    std::ofstream(dev / "video0") << "not a device";
    std::ofstream(dev / "video7") << "not a device";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dev / "video2").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const GlimraCamLookup lookup = lookUpGlimraCamDevice(dev, sysfs);
    ::close(fd);
    EXPECT_FALSE(lookup.device.has_value());
    ASSERT_TRUE(lookup.unopenable.has_value());
    EXPECT_EQ(lookup.unopenable->node, dev / "video2");
    EXPECT_EQ(lookup.unopenable->reason, std::error_code(ENXIO, std::generic_category()).message());
    const std::string group = ::getgrgid(::getegid())->gr_name;  // the test's own group owns the socket
    EXPECT_EQ(lookup.unopenable->group, group);
    EXPECT_EQ(describeUnopenableNode(*lookup.unopenable),
              "The GlimraCam video device " + (dev / "video2").string() +
                  " exists but cannot be opened (No such device or address). Join the group \"" + group +
                  "\" that owns it (sudo usermod -aG " + group + " \"$USER\") and log in again.");

    // Without the kernel's name for it, an unopenable node is no GlimraCam.
    std::filesystem::remove(sysfs / "video2" / "name");
    EXPECT_FALSE(lookUpGlimraCamDevice(dev, sysfs).unopenable.has_value());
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
