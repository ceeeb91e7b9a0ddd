// The recorder window's widgets on the window's state: sizes and modes, the locked Sources card,
// the header's Timeline tab, the bottom bar, the sheets with their shortcuts, and the alerts.
// Each test leaves screenshots of the states it reaches in the run's "screenshots" folder.
#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "Glimra/app/content_view_widget.h"
#include "Glimra/app/core/open_recent_menu.h"
#include "Glimra/app/core/project_manager_store.h"
#include "Glimra/app/countdown_overlay_view.h"
#include "Glimra/app/glimra_app.h"
#include "Glimra/app/glimra_button.h"
#include "Glimra/app/glimra_card.h"
#include "Glimra/app/glimra_notice_banner.h"
#include "Glimra/app/glimra_record_button.h"
#include "Glimra/app/main_panel.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/settings_footer.h"
#include "Glimra/app/takes_section.h"
#include "Glimra/app/video_file_chooser.h"
#include "tests/app/app_test_support.h"
#include "tests/app/core/content_view_fixture.h"
#include "tests/support/mounted_folder.h"
#include "tests/support/test_screens.h"
#include "tests/support/wheel_scrolling.h"

namespace glimra::app::testing {
namespace {

using namespace std::chrono_literals;

// Shows the recorder's widgets on the fixture's engine, settings, store and dispatcher.
// showWindow() puts a bare ContentViewWidget on the fixture's `view`, while makeApplication()
// builds the whole program, whose content is reached through application->contentView(). A test
// then sets the engine's values and reads the widgets, or clicks the widgets and reads the
// engine's counters. Queued store and view work needs settle() or settleAll() before its result is
// looked at.
class RecorderWindowTest : public ContentViewFixtureOn<QtAppTest> {
protected:
    // The window's content, shown, with its entry already run.
    void showWindow() {
        // The widget is built on `view`, so open() has to come before it.
        open();
        // Set before the widget exists, so the items need no entry fade and opacities can be
        // measured at once. TheItemsFadeInOnceTheContentHasAppeared leaves this step out and
        // starts from opacity 0.
        view->appeared.set(true);
        widget = std::make_unique<ContentViewWidget>(*view, updater, placeholderEditorViewFactory());
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        settleAll();
    }
    // Runs the view's queued work and Qt's pending events.
    void settleAll() {
        // Two rounds, because each queue can feed the other: a click handled by Qt may queue store
        // work, and that work's answer may post new events for the widgets. A longer chain of
        // hand-overs needs a further call.
        settle();
        QApplication::processEvents();
        settle();
        QApplication::processEvents();
    }
    // Needs showWindow() first, as it goes through `widget`. Tests on the whole application take
    // the section from their window's content instead.
    TakesSection& takes() { return *widget->recorderScreen()->takesSection(); }
    void shoot(QWidget& shown, const std::string& name) {
        // Pending layout and visibility changes are handled first, so the picture shows the state
        // the test has just set.
        QApplication::processEvents();
        saveScreenshot(shown, name);
    }

    // The whole application on the fixture's engine, settings, store and editors.
    std::unique_ptr<GlimraApp> makeApplication(SavedProjectStore& projects) {
        // This state is shared beyond one window, so a project id left in it is cleared before the
        // application is built.
        AppState::shared().projectIdToOpen.set(std::nullopt);
        // Callers declare `projects` before the application they get from here: locals are
        // destroyed in reverse order, so the store outlives the window that was given it.
        return std::make_unique<GlimraApp>(
            app_, GlimraApp::Services{projects,
                                      devices,
                                      {[] { return std::nullopt; }, [](std::optional<std::string>) {}},
                                      defaults,
                                      notifications,
                                      std::make_unique<NoUpdaterBackend>(),
                                      GlimraApp::RecorderWindow{
                                          dispatcher, engine, *settings, *store,
                                          [this](model::TimelineProject project) { return makeEditor(project); }}});
    }

    // Shows the application's window on `screen`, `offset` from the top-left of its free area;
    // answers the window's content (null: none).
    ContentViewWidget* showOn(MainWindow& window, QScreen& screen, QPoint offset) {
        // The screen and the position are set before show(), so that the window is fitted to the
        // screen it will stand on.
        window.setScreen(&screen);
        // Positions count across the whole desktop, not per screen, so the offset is added to the
        // corner of this screen's free area. With a free area starting at (1920, 0), an offset of
        // (100, 100) gives (2020, 100).
        window.move(screen.availableGeometry().topLeft() + offset);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        // The cast answers null when the central widget is of another type, so callers assert the
        // result before using it.
        return qobject_cast<ContentViewWidget*>(window.centralWidget());
    }

