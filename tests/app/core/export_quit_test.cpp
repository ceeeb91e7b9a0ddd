// Quitting while an export runs: the window asks last, once the takes and the project are settled,
// and quits only on "Cancel Export and Quit"; "Keep Exporting" leaves everything running and a later
// quit asks about everything anew, the project's newer edits too. A stop signal asks nothing. The
// editor's own export and one outside it (a canvas batch) are asked about alike.
#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

class ExportQuitTest : public ContentViewFixture {
protected:
    void SetUp() override {
        engine.segments.set({takeNumbered(1)});
        probe->addFile("take1.mov", 4);
        open();
        view->openTimelineEditor();
        settle();
        ASSERT_TRUE(view->loadedEditor.value());
        dispatcher.advance(model::ProjectManager::kAutoSaveInterval);
        settle();
    }
    // What the window's close does: ask, and close when nothing holds the quit.
    void requestQuit() {
        if (view->requestQuit([this] { requestQuit(); }))
            ++closes;
    }

    int closes = 0;
};

TEST_F(ExportQuitTest, TheQuitAsksLastAndGoesOnlyWhenTheUserCancelsTheExport) {
    otherExportRunning = true;
    view->loadedEditor.value()->renameProject("Edited");
    requestQuit();
    EXPECT_FALSE(view->exportInProgressQuestion.value()) << "asked before the project was saved";
    settle();
    EXPECT_EQ(store->recentProjects().value().front().name, "Edited");
    ASSERT_TRUE(view->exportInProgressQuestion.value()) << "the export was not asked about";
    EXPECT_EQ(closes, 0);
    // Asked again, the same question stands.
    requestQuit();
    EXPECT_TRUE(view->exportInProgressQuestion.value());

    view->answerExportInProgress(false);
    settle();
    EXPECT_FALSE(view->exportInProgressQuestion.value());
    EXPECT_EQ(closes, 0) << "quit though the user kept exporting";
    EXPECT_FALSE(view->quitApproved());

    // Edited again while the export goes on: the next quit saves that too, then asks again.
    view->loadedEditor.value()->renameProject("Edited again");
    requestQuit();
    settle();
    EXPECT_EQ(store->recentProjects().value().front().name, "Edited again");
    ASSERT_TRUE(view->exportInProgressQuestion.value());
    view->answerExportInProgress(true);
    settle();
    EXPECT_FALSE(view->exportInProgressQuestion.value());
    EXPECT_EQ(closes, 1);
}

TEST_F(ExportQuitTest, AStopSignalQuitsWithoutAskingAboutTheExport) {
    otherExportRunning = true;
    requestQuit();
    ASSERT_TRUE(view->exportInProgressQuestion.value());
    view->quitWithoutAsking();
    EXPECT_FALSE(view->exportInProgressQuestion.value()) << "the question stayed over the signal's quit";
    requestQuit();
    EXPECT_EQ(closes, 1);
    // The window's late answer to the closed question changes nothing.
    view->answerExportInProgress(false);
    EXPECT_FALSE(view->exportInProgressQuestion.value());
}

TEST_F(ExportQuitTest, WithNoExportRunningTheQuitAsksNothing) {
    requestQuit();
    EXPECT_FALSE(view->exportInProgressQuestion.value());
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace glimra::app::testing
