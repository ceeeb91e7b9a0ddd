#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/app/core/content_view.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/core/scripted_recorder_engine.h"
#include "tests/editor/fake_preview_controller.h"
#include "tests/editor/scripted_media_probe.h"
#include "tests/support/test_environment.h"

namespace glimra::app::testing {

using editor::testing::FakePreviewController;
using editor::testing::mediaUrl;
using editor::testing::ScriptedMediaProbe;

// A recorder window's content on a manual dispatcher, with a scripted engine, real settings and
// project store in a throwaway folder, and editors made with a scripted media probe and a fake
// live preview.
template <typename Base = ::testing::Test>
class ContentViewFixtureOn : public Base {
protected:
    ContentViewFixtureOn() {
        previousWriter_ = setLogWriter([this](LogStream, std::string_view line) { logLines.emplace_back(line); });
    }
    ~ContentViewFixtureOn() override {
        view.reset();
        setLogWriter(previousWriter_);
    }

    void open() {
        view = std::make_unique<ContentView>(
            ContentView::Dependencies{dispatcher,
                                      engine,
                                      *settings,
                                      *store,
                                      appState,
                                      [this](model::TimelineProject project) { return makeEditor(std::move(project)); },
                                      [this] {
                                          ++chooserRuns;
                                          return chosenFiles;
                                      },
                                      [this] { return now; },
                                      {},
                                      [this](const std::string& name) {
                                          copyNames.push_back(name);
                                          return copyFile;
                                      },
                                      probe,
                                      recoveryFolder,
                                      [this] { return otherExportRunning; }});
    }

    std::shared_ptr<editor::TimelineEditor> makeEditor(model::TimelineProject project) {
        auto editor = std::make_shared<editor::TimelineEditor>(
            dispatcher, std::move(project), editor::TimelineEditorOptions{&notifications, environment, store.get()});
        auto preview = std::make_unique<FakePreviewController>();
        made.push_back({editor, preview.get()});
        editor->setPreviewController(std::move(preview));
        editor->setMediaProbe(probe);
        return editor;
    }

    // Runs queued work and ends every preview build that was asked for, until nothing is left.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            dispatcher.drain();
            bool waited = false;
            for (const auto& [editor, preview] : made)
                if (!editor.expired() && !preview->waiting.empty()) {
                    preview->finishBuilds();
                    waited = true;
                }
            if (!waited && dispatcher.pendingTasks() == 0)
                return;
        }
    }

    bool logged(const std::string& text) const {
        for (const std::string& line : logLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    const model::TimelineProject& shownProject() const { return view->loadedEditor.value()->currentProject(); }

    dispatch::ManualDispatcher dispatcher;
    ScriptedRecorderEngine engine;
    std::filesystem::path home = ::glimra::testing::makeTempFolder("content-view");
    InMemoryUserDefaults defaults;
    std::unique_ptr<model::AppSettings> settings =
        std::make_unique<model::AppSettings>(defaults, FolderLocations::underHome(home));
    std::unique_ptr<model::ProjectManager> store =
        std::make_unique<model::ProjectManager>(dispatcher, model::ProjectFolders(home / "movies"));
    AppState appState;
    NotificationCenter notifications;
    std::function<std::optional<std::string>(const std::string&)> environment = [](const std::string&) {
        return std::optional<std::string>();
    };
    std::shared_ptr<ScriptedMediaProbe> probe = std::make_shared<ScriptedMediaProbe>();
    // Every editor made, with its fake preview (valid while the editor lives).
    std::vector<std::pair<std::weak_ptr<editor::TimelineEditor>, FakePreviewController*>> made;
    std::vector<std::filesystem::path> chosenFiles;
    int chooserRuns = 0;
    // The answer of the save panel for a copy of the project, and the names it was offered.
    std::optional<std::filesystem::path> copyFile;
    std::vector<std::string> copyNames;
    Instant now = Instant::now();
    // Where a quit without asking keeps the edits it cannot save.
    std::filesystem::path recoveryFolder = home / "data" / "glimra" / "Recovered Projects";
    // An export outside the editor (a canvas batch) is under way.
    bool otherExportRunning = false;
    std::vector<std::string> logLines;
    std::unique_ptr<ContentView> view;

private:
    LogWriter previousWriter_;
};

using ContentViewFixture = ContentViewFixtureOn<>;

}  // namespace glimra::app::testing