    // A store for tests that need no saved projects: its list stays empty, and finishing a save
    // succeeds at once, so it gives the window no reason to stay open.
    class NoStore final : public SavedProjectStore {
    public:
        std::vector<RecentProject> recentProjects() const override { return {}; }
        void clearRecentProjects() override {}
        Status finishPendingSave() override { return Status::success(); }
    };
    // Declared before `widget`, which is built with it: members are destroyed in reverse order, so
    // the widget goes first.
    UpdaterManager updater{std::make_unique<NoUpdaterBackend>()};
    // The application's sound devices. A test takes the sound server away and brings it back with
    // setServerReachable().
    audio::FixedAudioDeviceList devices;
    std::unique_ptr<ContentViewWidget> widget;
};

// Goes round once from the recorder to the editor and back. The recorder's size is fixed, the
// editor's is fitted to the screen, and closing the editor must bring the fixed size back rather
// than keep the large one.
TEST_F(RecorderWindowTest, TheRecorderIsFixedAndTheEditorOpensLargeAndReturnsOnClose) {
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    showWindow();
    EXPECT_EQ(widget->size(), QSize(480, 780));
    // Equal least and greatest sizes are what keeps the user from resizing the window.
    EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
    // editorScreen() is null as long as no editor is open, and is null again after Close below.
    EXPECT_FALSE(widget->editorScreen());

    widget->recorderScreen()->mainPanel()->timelineButton()->click();
    settleAll();
    ASSERT_TRUE(widget->editorScreen());
    EXPECT_TRUE(widget->editorScreen()->isVisible());
    EXPECT_FALSE(widget->recorderScreen()->isVisible());
    // 1400 x 900, or less where the screen's available area is smaller: the window stays inside it.
    const QRect available = widget->screen()->availableGeometry();
    // What the window's border and title bar add to the content, which is zero where the platform
    // draws none. The content may take the free area less this.
    const QSize frame = widget->frameGeometry().size() - widget->size();
    EXPECT_TRUE(available.contains(widget->frameGeometry()));
    // boundedTo() takes the smaller width and the smaller height separately. With a free area of
    // 1280 x 720 and a frame of 10 x 30, the room is 1270 x 690 and so is the window; on a large
    // screen it is 1400 x 900.
    EXPECT_EQ(widget->size(), QSize(1400, 900).boundedTo(available.size() - frame));
    // The least size is cut to the actual size as well. In a window of 1270 x 690 it is 1100 x
    // 690, since a least height of 700 would push the window past the screen.
    EXPECT_EQ(widget->minimumSize(), QSize(1100, 700).boundedTo(widget->size()));
    shoot(*widget, "editor-mode");

    auto* placeholder = qobject_cast<EditorPlaceholderView*>(widget->editorScreen());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->nameLabel()->text(), "Untitled");
    placeholder->closeButton()->click();
    settleAll();
    EXPECT_FALSE(widget->editorScreen());
    EXPECT_TRUE(widget->recorderScreen()->isVisible());
    EXPECT_EQ(widget->size(), QSize(480, 780));
}

// The menu bar is added to the recorder's height and not taken from it, and the whole window is
// fixed in size just as the bare content is.
TEST_F(RecorderWindowTest, TheApplicationWindowHoldsTheRecorderUnderItsMenuBar) {
    NoStore projects;
    const auto application = makeApplication(projects);
    MainWindow& window = application->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* content = qobject_cast<ContentViewWidget*>(window.centralWidget());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), QSize(480, 780));
    // height() leaves out the frame but includes the menu bar: with a bar of 22 the window is 802
    // high.
    EXPECT_EQ(window.height(), 780 + window.menuBar()->height());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    // Building and showing the application sets the engine up exactly once.
    EXPECT_EQ(engine.setups, 1);
    ASSERT_TRUE(application->contentView());
    shoot(window, "application-window");
}

// On each screen the application window stands inside the screen's free area: 480 x 780 of content
// where that fits, lower where it does not, the header and the bottom bar whole and the column
// between them scrolling down to its last card under the wheel. Shown again on another screen it
// fits that one. The record row's buttons answer clicks on every screen.
TEST_F(RecorderWindowTest, TheWindowFitsEachScreenAndKeepsItsRecordRowInView) {
    // Null where the platform does not offer the test screens; the test is then skipped, not
    // failed.
    QScreen* desktop = ::glimra::testing::testScreen(1920, 1080);
    if (!desktop)
        GTEST_SKIP() << "Needs the offscreen platform's test screens.";
    // With a take in the session the Done button is enabled, which the clicks at the end of each
    // round need.
    engine.segments.set({takeNumbered(1)});
    NoStore projects;
    const auto application = makeApplication(projects);
    MainWindow& window = application->window();
    ContentViewWidget* content = showOn(window, *desktop, QPoint(100, 100));
    ASSERT_TRUE(content);

    // The large screen comes last, so the window also has to grow back to its full height after it
    // was cut down for the small ones.
    const struct Case { int width, height; } cases[] = {{1366, 768}, {1280, 720}, {1920, 1080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QScreen* screen = ::glimra::testing::testScreen(c.width, c.height);
        ASSERT_TRUE(screen);
        // Shown again on the other screen, low on it.
        const QRect available = screen->availableGeometry();
        // Hidden while it is moved, so each round goes through the fitting done on showing, with
        // the size left over from the screen before.
        window.hide();
        window.setScreen(screen);
        // A third of the way down, the window cannot stay where it is put on a small screen. At
        // 720 high it starts at 240, and a window filling the free height would end at 960, so it
        // has to move up as well as shrink.
        window.move(available.topLeft() + QPoint(40, available.height() / 3));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize decorations = window.frameGeometry().size() - window.size();
        // The height left for the content. With a free height of 720, no frame and a menu bar of
        // 22, the room is 698 and the content is 480 x 698. With 1080 the room is 1058, more than
        // 780, so the content keeps its 780.
        const int room = available.height() - decorations.height() - window.menuBar()->height();
        const QSize expected(480, std::min(780, room));
        // Size and position may settle over several events. All three conditions must hold at the
        // same moment, so a passing state with the right size in the wrong place does not count.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return content->size() == expected && available.contains(window.frameGeometry()) &&
                   window.height() == expected.height() + window.menuBar()->height();
        })) << content->height()
            << " of " << expected.height() << ", window " << window.frameGeometry().y() << "+"
            << window.frameGeometry().height();
        EXPECT_EQ(window.minimumSize(), window.maximumSize());

        RecorderScreen& recorder = *content->recorderScreen();
        // The bar's place is mapped into the window, whose coordinates include the menu bar above
        // the content.
        const QRect bottomBar(recorder.bottomBar()->mapTo(&window, QPoint()), recorder.bottomBar()->size());
        EXPECT_TRUE(window.rect().contains(bottomBar));
        // QRect::bottom() is the last row inside a rectangle, on both sides here, so equality
        // means the bar sits flush with the window's lower edge.
        EXPECT_EQ(bottomBar.bottom(), window.rect().bottom());
        QScrollArea& column = *recorder.scrollArea();
        EXPECT_TRUE(::glimra::testing::wheelIntoView(column, *recorder.settingsCard()))
            << "the settings card cannot be reached";
        EXPECT_TRUE(::glimra::testing::wheelIntoView(column, *recorder.sourcesCard()))
            << "the Sources card cannot be reached";
        shoot(window, "application-window-" + std::to_string(c.width) + "x" + std::to_string(c.height));

        // The engine and its counters live through all three rounds, so each round compares with
        // the counts it started from.
        const int starts = engine.starts, finishes = engine.finishes;
        // Without the countdown, a click on the record button starts the take at once, so the
        // count can be checked right after it.
        settings->setShowCountdown(false);
        TakesSection& takes = *recorder.takesSection();
        QTest::mouseClick(takes.recordButton(), Qt::LeftButton, {}, takes.recordButton()->rect().center());
        QTest::mouseClick(takes.doneButton(), Qt::LeftButton, {}, takes.doneButton()->rect().center());
        EXPECT_EQ(engine.starts, starts + 1);
        EXPECT_EQ(engine.finishes, finishes + 1);
    }
}

