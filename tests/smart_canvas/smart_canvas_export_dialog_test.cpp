/*
 * Drives the export dialog with real mouse and key events and checks both the widgets and the
 * sheet behind them. Clicks change the sheet's choice, the export button asks for a folder and
 * starts the batch, and progress comes back through the manual main queue, so a test must drain or
 * advance that queue before the rows change. Most dialog tests use the harness's fake dialogs and
 * recording exporter; one swaps in the real exporter and one builds the dialog from an editor. The
 * picker and the Qt dialogs are also tested on their own.
 */
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/project_folders.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/smart_canvas/canvas_export_progress_view.h"
#include "Glimra/smart_canvas/canvas_format_card.h"
#include "Glimra/smart_canvas/canvas_picker_view.h"
#include "Glimra/smart_canvas/canvas_pill_button.h"
#include "Glimra/smart_canvas/canvas_sheet_look.h"
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"
#include "Glimra/smart_canvas/qt_canvas_batch_dialogs.h"
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"
#include "platform/foundation/folder_locations.h"
#include "platform/ui/window_fit.h"
#include "tests/smart_canvas/sheet_harness.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/qt_widget_test.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;
using F = CanvasFormat;

// The sheet holds pointers to the harness's settings and dispatcher. Being members of the derived
// class, dialog_ and sheet_ are destroyed before that base, and the dialog goes first because it
// is declared last.
class SmartCanvasExportDialogTest : public ::testing::Test, protected testing::SheetHarness {
protected:
    SmartCanvasExportDialogTest() { glimra::testing::qtTestApplication(); }

    // Settings, project and exporter have to be in place before this call: makeSheet hands the
    // exporter over at that moment, so a later replacement would not reach the sheet.
    void open() {
        sheet_ = makeSheet();
        dialog_ = std::make_unique<SmartCanvasExportDialog>(sheet_);
        dialog_->show();
        QApplication::processEvents();
    }
    // Finds the first card of the format. A missing card throws, which fails the test with a
    // message instead of going on with a null pointer.
    CanvasFormatCard& card(F format) const {
        for (CanvasFormatCard* card : dialog_->picker().cards())
            if (card->format() == format)
                return *card;
        throw std::invalid_argument("no card");
    }
    // Events are processed after the click so that work it posted is done before the next check.
    void click(QWidget& widget) {
        QTest::mouseClick(&widget, Qt::LeftButton);
        QApplication::processEvents();
    }

    std::shared_ptr<SmartCanvasExportSheet> sheet_;
    std::unique_ptr<SmartCanvasExportDialog> dialog_;
};

TEST_F(SmartCanvasExportDialogTest, ThePickerEditsTheSheetsChoiceAndTheExportButtonCountsIt) {
    settings.setCanvasSelectedFormats({});
    open();
    EXPECT_EQ(dialog_->size(), QSize(520, 560));
    EXPECT_EQ(dialog_->currentContent(), &dialog_->picker());
    CanvasPillButton& exportButton = dialog_->exportButton();
    EXPECT_EQ(exportButton.text(), "Export (0)");
    EXPECT_FALSE(exportButton.isEnabled());
    EXPECT_EQ(exportButton.backgroundColor(), canvasWhite(0.1));
    EXPECT_EQ(sheet_->customLayouts().size(), 10u) << "showing the sheet fills every format's layout";
    glimra::testing::saveWidgetScreenshot(*dialog_, "canvas_sheet_nothing_chosen");

    click(card(F::tiktok));
    EXPECT_EQ(exportButton.text(), "Export (1)");
    EXPECT_TRUE(exportButton.isEnabled());
    EXPECT_EQ(exportButton.backgroundColor(), canvasAccent());
    EXPECT_TRUE(card(F::tiktok).isSelected());
    EXPECT_EQ(sheet_->selectedFormats(), (std::set<F>{F::tiktok}));

    // "Vertical" adds the two others and turns active; the style buttons set the background's style.
    CanvasPillButton& vertical = *dialog_->picker().quickSelectionButtons().at(3);
    // The buttons are reached by position, so the label is checked first; a new order then fails
    // here and not in a confusing later check.
    EXPECT_EQ(vertical.text(), "Vertical");
    click(vertical);
    EXPECT_EQ(sheet_->selectedFormats(), (std::set<F>{F::youtubeShort, F::tiktok, F::instagram}));
    EXPECT_EQ(vertical.backgroundColor(), canvasAccent(0.3));
    // Only the selection that matches turns active; the first quick button keeps its dim colour.
    EXPECT_EQ(dialog_->picker().quickSelectionButtons().at(0)->backgroundColor(), canvasWhite(0.08));
    CanvasPillButton& blurred = *dialog_->picker().styleButtons().at(3);
    EXPECT_EQ(blurred.text(), "Blurred Video");
    click(blurred);
    EXPECT_EQ(sheet_->background().style, CanvasBackground::Style::blurred);
    EXPECT_EQ(blurred.backgroundColor(), canvasAccent());
    // Choosing one style leaves the other buttons dim, so at most one looks chosen.
    EXPECT_EQ(dialog_->picker().styleButtons().at(1)->backgroundColor(), canvasWhite(0.08));

    // The tiles keep each format's ratio inside 60 high.
    const QRectF wide = card(F::youtube).tileRect(), tall = card(F::tiktok).tileRect();
    EXPECT_NEAR(wide.width() / wide.height(), 16.0 / 9, 0.01);
    EXPECT_NEAR(tall.width() / tall.height(), 9.0 / 16, 0.01);
    EXPECT_LE(wide.height(), 60);
    glimra::testing::saveWidgetScreenshot(*dialog_, "canvas_sheet_picker");

    click(dialog_->picker().clearButton());
    EXPECT_EQ(exportButton.text(), "Export (0)");
    EXPECT_FALSE(card(F::tiktok).isSelected());
}

