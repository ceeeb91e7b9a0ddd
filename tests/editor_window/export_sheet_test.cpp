#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/core/export_rules.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "tests/editor_window/composition_exporter.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/export/export_fixtures.h"
#include "tests/support/child_signal_report.h"
#include "tests/support/media_fixtures.h"

namespace glimra::editor_window {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A delayed export: the test decides when and how it ends.
class HeldExporter final : public ProjectExporter {
public:
    void exportProject(const std::filesystem::path&, std::function<void(std::optional<std::string>)> done) override {
        pending = std::move(done);
    }
    std::function<void(std::optional<std::string>)> pending;
};

class ExportSheetTest : public testing::EditorWindowTest {
protected:
    // A project whose primary clip is a 2 s movie made now (or a file that is not there).
    void openWithMovie(bool readable) {
        folder = glimra::testing::makeTempFolder("export");
        const auto movie = folder / "take.mov";
        if (readable) {
            glimra::testing::TestClipSpec spec;
            spec.seconds = 2;
            spec.audio = false;
            ASSERT_EQ(glimra::testing::writeTestClip(movie, spec), "");
        }
        auto clip = makeClip(0, 2);
        clip.sourceURL = model::Url::fileUrl(movie.string());
        model::TimelineProject project = model::TimelineProject::makeNew("Demo");
        project.tracks = {makeTrack(TrackType::primary, {clip})};
        exporter = nullptr;
        open(project, {1000, 700});
        real = std::make_shared<testing::CompositionExporter>(*editor);
        view->setShowingExportSheet(true);
    }
    ExportSheet& sheet() { return *view->exportSheet(); }
    // A 2 s movie of the size without sound, made once in the test's folder.
    std::filesystem::path recording(const std::string& name, int width, int height) {
        if (folder.empty())
            folder = glimra::testing::makeTempFolder("export");
        const auto movie = folder / name;
        if (!std::filesystem::exists(movie)) {
            glimra::testing::TestClipSpec spec;
            spec.width = width;
            spec.height = height;
            spec.seconds = 2;
            spec.audio = false;
            EXPECT_EQ(glimra::testing::writeTestClip(movie, spec), "");
        }
        return movie;
    }
    static model::TimelineClip clipOfFile(const std::filesystem::path& file) {
        auto clip = makeClip(0, 2);
        clip.sourceURL = model::Url::fileUrl(file.string());
        clip.sourceDuration = 2;
        return clip;
    }
    // The note for the frame the application's exporter plans for the project as it is now.
    QString exportersNote() const {
        const std::optional<model::Size> frame = glimra::exporter::testing::preparedRenderSize(project());
        if (!frame)
            return QStringLiteral("(the export stops before it plans a frame)");
        return QStringLiteral("The movie will be %1 \u00D7 %2: no recording is larger.")
            .arg(int(frame->width))
            .arg(int(frame->height));
    }
    ContextToolbarButton& contextButton(const char* label) {
        ContextToolbarButton* button = view->clipContextToolbar().button(QString::fromUtf8(label));
        EXPECT_NE(button, nullptr) << label;
        return *button;
    }
    // Runs the manual queues, the clock (the media intake pauses between its looks at a file), the
    // fake preview's builds and Qt's events until `done`; false when it never comes.
    bool pump(const std::function<bool()>& done) {
        for (int turn = 0; turn < 500 && !done(); ++turn) {
            dispatcher.drain();
            dispatcher.advance(std::chrono::milliseconds(120));
            preview->finishBuilds();
            QApplication::processEvents();
            if (!done())
                QTest::qWait(5);
        }
        return done();
    }
    // Replaces the window's exporter by reopening the sheet with the given one.
    void useExporter(std::shared_ptr<ProjectExporter> chosen) {
        view->setShowingExportSheet(false);
        auto* replacement = new ExportSheet(*editor, *panels, std::move(chosen), revealer, view.get());
        held.reset(replacement);
    }

