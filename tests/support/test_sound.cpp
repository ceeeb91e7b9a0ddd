/*
 * Gives tests a PulseAudio server to talk to, a known tone to play and two ways to check the
 * result: counting recording streams and measuring a recorded file. The PULSE_SERVER variable is
 * the state that ties the parts together, since it decides which server a PulseAudio client
 * reaches. A private server runs as a child process, and start() points the variable at it only
 * while waiting for an answer. A test that then wants to use that server holds a
 * SoundServerOverride of its own with address().
 */
#include "tests/support/test_sound.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/process_runner.h"
#include "platform/media/audio_reader.h"

extern char** environ;

namespace glimra::testing {

bool soundServerAvailable() {
    // The variable is checked first because a PulseAudio client without it falls back to a default
    // server, which could be the user's own.
    return std::getenv("PULSE_SERVER") != nullptr && audio::PulseAudioOutput::serverAvailable();
}

std::optional<std::string> pactl(std::vector<std::string> arguments) {
    const auto outcome = runProcess({"/usr/bin/pactl", std::move(arguments)});
    if (!outcome || outcome->exitStatus != 0)
        return std::nullopt;
    std::string output = outcome->standardOutput;
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())))
        output.pop_back();
    return output;
}

int recordingStreamsOn(const std::string& source) {
    const auto sources = pactl({"list", "short", "sources"});
    const auto streams = pactl({"list", "short", "source-outputs"});
    if (!sources || !streams)
        return -1;
    // Streams name their source by index, not by name, so the name is looked up first. With the
    // source line "3 glimra_test.monitor", index becomes "3" and a stream line "7 3" counts. An
    // unknown source leaves index empty and gives 0, not -1.
    std::string index;
    std::istringstream sourceLines(*sources);
    for (std::string line; std::getline(sourceLines, line);) {
        std::istringstream fields(line);
        std::string number, name;
        if (fields >> number >> name && name == source)
            index = number;
    }
    int count = 0;
    std::istringstream streamLines(*streams);
    for (std::string line; std::getline(streamLines, line);) {
        std::istringstream fields(line);
        std::string number, streamSource;
        if (fields >> number >> streamSource && !index.empty() && streamSource == index)
            ++count;
    }
    return count;
}

std::unique_ptr<audio::PulseAudioOutput> playTone(const std::string& sink) {
    audio::PulseAudioOutput::Options options;
    options.device = sink;
    auto output = audio::PulseAudioOutput::open(options);
    if (!output.ok())
        return nullptr;
    std::unique_ptr<audio::PulseAudioOutput> tone = std::move(output.value());
    const bool started = tone->start([phase = 0.0](float* samples, int frames) mutable {
        for (int i = 0; i < frames; ++i) {
            const float value = 0.5f * float(std::sin(phase));
            // The phase lives in the callback between calls, so the sine runs on without a jump
            // from one buffer to the next. One period takes 48000 / 440, about 109 frames.
            phase += 2 * M_PI * 440 / 48000;
            samples[2 * i] = samples[2 * i + 1] = value;
        }
    });
    if (!started)
        return nullptr;
    tone->setPaused(false);
    return tone;
}

double recordedSoundLevel(const std::string& path) {
    auto reader = media::AudioReader::open(path);
    if (!reader)
        return 0;
    std::vector<float> samples(48000 * 2);
    double sum = 0;
    int64_t count = 0;
    while (true) {
        // Counts are in frames of two samples, hence the doubling below. A read error ends the
        // loop as the end of the file does, and the level then covers what was read before it.
        const auto read = (*reader)->read(samples.data(), 48000);
        if (!read || *read == 0)
            break;
        for (int i = 0; i < *read * 2; ++i)
            sum += double(samples[i]) * samples[i];
        count += *read * 2;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

PrivateSoundServer::PrivateSoundServer() = default;

PrivateSoundServer::~PrivateSoundServer() {
    stop();
}

bool PrivateSoundServer::installed() {
    return ::access("/usr/bin/pulseaudio", X_OK) == 0;
}

std::string PrivateSoundServer::address() const {
    return "unix:" + (folder_.path() / "pulse.socket").string();
}

bool PrivateSoundServer::start() {
    // A server still running from an earlier start() ends here, before pid_ is overwritten.
    stop();
    const std::filesystem::path socket = folder_.path() / "pulse.socket";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--use-pid-file=no",
                                     std::string("--load=module-null-sink sink_name=") + kPrivateSink,
                                     std::string("--load=module-null-source source_name=") + kPrivateMicrophone,
                                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid_, "/usr/bin/pulseaudio", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // A failed spawn leaves pid_ unspecified, and stop() must not signal a stray process.
        pid_ = -1;
        return false;
    }
    const SoundServerOverride use(address());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (audio::PulseAudioOutput::serverAvailable(std::chrono::milliseconds(500)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a timeout the process may still be running; pid_ keeps it for stop() or the
    // destructor.
    return false;
}

void PrivateSoundServer::stop() {
    // kill() with 0 or -1 would signal a whole group of processes, the test itself included.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

SoundServerOverride::SoundServerOverride(const std::string& server) {
    // Copied, because setenv may invalidate the pointer. An unset variable leaves previous_ empty,
    // so the destructor can tell it from one set to an empty string.
    if (const char* old = std::getenv("PULSE_SERVER"))
        previous_ = old;
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

SoundServerOverride::~SoundServerOverride() {
    if (previous_)
        ::setenv("PULSE_SERVER", previous_->c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

}  // namespace glimra::testing
