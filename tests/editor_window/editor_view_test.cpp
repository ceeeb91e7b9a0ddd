#include <fstream>

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/editor_window/keyboard_shortcuts_view.h"
#include "Glimra/editor_window/pip_settings_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/editor_window/save_conflict_alert.h"
#include "Glimra/editor_window/save_failure_notice.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/rack_header_controls.h"
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "platform/ui/time_display.h"
#include "platform/ui/transport_button.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/smart_canvas/sheet_harness.h"
#include "tests/support/mounted_folder.h"
#include "tests/support/test_screens.h"
#include "tests/support/wheel_scrolling.h"

namespace glimra::editor_window {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using EditorViewTest = testing::EditorWindowTest;

// The editor's height in a window on a 1280 x 720 screen under a desktop's top panel (32), a title
// bar (37) and the menu bar (25).
constexpr int kLowEditorHeight = 720 - 32 - 37 - 25;

ContextToolbarButton& contextButton(EditorView& view, const char* label) {
    ContextToolbarButton* button = view.clipContextToolbar().button(QString::fromUtf8(label));
    EXPECT_NE(button, nullptr) << label;
    return *button;
}

TEST_F(EditorViewTest, ANewWindowShowsNoPanelsOrSheetsAndTakesKeysAtOnce) {
    openTwoClips();
    EXPECT_TRUE(view->isSidebarCollapsed());
    EXPECT_FALSE(view->sidebar()->isVisible());
    EXPECT_EQ(view->activeInlinePanel(), std::nullopt);
    EXPECT_EQ(view->inlinePanel(), nullptr);
    EXPECT_FALSE(view->showingPiPSettings() || view->showingExportSheet() || view->showingCanvasExport());
    EXPECT_TRUE(view->hasFocus());

    key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(editor->playback().isPlaying().value());
    // An ignored key goes on to the parent.
    QKeyEvent ignored(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(view.get(), &ignored);
    EXPECT_FALSE(ignored.isAccepted());
}

TEST_F(EditorViewTest, KeysKeepWorkingAfterButtonClicks) {
    openTwoClips();
    QTest::mouseClick(&contextButton(*view, "Split"), Qt::LeftButton);
    QTest::mouseClick(&view->transportBar().button(4), Qt::LeftButton);  // to the end
    QTest::mouseClick(&view->timelineToolbar().zoomInButton(), Qt::LeftButton);
    QTest::mouseClick(&view->headerBar().sidebarButton(), Qt::LeftButton);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 10);
    key(Qt::Key_Home);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 0);
    key(Qt::Key_Right, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 1);
    key(Qt::Key_Equal, Qt::ControlModifier, "=");
    EXPECT_NEAR(editor->playback().zoomLevel().value(), 1.4 * 1.4, 1e-12);
    // Shift-Z fits the project into 0.7 of the shown window.
    key(Qt::Key_Z, Qt::ShiftModifier, "Z");
    EXPECT_NEAR(editor->playback().zoomLevel().value(), view->width() * 0.7 / (10 * 60), 1e-12);
}

// Every button and slider of every inline panel, the effect settings panel and the audio rack,
// clicked in turn: Space still toggles playback and the arrows still seek afterwards.
TEST_F(EditorViewTest, SpaceAndArrowsDriveTheEditorAfterAClickInAnyPanel) {
    realPanels = true;
    openTwoClips(true);
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    blur.startTime = 0;
    blur.endTime = 6;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(blur); });
    editor->selectedEffectSegmentId().set(blur.id);
    settle();

    const auto controlsOf = [](QWidget* panel) {
        std::vector<QPointer<QWidget>> controls;
        if (panel == nullptr)
            return controls;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w))
                controls.emplace_back(w);
        }
        return controls;
    };
    for (const InlinePanelType type :
         {InlinePanelType::filters, InlinePanelType::effects, InlinePanelType::transitions, InlinePanelType::audio}) {
        SCOPED_TRACE(static_cast<int>(type));
        view->setActiveInlinePanel(type);
        settle();
        ASSERT_NE(view->inlinePanel(), nullptr);
        int clicked = 0;
        // The controls are looked up afresh before each click: a click may rebuild a panel or close it
        // (or add controls, which are left out: only the ones there at first are clicked).
        const size_t firstCount =
            controlsOf(view->inlinePanel()).size() + controlsOf(view->effectSettingsPanel()).size();
        for (size_t i = 0; i < firstCount; ++i) {
            if (view->activeInlinePanel() != type) {
                view->setActiveInlinePanel(type);
                settle();
            }
            auto controls = controlsOf(view->inlinePanel());
            for (auto& control : controlsOf(view->effectSettingsPanel()))
                controls.push_back(control);
            if (i >= controls.size())
                break;
            QWidget* control = controls[i];
            if (!control->isVisible() || !control->isEnabled())
                continue;
            SCOPED_TRACE(control->metaObject()->className());
            QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
            settle();
            ++clicked;
            const bool playing = editor->playback().isPlaying().value();
            key(Qt::Key_Space, Qt::NoModifier, " ");
            EXPECT_NE(editor->playback().isPlaying().value(), playing);
            editor->playback().seek(3);
            key(Qt::Key_Left);
            EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 2);
        }
        EXPECT_GT(clicked, 2);
    }
}