    std::filesystem::path folder;
    std::shared_ptr<testing::CompositionExporter> real;
    std::unique_ptr<ExportSheet> held;
};

TEST_F(ExportSheetTest, AGoodExportReplacesTheOldFileAndTheSheetSaysItIsDoneAndShowsTheFile) {
    openWithMovie(true);
    const auto destination = folder / "Demo.mov";
    std::ofstream(destination) << "old movie";
    useExporter(real);
    panels->exportAnswers = {destination};
    QObject::connect(held.get(), &QDialog::finished, view.get(), [this] { view->setShowingExportSheet(false); });
    held->open();
    held->startExport();
    EXPECT_EQ(real->exports, 1);
    EXPECT_EQ(held->exportError(), std::nullopt);
    EXPECT_NE(contents(destination), "old movie");
    EXPECT_EQ(glimra::testing::majorBrand(destination), "qt  ");
    EXPECT_EQ(panels->suggestedPaths, std::vector<std::filesystem::path>{destination}) << "in the recording's folder";

    // The sheet stays, says the export is done and names the file; it shows it only when asked.
    EXPECT_TRUE(held->isVisible());
    EXPECT_EQ(held->exportedFile(), destination);
    EXPECT_TRUE(held->doneLabel().isVisible());
    EXPECT_TRUE(held->doneLabel().text().contains(QStringLiteral("The export is done")));
    EXPECT_TRUE(held->doneLabel().text().contains(QStringLiteral("Demo.mov")));
    EXPECT_FALSE(held->exportButton().isVisible());
    EXPECT_TRUE(revealer->revealed.empty());
    QTest::mouseClick(&held->showButton(), Qt::LeftButton);
    EXPECT_EQ(revealer->revealed, std::vector<std::filesystem::path>{destination});
    EXPECT_FALSE(held->revealNote().isVisible());
    // Where no file manager can show it, the window says so.
    revealer->canShow = false;
    QTest::mouseClick(&held->showButton(), Qt::LeftButton);
    EXPECT_TRUE(held->revealNote().isVisible());
    EXPECT_TRUE(held->revealNote().text().startsWith(QStringLiteral("No file manager could show it")));
    saveScreenshot(*held, "export-done-without-file-manager");
    QTest::mouseClick(&held->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(held->isVisible());
}

// The sheet answers Return with its default button as it stands: "Export" while idle, then, once
// the export is done, "Done", which closes the sheet without asking for another destination.
TEST_F(ExportSheetTest, ReturnTakesTheDefaultButtonOfEachState) {
    openWithMovie(true);
    useExporter(real);
    panels->exportAnswers = {folder / "Demo.mov"};
    held->open();
    QVERIFY(QTest::qWaitForWindowActive(held.get()));
    const auto pressReturn = [this] {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && held->isAncestorOf(focused) ? focused : held.get(), Qt::Key_Return);
    };
    EXPECT_TRUE(held->exportButton().isDefault());
    pressReturn();
    EXPECT_EQ(real->exports, 1);
    ASSERT_EQ(held->exportedFile(), folder / "Demo.mov");
    EXPECT_TRUE(held->doneButton().isDefault());
    EXPECT_FALSE(held->exportButton().isDefault());
    pressReturn();
    EXPECT_FALSE(held->isVisible());
    EXPECT_EQ(panels->suggestedPaths.size(), 1u) << "Return asked for another destination";
    EXPECT_EQ(real->exports, 1);
}

// Quick Export never proposes a recording's own name, and a destination that is a recording of the
// project (by its name or through a link) is refused with a sentence before the export starts.
TEST_F(ExportSheetTest, TheProposedNameIsNeverARecordingAndARecordingIsNoDestination) {
    openWithMovie(true);
    editor->renameProject("take");
    const std::string recording = contents(folder / "take.mov");
    useExporter(real);
    panels->exportAnswers = {folder / "take.mov"};
    held->open();
    held->startExport();
    EXPECT_EQ(panels->suggestedPaths.back(), folder / "take 2.mov");
    EXPECT_EQ(real->exports, 0);
    EXPECT_EQ(held->exportError(),
              "\u201Ctake.mov\u201D is a recording this project uses: exporting there would "
              "replace it. Choose another file name.");
    EXPECT_TRUE(held->errorLabel().isVisible());
    EXPECT_EQ(contents(folder / "take.mov"), recording);
    saveScreenshot(*held, "export-over-a-recording");

    std::filesystem::create_symlink(folder / "take.mov", folder / "take 2.mov");
    panels->exportAnswers = {folder / "take 2.mov"};
    held->startExport();
    EXPECT_EQ(panels->suggestedPaths.back(), folder / "take 3.mov");
    EXPECT_EQ(real->exports, 0);
    ASSERT_TRUE(held->exportError());
    EXPECT_NE(held->exportError()->find("is the same file as \u201Ctake.mov\u201D"), std::string::npos);
    EXPECT_EQ(contents(folder / "take.mov"), recording);
}

TEST_F(ExportSheetTest, AFailedExportLeavesTheOldFileByteForByte) {
    openWithMovie(false);
    const auto destination = folder / "Demo.mp4";
    std::ofstream(destination, std::ios::binary) << std::string("old\0bytes\n", 10);
    useExporter(real);
    panels->exportAnswers = {destination};
    held->open();
    held->startExport();
    EXPECT_EQ(contents(destination), std::string("old\0bytes\n", 10));
    ASSERT_TRUE(held->exportError());
    EXPECT_TRUE(held->isVisible());
    EXPECT_TRUE(held->errorLabel().isVisible());
    EXPECT_TRUE(revealer->revealed.empty());
    // A second press clears the old error first; a cancelled panel leaves it cleared.
    held->startExport();
    EXPECT_EQ(held->exportError(), std::nullopt);
    EXPECT_FALSE(held->errorLabel().isVisible());
}

TEST_F(ExportSheetTest, AFolderIsRefusedAndLeftAlone) {
    openWithMovie(true);
    const auto destination = folder / "Demo.mov";
    std::filesystem::create_directories(destination / "inside");
    std::ofstream(destination / "inside" / "keep.txt") << "keep";
    useExporter(real);
    panels->exportAnswers = {destination};
    held->open();
    held->startExport();
    EXPECT_EQ(real->exports, 0);
    ASSERT_TRUE(held->exportError());
    EXPECT_NE(held->exportError()->find("folder"), std::string::npos);
    EXPECT_EQ(contents(destination / "inside" / "keep.txt"), "keep");
}

TEST_F(ExportSheetTest, ChecksPickersAndNames) {
    open({makeTrack(TrackType::screen, {makeClip(0, 2)}), makeTrack(TrackType::secondary, {makeClip(0, 2)})});
    view->setShowingExportSheet(true);
    sheet().startExport();
    EXPECT_EQ(sheet().exportError(), kNoVideoTrackMessage);
    EXPECT_TRUE(panels->suggestedNames.empty());  // no panel

    openTwoClips();
    view->setShowingExportSheet(true);
    sheet().formatPicker().setCurrentIndex(2);
    Q_EMIT sheet().formatPicker().activated(2);
    sheet().qualityPicker().setCurrentIndex(2);
    Q_EMIT sheet().qualityPicker().activated(2);
    EXPECT_EQ(project().exportFormat, model::ExportFormat::prores);
    EXPECT_EQ(project().quality, model::VideoQuality::uhd4k);
    // The controls stand in the middle of the sheet: the room over the pickers (the title's too)
    // is more than that under the buttons.
    settle();
    const QWidget& quality = sheet().qualityPicker();
    const int above = quality.mapTo(&sheet(), QPoint(0, 0)).y();
    const int below =
        sheet().height() - sheet().exportButton().mapTo(&sheet(), QPoint(0, sheet().exportButton().height())).y();
    EXPECT_GT(above, below) << "the controls sit at the top over an empty lower part";
    sheet().startExport();  // the panel is cancelled
    EXPECT_EQ(panels->suggestedNames.back(), "Talk.mov");
    Q_EMIT sheet().formatPicker().activated(1);
    sheet().startExport();
    EXPECT_EQ(panels->suggestedNames.back(), "Talk.mp4");
    QTest::mouseClick(&sheet().cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->showingExportSheet());
    EXPECT_EQ(project().exportFormat, model::ExportFormat::mp4);  // kept after cancelling

    // While exporting only the progress shows; the percentage is cut, not rounded.
    view->setShowingExportSheet(true);
    editor->isExporting().set(true);
    editor->exportProgress().set(0.999);
    EXPECT_TRUE(sheet().percentLabel().isVisible());
    EXPECT_FALSE(sheet().exportButton().isVisible());
    EXPECT_EQ(sheet().percentLabel().text(), "99%");
    editor->exportProgress().set(1.0);
    EXPECT_EQ(sheet().percentLabel().text(), "100%");
    editor->isExporting().set(false);
}

// Where no recording is as large as the chosen quality, the movie is smaller, and the sheet says so
// before the export: the frame the exporter plans from the project's own files, also in a window
// opened on a project no load has measured.
TEST_F(ExportSheetTest, TheSheetSaysWhenTheRecordingsHoldTheMovieBelowTheQuality) {
    struct Case {
        const char* name;
        std::vector<std::pair<TrackType, std::filesystem::path>> clips;
        int quality;  // the picker's row: 720p, 1080p, 4K
        model::CanvasOrientation canvas;
        QString note;  // empty: none shows
    };
    const auto h = model::CanvasOrientation::horizontal;
    const auto camera = recording("camera-4x3.mov", 1440, 1080);
    const Case cases[] = {
        {"a 4:3 camera alone",
         {{TrackType::primary, camera}},
         1,
         h,
         QStringLiteral("The movie will be 1440 \u00D7 810: no recording is larger.")},
        {"on the vertical canvas at 4K",
         {{TrackType::primary, camera}},
         2,
         model::CanvasOrientation::vertical,
         QStringLiteral("The movie will be 810 \u00D7 1440: no recording is larger.")},
        {"beside a full-size screen",
         {{TrackType::primary, camera}, {TrackType::screen, recording("screen.mov", 1920, 1080)}},
         1,
         h,
         {}},
        {"at a quality it fills", {{TrackType::primary, camera}}, 0, h, {}},
        {"no recording can be read", {{TrackType::primary, folder / "gone.mov"}}, 1, h, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project = model::TimelineProject::makeNew("Held");
        for (const auto& [type, file] : c.clips)
            project.tracks.push_back(makeTrack(type, {clipOfFile(file)}));
        project.layout.canvasFormat = c.canvas;
        open(project);
        view->setShowingExportSheet(true);
        sheet().qualityPicker().setCurrentIndex(c.quality);
        Q_EMIT sheet().qualityPicker().activated(c.quality);
        settle();
        EXPECT_EQ(sheet().frameNote().isVisible(), !c.note.isEmpty());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(sheet().frameNote().text().toStdString(), c.note.toStdString());
            EXPECT_EQ(sheet().frameNote().text().toStdString(), exportersNote().toStdString());
        }
        // The note fits the sheet beside the pickers and the buttons.
        EXPECT_LE(sheet().exportButton().mapTo(&sheet(), QPoint(0, sheet().exportButton().height())).y(),
                  sheet().height());
        view->setShowingExportSheet(false);
    }
}

// The note comes and goes under the pickers as the quality is changed with the keyboard, and the
// buttons stay where they stood: a click aimed at "Export" before the note came lands on it after.
TEST_F(ExportSheetTest, TheButtonsStayPutAsTheNoteComesAndGoes) {
    model::TimelineProject start = model::TimelineProject::makeNew("Held");
    start.quality = model::VideoQuality::hd720;
    start.tracks = {makeTrack(TrackType::primary, {clipOfFile(recording("camera-4x3.mov", 1440, 1080))})};
    open(start);
    view->setShowingExportSheet(true);
    settle();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet()));
    ASSERT_FALSE(sheet().frameNote().isVisible());
    const auto placeOf = [this](QWidget& widget) { return QRect(widget.mapTo(&sheet(), QPoint(0, 0)), widget.size()); };
    const QRect exportAt = placeOf(sheet().exportButton());
    const QRect cancelAt = placeOf(sheet().cancelButton());
    const int height = sheet().height();
    saveScreenshot(sheet(), "export-sheet-without-note");

    sheet().qualityPicker().setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&sheet().qualityPicker(), Qt::Key_Down);
    settle();
    ASSERT_EQ(project().quality, model::VideoQuality::hd1080);
    ASSERT_TRUE(sheet().frameNote().isVisible());
    saveScreenshot(sheet(), "export-sheet-with-note");
    EXPECT_EQ(placeOf(sheet().exportButton()), exportAt) << "the note moved the Export button";
    EXPECT_EQ(placeOf(sheet().cancelButton()), cancelAt);
    EXPECT_EQ(sheet().height(), height);
    // The note's lines are whole, above the buttons.
    const QRect noteAt = placeOf(sheet().frameNote());
    EXPECT_GE(noteAt.height(), sheet().frameNote().heightForWidth(noteAt.width()));
    EXPECT_LE(noteAt.bottom(), exportAt.top());

    QWidget* aimed = sheet().childAt(exportAt.center());
    ASSERT_EQ(aimed, &sheet().exportButton());
    QTest::mouseClick(aimed, Qt::LeftButton, {}, aimed->mapFrom(&sheet(), exportAt.center()));
    EXPECT_EQ(panels->suggestedNames.size(), 1u) << "the click aimed at Export did nothing";

    QTest::keyClick(&sheet().qualityPicker(), Qt::Key_Up);
    settle();
    EXPECT_FALSE(sheet().frameNote().isVisible());
    EXPECT_EQ(placeOf(sheet().exportButton()), exportAt);
}

