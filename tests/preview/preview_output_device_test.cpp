/*
 * Checks how the identifier of the audio output is settled from an announced value, the stored one
 * and the list of outputs, and what the settings store holds afterwards. The first test runs a
 * table against a fixed list and an in-memory store; the second repeats the suffix and gone-device
 * rules against a running PulseAudio server and is skipped without one.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/preview_output_device.h"
#include "platform/audio/pulse_audio_device_list.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::preview {
namespace {

using audio::AudioDevice;
using namespace std::chrono_literals;

// An empty result means that the key is absent, which keeps a removed choice distinct from a blank
// one that stays stored.
std::optional<std::string> stored(const UserDefaultsStore& defaults) {
    return defaults.stringValue(kAudioOutputDeviceDefaultsKey);
}

TEST(PreviewOutputDevice, ResolvesStoredAndAnnouncedIdentifiers) {
    const std::vector<AudioDevice> speakers = {{"speakers", "Speakers", 2}, {"hdmi", "HDMI", 8}, {"dead", "Dead", 0}};
    struct Case {
        const char* name;
        std::optional<std::string> given;
        std::optional<std::string> storedBefore;
        std::optional<std::vector<AudioDevice>> outputs;  // none: no sound server
        std::optional<std::string> expected;
        std::optional<std::string> storedAfter;
    };
    // An announced identifier takes precedence over the stored one: "speakers" against a stored
    // "hdmi" gives "speakers" and leaves "hdmi" in place, whereas "speakers:output" is also
    // written back, without its suffix.
    const Case cases[] = {
        {"suffix and spaces are removed and stored plainly", {}, "  hdmi:output \n", speakers, "hdmi", "hdmi"},
        {"a gone device is forgotten", {}, "usb-headset", speakers, {}, {}},
        {"an output without channels is no output", {}, "dead", speakers, {}, {}},
        {"no server judges nothing", {}, "usb-headset", {}, "usb-headset", "usb-headset"},
        {"an empty list judges nothing", {}, "usb-headset", std::vector<AudioDevice>{}, "usb-headset", "usb-headset"},
        {"blank is the default and stays stored", {}, " \t", speakers, {}, " \t"},
        {"nothing stored is the default", {}, {}, speakers, {}, {}},
        {"a plain announced id leaves the store alone", "speakers", "hdmi", speakers, "speakers", "hdmi"},
        {"an announced id with the suffix is stored plainly", "speakers:output", "hdmi", speakers, "speakers",
         "speakers"},
        {"an announced gone id removes the stored choice", "usb-headset", "hdmi", speakers, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        if (c.storedBefore) {
            ASSERT_TRUE(defaults.setString(kAudioOutputDeviceDefaultsKey, *c.storedBefore));
        }
        audio::FixedAudioDeviceList list;
        if (c.outputs)
            list.setDevices({}, *c.outputs);
        // A case without outputs passes a null list, which is a different input from a list that
        // is present and empty, although both keep the identifier.
        EXPECT_EQ(resolveStoredOutputDeviceUID(c.given, defaults, c.outputs ? &list : nullptr), c.expected);
        EXPECT_EQ(stored(defaults), c.storedAfter);
    }
}

TEST(PreviewOutputDevice, JudgesByTheSoundServersSinks) {
    if (!audio::PulseAudioOutput::serverAvailable(1000ms))
        GTEST_SKIP() << "Needs a PulseAudio server (scripts/test starts one with the sink glimra_test).";
    dispatch::ManualDispatcher dispatcher;
    auto opened = audio::PulseAudioDeviceList::open(dispatcher);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const auto outputs = outputAudioDevices(opened->get());
    ASSERT_TRUE(outputs.contains("glimra_test"));
    EXPECT_FALSE(outputs.contains("glimra_test.monitor")) << "a sink's monitor is a source, never an output";

    InMemoryUserDefaults defaults;
    // The sink exists, so the suffix is cut off and the plain name is written back.
    ASSERT_TRUE(defaults.setString(kAudioOutputDeviceDefaultsKey, "glimra_test:output"));
    EXPECT_EQ(resolveStoredOutputDeviceUID({}, defaults, opened->get()), "glimra_test");
    EXPECT_EQ(stored(defaults), "glimra_test");

    // The server is known to list a sink by now, so an unknown name can be judged, and it is
    // removed.
    ASSERT_TRUE(defaults.setString(kAudioOutputDeviceDefaultsKey, "no_such_sink"));
    EXPECT_EQ(resolveStoredOutputDeviceUID({}, defaults, opened->get()), std::nullopt);
    EXPECT_EQ(stored(defaults), std::nullopt);
}

}  // namespace
}  // namespace glimra::preview