TEST_F(EditorViewTest, ShowingTheSidebarLeavesASavedProjectSaved) {
    realPanels = true;
    openTwoClips(true);
    ASSERT_FALSE(editor->hasUnsavedChanges().value());
    QTest::mouseClick(&view->headerBar().sidebarButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->sidebar()->isVisible());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

// A save that fails on a read-only disk, through the real store: the window says where and why
// under its header, the header reads "Not saved", an autosave failing the same way is not told again,
// the user's own save is, and a save that works takes the notice away.
TEST_F(EditorViewTest, ASaveThatFailsIsToldInTheWindowWithTheFolderAndTheReason) {
    std::string why;
    const auto disk = ::glimra::testing::MountedFolder::make(store->folders().projectsFolder(), 256 * 1024, why);
    if (!disk)
        GTEST_SKIP() << why;
    openTwoClips();
    SaveFailureNotice& notice = view->saveFailureNotice();
    EXPECT_FALSE(notice.isVisible());
    ASSERT_TRUE(disk->makeReadOnly());
    editor->renameProject("Locked");

    view->setFocus();
    key(Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"));
    settle();
    ASSERT_TRUE(notice.isVisible());
    const QString text = notice.message().text();
    EXPECT_TRUE(text.contains(QString::fromStdString(store->folders().projectsFolder().string())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The disk is read-only."))) << text.toStdString();
    EXPECT_EQ(view->headerBar().saveStatusLabel().text(), "Not saved");
    EXPECT_TRUE(view->headerBar().saveStatusLabel().toolTip().contains(QStringLiteral("The disk is read-only.")));
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    saveScreenshot(*view, "save-failure-notice");

    // Closed by the user, it stays closed while the autosave fails the same way.
    QTest::mouseClick(&notice.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(notice.isVisible());
    editor->renameProject("Locked again");
    dispatcher.advance(model::ProjectManager::kAutoSaveInterval + std::chrono::seconds(3));
    settle();
    EXPECT_FALSE(notice.isVisible()) << "the same failure was told again by the autosave";
    key(Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"));
    settle();
    EXPECT_TRUE(notice.isVisible()) << "the user's own save that failed was not told";

    ASSERT_TRUE(disk->makeWritable());
    QTest::mouseClick(&notice.saveAgainButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_NE(view->headerBar().saveStatusLabel().text(), "Not saved");
}

enum class ConflictAnswer { keepBoth, replace, reload };

struct ConflictCase {
    const char* name;
    ConflictAnswer answer;
};

const ConflictCase kConflictAnswers[] = {
    {"Keep Both", ConflictAnswer::keepBoth}, {"Replace", ConflictAnswer::replace}, {"Reload", ConflictAnswer::reload}};

// Another copy of the program adds a marker to the project's file and saves; then the user splits a
// clip here and saves with Ctrl+S: nothing is written over the file, the window asks, and each answer
// does what it says.
TEST_F(EditorViewTest, ASaveOverAFileChangedElsewhereAsksAndEachAnswerDoesWhatItSays) {
    for (const ConflictCase& c : kConflictAnswers) {
        SCOPED_TRACE(c.name);
        openTwoClips();
        const Uuid id = project().id;
        const std::filesystem::path file = store->folders().projectFile(id);
        editor->saveProject();
        settle();

        model::ProjectManager otherCopy(dispatcher, model::ProjectFolders(movies));
        std::optional<model::TimelineProject> theirs;
        otherCopy.openProject(id, [&](std::optional<model::TimelineProject> read) { theirs = std::move(read); });
        settle();
        ASSERT_TRUE(theirs);
        theirs->markers.push_back(model::Marker{.label = "theirs"});
        otherCopy.saveProject(*theirs);
        settle();

        editor->playback().seek(2);
        QTest::mouseClick(&contextButton(*view, "Split"), Qt::LeftButton);
        ASSERT_EQ(project().tracks[0].clips.size(), 3u);
        view->setFocus();
        key(Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"));
        settle();

        QMessageBox* alert = view->saveConflictAlert().alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_TRUE(alert->text().contains(QStringLiteral("\u201CTalk\u201D"))) << alert->text().toStdString();
        EXPECT_EQ(view->headerBar().saveStatusLabel().text(), "Not saved");
        EXPECT_TRUE(editor->hasUnsavedChanges().value());
        const model::TimelineProject onDisk = model::ProjectFileIO::read(file).value();
        ASSERT_EQ(onDisk.markers.size(), 1u) << "the other copy's marker was written over";
        EXPECT_EQ(onDisk.tracks[0].clips.size(), 2u);
        if (c.answer == ConflictAnswer::keepBoth)
            saveScreenshot(*view, "save-conflict-alert");

        QPushButton* button = c.answer == ConflictAnswer::keepBoth  ? view->saveConflictAlert().keepBothButton()
                              : c.answer == ConflictAnswer::replace ? view->saveConflictAlert().replaceButton()
                                                                    : view->saveConflictAlert().reloadButton();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(view->saveConflictAlert().alert(), nullptr);
        EXPECT_FALSE(editor->hasUnsavedChanges().value());
        EXPECT_NE(view->headerBar().saveStatusLabel().text(), "Not saved");

        const model::TimelineProject after = model::ProjectFileIO::read(file).value();
        switch (c.answer) {
            case ConflictAnswer::keepBoth: {
                // The file keeps the other copy's marker; the split goes on here as a project of its own.
                EXPECT_EQ(after.markers.size(), 1u);
                EXPECT_EQ(after.tracks[0].clips.size(), 2u);
                EXPECT_NE(project().id, id);
                EXPECT_EQ(project().name, "Talk (Copy)");
                EXPECT_EQ(view->headerBar().nameLabel().text(), "Talk (Copy)");
                const auto copy = model::ProjectFileIO::read(store->folders().projectFile(project().id));
                ASSERT_TRUE(copy) << copy.error().message;
                EXPECT_EQ(copy->tracks[0].clips.size(), 3u);
                EXPECT_TRUE(copy->markers.empty());
                break;
            }
            case ConflictAnswer::replace:
                EXPECT_TRUE(after.markers.empty());
                EXPECT_EQ(after.tracks[0].clips.size(), 3u);
                EXPECT_EQ(project().id, id);
                break;
            case ConflictAnswer::reload:
                // The window shows the file's version, and the split is one Undo back.
                EXPECT_EQ(after.markers.size(), 1u);
                EXPECT_EQ(project().markers.size(), 1u);
                EXPECT_EQ(project().tracks[0].clips.size(), 2u);
                editor->undo();
                EXPECT_EQ(project().tracks[0].clips.size(), 3u);
                EXPECT_TRUE(project().markers.empty());
                break;
        }
        view.reset();
        editor.reset();
    }
}

// The window at its opening size with the audio rack open: the preview keeps a usable picture, the
// rack fits below it, and the close button lies clear of "Reset Chain".
TEST_F(EditorViewTest, TheAudioRackLeavesThePreviewUsableAtTheOpeningSize) {
    realPanels = true;
    openTwoClips(true);
    view->resize(1400, 900);
    view->setActiveInlinePanel(InlinePanelType::audio);
    settle();
    QWidget* panel = view->inlinePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(view->preview().height(), 200);
    EXPECT_LE(panel->geometry().bottom(), view->timeline().geometry().top());
    auto* rack = panel->findChild<inspectors::AudioRackPanel*>();
    auto* close = panel->findChild<PlainButton*>(QStringLiteral("close"));
    ASSERT_TRUE(rack && close);
    const QRect reset(rack->resetButton().mapTo(panel, QPoint(0, 0)), rack->resetButton().size());
    EXPECT_FALSE(reset.intersects(close->geometry()));
    EXPECT_TRUE(panel->rect().contains(close->geometry()));
    saveScreenshot(*view, "audio-rack-at-opening-size");

    // A lower window keeps the preview's least height; the rack gives way and scrolls inside.
    view->resize(1400, 820);
    settle();
    EXPECT_GE(view->preview().height(), 200);
    EXPECT_LT(panel->height(), 300);
}

TEST_F(EditorViewTest, DimmedButtonsStayEnabledAndRunTheirAction) {
    openTwoClips(true);
    editor->playback().seek(5);
    ContextToolbarButton& copy = contextButton(*view, "Copy");
    EXPECT_TRUE(copy.item().dimmed);
    EXPECT_TRUE(copy.isEnabled());
    QTest::mouseClick(&copy, Qt::LeftButton);
    ASSERT_TRUE(editor->clipboardClip().value());  // the clip under the playhead
    EXPECT_EQ(editor->clipboardClip().value()->id, project().tracks[0].clips[1].id);
    EXPECT_FALSE(contextButton(*view, "Paste").item().dimmed);
    EXPECT_FALSE(contextButton(*view, "Copy").item().dimmed);  // the copy selected the clip

    // Replace still opens the panel with no clip selected; a cancelled panel changes nothing.
    editor->selectedClipId().set(std::nullopt);
    QTest::mouseClick(&contextButton(*view, "Replace"), Qt::LeftButton);
    ASSERT_EQ(panels->videoMessages.size(), 1u);
    EXPECT_EQ(panels->videoMessages[0], "Choose a video file to replace the selected clip");
}

TEST_F(EditorViewTest, DuplicatePrefersTheSelectedEffect) {
    openTwoClips();
    model::EffectSegment effect;
    effect.effectType = model::EffectType::blur;
    effect.startTime = 1;
    effect.endTime = 2;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(effect); });
    editor->selectedEffectSegmentId().set(effect.id);
    EXPECT_FALSE(contextButton(*view, "Duplicate").item().dimmed);
    EXPECT_TRUE(contextButton(*view, "Copy").item().dimmed);
    editor->selectedClipId().set(project().tracks[0].clips[0].id);
    QTest::mouseClick(&contextButton(*view, "Duplicate"), Qt::LeftButton);
    EXPECT_EQ(project().effectSegments.size(), 2u);
    EXPECT_EQ(project().tracks[0].clips.size(), 2u);
}

TEST_F(EditorViewTest, PiPOpensTheSheetUntilTwoTracksHoldClips) {
    openTwoClips();
    EXPECT_TRUE(contextButton(*view, "Transition").item().dimmed);
    QTest::mouseClick(&contextButton(*view, "Transition"), Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), std::nullopt);
    QTest::mouseClick(&contextButton(*view, "PiP"), Qt::LeftButton);
    EXPECT_TRUE(view->showingPiPSettings());
    ASSERT_NE(view->pipSettingsSheet(), nullptr);
    EXPECT_TRUE(project().pipSegments.empty());
    view->pipSettingsSheet()->accept();
    settle();
    EXPECT_FALSE(view->showingPiPSettings());

    openTwoClips(true);
    editor->playback().seek(3);
    QTest::mouseClick(&contextButton(*view, "PiP"), Qt::LeftButton);
    EXPECT_FALSE(view->showingPiPSettings());
    ASSERT_EQ(project().pipSegments.size(), 1u);
    EXPECT_DOUBLE_EQ(project().pipSegments[0].endTime, 8);
    key(Qt::Key_P, Qt::NoModifier, "p");  // the P key adds one more
    EXPECT_EQ(project().pipSegments.size(), 2u);
}

TEST_F(EditorViewTest, PanelTogglesShowOnePanelAtATime) {
    openTwoClips(true);
    QTest::mouseClick(&contextButton(*view, "Filters"), Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), InlinePanelType::filters);
    EXPECT_TRUE(contextButton(*view, "Filters").item().isActive);
    ASSERT_NE(view->inlinePanel(), nullptr);
    QWidget* filters = view->inlinePanel();
    QTest::mouseClick(&contextButton(*view, "Effects"), Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), InlinePanelType::effects);
    EXPECT_FALSE(filters->isVisible());  // gone at once, not only once deleted
    QTest::mouseClick(&contextButton(*view, "Effects"), Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), std::nullopt);
    QTest::mouseClick(&contextButton(*view, "Transition"), Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), InlinePanelType::transitions);

    // The audio panel shows the rack with the default chain for a project without one, at its
    // full height where the window leaves the preview room for it.
    view->resize(1280, 1000);
    QTest::mouseClick(&contextButton(*view, "Audio"), Qt::LeftButton);
    settle();
    auto* rack = view->inlinePanel()->findChild<inspectors::AudioRackPanel*>();
    ASSERT_NE(rack, nullptr);
    EXPECT_FALSE(rack->enabledSwitch().isChecked());
    EXPECT_EQ(view->inlinePanel()->height(), 300);
    auto* close = view->inlinePanel()->findChild<PlainButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(view->inlinePanel()->rect().contains(close->geometry()));
    EXPECT_GT(close->geometry().left(), view->inlinePanel()->width() / 2);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(view->activeInlinePanel(), std::nullopt);

    // A non-filter effect selection shows the settings panel beside an open panel; a filter does not.
    model::EffectSegment blur, filter;
    blur.effectType = model::EffectType::blur;
    filter.effectType = model::EffectType::filter;
    filter.filterId = "warm";
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments = {blur, filter}; });
    QTest::mouseClick(&contextButton(*view, "Filters"), Qt::LeftButton);
    editor->selectedEffectSegmentId().set(filter.id);
    EXPECT_EQ(view->effectSettingsPanel(), nullptr);
    editor->selectedEffectSegmentId().set(blur.id);
    EXPECT_NE(view->effectSettingsPanel(), nullptr);
    EXPECT_NE(view->inlinePanel(), nullptr);
}

