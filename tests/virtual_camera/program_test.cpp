/*
 * Runs the built camera program as a child process and judges it from outside, by its exit status,
 * its printed text and the raw frames it leaves in a file. One run ends at its frame limit, one on
 * a signal and one because no loopback device exists. Text that a run prints on its way out is
 * looked for only after the child has been waited for. The last test calls the option parser
 * directly, without a process.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_extension_main.h"
#include "platform/camera_extension/loopback_device_lookup.h"
#include "tests/support/child_program.h"
#include "tests/support/test_environment.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using namespace std::chrono_literals;

// The camera program running in a child process, its standard output and error read into one text.
class Program : public glimra::testing::ChildProgram {
public:
    explicit Program(std::vector<std::string> arguments)
        : ChildProgram(GLIMRA_VIRTUAL_CAMERA_PATH, withName(std::move(arguments)), inheritedEnvironment()) {}

    // The exit status, or -1 when the program did not exit normally.
    int exitCode() {
        // Blocks until the child has ended. A child killed by a signal has no exit status and
        // gives -1, which a normal exit cannot produce because WEXITSTATUS yields 0 to 255.
        const int status = wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::vector<std::string> withName(std::vector<std::string> arguments) {
        // By convention a process finds its own name in the first argument, so the options of a
        // test begin at the second.
        arguments.insert(arguments.begin(), "glimra-virtual-camera");
        return arguments;
    }
};

TEST(VirtualCameraProgramTest, WritesTheFrameLimitOfOpaquePlaceholdersIntoAFileAndExits) {
    const auto file = glimra::testing::makeTempFolder("program") / "frames.bgra";
    Program program({"--sink", "file", "--output", file.string(), "--frame-limit", "3", "--discovery", "in-process",
                     "--listen-address", "127.0.0.1"});
    EXPECT_EQ(program.exitCode(), 0) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("Glimra virtual camera started"), std::string::npos) << output;
    EXPECT_NE(output.find("Glimra virtual camera stopping (3 frames written)"), std::string::npos) << output;
    constexpr uintmax_t kFrameBytes = 1920u * 1080u * 4u;
    // A frame is 1920 * 1080 * 4 = 8,294,400 bytes, so three make 24,883,200 with no header or
    // padding. Any other size ends the test before the read below relies on a whole frame.
    ASSERT_EQ(std::filesystem::file_size(file), 3 * kFrameBytes);

    // The first frame is the placeholder with its band in rows 1 to 8, every pixel opaque.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> frame(kFrameBytes);
    in.read(frame.data(), static_cast<std::streamsize>(frame.size()));
    const auto byteAt = [&](size_t x, size_t y, size_t channel) {
        // Rows follow each other without gaps, so pixel (0, 1) starts at byte 7680. The cast
        // matters because char may be signed, and 0xDD would then compare as a negative number.
        return static_cast<uint8_t>(frame[(y * 1920 + x) * 4 + channel]);
    };
    EXPECT_EQ(byteAt(0, 0, 0), 0x10);
    EXPECT_EQ(byteAt(0, 1, 0), 0xDD);
    EXPECT_EQ(byteAt(0, 9, 0), 0x10);
    size_t translucent = 0;
    // Byte 3 of each pixel is its alpha. Counting the misses gives one figure on failure instead
    // of up to 2,073,600 messages.
    for (size_t i = 3; i < frame.size(); i += 4)
        translucent += static_cast<uint8_t>(frame[i]) != 0xFF;
    EXPECT_EQ(translucent, 0u);
}

TEST(VirtualCameraProgramTest, WithoutAFrameLimitPublishesUntilSigtermAndExitsCleanly) {
    const auto file = glimra::testing::makeTempFolder("program") / "frames.bgra";
    Program program(
        {"--sink", "file", "--output", file.string(), "--discovery", "in-process", "--listen-address", "127.0.0.1"});
    ASSERT_TRUE(program.printed("Glimra virtual camera started")) << program.output();
    EXPECT_TRUE(program.printed("Glimra virtual camera listener ready")) << program.output();
    constexpr uintmax_t kFrameBytes = 1920u * 1080u * 4u;
    ASSERT_TRUE(testing::eventually([&] {
        std::error_code error;
        return std::filesystem::file_size(file, error) >= 2 * kFrameBytes;
    })) << program.output();
    program.signal(SIGTERM);
    // An unhandled SIGTERM would kill the child and give -1 here, so 0 shows that the program
    // caught the signal and ended normally.
    EXPECT_EQ(program.exitCode(), 0) << program.output();
    EXPECT_NE(program.output().find("Glimra virtual camera stopping (signal 15)"), std::string::npos)
        << program.output();
}

TEST(VirtualCameraProgramTest, WithoutTheLoopbackDeviceStartUpEndsWithAClearMessage) {
    if (camera_extension::findGlimraCamDevice())
        GTEST_SKIP() << "this machine has a GlimraCam device";
    // Without --sink the loopback default applies, the one the parser test below checks.
    Program program({"--discovery", "in-process", "--listen-address", "127.0.0.1"});
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_NE(program.output().find("No GlimraCam video device found"), std::string::npos) << program.output();
}

TEST(ProgramOptionsTest, ParsesTheOptionsAndNamesWhatIsWrong) {
    using Args = std::vector<std::string_view>;
    const auto defaults = parseProgramOptions(Args{});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->sink, ProgramOptions::Sink::loopback);
    EXPECT_EQ(defaults->discovery, ProgramOptions::Discovery::avahi);

    const auto file = parseProgramOptions(
        Args{"--sink", "file", "--output", "/tmp/x", "--frame-limit", "3", "--listen-address", "127.0.0.1"});
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->sink, ProgramOptions::Sink::file);
    EXPECT_EQ(file->output, "/tmp/x");
    EXPECT_EQ(file->frameLimit, 3u);
    EXPECT_EQ(file->listenAddress, "127.0.0.1");

    struct Case {
        Args arguments;
        std::string_view complaint;
    };
    const Case wrong[] = {
        {{"--sink", "screen"}, "The sink must be v4l2 or file"},
        {{"--sink", "file"}, "needs --output"},
        {{"--frame-limit", "-1"}, "whole number"},
        {{"--frame-limit"}, "needs a value"},
        {{"--fast"}, "Unknown option --fast"},
        {{"--discovery", "dns"}, "avahi or in-process"},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(std::string(c.complaint));
        const auto parsed = parseProgramOptions(c.arguments);
        // Stops before error() is read from a result that holds options. The complaint need only
        // occur somewhere in the message, so the wording around it may change.
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().message.find(c.complaint), std::string::npos) << parsed.error().message;
    }
}

}  // namespace
}  // namespace glimra::virtual_camera