// On a 1280 x 720 screen the editor's window stands inside the free area with the editor whole in
// it: the content's least size gives way to the screen rather than reach past the window's bottom.
// Closed, the editor gives way to the recorder fitted to the screen again.
TEST_F(RecorderWindowTest, TheEditorOnASmallScreenStaysWholeInsideItsWindow) {
    QScreen* screen = ::glimra::testing::testScreen(1280, 720);
    if (!screen)
        GTEST_SKIP() << "Needs the offscreen platform's test screens.";
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    NoStore projects;
    const auto application = makeApplication(projects);
    MainWindow& window = application->window();
    // Placed 100 down on a screen 720 high, so an editor with its usual least height of 700 would
    // end at 800 unless the window is moved and its least size reduced.
    ContentViewWidget* content = showOn(window, *screen, QPoint(0, 100));
    ASSERT_TRUE(content);
    QTest::mouseClick(content->recorderScreen()->mainPanel()->timelineButton(), Qt::LeftButton);
    settle();
    QApplication::processEvents();
    ASSERT_TRUE(content->editorScreen());
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    // Mapped into the window, so that content laid out taller than the window shows up as a
    // rectangle reaching past its bottom.
    const QRect editor(content->editorScreen()->mapTo(&window, QPoint()), content->editorScreen()->size());
    EXPECT_TRUE(window.rect().contains(editor)) << editor.bottom() << " in " << window.height();
    // A least height above the real one would mean that the content still asks for more room than
    // the screen gives it.
    EXPECT_LE(window.minimumHeight(), window.height());
    shoot(window, "application-editor-1280x720");

    auto* placeholder = qobject_cast<EditorPlaceholderView*>(content->editorScreen());
    ASSERT_TRUE(placeholder);
    QTest::mouseClick(placeholder->closeButton(), Qt::LeftButton);
    settle();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    // The recorder is fitted anew, not simply set back to 480 x 780: under a menu bar, 780 does
    // not fit in 720.
    EXPECT_LT(content->height(), 780);
}