// The quality chosen on the sheet marks the project unsaved; once the autosave has written the
// project as it stands, while or after the movie is made, the window reads "Saved", as after the
// user's own save. An edit after that reads "Unsaved" again.
TEST_F(ExportSheetTest, AnExportWhoseProjectWasSavedReadsSaved) {
    openWithMovie(true);
    useExporter(real);
    held->open();
    QVERIFY(QTest::qWaitForWindowExposed(held.get()));
    QLabel& status = view->headerBar().saveStatusLabel();
    held->qualityPicker().setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&held->qualityPicker(), held->qualityPicker().currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
    settle();
    ASSERT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(status.text(), "Unsaved");

    panels->exportAnswers = {folder / "Demo.mov"};
    QTest::mouseClick(&held->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return held->exportedFile().has_value(); }));
    dispatcher.advance(model::ProjectManager::kAutoSaveQuietTime + model::ProjectManager::kAutoSaveInterval);
    settle();
    const std::optional<model::TimelineProject> saved = [&] {
        std::optional<model::TimelineProject> read;
        store->openProject(project().id, [&](std::optional<model::TimelineProject> p) { read = std::move(p); });
        settle();
        return read;
    }();
    ASSERT_TRUE(saved) << "the autosave did not write the project";
    EXPECT_EQ(saved->quality, project().quality);
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(status.text(), "Saved now");

    editor->renameProject("Renamed");
    settle();
    EXPECT_EQ(status.text(), "Unsaved");
}

