/*
 * Checks that a list of sound devices follows what the server really has: devices added and
 * removed, the server lost and back, or not there at the start. Changes are made from outside,
 * through pactl or by stopping and starting a private server, and the list reports them through
 * the dispatcher's main queue. Nothing drains that queue by itself, so a test must go through
 * runUntil() before it can expect a callback. Tests that need a server or a tool the machine lacks
 * are skipped.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/pulse_audio_device_list.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/process_runner.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_sound.h"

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
    // pactl prints the index of the new module followed by a newline. The index is kept without
    // trailing blanks because unloading passes it back as an argument. If pactl fails, the index
    // stays empty, which loaded() reports as false.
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
        // Clearing the index makes a second call do nothing, so a test can unload early and the
        // destructor will not unload again.
        index_.clear();
    }
    bool loaded() const { return !index_.empty(); }

private:
    std::string index_;
};

// Runs the main queue until the condition holds or ten seconds pass.
bool runUntil(dispatch::ManualDispatcher& dispatcher, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        dispatcher.drainMain();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

class PulseAudioDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here, and the test body does not run, so list_ is never used while
        // null.
        if (!PulseAudioOutput::serverAvailable(1000ms) || !isExecutableFile(kPactl))
            GTEST_SKIP() << "Needs a PulseAudio server and pactl (scripts/test starts one).";
        auto opened = PulseAudioDeviceList::open(dispatcher_);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        list_ = std::move(*opened);
        subscription_ = list_->observeChanges([this] { ++changes_; });
    }

    bool waitFor(const std::function<bool()>& condition) { return runUntil(dispatcher_, condition); }

    // The order of these members matters: they are destroyed from the last to the first. The
    // subscription goes before the counter its callback increments and before the list it came
    // from, and the dispatcher outlives the list that was opened with it.
    dispatch::ManualDispatcher dispatcher_;
    std::unique_ptr<PulseAudioDeviceList> list_;
    int changes_ = 0;
    dispatch::Subscription subscription_;
};

TEST_F(PulseAudioDeviceListTest, DevicesComingAndGoingAreListedAndAnnounced) {
    LoadedModule sink({"module-null-sink", "sink_name=glimra_hotplug_sink",
                       "sink_properties=device.description=HotplugSpeakers", "channels=2"});
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(waitFor([&] { return changes_ > 0; })) << "no change reached the main queue";
    const auto outputs = list_->outputs();
    ASSERT_TRUE(lists(outputs, "glimra_hotplug_sink"));
    // The result can be dereferenced without a check because the ASSERT above has shown that the
    // entry exists.
    const auto entry = *std::find_if(outputs.begin(), outputs.end(),
                                     [](const AudioDevice& d) { return d.id == "glimra_hotplug_sink"; });
    EXPECT_EQ(entry.name, "HotplugSpeakers");
    EXPECT_EQ(entry.channels, 2);
    // A null sink brings its own monitor source, named after the sink with ".monitor" added. It
    // records what is played, so it must not be offered as a microphone.
    EXPECT_FALSE(lists(list_->microphones(), "glimra_hotplug_sink.monitor")) << "monitors are not microphones";

    LoadedModule source({"module-null-source", "source_name=glimra_hotplug_mic"});
    ASSERT_TRUE(source.loaded());
    // Waits for the microphone itself, since changes_ is already above zero from the sink and
    // would end the wait at once.
    EXPECT_TRUE(waitFor([&] { return lists(list_->microphones(), "glimra_hotplug_mic"); }));

    changes_ = 0;
    sink.unload();
    source.unload();
    ASSERT_TRUE(waitFor([&] { return changes_ > 0; }));
    // Two modules were unloaded, and the first change announced may cover just one of them, so the
    // lists are polled until both devices are gone.
    EXPECT_TRUE(waitFor([&] {
        return !lists(list_->outputs(), "glimra_hotplug_sink") && !lists(list_->microphones(), "glimra_hotplug_mic");
    }));
}

// The sound server killed and started again, twice: the loss is told at once, the lists come back
// on reconnect() (a refresh) and, without one, by the list's own retries; every subscriber hears
// each change. The server here is the test's own, so that killing it leaves the shared one alone.
TEST(PulseAudioDeviceListServerTest, ReachesAServerThatWentAwayAndCameBack) {
    using testing::PrivateSoundServer;
    if (!PrivateSoundServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    // Must be in place before open(), so that the list connects to the private server rather than
    // the shared one.
    const testing::SoundServerOverride use(server.address());
    dispatch::ManualDispatcher dispatcher;
    auto opened = PulseAudioDeviceList::open(dispatcher);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    PulseAudioDeviceList& list = **opened;
    // What each subscriber saw of the server when it was called.
    std::vector<bool> menuSaw;
    std::vector<bool> recorderSaw;
    const dispatch::Subscription menu = list.observeChanges([&] { menuSaw.push_back(list.serverReachable()); });
    const dispatch::Subscription recorder = list.observeChanges([&] { recorderSaw.push_back(list.serverReachable()); });
    const auto saw = [](const std::vector<bool>& calls, bool reachable) {
        return std::find(calls.begin(), calls.end(), reachable) != calls.end();
    };
    const auto listed = [&] {
        return lists(list.microphones(), PrivateSoundServer::kPrivateMicrophone) &&
               lists(list.outputs(), PrivateSoundServer::kPrivateSink);
    };
    ASSERT_TRUE(list.serverReachable());
    ASSERT_TRUE(listed());

    for (const bool refresh : {true, false}) {
        SCOPED_TRACE(refresh ? "reached again on a refresh" : "reached again by itself");
        server.stop();
        ASSERT_TRUE(runUntil(dispatcher, [&] { return saw(menuSaw, false); })) << "the loss was not announced";
        // Checked without another wait: both subscribers have to be told in the same drain.
        EXPECT_TRUE(saw(recorderSaw, false)) << "a second subscriber missed the loss";
        EXPECT_FALSE(list.serverReachable());
        EXPECT_TRUE(list.microphones().empty());
        EXPECT_TRUE(list.outputs().empty());
        EXPECT_EQ(list.defaultMicrophoneID(), std::nullopt);
        list.reconnect();  // nobody there yet: gives up and keeps trying
        EXPECT_FALSE(list.serverReachable());

        ASSERT_TRUE(server.start());
        // Old entries are dropped before the queue is drained again, so the wait below can be met
        // only by calls made after the restart.
        menuSaw.clear();
        recorderSaw.clear();
        if (refresh) {
            // The results are expected with no drain in between, so reconnect() has to connect and
            // fill the lists before it returns. The second pass leaves it out and depends on the
            // list's own retries.
            list.reconnect();
            EXPECT_TRUE(list.serverReachable()) << "a refresh did not reach the server at once";
            EXPECT_TRUE(listed());
        }
        ASSERT_TRUE(runUntil(dispatcher, [&] { return saw(menuSaw, true) && saw(recorderSaw, true); }))
            << "the server's return was not announced";
        EXPECT_TRUE(listed());
        EXPECT_EQ(list.defaultMicrophoneID(), PrivateSoundServer::kPrivateMicrophone);
        menuSaw.clear();
        recorderSaw.clear();
    }
}

// Started without a server, a list made to wait for one finds it once it runs.
TEST(PulseAudioDeviceListServerTest, ListStartedBeforeTheServerFindsIt) {
    using testing::PrivateSoundServer;
    if (!PrivateSoundServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateSoundServer server;
    const testing::SoundServerOverride use(server.address());
    dispatch::ManualDispatcher dispatcher;
    // With reachLater, open() succeeds though no server is running; without it, the same situation
    // is an error, as the last test shows.
    auto opened = PulseAudioDeviceList::open(dispatcher, 300ms, PulseAudioDeviceList::Start::reachLater);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    PulseAudioDeviceList& list = **opened;
    int changes = 0;
    const dispatch::Subscription subscription = list.observeChanges([&] { ++changes; });
    EXPECT_FALSE(list.serverReachable());
    EXPECT_TRUE(list.microphones().empty());

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(runUntil(dispatcher, [&] { return changes > 0 && list.serverReachable(); }));
    // Checked straight after the change is seen, so the devices must already be listed when the
    // list is announced as reachable.
    EXPECT_TRUE(lists(list.microphones(), PrivateSoundServer::kPrivateMicrophone));
}

TEST(PulseAudioDeviceListOpenTest, NoServerIsAnError) {
    const char* previous = ::getenv("PULSE_SERVER");
    // Copied because the pointer from getenv() may no longer be valid once setenv() changes the
    // variable.
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse.socket", 1);
    dispatch::ManualDispatcher dispatcher;
    const auto opened = PulseAudioDeviceList::open(dispatcher, 500ms);
    // The environment is put back before the check, and a variable that was not set is removed
    // again rather than left empty, so later tests find the server they would have found before.
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_FALSE(opened.ok());
}

}  // namespace
}  // namespace glimra::audio