// The batch's folder chooser opens in the Movies folder that Quick Export saves in, and the alert
// that ends a batch is wide enough for its title beside a title bar's buttons.
TEST(QtCanvasBatchDialogsTest, TheChooserOpensInMoviesAndTheAlertHasRoomForItsTitle) {
    glimra::testing::qtTestApplication();
    // Takes the folder from the same environment lookup as the app's folders and creates it, so
    // there is a real directory for the chooser to open in.
    const fs::path movies = FolderLocations::fromEnvironment().movies;
    fs::create_directories(movies);
    QWidget window;
    window.resize(600, 400);
    window.show();
    QtCanvasBatchDialogs dialogs(&window);
    QString opened, title;
    int width = 0;
    // The dialogs are modal: they are answered from the event loops they run.
    QTimer answer;
    // Ticks repeatedly because each call below blocks in its own event loop and its window appears
    // some time after the call. A tick that finds no modal dialog does nothing and the next one
    // tries again.
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            // The directory has to be read before the dialog is rejected; the rejection is what
            // makes chooseFolder return nothing.
            opened = chooser->directory().absolutePath();
            chooser->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            // The width is taken while the box is still on screen, since it is gone once alert
            // returns.
            width = box->width();
            box->accept();
        }
    });
    answer.start();
    EXPECT_EQ(dialogs.chooseFolder("Choose export directory"), std::nullopt);
    EXPECT_EQ(fs::path(opened.toStdString()), movies);
    dialogs.alert(CanvasBatchDialogs::AlertStyle::informational, "Canvas Export Complete",
                  "Successfully exported 3 of 3 formats");
    EXPECT_EQ(title, "Canvas Export Complete");
    EXPECT_GE(width, ui::titleRoom(title));
}

