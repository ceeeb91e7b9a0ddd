#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/clip_lane.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_environment.h"

// A timeline view on a real editor driven by a manual dispatcher, on the process's one
// QApplication, with builders for small projects.
namespace glimra::timeline_view::testing {

using editor::testing::makeClip;
using editor::testing::makeTrack;

// A clip whose source is the file at `path`, for labels that show its name.
inline model::TimelineClip named(model::TimelineClip clip, const std::string& path) {
    clip.sourceURL = model::Url::fileUrl(path);
    return clip;
}

class TimelineWidgetTest : public ::testing::Test {
protected:
    TimelineWidgetTest() { application(); }

    void open(model::TimelineProject project, QSize size = {1000, 260}) {
        view.reset();
        editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, std::move(project), editor::TimelineEditorOptions{&notifications, environment, store.get()});
        editor->playback().duration().set(editor->currentProject().duration());
        view = std::make_unique<TimelineView>(*editor, dispatcher);
        view->resize(size);
        view->show();
        QApplication::processEvents();
    }
    void open(std::vector<model::TimelineTrack> tracks, QSize size = {1000, 260}) {
        model::TimelineProject project = model::TimelineProject::makeNew("Timeline");
        project.tracks = std::move(tracks);
        open(std::move(project), size);
    }

    const model::TimelineClip& clip(size_t track, size_t index) const {
        return editor->currentProject().tracks.at(track).clips.at(index);
    }
    ClipLane& lane(size_t track) const { return *view->clipLane(editor->currentProject().tracks.at(track).id); }
    // The centre of a clip's block in its lane's coordinates.
    QPoint blockCentre(size_t track, size_t index) const {
        return lane(track).blockRect(clip(track, index)).center().toPoint();
    }

    // Saves a picture of the widget in the run's "screenshots" folder for the developer to look at.
    static void saveScreenshot(QWidget& widget, const std::string& name) {
        const std::filesystem::path folder = glimra::testing::throwawayRoot() / "screenshots";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
    }

    static QApplication& application() {
        static int argc = 1;
        static char name[] = "glimra";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);  // kept for the whole run
        return *app;
    }

    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::function<std::optional<std::string>(const std::string&)> environment = [](const std::string&) {
        return std::optional<std::string>();
    };
    // The editor's project store, in a throwaway Movies folder of the test's own.
    std::unique_ptr<model::ProjectManager> store = std::make_unique<model::ProjectManager>(
        dispatcher, model::ProjectFolders(::glimra::testing::makeTempFolder("movies")));
    std::unique_ptr<editor::TimelineEditor> editor;
    std::unique_ptr<TimelineView> view;
};

}  // namespace glimra::timeline_view::testing
