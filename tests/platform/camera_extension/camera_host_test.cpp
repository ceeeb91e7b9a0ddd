/*
 * Checks how a camera host stands between clients, the served provider with its device and stream,
 * and the sink that takes the frames. Client calls go through the host to recording sources, whose
 * log shows which calls got through and in what order. Frames go the other way, from the stream to
 * the sink, and only while a host serves the provider.
 */
#include <vector>

#include <gtest/gtest.h>

#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/memory_frame_sink.h"

namespace glimra::camera_extension {
namespace {

// Sources that record the calls the host makes.
struct RecordingSources final : ProviderSource, DeviceSource, StreamSource {
    std::vector<std::string> calls;
    bool refuseClients = false;
    bool authorize = true;

    Status connectClient(ClientId) override {
        // Recorded before the refusal, so a refused client still leaves a "connect" in the log.
        calls.push_back("connect");
        if (refuseClients)
            return Error{"no room", {}};
        return {};
    }
    void disconnectClient(ClientId) override { calls.push_back("disconnect"); }
    PropertySet availableProperties() const override { return {}; }
    ProviderProperties providerProperties(const PropertySet&) const override { return {"maker"}; }
    Status setProviderProperties(const ProviderProperties&) override { return {}; }
    DeviceProperties deviceProperties(const PropertySet&) const override { return {7u, "model"}; }
    Status setDeviceProperties(const DeviceProperties&) override { return {}; }
    std::vector<StreamFormat> formats() const override { return {}; }
    StreamProperties streamProperties(const PropertySet&) const override { return {0, std::nullopt}; }
    Status setStreamProperties(const StreamProperties&) override { return {}; }
    bool authorizedToStartStream(ClientId) const override { return authorize; }
    Status startStream() override {
        calls.push_back("start");
        return {};
    }
    Status stopStream() override {
        calls.push_back("stop");
        return {};
    }
};

class CameraHostTest : public ::testing::Test {
protected:
    CameraHostTest() {
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(device_.addStream(stream_).ok());
        EXPECT_TRUE(provider_.addDevice(device_).ok());
    }

    // Declared first because the provider, device and stream below are constructed with it, and
    // members are initialised in this order.
    RecordingSources sources_;
    Provider provider_{sources_};
    Device device_{"Cam", Uuid::random(), std::nullopt, sources_};
    Stream stream_{"Cam.Video", Uuid::random(), StreamDirection::source, StreamClock::hostTime, sources_};
    MemoryFrameSink sink_;
};

TEST_F(CameraHostTest, ObjectsRefuseDuplicateIdentifiers) {
    EXPECT_FALSE(device_.addStream(stream_).ok());
    EXPECT_FALSE(provider_.addDevice(device_).ok());
    EXPECT_EQ(device_.streams().size(), 1u);
}

TEST_F(CameraHostTest, FramesReachTheSinkOnlyWhileServed) {
    const SentFrame frame{graphics::Frame::allocate(2, 2), MediaTime{1, 30}, 33};
    // Sent before a host exists, this frame is dropped rather than kept for later: the final count
    // is 1, not 2 or 3.
    stream_.send(frame);
    {
        // The inner scope ends the service through the host's destructor, so the third send finds
        // no host.
        CameraHost host(sink_);
        host.startService(provider_);
        stream_.send(frame);
        EXPECT_EQ(host.deviceProperties({}).model, "model");
        EXPECT_EQ(host.providerProperties({}).manufacturer, "maker");
    }
    stream_.send(frame);
    EXPECT_EQ(sink_.count(), 1u);
}

TEST_F(CameraHostTest, ClientsAreCountedPerClientAndDisconnectStopsWhatIsOpen) {
    CameraHost host(sink_);
    // Refused by the host itself: the log checked below has two connects, not three.
    EXPECT_FALSE(host.connectClient().ok());  // nothing served yet
    host.startService(provider_);
    const ClientId a = host.connectClient().value();
    const ClientId b = host.connectClient().value();
    // Each start reaches the source, even a client's second one. Client a makes two starts and one
    // stop, so disconnecting it adds the missing stop before "disconnect". The second disconnect
    // and the start after it leave no trace.
    EXPECT_TRUE(host.startStream(a).ok());
    EXPECT_TRUE(host.startStream(a).ok());
    EXPECT_TRUE(host.startStream(b).ok());
    EXPECT_TRUE(host.stopStream(a).ok());
    host.disconnectClient(a);  // one start of a is still open
    host.disconnectClient(a);  // already gone
    EXPECT_FALSE(host.startStream(a).ok());
    EXPECT_EQ(sources_.calls, (std::vector<std::string>{"connect", "connect", "start", "start", "start", "stop", "stop",
                                                        "disconnect"}));

    sources_.calls.clear();
    sources_.authorize = false;
    // Authorization is asked before the stream is started, so no "start" is recorded even though b
    // is connected.
    EXPECT_FALSE(host.startStream(b).ok());
    sources_.refuseClients = true;
    const auto refused = host.connectClient();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "no room");
    EXPECT_EQ(sources_.calls, (std::vector<std::string>{"connect"}));
}

}  // namespace
}  // namespace glimra::camera_extension