TEST_F(EditorViewTest, HeaderRenamesSavesAndShowsTheSaveStatus) {
    openTwoClips();
    EditorHeaderBar& header = view->headerBar();
    EXPECT_FALSE(header.saveStatusLabel().isVisible());  // no save yet, no changes
    // Another project written says nothing of this one, whose file is not written yet.
    store->saveProject(model::TimelineProject::makeNew("Other"));
    settle();
    EXPECT_FALSE(header.saveStatusLabel().isVisible()) << header.saveStatusLabel().text().toStdString();

    QTest::mouseDClick(&header.nameLabel(), Qt::LeftButton);
    EXPECT_TRUE(view->projectNameEditing().isRenaming);
    QApplication::processEvents();
    settle();
    EXPECT_TRUE(header.nameField().hasFocus());
    header.nameField().selectAll();
    QTest::keyClicks(&header.nameField(), "  Keynote ");
    QTest::keyClick(&header.nameField(), Qt::Key_Return);
    EXPECT_EQ(project().name, "Keynote");
    EXPECT_FALSE(view->projectNameEditing().isRenaming);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(header.saveStatusLabel().text(), "Saving...");
    settle();
    EXPECT_EQ(header.saveStatusLabel().text(), "Saved now");

    // Escape restores the name; the focus loss that follows commits nothing.
    QTest::mouseClick(&header.renameButton(), Qt::LeftButton);
    settle();
    header.nameField().setText("Other");
    view->setProjectNameDraft("Other");
    QTest::keyClick(&header.nameField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(project().name, "Keynote");
    EXPECT_EQ(view->projectNameEditing().draft, "Keynote");

    // Clicking elsewhere commits.
    view->beginProjectRename();
    settle();
    view->setProjectNameDraft("Clicked away");
    view->setFocus();
    settle();
    EXPECT_EQ(project().name, "Clicked away");

    // Sidebar toggle: symbol and help text follow.
    EXPECT_EQ(header.sidebarButton().toolTip(), "Show Layout/Background sidebar");
    QTest::mouseClick(&header.sidebarButton(), Qt::LeftButton);
    EXPECT_EQ(header.sidebarButton().look().symbol, "sidebar.left");
    EXPECT_EQ(header.sidebarButton().toolTip(), "Hide Layout/Background sidebar");
    EXPECT_TRUE(view->sidebar()->isVisible());

    QTest::mouseClick(&header.backButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(EditorViewTest, AFailedSaveReadsUnsaved) {
    openTwoClips();
    // A folder stands where the project's file goes, so the write fails.
    std::filesystem::create_directories(movies / "Glimra" / "Projects" / (project().id.string() + ".glimra") / "x");
    editor->renameProject("Changed");
    key(Qt::Key_S, Qt::ControlModifier, "\x13");
    settle();
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(view->headerBar().saveStatusLabel().text(), "Not saved");
}

// A split at 0:00 (Home, then S) cuts nothing and is no change: the window's project keeps its date,
// the undo and redo steps stay, the badge still reads saved and the autosave writes nothing. A
// split a few frames in is a step, and its redo still works after the split that cut nothing.
TEST_F(EditorViewTest, ASplitThatCutsNothingIsNoChange) {
    openTwoClips();
    const auto plain = [this](int qtKey, const QString& text = {}) { key(qtKey, Qt::NoModifier, text); };
    for (int i = 0; i < 3; ++i)
        plain(Qt::Key_Right);
    plain(Qt::Key_S, QStringLiteral("s"));
    settle();
    ASSERT_EQ(project().tracks[0].clips.size(), 3u);
    key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    settle();
    ASSERT_EQ(project().tracks[0].clips.size(), 2u);
    ASSERT_EQ(editor->redoStack().size(), 1u);
    key(Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    settle();
    const std::filesystem::path file = store->folders().projectFile(project().id);
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto written = std::filesystem::last_write_time(file);
    const model::TimelineProject before = project();
    const size_t undoSteps = editor->undoStack().size();
    ASSERT_EQ(view->headerBar().saveStatusLabel().text(), "Saved now");

    plain(Qt::Key_Home);
    plain(Qt::Key_S, QStringLiteral("s"));
    settle();
    dispatcher.advance(model::ProjectManager::kAutoSaveQuietTime + model::ProjectManager::kAutoSaveInterval);
    settle();
    EXPECT_EQ(project(), before);
    EXPECT_EQ(editor->undoStack().size(), undoSteps);
    EXPECT_EQ(editor->redoStack().size(), 1u);
    EXPECT_TRUE(editor->canRedo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(view->headerBar().saveStatusLabel().text(), "Saved now");
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "the project was written again";

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a"));
    settle();
    EXPECT_EQ(project().tracks[0].clips.size(), 3u);
}

// The keyboard button's card, opened and closed as a user does (a click, then Escape), with the
// window against the screen's right edge: the card stays inside the screen's free area, and its
// closing and destruction pass the view's event filter cleanly (the sanitizer build checks the
// casts). Opened again it is a new card.
TEST_F(EditorViewTest, ShortcutCardStaysOnTheScreenAndClosesWithEscape) {
    openTwoClips();
    const QRect screen = view->screen()->availableGeometry();
    view->move(screen.right() + 1 - view->frameGeometry().width(), screen.top());
    QApplication::processEvents();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(&view->headerBar().shortcutsButton(), Qt::LeftButton);
        ASSERT_TRUE(view->showingShortcuts());
        QPointer<QWidget> card = view->shortcutsPopover();
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        // Inside the free area across; down from its top as far as the screen's height allows.
        const QRect placed = card->frameGeometry();
        EXPECT_GE(placed.left(), screen.left());
        EXPECT_LE(placed.right(), screen.right());
        EXPECT_GE(placed.top(), screen.top());
        if (placed.height() <= screen.height())
            EXPECT_LE(placed.bottom(), screen.bottom());
        QTest::keyClick(card, Qt::Key_Escape);
        EXPECT_FALSE(view->showingShortcuts());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(card) << "the closed card was kept";
        EXPECT_EQ(view->shortcutsPopover(), nullptr);
    }
}

// On each screen the card opens under the keyboard button inside the screen's free area; where the
// screen is lower than the card, its sections scroll and the wheel brings the last row into view.
TEST_F(EditorViewTest, ShortcutCardFitsEachScreenAndScrollsToItsLastRow) {
    openTwoClips();
    for (const QSize size : {QSize(1366, 768), QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QScreen* screen = glimra::testing::testScreen(size.width(), size.height());
        if (!screen)
            GTEST_SKIP() << "Needs the offscreen platform's test screens.";
        view->setScreen(screen);
        view->move(screen->availableGeometry().topLeft());
        QApplication::processEvents();
        QTest::mouseClick(&view->headerBar().shortcutsButton(), Qt::LeftButton);
        KeyboardShortcutsView* card = view->shortcutsPopover();
        ASSERT_TRUE(card);
        EXPECT_TRUE(screen->availableGeometry().contains(card->frameGeometry()))
            << card->frameGeometry().top() << "+" << card->frameGeometry().height();
        QLabel* last = nullptr;
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->text() == "Reset zoom")
                last = label;
        }
        ASSERT_TRUE(last);
        EXPECT_TRUE(glimra::testing::wheelIntoView(card->sectionsScrollArea(), *last));
        if (size.height() >= 1080)
            EXPECT_EQ(card->sectionsScrollArea().verticalScrollBar()->maximum(), 0) << "a card that fits scrolls";
        saveScreenshot(*card, "shortcuts-" + std::to_string(size.height()));
        QTest::keyClick(card, Qt::Key_Escape);
        EXPECT_FALSE(view->showingShortcuts());
    }
}

TEST_F(EditorViewTest, ShortcutCardAndExportMenu) {
    openTwoClips();
    QTest::mouseClick(&view->headerBar().shortcutsButton(), Qt::LeftButton);
    EXPECT_TRUE(view->showingShortcuts());
    ASSERT_NE(view->shortcutsPopover(), nullptr);
    EXPECT_EQ(view->shortcutsPopover()->width(), 260);
    size_t rows = 0;
    for (const auto& section : shortcutSections())
        rows += section.rows.size();
    EXPECT_EQ(shortcutSections().size(), 6u);
    EXPECT_EQ(rows, 25u);
    EXPECT_EQ(shortcutSections()[4].rows[2].keys, "Ctrl ⇧ Z");
    view->toggleShortcutsPopover();
    EXPECT_FALSE(view->showingShortcuts());

    QMenu& menu = view->headerBar().exportMenu();
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Quick Export");
    menu.actions()[1]->trigger();
    EXPECT_TRUE(view->showingCanvasExport());
    ASSERT_NE(view->canvasExportSheet(), nullptr);
    EXPECT_EQ(view->canvasExportSheet()->windowModality(), Qt::WindowModal);
}

// The batch keeps the canvas sheet alive after the editor closed; its end (the summary, then the
// sheet's dismiss) must not reach the view that is gone. AddressSanitizer catches a call into it.
TEST_F(EditorViewTest, ACanvasBatchThatEndsAfterTheEditorClosedLeavesTheViewAlone) {
    smart_canvas::testing::SheetHarness harness;
    harness.useRecording(harness.home / "take.mp4", 2);
    harness.settings.setCanvasSelectedFormats({smart_canvas::CanvasFormat::youtube});
    std::shared_ptr<smart_canvas::SmartCanvasExportSheet> sheet;
    makeCanvasExportDialog = [&](QWidget* parent, std::function<void()> dismiss) -> QDialog* {
        smart_canvas::SmartCanvasExportSheet::Services services;
        services.project = [&harness]() -> const model::TimelineProject& { return harness.project; };
        services.settings = &harness.settings;
        services.dispatcher = &harness.dispatcher;
        services.exporter = harness.exporter;
        services.dialogs = harness.dialogs;
        services.dismiss = std::move(dismiss);
        sheet = smart_canvas::SmartCanvasExportSheet::make(std::move(services));
        return new smart_canvas::SmartCanvasExportDialog(sheet, parent);
    };
    openTwoClips();
    view->setShowingCanvasExport(true);
    ASSERT_NE(view->canvasExportSheet(), nullptr);
    sheet->startBatchExport();
    harness.dispatcher.drain();
    ASSERT_EQ(harness.pending.size(), 1u);

    view.reset();  // the editor closes while the batch runs
    harness.pending[0].completion(harness.pending[0].output);
    harness.dispatcher.drain();
    EXPECT_TRUE(sheet->state().value().dismissed);
    EXPECT_EQ(harness.dialogs->events.back(), "reveal: " + harness.folder.string());
}

// A twelve-hour project (the longest; a clip of two recordings joined days apart is held to it)
// has its time readouts wide enough for "720:00:00".
TEST_F(EditorViewTest, TheTransportBarShowsTwelveHoursWhole) {
    open({makeTrack(TrackType::primary, {makeClip(0, 1e6)})});
    TransportBar& bar = view->transportBar();
    EXPECT_EQ(bar.duration().text(), "720:00:00");
    for (ui::TimeDisplay* display : {&bar.duration(), &bar.currentTime()}) {
        EXPECT_GE(display->width(), display->sizeHint().width());
        EXPECT_GE(display->width(), 80);
    }
}

TEST_F(EditorViewTest, ZoomControlsAndTheDurationReadout) {
    open({makeTrack(TrackType::primary, {makeClip(0, 59.99)})});
    TimelineToolbar& toolbar = view->timelineToolbar();
    EXPECT_EQ(toolbar.durationLabel().text(), "0:59");
    editor->playback().zoomLevel().set(2.5);
    QTest::mouseClick(&toolbar.zoomInButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 3.0);
    EXPECT_EQ(toolbar.zoomSlider().value(), TimelineToolbar::kSliderSteps);
    editor->playback().zoomLevel().set(0.06);
    QTest::mouseClick(&toolbar.zoomOutButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 0.05);
    // The slider follows a zoom set elsewhere without writing a rounded value back.
    editor->playback().zoomLevel().set(1.2345678);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 1.2345678);
    toolbar.zoomSlider().triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 3.0);

    // Add media: a cancelled panel does nothing; a chosen file is added by the editor.
    QTest::mouseClick(&toolbar.addMediaButton(), Qt::LeftButton);
    EXPECT_EQ(panels->videoMessages.back(), "Choose a video file to add as a new track");
    EXPECT_EQ(project().tracks.size(), 1u);
}

TEST_F(EditorViewTest, PiPSheetWritesTheProjectWhileOpen) {
    openTwoClips();
    view->setShowingPiPSettings(true);
    PiPSettingsSheet& sheet = *view->pipSettingsSheet();
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.positionPicker().setCurrentIndex(0);
    Q_EMIT sheet.positionPicker().activated(0);
    EXPECT_EQ(project().pipConfig.position, model::PiPConfig::PiPPosition::topLeft);
    sheet.sizePicker().button(2)->click();
    EXPECT_EQ(project().pipConfig.size, model::PiPConfig::PiPSize::large);
    sheet.borderSwitch().click();
    EXPECT_EQ(project().pipConfig.borderWidth, 0);
    sheet.borderSwitch().click();
    EXPECT_EQ(project().pipConfig.borderWidth, 2);
    sheet.cornerRadiusSlider().triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(project().pipConfig.cornerRadius, 30);
    EXPECT_EQ(sheet.cornerRadiusLabel().text(), "30");
    EXPECT_DOUBLE_EQ(sheet.sketch().sketchCornerRadius(), 6);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.pipConfig.cornerRadius = 12.7; });
    EXPECT_EQ(sheet.cornerRadiusLabel().text(), "12");
    EXPECT_TRUE(view->showingPiPSettings());
    EXPECT_FALSE(editor->canUndo().value());
}

