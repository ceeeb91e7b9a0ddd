// The quit question's answers against what the recording engine does meanwhile, and the session's
// project when its editor was opened before the session ended: a scripted engine whose takes,
// errors and session state the test sets, real editors and a real project store.
#include <fstream>

#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

using Answer = ContentView::UnfiledTakesAnswer;

class SessionQuitTest : public ContentViewFixture {
protected:
    void SetUp() override {
        engine.sessionActive.set(true);
        engine.segments.set({takeNumbered(1)});
        probe->addFile("take1.mov", 4);
        probe->addFile("take2.mov", 3);
        open();
    }
    // The engine ends the session as "Done" does once its last take is saved.
    void endSession() {
        engine.sessionActive.set(false);
        engine.justFinished.set(true);
        settle();
    }
    std::vector<Uuid> savedIds() const {
        std::vector<Uuid> ids;
        for (const model::ProjectMetadata& row : store->recentProjects().value())
            ids.push_back(row.id);
        return ids;
    }

    int quits = 0;
    std::function<void()> quit = [this] { ++quits; };
};

// "Quit and Keep Clips" with a take recording: the quit waits for the take, and a take that fails
// stops it, whether its message is new, replaces one already shown, or equals the one shown.
TEST_F(SessionQuitTest, ATakeThatFailsAsTheQuitSavesItStopsTheQuitWhateverTheAlertShowedBefore) {
    struct Case {
        const char* name;
        std::optional<std::string> shownBefore;
        std::optional<std::string> after;  // the alert once the take has ended
        bool saved;
        bool quits;
    };
    const Case cases[] = {
        {"a failure with nothing shown", std::nullopt, "The camera's file could not be finished", false, false},
        {"a failure replacing a shown error", "Import refused", "The camera's file could not be finished", false,
         false},
        {"a failure with the shown message", "The camera's file could not be finished",
         "The camera's file could not be finished", false, false},
        {"a take saved under a shown error", "Import refused", "Import refused", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quits = 0;
        engine.segments.set({takeNumbered(1)});
        engine.error.set(c.shownBefore);
        engine.recording.set(true);
        ASSERT_FALSE(view->requestQuit(quit));
        view->answerUnfiledTakes(Answer::quitAndKeep);
        engine.recording.set(false);
        engine.waiting.set(true);
        settle();
        EXPECT_EQ(quits, 0) << "quit before the take was saved";
        if (c.saved)
            engine.segments.set({takeNumbered(1), takeNumbered(2)});
        engine.error.set(c.after);
        engine.waiting.set(false);
        settle();
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        if (c.quits)
            break;  // the answer stands for the quit that follows
        // Not quitting: the next request asks again.
        EXPECT_FALSE(view->requestQuit(quit));
        EXPECT_TRUE(view->unfiledTakesQuestion.value());
        view->answerUnfiledTakes(Answer::cancel);
    }
}

// A quit waiting for what its answer started goes with a second request; one that has waited past
// the patience asks again instead of swallowing it, and the first wait then quits nothing later.
TEST_F(SessionQuitTest, ASecondQuitGoesWithAWaitingAnswerAndAsksAgainOnceTheWaitIsTooLong) {
    engine.recording.set(true);
    ASSERT_FALSE(view->requestQuit(quit));
    // A request while the question is open shows it again.
    std::vector<std::optional<ContentView::UnfiledTakesQuestion>> asked;
    const auto watching =
        view->unfiledTakesQuestion.subscribe([&](const auto& question) { asked.push_back(question); });
    EXPECT_FALSE(view->requestQuit(quit));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[1]);
    EXPECT_EQ(asked[2], asked[0]);
    view->answerUnfiledTakes(Answer::makeProject);
    EXPECT_EQ(engine.finishes, 1);

    dispatcher.advance(ContentView::kQuitPatience / 2);
    EXPECT_FALSE(view->requestQuit(quit));
    EXPECT_FALSE(view->unfiledTakesQuestion.value()) << "asked again while the answer's work was young";

    dispatcher.advance(ContentView::kQuitPatience);
    EXPECT_FALSE(view->requestQuit(quit));
    ASSERT_TRUE(view->unfiledTakesQuestion.value()) << "a quit that waits for ever swallowed the request";
    EXPECT_EQ(view->unfiledTakesQuestion.value()->clips, 2);
    view->answerUnfiledTakes(Answer::cancel);

    // The take the first answer stopped is saved and the session ends: its editor shows, no quit.
    engine.recording.set(false);
    engine.segments.set({takeNumbered(1), takeNumbered(2)});
    endSession();
    EXPECT_TRUE(view->isEditorMode());
    EXPECT_EQ(quits, 0) << "an abandoned quit went on";
}