// The window's close button and "Quit" with a project that cannot be saved (a read-only disk under
// the real store): the window stays and asks; "Cancel" keeps it, "Discard" lets it close.
TEST_F(RecorderWindowTest, QuittingWithAProjectThatCannotBeSavedAsksFirst) {
    std::string why;
    // Mounted over the store's own projects folder before the application is built, so the project
    // is written to this disk and a later save fails in the file system itself.
    const auto disk = ::glimra::testing::MountedFolder::make(store->folders().projectsFolder(), 256 * 1024, why);
    if (!disk)
        GTEST_SKIP() << why;
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    ProjectManagerStore projects(*store);
    const auto application = makeApplication(projects);
    MainWindow& window = application->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ContentView& content = *application->contentView();
    content.openTimelineEditor();
    settleAll();
    const auto editor = content.loadedEditor.value();
    ASSERT_TRUE(editor);
    // Only now, after the editor has opened on a writable disk. Made read-only earlier, the disk
    // would disturb the opening instead of the later edit.
    ASSERT_TRUE(disk->makeReadOnly());
    // Gives the project a change that cannot be written, and also the name that the alert has to
    // show.
    editor->renameProject("Edited");
    auto* widget = qobject_cast<ContentViewWidget*>(window.centralWidget());
    ASSERT_TRUE(widget);

    const auto answer = [&](const QString& button) {
        // Looked up on each call, because every attempt to close brings up its own alert. A failed
        // assertion leaves only this lambda, not the test.
        QMessageBox* alert = widget->unsavedProjectAlert();
        ASSERT_TRUE(alert);
        for (QAbstractButton* shown : alert->buttons())
            if (shown->text() == button) {
                // Returns straight after the click, since the answer closes the alert whose
                // buttons are being walked through.
                shown->click();
                settleAll();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    };
    // The close is refused while the question stands, so the window has to be still visible
    // afterwards.
    window.close();
    settleAll();
    EXPECT_TRUE(window.isVisible()) << "the window closed with the edit unsaved";
    QMessageBox* alert = widget->unsavedProjectAlert();
    ASSERT_TRUE(alert);
    QStringList buttons;
    for (QAbstractButton* shown : alert->buttons())
        buttons << shown->text();
    // Sorted so that the comparison is about which buttons exist and not about the order the
    // message box gives them.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Discard", "Save Again", QStringLiteral("Save Elsewhere\u2026")}));
    EXPECT_EQ(alert->text(), QStringLiteral("\u201CEdited\u201D could not be saved."));
    EXPECT_TRUE(alert->informativeText().contains(QString::fromStdString(store->folders().projectsFolder().string())));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("The disk is read-only.")));
    shoot(*alert, "unsaved-project-at-quit");
    answer(QStringLiteral("Cancel"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(widget->unsavedProjectAlert());

    // The second attempt goes through Quit instead of the close button. The earlier Cancel must
    // not count as an answer to it, so a new alert has to appear.
    window.quitAction()->trigger();
    settleAll();
    answer(QStringLiteral("Discard"));
    EXPECT_FALSE(window.isVisible()) << "the user's answer did not close the window";
}

// A saved project whose file was cut short: the alert says so in words, not in the JSON library's.
TEST_F(RecorderWindowTest, AProjectFileCutShortIsExplainedInWords) {
    showWindow();
    model::TimelineProject saved = model::TimelineProject::makeNew("Cut Demo");
    // The save is queued. Settling must come before the file's size is read, or the file may not
    // be there yet.
    store->saveProject(saved);
    settleAll();
    const std::filesystem::path file = store->folders().projectFile(saved.id);
    const auto size = std::filesystem::file_size(file);
    // Half of the file keeps a valid beginning without its end, which is a different case from an
    // empty file or none at all.
    std::filesystem::resize_file(file, size / 2);
    // The file was cut without the store's knowledge, so the project is still listed and can be
    // chosen like any other.
    view->openSavedProject(store->recentProjects().value().front());
    settleAll();
    QMessageBox* alert = widget->projectOpenAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("\u201CCut Demo\u201D could not be opened."));
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("The project file is cut short")))
        << alert->informativeText().toStdString();
    // Checked without regard to case, so the parser's own wording cannot slip through as "JSON"
    // either.
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("json"), Qt::CaseInsensitive));
    shoot(*alert, "project-cut-short");
}