TEST(CanvasPickerViewTest, EveryCardOfAFormatTogglesItAndAnyGroupsWork) {
    glimra::testing::qtTestApplication();
    CanvasChoice bound;
    int writes = 0;
    std::unique_ptr<CanvasPickerView> picker;
    // The binding works on a plain local choice, so the picker is tested without a sheet. The
    // setter refreshes through the picker variable, which must be set before the first write;
    // because it is captured by reference, the second picker below is refreshed as well.
    CanvasChoiceBinding binding{.get = [&] { return bound; },
                                .set =
                                    [&](CanvasChoice choice) {
                                        bound = std::move(choice);
                                        ++writes;
                                        picker->refresh(bound);
                                    }};
    picker = std::make_unique<CanvasPickerView>(
        binding, std::vector<CanvasFormatGroup>{{"One", {F::youtube}}, {"Two", {F::tiktok, F::youtube}}, {"None", {}}});
    picker->resize(520, 480);
    picker->show();
    QApplication::processEvents();
    // One card from the first group, two from the second and none from the empty one. Cards 0 and
    // 2 are both youtube, and card 1 is tiktok.
    ASSERT_EQ(picker->cards().size(), 3u);
    QTest::mouseClick(picker->cards()[2], Qt::LeftButton);
    EXPECT_EQ(bound.selectedFormats, (std::set<F>{F::youtube}));
    EXPECT_TRUE(picker->cards()[0]->isSelected()) << "the same format in another group";
    EXPECT_FALSE(picker->cards()[1]->isSelected());
    QTest::mouseClick(picker->cards()[0], Qt::LeftButton);
    EXPECT_TRUE(bound.selectedFormats.empty());
    EXPECT_FALSE(picker->cards()[2]->isSelected());
    // Clearing the selection does not drop the layout: one is still there though no format is
    // chosen.
    EXPECT_EQ(bound.customLayouts.size(), 1u);

    // Without groups there are no cards, but the quick selections and the styles still write.
    picker = std::make_unique<CanvasPickerView>(binding, std::vector<CanvasFormatGroup>{});
    picker->show();
    QApplication::processEvents();
    EXPECT_TRUE(picker->cards().empty());
    QTest::mouseClick(picker->quickSelectionButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(bound.selectedFormats, (std::set<F>{F::youtube, F::youtubeShort}));
    QTest::mouseClick(picker->styleButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(bound.background.style, CanvasBackground::Style::solid);
    // Two card clicks, one quick selection and one style make four writes, so building, showing
    // and refreshing a picker must not write by themselves.
    EXPECT_EQ(writes, 4);
}

TEST_F(SmartCanvasExportDialogTest, RowsWaitUntilTheirFormatReportsThenShowTheBar) {
    // No file is written at this path; the harness's exporter only records the request and never
    // opens it.
    useRecording(home / "take.mp4", 2);
    settings.setCanvasSelectedFormats({F::tiktok, F::youtube});
    open();
    click(dialog_->exportButton());
    ASSERT_TRUE(sheet_->isExporting());
    EXPECT_EQ(dialog_->currentContent(), &dialog_->progressView());
    EXPECT_FALSE(dialog_->exportButton().isVisible());
    EXPECT_TRUE(dialog_->closeButton().isVisible());
    CanvasExportProgressView& progress = dialog_->progressView();
    EXPECT_EQ(progress.headline(), "Exporting 2 formats...");
    ASSERT_EQ(progress.rows().size(), 2u);
    // The rows put youtube before tiktok although the setting above names them the other way
    // round.
    EXPECT_EQ(progress.rows()[0]->format(), F::youtube);
    EXPECT_EQ(progress.rows()[1]->format(), F::tiktok);
    for (const CanvasProgressRow* row : progress.rows())
        EXPECT_EQ(row->percentText(), "Waiting...");
    glimra::testing::saveWidgetScreenshot(*dialog_, "canvas_sheet_waiting");

    // The percentage is cut, not rounded: 0.999 shows as 99%, so 100% does not appear early. The
    // bar counts in thousandths and shows 999.
    sheet_->onExportProgress(F::youtube, 0.999);
    // A report of zero still counts as a report: the row leaves "Waiting..." and shows 0%.
    sheet_->onExportProgress(F::tiktok, 0);
    QApplication::processEvents();
    EXPECT_EQ(progress.rows()[0]->percentText(), "Waiting...") << "reports wait for the main queue";
    dispatcher.drainMain();
    QApplication::processEvents();
    EXPECT_EQ(progress.rows()[0]->percentText(), "99%");
    EXPECT_EQ(progress.rows()[0]->bar().value(), 999);
    EXPECT_EQ(progress.rows()[1]->percentText(), "0%");
    EXPECT_FALSE(progress.rows()[1]->isWaiting());
    EXPECT_EQ(progress.rows()[1]->bar().value(), 0);
    glimra::testing::saveWidgetScreenshot(*dialog_, "canvas_sheet_exporting");

    // "Close" mid-batch: the dialog goes, the batch does not; late reports reach no widget.
    click(dialog_->closeButton());
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dismissals, 1);
    // Destroys the widgets while the batch is running. The test's own shared pointer keeps the
    // sheet alive, and a report arriving now must reach the sheet alone.
    dialog_.reset();
    sheet_->onExportProgress(F::youtube, 1.0);
    dispatcher.drain();
    // Two formats were chosen but only one export has been handed over: the recording exporter
    // never completes it, so the second is still waiting for its turn.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(sheet_->exportProgress().at(F::youtube), 1.0);
}

TEST_F(SmartCanvasExportDialogTest, ACancelledFolderChoiceLeavesThePickerAndSavesNothing) {
    useRecording(home / "take.mp4", 2);
    settings.setCanvasSelectedFormats({F::twitter});
    // An empty folder makes the fake dialog answer as if the user had cancelled.
    dialogs->folder.reset();
    open();
    click(card(F::youtube));
    click(dialog_->exportButton());
    EXPECT_FALSE(sheet_->isExporting());
    EXPECT_EQ(dialog_->currentContent(), &dialog_->picker());
    // The click on youtube changed the sheet's choice only. The stored formats stay at twitter,
    // because a cancelled folder choice must not save anything.
    EXPECT_EQ(settings.canvasSelectedFormats().value(), (std::set<F>{F::twitter}));
    EXPECT_EQ(dialogs->events, (std::vector<std::string>{"choose: Choose export directory"}));
    // Runs whatever may have been queued, so the empty list below shows that no export was started
    // late.
    dispatcher.drain();
    EXPECT_TRUE(pending.empty());
}

TEST_F(SmartCanvasExportDialogTest, ExportsEveryChosenFormatThenSummarisesRevealsAndCloses) {
    const fs::path take = home / "take.mp4";
    // The real exporter needs real media to read, so a two second clip is written, and
    // useRecording is given the same length.
    glimra::testing::TestClipSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.seconds = 2;
    ASSERT_EQ(glimra::testing::writeTestClip(take, spec), "");
    useRecording(take, 2);
    // Has to come before open(), which passes the exporter on to the sheet.
    exporter = makeCanvasExporter(dispatcher);
    settings.setCanvasSelectedFormats({});
    open();
    click(card(F::twitter));
    click(card(F::youtube));
    ASSERT_EQ(dialog_->exportButton().text(), "Export (2)");
    click(dialog_->exportButton());
    ASSERT_TRUE(sheet_->isExporting());

    // The exports write on threads of their own while the test moves the main queue's clock.
    const QDeadlineTimer deadline(std::chrono::minutes(4));
    // Each turn moves the manual clock by 100 ms and then lets Qt handle events for 5 ms of real
    // time, which also gives the export threads room to work. The loop ends when the sheet asks to
    // be dismissed or after four minutes, and the check that follows tells the two apart.
    while (dismissals == 0 && !deadline.hasExpired()) {
        dispatcher.advance(std::chrono::milliseconds(100));
        QTest::qWait(5);
    }
    ASSERT_EQ(dismissals, 1);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_FALSE(sheet_->isExporting());
    // The whole list is compared, so an extra dialog or a different order fails too: the folder is
    // asked for first, and it is revealed only after the summary.
    EXPECT_EQ(dialogs->events, (std::vector<std::string>{
                                   "choose: Choose export directory",
                                   "alert: Canvas Export Complete / Successfully exported 2 of 2 formats",
                                   "reveal: " + folder.string(),
                               }));
    int movies = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The file name starts with the format's name; the rest varies and is not checked.
        EXPECT_TRUE(name.starts_with("glimra_youtube_") || name.starts_with("glimra_twitter_")) << name;
        EXPECT_GT(entry.file_size(), 0u);
        ++movies;
    }
    EXPECT_EQ(movies, 2);
    // A batch that gets its folder does save the choice, unlike the cancelled one above.
    EXPECT_EQ(settings.canvasSelectedFormats().value(), (std::set<F>{F::youtube, F::twitter}));
}

