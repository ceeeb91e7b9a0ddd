// Quitting the application window while the session's takes are in no project yet: the takes are
// recorded by the real recording engine from a test camera into real files, the window is closed
// the ways a user closes it (Ctrl+Q, File > Quit, its close button), and each answer of the question
// is followed to what is left on disk. No answer deletes a take file.
#include "tests/app/recorder_app_fixture.h"

namespace glimra::app::testing {
namespace {

using QuitWithTakesTest = RecorderAppFixture;

TEST_F(QuitWithTakesTest, CtrlQAsksNamingTheFolderAndCancelKeepsTheWindow) {
    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 1u);
    const fs::path unsorted = settings->recordingDirectory();
    ASSERT_EQ(unsorted.filename(), "Unsorted");
    EXPECT_EQ(files[0].parent_path(), unsorted);

    pressCtrlQ();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question()) << "Ctrl+Q quit with the take in no project";
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(question()->text(), "1 clip is not in a project yet.");
    EXPECT_TRUE(question()->informativeText().contains(QString::fromStdString(unsorted.string())))
        << question()->informativeText().toStdString();
    QStringList buttons;
    for (QAbstractButton* shown : question()->buttons())
        buttons << shown->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Make Project and Quit", "Quit and Keep Clips"}));
    saveScreenshot(*question(), "quit-with-takes-question");

    answer("Cancel");
    waitABit(200ms);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(question());
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_EQ(recorder->recordingSegments().value().size(), 1u);

    // Asked again each time, until answered otherwise.
    window().close();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question()) << "the close button did not ask after a cancelled quit";
    answer("Cancel");
    waitABit(100ms);
    EXPECT_TRUE(window().isVisible());
}

// A take still recording as the user quits is stopped and saved, then the window closes; the files
// stay where they are and no project is made.
TEST_F(QuitWithTakesTest, QuitAndKeepSavesTheRunningTakeAndLeavesTheFilesInTheirFolder) {
    recordTake();
    recordTake(false);
    window().close();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->text(), "2 clips are not in a project yet.");
    EXPECT_TRUE(question()->informativeText().startsWith("The take still running is stopped and saved first."));
    answer("Quit and Keep Clips");
    ASSERT_TRUE(windowClosed());

    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u) << "the running take was not saved";
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file.parent_path(), settings->recordingDirectory());
        EXPECT_GT(fs::file_size(file), 1000u) << file;
    }
    EXPECT_TRUE(store->recentProjects().value().empty()) << "a project was made although the user chose not to";
}

// "Make Project and Quit" from File > Quit: the session's project is written to the projects folder,
// listed among the recent projects and holds the take, then the window closes.
TEST_F(QuitWithTakesTest, MakeProjectSavesTheSessionsProjectThenQuits) {
    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 1u);
    window().quitAction()->trigger();
    answer("Make Project and Quit");
    ASSERT_TRUE(windowClosed());

    ASSERT_EQ(store->recentProjects().value().size(), 1u);
    const Uuid id = store->recentProjects().value().front().id;
    std::ifstream saved(store->folders().projectFile(id));
    const std::string text{std::istreambuf_iterator<char>(saved), {}};
    EXPECT_NE(text.find(files[0].filename().string()), std::string::npos) << "the project does not hold the take";
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_FALSE(recorder->isRecordingSessionActive().value());
}

}  // namespace
}  // namespace glimra::app::testing