// The texts a row of a projects list shows, in order.
QStringList rowTexts(const QWidget* row) {
    QStringList texts;
    // An elided label may draw a shortened text, so its full text is taken. Plain labels without
    // text are left out, so that they do not add empty entries to the expected lists.
    for (const QLabel* label : row->findChildren<QLabel*>())
        if (const auto* elided = qobject_cast<const ElidedLabel*>(label))
            texts << elided->fullText();
        else if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// A saved project whose file is away stays in every list, shown as not available with the reason,
// and opens from there once its file is back.
TEST_F(RecorderWindowTest, ARecentProjectWhoseFileIsAwayIsShownNotAvailableAndOpensOnceBack) {
    showWindow();
    const model::TimelineProject away = model::TimelineProject::makeNew("Away Talk");
    store->saveProject(away);
    settleAll();
    const std::filesystem::path file = store->folders().projectFile(away.id);
    // Two levels up and so outside the file's own folder: a/b/c.glimra moves to a/aside.glimra.
    // The store is not told of the move.
    const std::filesystem::path aside = file.parent_path().parent_path() / "aside.glimra";
    std::filesystem::rename(file, aside);
    const QString missing = QStringLiteral("Not available: The project file is missing.");

    view->showingNewProjectPrompt.set(true);
    NewSessionSheet* prompt = widget->newSessionSheet();
    ASSERT_TRUE(prompt);
    ASSERT_EQ(prompt->recentRows().size(), 1u);
    EXPECT_EQ(rowTexts(prompt->recentRows()[0]), (QStringList{"Away Talk", missing}));
    shoot(*prompt, "prompt-recent-not-available");
    // Closes the prompt before the projects sheet is opened for the next check.
    view->skipNewSessionPrompt();
    settleAll();

    ProjectManagerStore projects(*store);
    ASSERT_EQ(projects.recentProjects().size(), 1u);
    // The menu marks the project with a short suffix in its title, while the rows of the two
    // sheets give the reason in a second text.
    EXPECT_EQ(openRecentItems(projects.recentProjects())[0].title, "Away Talk (Not Available)");

    view->showingProjectSheet.set(true);
    ProjectsSheet* sheet = widget->projectsSheet();
    ASSERT_TRUE(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    ASSERT_EQ(sheet->shownRows().size(), 1u);
    EXPECT_EQ(sheet->shownRows()[0].first, "Recent Projects");
    EXPECT_EQ(rowTexts(sheet->shownRows()[0].second), (QStringList{"Away Talk", missing}));
    shoot(*sheet, "projects-recent-not-available");
    // Chosen while away: the window says why, and the row stays unless the user removes it.
    sheet->shownRows()[0].second->click();
    settleAll();
    QMessageBox* alert = widget->projectOpenAlert();
    ASSERT_TRUE(alert);
    // Closes the alert without choosing any of its actions, which must leave the project in the
    // list.
    alert->reject();
    settleAll();
    EXPECT_EQ(store->recentProjects().value().size(), 1u);
    EXPECT_FALSE(view->loadedEditor.value());

    // Back in its place: shown as any other, and it opens.
    std::filesystem::rename(aside, file);
    view->showingProjectSheet.set(true);
    // Fetched again instead of using the earlier pointer, as the sheet shown now need not be the
    // one from before.
    sheet = widget->projectsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->shownRows().size(), 1u);
    const QStringList texts = rowTexts(sheet->shownRows()[0].second);
    // Still two texts, the name and a second one; only that the second no longer gives a reason
    // for being unavailable is checked.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_FALSE(texts[1].startsWith(QStringLiteral("Not available"))) << texts[1].toStdString();
    // The same `projects` object listed the file as away before, so availability is found anew at
    // each request and not kept from when the object was made.
    EXPECT_FALSE(openRecentItems(projects.recentProjects())[0].project.unavailable);
    sheet->shownRows()[0].second->click();
    settleAll();
    ASSERT_TRUE(view->loadedEditor.value());
    EXPECT_EQ(view->loadedEditor.value()->currentProject().id, away.id);
}

// The sound server going away and coming back is told in the window, whether the recorder or the
// editor shows.
TEST_F(RecorderWindowTest, TheWindowTellsTheSoundServerGoingAndComingBack) {
    AppState::shared().projectIdToOpen.set(std::nullopt);
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    NoStore projects;
    const std::unique_ptr<GlimraApp> application = makeApplication(projects);
    MainWindow& window = application->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settleAll();
    ContentView& view = *application->contentView();
    // A server that is reachable from the start is not announced; only a change is.
    EXPECT_FALSE(view.notice.value());

    devices.setServerReachable(false);
    // Read without settling: the state and the notice must both follow the device list's change at
    // once.
    EXPECT_FALSE(view.soundServerReachable.value()) << "the window's sources do not know the server is away";
    ASSERT_TRUE(view.notice.value());
    EXPECT_EQ(view.notice.value()->title, "Sound server lost");
    EXPECT_EQ(view.notice.value()->style, GlimraNoticeStyle::warning);
    auto* content = qobject_cast<ContentViewWidget*>(window.centralWidget());
    ASSERT_TRUE(content);
    QApplication::processEvents();
    auto* banner = content->findChild<GlimraNoticeBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    shoot(window, "sound-server-lost");

    // The server comes back while the editor shows, so the second notice has to appear over a
    // different screen than the first.
    content->recorderScreen()->mainPanel()->timelineButton()->click();
    settleAll();
    ASSERT_TRUE(content->editorScreen());
    ASSERT_TRUE(content->editorScreen()->isVisible());
    devices.setServerReachable(true);
    EXPECT_TRUE(view.soundServerReachable.value());
    ASSERT_TRUE(view.notice.value());
    EXPECT_EQ(view.notice.value()->title, "Sound server back");
    EXPECT_EQ(view.notice.value()->style, GlimraNoticeStyle::success);
    QApplication::processEvents();
    // Searched for again, because the new notice may have a banner widget of its own.
    banner = content->findChild<GlimraNoticeBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible()) << "hidden behind the editor";
}