TEST_F(SmartCanvasExportDialogTest, TheEditorsSheetReadsItsProjectAndGoesWhenClosed) {
    // The style, angle and orientation set here are the values looked for in the sheet further
    // down, so they show that the dialog reads the editor's project.
    model::TimelineProject opened = model::TimelineProject::makeNew("Demo");
    opened.background.style = model::VideoBackground::BackgroundStyle::meshGradient;
    opened.background.gradientAngle = 60;
    opened.layout.canvasFormat = model::CanvasOrientation::vertical;
    NotificationCenter notifications;
    model::ProjectManager store(dispatcher, model::ProjectFolders(home / "movies"));
    editor::TimelineEditor editor(dispatcher, opened, {&notifications, {}, &store});
    settings.setCanvasSelectedFormats({F::instagram});

    int closed = 0;
    // The test holds a QPointer, not an owning pointer, because the dialog deletes itself; the
    // pointer turns null when that happens.
    QPointer<SmartCanvasExportDialog> dialog = SmartCanvasExportDialog::forEditor(
        editor, settings, dispatcher, [&] { ++closed; }, nullptr);
    dialog->show();
    QApplication::processEvents();
    SmartCanvasExportSheet& sheet = dialog->sheet();
    EXPECT_EQ(sheet.selectedFormats(), (std::set<F>{F::instagram}));
    EXPECT_EQ(sheet.background().style, CanvasBackground::Style::gradient);
    EXPECT_EQ(sheet.background().gradientAngle, 60);
    EXPECT_EQ(sheet.customLayouts().at(F::youtube),
              (CanvasLayout{CanvasLayout::Pip{CanvasLayout::PiPCorner::bottomRight, 0.25}}))
        << "the layouts follow the editor's vertical project";

    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    // Qt keeps a deferred delete back until control returns to an event loop, so plain event
    // processing would leave the dialog alive here; asking for this event type carries it out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(dialog.isNull()) << "the dialog deletes itself once closed";
    // Runs what is still queued while the editor, the store and the settings exist.
    dispatcher.drain();
}

}  // namespace
}  // namespace glimra::smart_canvas