// Opened from the takes before "Done", the editor is the session's project: "Done" shows it again,
// with the takes recorded since added after what it holds, and keeps what the user changed in it.
TEST_F(SessionQuitTest, TheEditorOpenedFromTheTakesIsTheSessionsOneProject) {
    struct Case {
        const char* name;
        bool moreTakes;
        bool edited;
    };
    const Case cases[] = {
        {"the same takes", false, false},
        {"the same takes, edited", false, true},
        {"a take more", true, false},
        {"a take more, edited", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        made.clear();
        engine.sessionActive.set(true);
        engine.segments.set({takeNumbered(1)});
        open();
        view->openTimelineEditor();
        settle();
        const auto first = view->loadedEditor.value();
        ASSERT_TRUE(first);
        if (c.edited)
            first->renameProject("Edited");
        view->closeEditor(first);
        settle();
        if (c.moreTakes)
            engine.segments.set({engine.segments.value().front(), takeNumbered(2)});
        endSession();
        ASSERT_TRUE(view->isEditorMode());
        const auto shown = view->loadedEditor.value();
        EXPECT_EQ(shown, first);
        EXPECT_EQ(made.size(), 1u);
        EXPECT_EQ(shown->currentProject().name, c.edited ? "Edited" : "Untitled");
        EXPECT_EQ(shown->currentProject().tracks.front().clips.size(), c.moreTakes ? 2u : 1u);
    }
}

// The session's project, replaced in the window by another project and then made unreadable on
// disk: "Done" puts the session's takes into a new project and leaves the file as it is.
TEST_F(SessionQuitTest, AStoredSessionProjectThatCannotBeReadIsLeftAloneAndTheTakesGetANewProject) {
    view->openTimelineEditor();
    settle();
    const auto first = view->loadedEditor.value();
    ASSERT_TRUE(first);
    const Uuid id = first->currentProject().id;
    view->closeEditor(first);
    settle();
    ASSERT_TRUE(std::filesystem::exists(store->folders().projectFile(id)));
    store->saveProject(model::TimelineProject::makeNew("Other"));
    settle();
    view->openSavedProject(store->recentProjects().value().front());
    settle();
    ASSERT_EQ(view->loadedEditor.value()->currentProject().name, "Other");
    std::ofstream(store->folders().projectFile(id)) << "{ damaged";

    engine.segments.set({engine.segments.value().front(), takeNumbered(2)});
    endSession();
    ASSERT_TRUE(view->isEditorMode());
    const model::TimelineProject& shown = view->loadedEditor.value()->currentProject();
    EXPECT_NE(shown.id, id);
    EXPECT_NE(shown.name, "Other");
    EXPECT_EQ(shown.tracks.front().clips.size(), 2u);
    std::ifstream kept(store->folders().projectFile(id));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{ damaged");
}

// The session's project cannot be made (a project file of the current project that does not
// decode): the quit stops and says why, the session goes on with its takes, and the next request
// asks about them again.
TEST_F(SessionQuitTest, ASessionsProjectThatCannotBeMadeStopsTheQuitAndTheSessionGoesOn) {
    settings->createProject("Demo");
    const auto folder = view->currentProjectFolder();
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder);
    std::ofstream(*folder / "project.json") << "{ not a project";
    ASSERT_FALSE(view->requestQuit(quit));
    view->answerUnfiledTakes(Answer::makeProject);
    endSession();
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(engine.reopens, 1);
    EXPECT_TRUE(engine.sessionActive.value());
    ASSERT_TRUE(engine.error.value());
    EXPECT_NE(engine.error.value()->find("Glimra did not quit. The session's clips are in no project yet"),
              std::string::npos)
        << *engine.error.value();
    EXPECT_FALSE(view->requestQuit(quit));
    EXPECT_TRUE(view->unfiledTakesQuestion.value());
}

}  // namespace
}  // namespace glimra::app::testing
