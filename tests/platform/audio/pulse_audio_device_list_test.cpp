#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/pulse_audio_device_list.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/process_runner.h"

namespace glimra::audio {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPactl = "/usr/bin/pactl";

bool lists(const std::vector<AudioDevice>& devices, const std::string& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == id; });
}

// Loads a module on the test's server and unloads it when it goes.
class LoadedModule {
public:
    explicit LoadedModule(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "load-module");
        const auto outcome = runProcess({kPactl, arguments});
        if (outcome.ok() && outcome->exitStatus == 0)
            index_ = outcome->standardOutput;
        while (!index_.empty() && (index_.back() == '\n' || index_.back() == ' '))
            index_.pop_back();
    }
    ~LoadedModule() { unload(); }
    void unload() {
        if (!index_.empty())
            (void)runProcess({kPactl, {"unload-module", index_}});
        index_.clear();
    }
    bool loaded() const { return !index_.empty(); }

private:
    std::string index_;
};

class PulseAudioDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseAudioOutput::serverAvailable(1000ms) || !isExecutableFile(kPactl))
            GTEST_SKIP() << "Needs a PulseAudio server and pactl (scripts/test starts one).";
        auto opened = PulseAudioDeviceList::open(dispatcher_);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        list_ = std::move(*opened);
        list_->setChangeHandler([this] { ++changes_; });
    }

    // Runs the main queue until the condition holds or five seconds pass.
    bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            dispatcher_.drainMain();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    dispatch::ManualDispatcher dispatcher_;
    std::unique_ptr<PulseAudioDeviceList> list_;
    int changes_ = 0;
};

TEST_F(PulseAudioDeviceListTest, DevicesComingAndGoingAreListedAndAnnounced) {
    LoadedModule sink({"module-null-sink", "sink_name=glimra_hotplug_sink",
                       "sink_properties=device.description=HotplugSpeakers", "channels=2"});
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(waitFor([&] { return changes_ > 0; })) << "no change reached the main queue";
    const auto outputs = list_->outputs();
    ASSERT_TRUE(lists(outputs, "glimra_hotplug_sink"));
    const auto entry = *std::find_if(outputs.begin(), outputs.end(),
                                     [](const AudioDevice& d) { return d.id == "glimra_hotplug_sink"; });
    EXPECT_EQ(entry.name, "HotplugSpeakers");
    EXPECT_EQ(entry.channels, 2);
    EXPECT_FALSE(lists(list_->microphones(), "glimra_hotplug_sink.monitor")) << "monitors are not microphones";

    LoadedModule source({"module-null-source", "source_name=glimra_hotplug_mic"});
    ASSERT_TRUE(source.loaded());
    EXPECT_TRUE(waitFor([&] { return lists(list_->microphones(), "glimra_hotplug_mic"); }));

    changes_ = 0;
    sink.unload();
    source.unload();
    ASSERT_TRUE(waitFor([&] { return changes_ > 0; }));
    EXPECT_TRUE(waitFor([&] {
        return !lists(list_->outputs(), "glimra_hotplug_sink") && !lists(list_->microphones(), "glimra_hotplug_mic");
    }));
}

TEST(PulseAudioDeviceListOpenTest, NoServerIsAnError) {
    const char* previous = ::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse.socket", 1);
    dispatch::ManualDispatcher dispatcher;
    const auto opened = PulseAudioDeviceList::open(dispatcher, 500ms);
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_FALSE(opened.ok());
}

}  // namespace
}  // namespace glimra::audio
