/*
 * Puts a real RecordingManager and a SourcesSectionModel over devices, a screen platform and a
 * phone link that a test controls. A test edits the fakes' fields or the device provider, then
 * drains the dispatcher so that the change reaches the engine and the model. The model is built
 * over the engine, so both rebuilding and teardown drop the model first. The base class is a
 * template parameter, which lets widget tests run the same world on their own gtest base.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"
#include "tests/app/core/content_view_fixture.h"
#include "tests/capture/fake_recording_tracks.h"
#include "tests/remote_camera/pump.h"

// The Sources card's world: a window's content (scripted engine for the window itself), the real
// recording engine over devices set by hand and a screen service over a stand-in system, the phone
// source on loopback with an in-process service registry, and an installer that finds nothing.
namespace glimra::app::testing {

// The screen system: whether capturing is allowed, and the displays and windows it lists.
class FakeScreenPlatform final : public capture::ScreenCapturePlatform {
public:
    bool preflightAccess() override { return granted; }
    // Answers with the current `granted`, so asking does not grant anything by itself; a test has
    // to flip the field.
    bool requestAccess() override {
        ++requests;
        return granted;
    }
    // Independent of `granted`: with `granted` true and `listable` false, access is allowed yet
    // nothing can be listed.
    Result<capture::ShareableContent> shareableContent() override {
        if (!listable)
            return Error{"the content cannot be listed", {}};
        return content;
    }
    std::optional<double> mainScreenScale() override { return 1.0; }
    // Gives no stream, so this platform serves tests of permission, listing and choice, not of a
    // running screen capture.
    std::unique_ptr<capture::ScreenStream> makeStream(const capture::ScreenCaptureFilter&,
                                                      const capture::ScreenStreamConfiguration&) override {
        return nullptr;
    }
    std::string bundleDescription() override { return "glimra at /usr/bin"; }
    bool choosesInSystemPicker() const override { return picker; }
    // Leaves `content` alone; a test stands in for the user's new choice by editing `content`
    // itself.
    void forgetChoice() override { ++forgets; }
    std::optional<std::string> optionsNote() override { return note; }

    bool picker = false;              // the system's own picker chooses the screen (a Wayland session)
    std::optional<std::string> note;  // what a take cannot do here
    int forgets = 0;
    bool granted = true;
    bool listable = true;
    int requests = 0;
    // Copied out at each successful listing, so an edit takes effect when the engine lists again.
    capture::ShareableContent content;
};

inline capture::WindowInfo testWindow(uint64_t id, std::string title, std::string app) {
    capture::WindowInfo window;
    window.windowID = id;
    window.title = std::move(title);
    window.frame = {0, 0, 800, 600};
    window.isOnScreen = true;
    window.owningApplication = capture::RunningApplication{app, app};
    return window;
}

// The maker's unique ID is replaced, so tests can connect, disconnect and compare devices by a
// fixed ID.
inline capture::CaptureDevice testDevice(std::string id, std::string name,
                                         capture::CaptureMediaType type = capture::CaptureMediaType::video) {
    capture::CaptureDevice device = type == capture::CaptureMediaType::audio
                                        ? capture::makeTestMicrophone(name)
                                        : capture::makeTestCamera(name, {{640, 480}});
    device.uniqueID = std::move(id);
    return device;
}

template <typename Base = ::testing::Test>
class SourcesFixtureOn : public ContentViewFixtureOn<Base> {
protected:
    using Fixture = ContentViewFixtureOn<Base>;

    // Devices are set before makeEngine() because it runs discovery at once. No phone source
    // exists yet; a test that needs one calls makeEngine(true).
    SourcesFixtureOn() {
        // The second display starts at x = 1512, the width of the first, so the two lie side by
        // side.
        screen->content.displays = {{1, "screen", 0, 0, 1512, 982}, {2, "HDMI-1", 1512, 0, 2560, 1440}};
        screen->content.windows = {testWindow(30, "Notes", "zed"), testWindow(31, "Slides", "impress")};
        devices.setDevices({desk, side, phone}, {headset, usbMic});
        Fixture::open();
        makeEngine();
    }
    // The phone source is reached through the engine, so it is stopped before the engine goes. The
    // final drain runs callbacks queued by the teardown while the fixture's members still exist.
    ~SourcesFixtureOn() override {
        model.reset();
        if (engine && engine->remoteCameraSource())
            engine->remoteCameraSource()->stopRemoteCamera();
        engine.reset();
        network.stop();
        this->dispatcher.drain();
    }

    // Replaces engine and model together, so pointers a test took from the old engine are no
    // longer valid afterwards.
    void makeEngine(bool withPhone = false) {
        model.reset();
        engine.reset();
        // Captures the fixture, not locals of makeEngine(), so the engine may call it after this
        // method has returned.
        auto makeSource = [this]() -> std::shared_ptr<remote_camera::RemoteCameraSource> {
            remote_camera::PeerDiscoveryOptions options;
            options.listener.bindAddress = "127.0.0.1";
            auto discovery = remote_camera::PeerDiscovery::make(
                this->dispatcher, network,
                [this](net::ServiceAdvertiser::EventHandler onEvent) {
                    return registry.makeAdvertiser(std::move(onEvent));
                },
                options);
            remote_camera::ReceiverOptions receiverOptions;
            receiverOptions.temporaryFolder = this->home / "phone";
            receiverOptions.backupsFolder = this->home / "phone" / "Backups";
            return remote_camera::RemoteCameraSource::make(
                this->dispatcher, remote_camera::CameraStreamReceiver::make(this->dispatcher, receiverOptions),
                std::move(discovery));
        };
        // The factory is wrapped in std::function because a capturing lambda and nullptr have no
        // common type in a conditional. With the null factory there is no phone source, and the
        // card shows no phone row.
        engine = std::make_unique<capture::RecordingManager>(capture::RecordingManager::Dependencies{
            this->dispatcher,
            devices,
            *this->settings,
            withPhone ? std::function(makeSource) : nullptr,
            screenPlatform,
            {},
            [](capture::RecordingManager&) { return std::make_unique<capture::testing::FakeTracks>(); },
            {}});
        // Discovery and the drain come before makeModel(), so the model starts from device lists
        // that are already filled.
        engine->captureSetup().discoverDevices();
        this->dispatcher.drain();
        makeModel();
    }

    // May be called alone to rebuild the model on the same engine with another settings opener.
    void makeModel(SourcesSectionModel::SettingsOpener opener = {}) {
        model.reset();
        model = std::make_unique<SourcesSectionModel>(
            SourcesSectionModel::Dependencies{this->dispatcher, *this->view, *engine, installer, std::move(opener)});
    }

    // Runs the capture set-up and waits until the phone source advertises.
    void setUpCaptureWithPhone() {
        engine->setupCapture();
        // On a timeout the test is marked failed, but ASSERT_TRUE returns from this helper only.
        ASSERT_TRUE(pump([this] {
            const auto source = engine->remoteCameraSource();
            return source && source->peerDiscovery().isAdvertising().value();
        }));
    }

    // The first drain runs work that may produce registry events, and the second runs what
    // delivering them has queued. The predicate therefore sees the result of a whole round.
    template <typename Predicate>
    bool pump(Predicate predicate) {
        return glimra::testing::pumpUntil(
            [this] {
                this->dispatcher.drain();
                registry.deliverPending();
                this->dispatcher.drain();
            },
            predicate);
    }

    std::optional<std::string> storedString(const std::string& key) { return this->defaults.stringValue(key); }

    capture::CaptureDevice desk = testDevice("usb-desk-cam", "Desk Camera");
    capture::CaptureDevice side = testDevice("usb-side-cam", "Side Camera");
    capture::CaptureDevice phone = testDevice("00008110-001A", "iPhone");
    capture::CaptureDevice headset = testDevice("alsa_input.headset", "Headset Mic", capture::CaptureMediaType::audio);
    capture::CaptureDevice usbMic = testDevice("alsa_input.usb", "USB Mic", capture::CaptureMediaType::audio);
    capture::TestCaptureDeviceProvider devices;
    // Declared before `screenPlatform`, whose default copies this pointer. A test that sets
    // another platform has to call makeEngine() again, since the constructor has already handed
    // this one over.
    std::shared_ptr<FakeScreenPlatform> screen = std::make_shared<FakeScreenPlatform>();
    // What the engine's screen service runs on: the stand-in unless a test gives another.
    std::shared_ptr<capture::ScreenCapturePlatform> screenPlatform = screen;
    net::NetworkContext network;
    net::LocalServiceRegistry registry;
    // With paths that do not exist and a check that answers false, the result does not depend on
    // what the host has installed.
    VirtualCameraInstaller installer{this->dispatcher,
                                     {"/nonexistent/pkexec", "/nonexistent/modprobe", "/nonexistent/modinfo",
                                      "/nonexistent/module", [] { return false; }}};
    // Declared after the devices, network and registry, so the reverse order of destruction also
    // drops model and engine before what they use.
    std::unique_ptr<capture::RecordingManager> engine;
    std::unique_ptr<SourcesSectionModel> model;
};

using SourcesFixture = SourcesFixtureOn<>;

}  // namespace glimra::app::testing