// Every corner and size chosen in the sheet draws the sketch's rectangle inside the grey frame, at
// the same distance from the frame's edges that it keeps in a corner on the other side.
// On the lowest window a 1280 x 720 screen leaves the editor (a desktop's panel, the title bar and
// the menu bar taken off), with or without the audio panel open, the bottom row stays whole in the
// window: the add-track button, the zoom controls and the duration.
TEST_F(EditorViewTest, TheBottomRowStaysWholeOnALowWindow) {
    openTwoClips();
    view->resize(1280, kLowEditorHeight);
    QApplication::processEvents();
    TimelineToolbar& toolbar = view->timelineToolbar();
    for (const bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "audio panel open" : "no panel");
        view->setActiveInlinePanel(audio ? std::optional(InlinePanelType::audio) : std::nullopt);
        QApplication::processEvents();
        for (QWidget* control :
             std::initializer_list<QWidget*>{&toolbar.addMediaButton(), &toolbar.zoomOutButton(), &toolbar.zoomSlider(),
                                             &toolbar.zoomInButton(), &toolbar.durationLabel()}) {
            const QRect placed(control->mapTo(view.get(), QPoint()), control->size());
            EXPECT_TRUE(control->isVisible());
            EXPECT_TRUE(view->rect().contains(placed)) << placed.bottom() << " in " << view->height();
        }
        saveScreenshot(*view, audio ? "editor-low-audio" : "editor-low");
    }
}