// The card is locked while a take records and also while the session holds takes, and is freed
// only when neither is the case. The steps go through recording, a take left behind, and no take
// at all.
TEST_F(RecorderWindowTest, TheSourcesCardIsDimmedAndDeafWhileTheSourcesAreFixed) {
    showWindow();
    // Stands in for the card's real content. Its click count tells whether the mouse reaches what
    // is inside the card: it rises to 1 while the card is open and stays at 1 while it is locked.
    auto* probeButton = new QPushButton(QStringLiteral("Pick"));
    int clicks = 0;
    QObject::connect(probeButton, &QPushButton::clicked, [&clicks] { ++clicks; });
    widget->recorderScreen()->setSourcesContent(probeButton);
    QApplication::processEvents();
    GlimraCard* card = widget->recorderScreen()->sourcesCard();
    QTest::mouseClick(probeButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_DOUBLE_EQ(widgetOpacity(card), 1.0);

    engine.recording.set(true);
    EXPECT_FALSE(card->isEnabled());
    EXPECT_DOUBLE_EQ(widgetOpacity(card), 0.62);
    QTest::mouseClick(probeButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    shoot(*widget, "recorder-recording");

    engine.recording.set(false);
    // Recording has ended but its take remains, so the sources stay fixed; only emptying the list
    // in the next step frees them.
    engine.segments.set({takeNumbered(1)});
    EXPECT_FALSE(card->isEnabled());
    engine.segments.set({});
    EXPECT_TRUE(card->isEnabled());
    EXPECT_DOUBLE_EQ(widgetOpacity(card), 1.0);
}

// Does not use showWindow(), which sets `appeared` beforehand and so skips the very entry tested
// here.
TEST_F(RecorderWindowTest, TheItemsFadeInOnceTheContentHasAppeared) {
    open();
    widget = std::make_unique<ContentViewWidget>(*view, updater, placeholderEditorViewFactory());
    EXPECT_EQ(widget->recorderScreen()->entryProgress(), 0);
    EXPECT_DOUBLE_EQ(widgetOpacity(widget->recorderScreen()->settingsCard()), 0);
    widget->show();
    EXPECT_EQ(engine.setups, 1);
    // The entry waits on the dispatcher's clock, which the test moves by hand.
    dispatcher.advance(100ms);
    EXPECT_TRUE(view->appeared.value());
    // The fade itself runs in real time under Qt's event loop, so it is waited for, with three
    // seconds as the limit.
    QTRY_COMPARE_WITH_TIMEOUT(widget->recorderScreen()->entryProgress(), 1.0, 3000);
    EXPECT_DOUBLE_EQ(widgetOpacity(widget->recorderScreen()->settingsCard()), 1.0);
}

// The tab shows if the session has a take or if a last recording is known. Either one is enough,
// and each is set here without the other.
TEST_F(RecorderWindowTest, TheTimelineTabShowsWhenThereIsSomethingToEdit) {
    // A name of 120 letters cannot fit in a window 480 wide, so the label must end in an ellipsis
    // (0x2026) and leave the buttons their place inside the panel.
    settings->createProject(std::string(120, 'L'));
    showWindow();
    MainPanel* panel = widget->recorderScreen()->mainPanel();
    EXPECT_FALSE(panel->timelineButton()->isVisible());
    EXPECT_TRUE(panel->projectLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(panel->settingsButton()->geometry().right(), panel->width());
    shoot(*widget, "recorder-idle");

    engine.segments.set({takeNumbered(1)});
    QApplication::processEvents();
    EXPECT_TRUE(panel->timelineButton()->isVisible());
    EXPECT_LT(panel->timelineButton()->x(), panel->importButton()->x());
    engine.segments.set({});
    // The takes are gone, yet the file of the last recording still gives the timeline something to
    // open.
    engine.lastPrimary.set("/m/take_1.mov");
    EXPECT_TRUE(panel->timelineButton()->isVisible());

    panel->settingsButton()->click();
    EXPECT_TRUE(view->showingSettings.value());
    // The settings are part of the recorder's own column, so the button moves the keyboard focus
    // to the first switch there.
    EXPECT_EQ(widget->recorderScreen()->focusWidget(), widget->recorderScreen()->settingsFooter()->countdownSwitch());
    panel->projectsButton()->click();
    EXPECT_TRUE(view->showingProjectSheet.value());
}

// Leads the bar through one session: idle, no camera, recording, saving, and two saved takes. The
// test plays the engine's part by setting its values and checks the buttons after each step.
TEST_F(RecorderWindowTest, TheBottomBarFollowsTheSession) {
    showWindow();
    // In the order delete, record, done, as an array so that all three are compared at once.
    const auto opacities = [this] {
        return std::array{widgetOpacity(takes().deleteButton()), widgetOpacity(takes().recordButton()),
                          widgetOpacity(takes().doneButton())};
    };
    EXPECT_FALSE(takes().deleteButton()->isEnabled());
    EXPECT_FALSE(takes().doneButton()->isEnabled());
    EXPECT_TRUE(takes().recordButton()->isEnabled());
    EXPECT_EQ(opacities(), (std::array{0.35, 1.0, 0.35}));
    EXPECT_FALSE(takes().strip()->isVisible());
    EXPECT_EQ(takes().statusText(), "Ready");

    engine.primaryVideo.set(false);
    EXPECT_FALSE(takes().recordButton()->isEnabled());
    // Without a camera the record button dims to 0.5, not to the 0.35 of the delete and done
    // buttons.
    EXPECT_DOUBLE_EQ(widgetOpacity(takes().recordButton()), 0.5);
    EXPECT_EQ(takes().statusText(), "Connect a device via USB");
    engine.primaryVideo.set(true);

    settings->setShowCountdown(false);
    QTest::mouseClick(takes().recordButton(), Qt::LeftButton, {}, takes().recordButton()->rect().center());
    EXPECT_EQ(engine.starts, 1);
    // The click only raised the engine's counter; the states that a running take would bring are
    // set by hand.
    engine.sessionActive.set(true);
    engine.recording.set(true);
    engine.duration.set("00:07");
    EXPECT_TRUE(takes().strip()->isVisible());
    EXPECT_TRUE(takes().strip()->hasLiveMark());
    EXPECT_TRUE(takes().doneButton()->isEnabled());
    // A running take is not yet saved, so there is nothing to delete, though the session can
    // already be finished.
    EXPECT_FALSE(takes().deleteButton()->isEnabled());
    EXPECT_EQ(takes().durationLabel()->text(), "00:07");
    // The number is that of the take being made: no takes are saved yet, so the running one is the
    // first.
    EXPECT_EQ(takes().statusText(), "take 1");
    shoot(*widget, "recorder-take-running");

    engine.recording.set(false);
    // The time between stopping and the clip being saved: no new take may start until it is over.
    engine.waiting.set(true);
    EXPECT_FALSE(takes().recordButton()->isEnabled());
    EXPECT_EQ(takes().statusText(), "Saving clip...");
    shoot(*widget, "recorder-saving");

    engine.waiting.set(false);
    engine.segments.set({takeNumbered(1), takeNumbered(2)});
    EXPECT_EQ(takes().strip()->markCount(), 2u);
    EXPECT_TRUE(takes().deleteButton()->isEnabled());
    EXPECT_EQ(takes().statusText(), "2 clips");
    shoot(*widget, "recorder-with-takes");
    // The status line and the bar each have a Done button, and both finish the session, hence the
    // count of two below.
    takes().statusDoneButton()->click();
    takes().doneButton()->click();
    EXPECT_EQ(engine.finishes, 2);
    takes().deleteButton()->click();
    EXPECT_EQ(engine.deletes, 1);
}

// Covers the footer's countdown controls first and then the countdown itself, which runs with the
// value set there.
TEST_F(RecorderWindowTest, TheCountdownCoversTheWindowBeforeTheTake) {
    settings->setShowCountdown(true);
    showWindow();
    SettingsFooter* footer = widget->recorderScreen()->settingsFooter();
    EXPECT_EQ(footer->stepper()->valueLabel()->text(), "3s");
    footer->stepper()->incrementButton()->click();
    // The stepper writes to the settings, so the new value is not just a text in the label.
    EXPECT_EQ(settings->countdownSeconds().value(), 4);
    footer->countdownSwitch()->click();
    EXPECT_FALSE(settings->showCountdown().value());
    EXPECT_FALSE(footer->stepper()->isVisible());
    footer->countdownSwitch()->click();
    EXPECT_TRUE(footer->stepper()->isVisible());
    // The four seconds outlive switching the countdown off and on again.
    EXPECT_EQ(footer->stepper()->valueLabel()->text(), "4s");

    takes().recordButton()->click();
    EXPECT_TRUE(view->showingCountdown.value());
    QTRY_VERIFY_WITH_TIMEOUT(widget->countdownView()->isVisible(), 2000);
    // Two clocks are at work: the dispatcher's moves the count on, and the real wait below lets
    // the overlay's drawing catch up. After 300 ms of four seconds the count is still running.
    dispatcher.advance(300ms);
    QTest::qWait(400);
    shoot(*widget, "recorder-counting-down");
    // Together with the 300 ms this is 5.3 seconds, well past the four of the countdown. The
    // engine must still have been started exactly once.
    dispatcher.advance(5s);
    EXPECT_EQ(engine.starts, 1);
}

// The alert exists for as long as the engine holds an error. Dismissing it has to clear the error
// too, or the alert would have a reason to come back.
TEST_F(RecorderWindowTest, TheErrorAlertShowsTheMessageAndIsDismissedOnce) {
    showWindow();
    engine.error.set("No video source connected");
    QMessageBox* alert = widget->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Error");
    EXPECT_EQ(alert->informativeText(), "No video source connected");
    shoot(*alert, "alert-error");
    alert->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    // Exactly one: the button click and the closing of the box that follows must not both count as
    // a dismissal.
    EXPECT_EQ(engine.cancels, 1);
    EXPECT_FALSE(engine.error.value());
    EXPECT_FALSE(widget->errorAlert());
}

TEST_F(RecorderWindowTest, ImportingAFileThatIsNoMovieShowsItsNameInTheErrorAlert) {
    // The probe's answer for this name holds no media facts, only a reason, which the alert must
    // repeat after the file's name.
    probe->addAnswers("notes.mp4",
                      {editor::MediaFacts{std::nullopt, {}, "The file is not in a supported media format."}});
    showWindow();
    // The file chooser's answer, set before the click that asks for it.
    chosenFiles = {"/media/notes.mp4"};
    widget->recorderScreen()->mainPanel()->importButton()->click();
    settleAll();
    QMessageBox* alert = widget->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(
        alert->informativeText(),
        QString::fromUtf8("\u201cnotes.mp4\u201d cannot be imported. The file is not in a supported media format."));
    shoot(*alert, "alert-import-refused");
    EXPECT_FALSE(widget->editorScreen());
    // The chooser offers the files of camcorders and discs, named as cameras name them.
    const QString movies = videoFileNameFilters().front();
    // Both spellings are listed because name filters can tell upper from lower case. The filter is
    // split at spaces and brackets, so "Movies (*.mp4 *.ts)" yields "*.mp4" and "*.ts", and whole
    // patterns are compared.
    for (const char* pattern : {"*.ts", "*.TS", "*.mts", "*.MTS", "*.m2ts", "*.M2TS", "*.mpg", "*.vob", "*.webm"})
        EXPECT_TRUE(movies.split(QRegularExpression("[ ()]")).contains(QString::fromLatin1(pattern))) << pattern;
}

TEST_F(RecorderWindowTest, ANoticeHangsAtTheTopAndGoesAfterFourSeconds) {
    showWindow();
    view->showNotice("High-quality iPhone video applied", "Mic audio preserved", GlimraNoticeStyle::success);
    ASSERT_TRUE(widget->noticeBanner());
    EXPECT_EQ(widget->noticeBanner()->notice().title, "High-quality iPhone video applied");
    // Real time for the banner to slide in. The notice's four seconds run on the dispatcher, so
    // this wait does not use them up.
    QTest::qWait(250);
    shoot(*widget, "notice-success");
    // Shown while the first notice is still up, so it has to take its place.
    view->showNotice("iPhone video was not applied", "The timeline clip no longer matched the backup",
                     GlimraNoticeStyle::warning);
    QTest::qWait(250);
    shoot(*widget, "notice-warning");
    dispatcher.advance(4s);
    // The banner is taken away through Qt's events, so they run before it is looked for.
    QApplication::processEvents();
    EXPECT_FALSE(widget->noticeBanner());
}

// Return in the name field and Ctrl+Return create the project, as the button does, once a name is
// typed; with none they do nothing. Ctrl+Escape skips.
TEST_F(RecorderWindowTest, ThePromptCreatesWithReturnOrCtrlReturnAndSkipsWithCtrlEscape) {
    showWindow();
    view->showingNewProjectPrompt.set(true);
    NewSessionSheet* sheet = widget->newSessionSheet();
    ASSERT_TRUE(sheet);
    // 260 high, or more where the wrapped hint needs it whole.
    EXPECT_EQ(sheet->width(), 380);
    EXPECT_GE(sheet->height(), 260);
    EXPECT_LE(sheet->height(), 300);
    EXPECT_TRUE(sheet->recentRows().empty());
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    shoot(*sheet, "prompt-without-recents");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Qt delivers shortcuts to the active window only, so the sheet is activated before any key is
    // sent.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // Both keys are tried with the name still empty: the prompt has to stay and no project may be
    // made.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(view->showingNewProjectPrompt.value());
    EXPECT_FALSE(settings->currentProject().value());
    QTest::keyClicks(sheet->nameField(), "Demo");
    EXPECT_EQ(view->newProjectName.value(), "Demo");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
    ASSERT_TRUE(settings->currentProject().value());
    EXPECT_EQ(settings->currentProject().value()->name, "Demo");
    // Lets the closed sheet go, after which newSessionSheet() answers null.
    QApplication::processEvents();
    EXPECT_FALSE(widget->newSessionSheet());

    view->showingNewProjectPrompt.set(true);
    sheet = widget->newSessionSheet();
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClicks(sheet->nameField(), "Second");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
    ASSERT_TRUE(settings->currentProject().value());
    EXPECT_EQ(settings->currentProject().value()->name, "Second");
    QApplication::processEvents();

    // With a saved project to offer, the prompt takes its taller form with a list. The save is
    // settled before the sheet opens, so the row is there from the start.
    store->saveProject(model::TimelineProject::makeNew("Saved talk"));
    settleAll();
    view->showingNewProjectPrompt.set(true);
    sheet = widget->newSessionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(380, 420));
    EXPECT_EQ(sheet->recentRows().size(), 1u);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    shoot(*sheet, "prompt-with-recents");
    sheet->activateWindow();
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
}

// Deleting takes two questions, each with its own state in the view. Cancelling the first must
// leave the project alone, and a new attempt begins with the first question again.
TEST_F(RecorderWindowTest, TheProjectsSheetListsProjectsAndAsksTwiceBeforeDeleting) {
    showWindow();
    view->showingProjectSheet.set(true);
    ProjectsSheet* sheet = widget->projectsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(420, 480));
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // The empty list still has one row, which carries the hint in place of a section name.
    ASSERT_EQ(sheet->shownRows().size(), 1u);
    EXPECT_EQ(sheet->shownRows()[0].first, "No projects yet");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    shoot(*sheet, "projects-empty");

    settings->createProject("Intro");
    QTest::keyClicks(sheet->nameField(), "Demo");
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->addButton()->click();
    store->saveProject(model::TimelineProject::makeNew("Doomed"));
    store->saveProject(model::TimelineProject::makeNew("Kept"));
    settleAll();
    std::vector<QString> sections;
    for (const auto& [section, row] : sheet->shownRows())
        sections.push_back(section);
    // Of the two recording projects, one stands under "Current" and the other under "Recording
    // Projects", so neither is listed twice. The two saved ones make up the recent rows.
    EXPECT_EQ(sections, (std::vector<QString>{"Current", "Recent Projects", "Recent Projects", "Recording Projects"}));
    EXPECT_EQ(sheet->nameField()->text(), "");
    shoot(*sheet, "projects-full");

    // The latest save comes first: "Kept" is at 0 and "Doomed", saved before it, at 1.
    const model::ProjectMetadata doomed = store->recentProjects().value()[1];
    ASSERT_EQ(doomed.name, "Doomed");
    sheet->deleteButtonOf(doomed.id)->click();
    QMessageBox* first = sheet->deletionAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "Delete Project?");
    EXPECT_EQ(first->informativeText(), "You're about to remove \"Doomed\" from disk.");
    shoot(*first, "alert-delete-first");
    first->button(QMessageBox::Cancel)->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->pendingProjectDeletion.value());
    EXPECT_FALSE(sheet->deletionAlert());

    sheet->deleteButtonOf(doomed.id)->click();
    QPushButton* proceed = nullptr;
    // The button is looked up by its text, because it is not one of the message box's standard
    // buttons.
    for (QAbstractButton* button : sheet->deletionAlert()->buttons())
        if (button->text() == "Continue")
            proceed = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(proceed);
    proceed->click();
    QApplication::processEvents();
    // Fetched again, since the second question is a state of its own with other texts and buttons.
    QMessageBox* final = sheet->deletionAlert();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->text(), "Confirm Permanent Deletion");
    EXPECT_EQ(final->informativeText(), "Delete \"Doomed\" permanently? This cannot be undone.");
    shoot(*final, "alert-delete-final");
    for (QAbstractButton* button : final->buttons())
        if (button->text() == "Delete Project")
            button->click();
    QApplication::processEvents();
    // Only "Kept" is left, so the deletion took effect after the second answer and touched no
    // other project.
    EXPECT_EQ(store->recentProjects().value().size(), 1u);
    EXPECT_FALSE(view->pendingProjectDeletionFinalConfirm.value());

    sheet->activateWindow();
    // The name field is empty here, so the keys close the sheet and do not add a project.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(view->showingProjectSheet.value());

    // The sheet's own dismissal closes it as well.
    view->showingProjectSheet.set(true);
    ASSERT_TRUE(widget->projectsSheet());
    // Escape closes the dialog itself, past the sheet's own buttons. The view's flag must follow,
    // or setting it to true later would be no change.
    QTest::keyClick(widget->projectsSheet(), Qt::Key_Escape);
    EXPECT_FALSE(view->showingProjectSheet.value());
}

}  // namespace
}  // namespace glimra::app::testing