// The note follows the files the export will read as the window's edits change them: a clip's file
// replaced with the Replace button, a track added with the add button, a clip's video replaced by
// a phone's backup, and the project saved and opened again.
TEST_F(ExportSheetTest, TheNoteFollowsReplacedClipsAddedTracksAndAReopenedProject) {
    model::TimelineProject start = model::TimelineProject::makeNew("Edited");
    start.tracks = {makeTrack(TrackType::primary, {clipOfFile(recording("first.mov", 640, 360))})};
    open(start);
    const auto noteShown = [&](const QString& expected) {
        view->setShowingExportSheet(true);
        settle();
        EXPECT_TRUE(sheet().frameNote().isVisible());
        EXPECT_EQ(sheet().frameNote().text().toStdString(), expected.toStdString());
        EXPECT_EQ(sheet().frameNote().text().toStdString(), exportersNote().toStdString())
            << "the sheet and the export disagree";
        view->setShowingExportSheet(false);
        settle();
    };
    noteShown(QStringLiteral("The movie will be 640 \u00D7 360: no recording is larger."));

    // The clip selected, as a click in the timeline selects it, and its file replaced.
    editor->selectedClipId().set(project().tracks[0].clips[0].id);
    const auto replacement = recording("replacement.mov", 800, 450);
    panels->videoAnswers = {replacement};
    QTest::mouseClick(&contextButton("Replace"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return project().tracks[0].clips[0].sourceURL.path() == replacement.string(); }));
    noteShown(QStringLiteral("The movie will be 800 \u00D7 450: no recording is larger."));

    // A larger recording added as a track of its own.
    panels->videoAnswers = {recording("added.mov", 960, 540)};
    QTest::mouseClick(&view->timelineToolbar().addMediaButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return project().tracks.size() == 2; }));
    noteShown(QStringLiteral("The movie will be 960 \u00D7 540: no recording is larger."));

    // A phone's backup under the camera clip.
    std::optional<bool> replaced;
    editor->replaceClipVideo(TrackType::primary, model::Url::fileUrl(recording("backup.mov", 1120, 630).string()),
                             std::nullopt, false, [&](bool changed) { replaced = changed; });
    ASSERT_TRUE(pump([&] { return replaced.has_value(); }));
    ASSERT_TRUE(*replaced);
    noteShown(QStringLiteral("The movie will be 1120 \u00D7 630: no recording is larger."));

    // Saved, then opened again: no load measures the files in the new window.
    std::optional<Status> saved;
    store->saveProject(project(), [&](const Status& status) { saved = status; });
    ASSERT_TRUE(pump([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok());
    std::optional<model::TimelineProject> reopened;
    bool answered = false;
    store->openProject(project().id, [&](std::optional<model::TimelineProject> read) {
        reopened = std::move(read);
        answered = true;
    });
    ASSERT_TRUE(pump([&] { return answered; }));
    ASSERT_TRUE(reopened);
    open(*reopened);
    noteShown(QStringLiteral("The movie will be 1120 \u00D7 630: no recording is larger."));
}

TEST_F(ExportSheetTest, ACompletionAfterTheSheetWentTouchesNothing) {
    openTwoClips();
    auto held = std::make_shared<HeldExporter>();
    useExporter(held);
    panels->exportAnswers = {glimra::testing::makeTempFolder("late") / "Late.mov"};
    this->held->startExport();
    ASSERT_TRUE(held->pending);
    this->held.reset();
    held->pending("Export failed");  // the sheet is gone: nothing to show it on
    EXPECT_TRUE(revealer->revealed.empty());
}

// The destination chooser, with its question whether to replace the file there, has the keyboard
// while it is open; as it closes, the desktop may hand the keyboard to another window. Once it has
// closed the sheet is the active window again with its keyboard focus, its export running or not.
TEST_F(ExportSheetTest, TheSheetHasTheKeyboardAgainOnceTheChooserCloses) {
    // Stands in for the chooser whose closing leaves another window active.
    class ChooserLeavingFocusElsewhere final : public FilePanels {
    public:
        std::optional<std::filesystem::path> chooseVideoFile(QWidget*, const QString&) override { return {}; }
        std::optional<std::filesystem::path> chooseExportDestination(QWidget*, const std::filesystem::path&) override {
            elsewhere.show();
            elsewhere.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
            return answer;
        }
        QWidget elsewhere;
        std::optional<std::filesystem::path> answer;
    };
    openWithMovie(true);
    ChooserLeavingFocusElsewhere chooser;
    chooser.elsewhere.resize(200, 100);
    auto exporter = std::make_shared<HeldExporter>();
    view->setShowingExportSheet(false);
    held.reset(new ExportSheet(*editor, chooser, exporter, revealer, view.get()));
    held->open();
    QVERIFY(QTest::qWaitForWindowActive(held.get()));
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a file chosen, the export running" : "the chooser cancelled");
        chooser.answer = chosen ? std::optional(folder / "Demo.mov") : std::nullopt;
        held->startExport();
        EXPECT_EQ(exporter->pending != nullptr, chosen);
        EXPECT_TRUE(QTest::qWaitForWindowActive(held.get()));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && (focused == held.get() || held->isAncestorOf(focused)));
    }
    ASSERT_TRUE(exporter->pending);
    exporter->pending(std::nullopt);
    QVERIFY(QTest::qWaitForWindowActive(held.get()));
    // Escape reaches the sheet, and closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(held->isVisible());
    held.reset();
}

// "Show in Files" without a file manager on the bus opens the folder that holds the file: the
// desktop's handler for folders (a stand-in xdg-open, first in PATH) starts with that folder and
// with no signal blocked or ignored, from a program with the application's signal state.
TEST(FolderOpeningRevealerTest, OpensTheFoldersHandlerWithNoSignalBlockedOrIgnored) {
    const std::filesystem::path opener =
        glimra::testing::writeSignalReporter(glimra::testing::makeTempFolder("bin"), "xdg-open");
    const std::filesystem::path movie = glimra::testing::makeTempFolder("exports") / "Demo.mov";
    std::vector<bool> answers;
    {
        const glimra::testing::FirstInPath path(opener.parent_path());
        const glimra::testing::SignalsAsInThePrograms programs;
        FolderOpeningRevealer().reveal(movie, [&](bool shown) { answers.push_back(shown); });
    }
    EXPECT_EQ(answers, std::vector<bool>{true});
    const auto report = glimra::testing::takeSignalReport(glimra::testing::reportOf(opener));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, (glimra::testing::ChildSignalReport{{movie.parent_path().string()}, 0, 0}));
}

}  // namespace
}  // namespace glimra::editor_window