TEST_F(EditorViewTest, PiPSketchKeepsEveryCornerInsideItsFrame) {
    openTwoClips();
    view->setShowingPiPSettings(true);
    PiPSettingsSheet& sheet = *view->pipSettingsSheet();
    sheet.show();
    QApplication::processEvents();
    const PiPSketch& sketch = sheet.sketch();
    const QRectF frame = sketch.frameRect();
    ASSERT_GT(sketch.width(), frame.width()) << "a box as wide as 16:9 shows nothing of the fault";
    for (int position = 0; position < 4; ++position) {
        for (int size = 0; size < 3; ++size) {
            SCOPED_TRACE(sheet.positionPicker().itemText(position).toStdString() + ", size " + std::to_string(size));
            sheet.positionPicker().setCurrentIndex(position);
            Q_EMIT sheet.positionPicker().activated(position);
            sheet.sizePicker().button(size)->click();
            const QRectF box = sketch.overlayRect();
            EXPECT_TRUE(frame.contains(box));
            const double leading = box.left() - frame.left(), trailing = frame.right() - box.right();
            const double top = box.top() - frame.top(), bottom = frame.bottom() - box.bottom();
            EXPECT_DOUBLE_EQ(std::min(leading, trailing), std::min(top, bottom));
        }
    }
    saveScreenshot(sheet, "pip-sheet-bottom-right-large");
}

}  // namespace
}  // namespace glimra::editor_window

namespace glimra::editor_window {
namespace {

TEST_F(EditorViewTest, TheAudioRackWritesTheProjectAndAsksForAnAudioMixBuild) {
    openTwoClips();
    view->runClipContextAction(ClipContextAction::audio);
    auto* rack = view->inlinePanel()->findChild<inspectors::AudioRackPanel*>();
    ASSERT_NE(rack, nullptr);
    preview->rebuilds.clear();
    rack->enabledSwitch().click();
    settle();
    ASSERT_TRUE(project().audioFX);
    EXPECT_TRUE(project().audioFX->isEnabled);
    // No live preview to swap the mix on: an audio-mix rebuild instead.
    EXPECT_EQ(preview->rebuilds, std::vector<editor::PreviewRebuildReason>{editor::PreviewRebuildReason::audioMix});
}

}  // namespace
}  // namespace glimra::editor_window
