/*
 * Gives editor tests a base class that builds a TimelineEditor around a project and lets the test
 * decide when queued work runs. open() creates the editor and installs a fake preview controller,
 * so it must come before any accessor or setPlayhead(). Tests then call the editor, read the
 * project through track() and clip(), and call settle() before looking at the preview's rebuilds.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/fake_preview_controller.h"
#include "tests/support/test_environment.h"

// An editor on a manual dispatcher with a fake live preview, and builders for small projects.
namespace glimra::editor::testing {

// An identifier that is zero but for its last byte: identifiers whose order a test chooses.
inline Uuid uuidEndingIn(uint8_t last) {
    // The empty braces zero all the bytes, so two such identifiers differ in the last one alone.
    Uuid::Bytes bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

inline model::TimelineClip makeClip(double start, double end, double trimStart = 0, double trimEnd = 0,
                                    double sourceDuration = -1) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl("/media/take.mov");
    clip.startTime = start;
    clip.endTime = end;
    clip.trimStart = trimStart;
    clip.trimEnd = trimEnd;
    // A negative duration means not given, and the source is then just long enough for the clip
    // and its trims: makeClip(0, 5, 1, 2) gets 5 + 1 + 2 = 8. An explicit 0 is kept.
    clip.sourceDuration = sourceDuration >= 0 ? sourceDuration : (end - start) + trimStart + trimEnd;
    return clip;
}

inline model::TimelineTrack makeTrack(model::TrackType type, std::vector<model::TimelineClip> clips) {
    model::TimelineTrack track;
    track.type = type;
    track.clips = std::move(clips);
    return track;
}

class EditorFixture : public ::testing::Test {
protected:
    // Creates the editor around the project; the old editor, if any, goes first.
    void open(model::TimelineProject project) {
        editor.reset();
        editor = std::make_unique<TimelineEditor>(dispatcher, std::move(project),
                                                  TimelineEditorOptions{&notifications, environment, store.get()});
        auto fake = std::make_unique<FakePreviewController>();
        // The pointer is taken before ownership moves to the editor. It is valid only as long as
        // that editor keeps the controller, so it must not be saved across another open().
        preview = fake.get();
        editor->setPreviewController(std::move(fake));
    }
    void open(std::vector<model::TimelineTrack> tracks) {
        model::TimelineProject project = model::TimelineProject::makeNew("Test");
        project.tracks = std::move(tracks);
        open(std::move(project));
    }

    const model::TimelineProject& project() const { return editor->currentProject(); }
    // at() throws on a bad index, so a wrong expectation fails the test instead of reading past
    // the list.
    const model::TimelineTrack& track(size_t index) const { return project().tracks.at(index); }
    const model::TimelineClip& clip(size_t trackIndex, size_t clipIndex) const {
        return track(trackIndex).clips.at(clipIndex);
    }
    // Runs queued work, so rebuilds requested from main-queue tasks arrive.
    void settle() { dispatcher.drain(); }
    void setPlayhead(double seconds) {
        // A long duration is set first so the wanted time lies within it. It stays in force
        // afterwards for anything that depends on the duration.
        editor->playback().duration().set(1e4);
        editor->playback().currentTime().set(seconds);
    }

    // Members are destroyed in reverse order, so the editor goes before the store, notifications
    // and dispatcher it was given. Keep it declared after them.
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    // Reports each variable as unset, so the machine's real environment is not consulted through
    // it.
    std::function<std::optional<std::string>(const std::string&)> environment = [](const std::string&) {
        return std::optional<std::string>();
    };
    std::filesystem::path movies = ::glimra::testing::makeTempFolder("movies");
    std::unique_ptr<model::ProjectManager> store =
        std::make_unique<model::ProjectManager>(dispatcher, model::ProjectFolders(movies));
    std::unique_ptr<TimelineEditor> editor;
    FakePreviewController* preview = nullptr;
};

}  // namespace glimra::editor::testing
