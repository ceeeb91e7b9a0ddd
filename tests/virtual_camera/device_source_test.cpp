/*
 * Checks through the host what the camera publishes, how it answers property requests and how it
 * counts the clients that stream. The first start sets one frame timer going and a second start
 * only raises the count; the stop or disconnect that brings the count to zero ends the timer. A
 * decoded picture outlives the stop of one client among two and goes with the last stop. Ticks run
 * only while a test advances the manual clock.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_identity.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using camera_extension::DeviceProperties;
using camera_extension::PropertyKey;
using camera_extension::ProviderProperties;
using camera_extension::StreamProperties;
using namespace std::chrono_literals;

class DeviceSourceTest : public testing::CameraFixture {};

TEST_F(DeviceSourceTest, PublishesOneDeviceWithOneStreamAndItsIdentity) {
    camera_extension::Device* device = host_.device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(provider_->provider().devices().size(), 1u);
    EXPECT_EQ(device->localizedName(), "GlimraCam");
    EXPECT_EQ(device->deviceId().string(), "A01F0D1D-7B7D-4BA9-A2F0-1B09C0F1A5C1");
    EXPECT_FALSE(device->legacyDeviceId().has_value());

    ASSERT_EQ(device->streams().size(), 1u);
    const camera_extension::Stream& stream = *device->streams().front();
    EXPECT_EQ(stream.localizedName(), "GlimraCam.Video");
    EXPECT_EQ(stream.streamId().string(), "9B90A8CF-2E2D-4B55-A7B0-BA36D6E3DB88");
    EXPECT_EQ(stream.direction(), camera_extension::StreamDirection::source);
    EXPECT_EQ(stream.clock(), camera_extension::StreamClock::hostTime);

    const auto formats = host_.streamFormats();
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].description, (camera_extension::VideoFormatDescription{0x42475241, 1920, 1080}));
    // Equal shortest and longest durations leave a single rate, 30 frames a second.
    EXPECT_EQ(formats[0].minFrameDuration, (MediaTime{1, 30}));
    EXPECT_EQ(formats[0].maxFrameDuration, (MediaTime{1, 30}));
    EXPECT_TRUE(device->source().availableProperties() ==
                (camera_extension::PropertySet{PropertyKey::deviceTransportType, PropertyKey::deviceModel}));
}

// Each answer holds what was asked for and the source knows, nothing else.
TEST_F(DeviceSourceTest, PropertyAnswersHoldOnlyTheRequestedKeys) {
    // Answers are compared whole: a key that was not asked for must stay nullopt, so a source that
    // filled in all it knows would fail here.
    EXPECT_EQ(host_.deviceProperties({PropertyKey::deviceTransportType, PropertyKey::deviceModel}),
              (DeviceProperties{0x76697274u, "GlimraCam Virtual Camera"}));
    EXPECT_EQ(host_.deviceProperties({PropertyKey::deviceModel}),
              (DeviceProperties{std::nullopt, "GlimraCam Virtual Camera"}));
    // This key belongs to the provider, so the device leaves its answer empty.
    EXPECT_EQ(host_.deviceProperties({PropertyKey::providerManufacturer}), DeviceProperties{});

    EXPECT_EQ(host_.providerProperties({PropertyKey::providerManufacturer}), (ProviderProperties{"Tervox"}));
    EXPECT_EQ(host_.providerProperties({PropertyKey::deviceModel}), ProviderProperties{});

    EXPECT_EQ(host_.streamProperties({PropertyKey::streamFrameDuration}),
              (StreamProperties{std::nullopt, MediaTime{1, 30}}));
    EXPECT_EQ(host_.streamProperties({PropertyKey::streamActiveFormatIndex}), (StreamProperties{0, std::nullopt}));
    EXPECT_EQ(host_.streamProperties({PropertyKey::deviceTransportType}), StreamProperties{});
}

TEST_F(DeviceSourceTest, OnlyFormatIndexZeroIsKept) {
    const camera_extension::PropertySet index{PropertyKey::streamActiveFormatIndex};
    EXPECT_TRUE(host_.setStreamProperties({0, std::nullopt}).ok());
    EXPECT_EQ(log_.count("Invalid Glimra virtual camera stream format index"), 0);

    // A wrong index is still answered with ok: the log line is the sign of the refusal, and the
    // active index stays 0.
    EXPECT_TRUE(host_.setStreamProperties({1, std::nullopt}).ok());
    EXPECT_EQ(log_.count("Invalid Glimra virtual camera stream format index"), 1);
    EXPECT_EQ(host_.streamProperties(index).activeFormatIndex, 0);

    // A frame duration alone changes nothing and is not an error.
    EXPECT_TRUE(host_.setStreamProperties({std::nullopt, MediaTime{1, 60}}).ok());
    EXPECT_EQ(host_.streamProperties({PropertyKey::streamFrameDuration}).frameDuration, (MediaTime{1, 30}));
    // Still the one line from index 1 above: a missing index is not taken for a wrong one.
    EXPECT_EQ(log_.count("Invalid Glimra virtual camera stream format index"), 1);
}

TEST_F(DeviceSourceTest, ClientsShareOneTimerAndTheLastStopDropsThePicture) {
    auto& source = device();
    const auto first = connectAndStart();
    const auto second = connectAndStart();
    EXPECT_EQ(source.streamingCounter(), 2u);
    EXPECT_TRUE(source.timerRunning());

    source.handleDecodedFrame(graphics::Frame::allocate(1920, 1080));
    ASSERT_TRUE(source.latestRemotePicture());

    // One timer: 31 ticks in one second, not 62.
    dispatcher_.advance(1s);
    // Tick n is due n/30 s after the start: tick 0 at once and tick 30 exactly at 1 s, which the
    // advance still runs.
    EXPECT_EQ(sink_.count(), 31u);

    // Emptied here so that the check at the end speaks of the stops alone: neither the two that
    // count nor the one too many may write a line.
    log_.clear();
    EXPECT_TRUE(host_.stopStream(first).ok());
    EXPECT_TRUE(source.timerRunning());
    EXPECT_TRUE(source.latestRemotePicture());

    EXPECT_TRUE(host_.stopStream(second).ok());
    EXPECT_FALSE(source.timerRunning());
    EXPECT_FALSE(source.latestRemotePicture());
    dispatcher_.advance(1s);
    // A whole second passes without a new frame, so the timer has really ended and does not just
    // report that it has.
    EXPECT_EQ(sink_.count(), 31u);

    // A stop with nobody streaming changes nothing.
    EXPECT_TRUE(host_.stopStream(second).ok());
    // The surplus stop must leave the count at 0, or the next client to start would no longer be
    // counted as the first.
    EXPECT_EQ(source.streamingCounter(), 0u);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(DeviceSourceTest, AClientThatDisconnectsWhileStreamingCountsAsStopped) {
    auto& source = device();
    const auto stays = connectAndStart();
    const auto leaves = connectAndStart();
    // No stop comes before this: the leaving client has to be taken out of the count by the
    // disconnect itself, or the timer would run on for nobody.
    host_.disconnectClient(leaves);
    EXPECT_EQ(source.streamingCounter(), 1u);
    EXPECT_TRUE(source.timerRunning());
    host_.disconnectClient(stays);
    EXPECT_EQ(source.streamingCounter(), 0u);
    EXPECT_FALSE(source.timerRunning());
    // The id ended with the disconnect, so streaming again takes a new connect.
    EXPECT_FALSE(host_.startStream(stays).ok());  // gone
}

}  // namespace
}  // namespace glimra::virtual_camera
