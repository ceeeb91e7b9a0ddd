/*
 * Puts a TimelineEditor and its LivePreview on a hand-driven clock, so that a test decides when
 * debounces, builds and playback move. A test calls open() with tracks or a project, edits it
 * through change(), then calls rebuild() or schedules requests itself and advances the dispatcher.
 * Pictures end in the sink and sound in the newest memory output, where assertions read them. The
 * editor owns the preview, and the raw pointer to it is renewed by each open().
 */
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/audio_output.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/captured_log.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

// An editor with a live preview on a manual dispatcher: frames go to a recording sink, sound to
// memory outputs, and the media build is real unless a test holds it back.
namespace glimra::preview::testing {

using editor::PreviewRebuildReason;
using editor::testing::CapturedLog;

class RecordingSink : public composition::VideoSink {
public:
    void present(const graphics::Frame& frame, const MediaTime& time) override {
        std::lock_guard lock(mutex_);
        times_.push_back(time);
        last_ = frame;
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return times_.size();
    }
    // Returns a copy made under the lock, so the caller can go on using the frame while present()
    // stores newer ones.
    graphics::Frame last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<MediaTime> times_;
    graphics::Frame last_;
};

// A media build that answers only when the test says so.
struct HeldMediaBuilds {
    struct Held {
        model::TimelineProject project;
        dispatch::CancellationToken cancel;
        PreviewMediaCompositionBuildDone done;
    };
    std::vector<Held> builds;

    PreviewMediaBuilder builder() {
        return [this](model::TimelineProject project, dispatch::CancellationToken cancel,
                      PreviewMediaCompositionBuildDone done) {
            // The lambda holds this struct's address, so the struct has to stay in place while the
            // builder is in use. The empty handle returned here carries no result: the outcome
            // arrives only when the test calls the stored done.
            builds.push_back({std::move(project), std::move(cancel), std::move(done)});
            return PreviewMediaCompositionBuild();
        };
    }
};

// The offset counts single samples, not frames or seconds. When nothing lies past it the result is
// 0, which also keeps the division below from having a zero divisor. Samples 0.5 and -0.5 give
// sqrt(0.5 / 2) = 0.5.
inline double rms(const std::vector<float>& samples, size_t from = 0) {
    if (samples.size() <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - from));
}

// A clip of `seconds` from 0 on a track of the type.
inline model::TimelineTrack clipTrack(model::TrackType type, const std::filesystem::path& file, double seconds,
                                      double start = 0, double trimStart = 0) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(file.string());
    clip.startTime = start;
    // The trimmed head shortens the clip's place on the timeline: seconds 2, start 1 and trimStart
    // 0.5 end at 2.5, leaving 1.5 s, while sourceDuration stays 2.
    clip.endTime = start + seconds - trimStart;
    clip.trimStart = trimStart;
    clip.sourceDuration = seconds;
    model::TimelineTrack track;
    track.type = type;
    track.clips.push_back(clip);
    return track;
}

class LivePreviewFixture : public ::testing::Test {
public:
    // Tone clips written once per test program.
    static const std::filesystem::path& clip(const std::string& name, const glimra::testing::TestClipSpec& spec) {
        // Keyed by name alone: a second call with the same name and another spec gets the first
        // file. References handed out stay valid, since later insertions do not move a map's
        // elements.
        static std::map<std::string, std::filesystem::path> written;
        auto found = written.find(name);
        if (found == written.end()) {
            static const std::filesystem::path folder = glimra::testing::makeTempFolder("live-preview");
            const std::filesystem::path path = folder / name;
            // EXPECT rather than ASSERT, because ASSERT can only be used in a function that
            // returns void. The path is remembered even when writing fails, so the write is not
            // tried again.
            EXPECT_EQ(glimra::testing::writeTestClip(path, spec), "");
            found = written.emplace(name, path).first;
        }
        return found->second;
    }
    // 160 x 120 with a 440 Hz tone at amplitude 0.5, 2 s.
    static const std::filesystem::path& toneClip() { return clip("tone.mov", {.seconds = 2.0}); }
    // 160 x 90, the horizontal canvas's shape: alone, it plays on the fast path.
    static const std::filesystem::path& wideToneClip() {
        return clip("wide-tone.mov", {.width = 160, .height = 90, .seconds = 2.0});
    }
    static const std::filesystem::path& silentClip() { return clip("silent.mp4", {.seconds = 2.0, .audio = false}); }

    void open(std::vector<model::TimelineTrack> tracks, LivePreviewOptions options = {}) {
        model::TimelineProject project = model::TimelineProject::makeNew("Live");
        project.tracks = std::move(tracks);
        open(std::move(project), std::move(options));
    }
    void open(model::TimelineProject project, LivePreviewOptions options = {}) {
        // The old editor goes before the new one is constructed; a plain assignment would have
        // both alive for a moment. The raw pointer is cleared first because it points into what
        // the editor owns.
        live = nullptr;
        editor.reset();
        editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, std::move(project), editor::TimelineEditorOptions{&notifications, environment, store.get()});
        options.videoSink = &sink;
        // A test that brings its own factory gets neither devices nor lastOutput filled in.
        if (!options.audioOutputFactory) {
            options.audioOutputFactory = [this](const std::optional<std::string>& device, std::chrono::milliseconds) {
                devices.push_back(device.value_or("default"));
                auto output = std::make_unique<audio::MemoryAudioOutput>(dispatcher.clock());
                lastOutput = output.get();
                return output;
            };
        }
        auto preview = std::make_unique<LivePreview>(*editor, dispatcher, std::move(options));
        // Taken before the move below, which leaves the local pointer empty.
        live = preview.get();
        editor->setPreviewController(std::move(preview));
    }

    // Asks for a rebuild and runs the clock until it has ended; true when it ended.
    bool rebuild(PreviewRebuildReason reason, std::chrono::milliseconds budget = std::chrono::milliseconds(2000)) {
        bool ended = false;
        editor->schedulePreviewRebuild(reason, [&ended] { ended = true; });
        // The budget is time on the manual clock: 2000 ms is at most 200 steps of 10 ms. A request
        // that ends while it is being scheduled moves the clock not at all.
        for (auto waited = std::chrono::milliseconds(0); !ended && waited < budget; waited += step) {
            dispatcher.advance(step);
        }
        return ended;
    }
    void change(const std::function<void(model::TimelineProject&)>& edit) { editor->changeProjectWithoutUndo(edit); }

    static constexpr std::chrono::milliseconds step{10};
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::function<std::optional<std::string>(const std::string&)> environment = [](const std::string&) {
        return std::optional<std::string>();
    };
    // Declared before the store, whose initializer reads it; members are initialized in order of
    // declaration.
    std::filesystem::path movies = glimra::testing::makeTempFolder("movies");
    std::unique_ptr<model::ProjectManager> store =
        std::make_unique<model::ProjectManager>(dispatcher, model::ProjectFolders(movies));
    RecordingSink sink;
    std::vector<std::string> devices;
    audio::MemoryAudioOutput* lastOutput = nullptr;
    // Declared after the dispatcher, notifications, store and sink, which it or its preview uses
    // by pointer or reference, so it is destroyed before them.
    std::unique_ptr<editor::TimelineEditor> editor;
    LivePreview* live = nullptr;
};

}  // namespace glimra::preview::testing
