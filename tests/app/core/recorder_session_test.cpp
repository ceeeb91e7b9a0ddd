// The recorder window's state on the real recording engine with a test camera: takes are recorded
// into real files, "Done" hands both to a new editor, and an error dismissed after the takes keeps
// them.
#include <thread>

#include "tests/app/core/content_view_fixture.h"
#include "tests/app/core/test_camera_recorder.h"

namespace glimra::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecorderSessionTest : public ContentViewFixture {
protected:
    void SetUp() override {
        // The test camera owns the engine the view is built on, so it has to come first.
        camera = std::make_unique<TestCameraRecorder>(dispatcher, *settings);
        real = camera->engine.get();
        view = std::make_unique<ContentView>(
            ContentView::Dependencies{dispatcher,
                                      *real,
                                      *settings,
                                      *store,
                                      appState,
                                      // Without a live preview, preview builds end at once.
                                      [this](model::TimelineProject project) {
                                          return std::make_shared<editor::TimelineEditor>(
                                              dispatcher, std::move(project),
                                              editor::TimelineEditorOptions{&notifications, environment, store.get()});
                                      },
                                      {}});
        view->setUpOnAppear();
        // Waited for here because recordTake() asserts canStartRecording() straight away, without
        // giving the camera time to deliver.
        ASSERT_TRUE(live([this] { return real->hasPrimaryVideo().value(); }));
    }
    void TearDown() override {
        // The reverse of SetUp: the view holds a reference to the engine, so it goes before the
        // camera that owns it.
        view.reset();
        real = nullptr;
        camera.reset();
    }

    // The waits of these tests go through here, as the real engine needs real time; a condition
    // gets 30 seconds unless the caller says otherwise.
    template <typename Predicate>
    bool live(Predicate predicate, std::chrono::seconds patience = 30s) {
        return TestCameraRecorder::runLive(dispatcher, predicate, patience, [] {});
    }
    // `takesAfter` is the session's total once this take is committed, not a number of takes to
    // record: 1 for the first call, 2 for the second.
    void recordTake(size_t takesAfter) {
        ASSERT_TRUE(view->canStartRecording());
        view->toggleRecording();
        ASSERT_TRUE(live([this] { return real->isRecording().value(); }));
        // Gives the take about 1.5 seconds of length. The result of the wait is ignored, since
        // passing time is its only aim.
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        live([end] { return std::chrono::steady_clock::now() >= end; });
        view->toggleRecording();
        // Stopping is not the end of a take: its segment appears later, and the next take or
        // "Done" should start from a committed one.
        ASSERT_TRUE(live([this, takesAfter] { return real->recordingSegments().value().size() == takesAfter; }));
    }
    std::vector<fs::path> takeFiles() const { return camera->takeFiles(); }

    std::unique_ptr<TestCameraRecorder> camera;
    // Points into `camera`, which owns the engine.
    RecordingManagerEngine* real = nullptr;
};

TEST_F(RecorderSessionTest, TwoTakesThenDoneOpenTheEditorWithBoth) {
    recordTake(1);
    recordTake(2);
    // Nothing is recording at this point; the committed takes alone keep the sources locked.
    EXPECT_TRUE(view->sourcesLocked());
    view->finishRecordingSession();
    ASSERT_TRUE(live([this] { return view->isEditorMode(); }));
    const model::TimelineProject& project = view->loadedEditor.value()->currentProject();
    size_t primaryClips = 0;
    // Both takes must be clips of one primary track, so the clips are counted per track and not
    // added up.
    for (const model::TimelineTrack& track : project.tracks)
        if (track.type == model::TrackType::primary)
            primaryClips = track.clips.size();
    EXPECT_EQ(primaryClips, 2u);
    EXPECT_FALSE(real->recordingJustFinished().value());
}

TEST_F(RecorderSessionTest, AnUnrelatedErrorDismissedAfterTwoTakesKeepsThem) {
    recordTake(1);
    recordTake(2);
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u);
    // Set by hand while no take runs, so the message has nothing to do with the state of the
    // session.
    real->errorMessage().set("Cannot change microphone while recording");
    view->dismissError();
    // Leaves a second for a removal that might follow the dismissal; checking at once could pass
    // before the files went.
    const auto end = std::chrono::steady_clock::now() + 1s;
    live([end] { return std::chrono::steady_clock::now() >= end; });
    EXPECT_FALSE(real->errorMessage().value());
    EXPECT_EQ(real->recordingSegments().value().size(), 2u);
    for (const fs::path& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace glimra::app::testing
