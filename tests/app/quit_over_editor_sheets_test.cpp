// Ctrl+Q pressed in each of the editor's sheets (a window of its own over the main window, opened
// with the control a user touches) quits as it does elsewhere: the window asks or ends, never
// nothing.
#include <QMenu>

#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/pip_settings_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"
#include "tests/app/recorder_app_fixture.h"
#include "tests/editor/fake_preview_controller.h"

namespace glimra::app::testing {
namespace {

// The value picks two things in openSheet: the control that opens the sheet and the EditorView
// accessor it is read back from. A new value needs its own branch there, because whatever is
// neither pipSettings nor quickExport is handled as Canvas Export.
enum class Sheet { quickExport, canvasExport, pipSettings };

struct Row {
    Sheet sheet;
    // Becomes the last part of the test's name, as in CtrlQInTheSheetAsksOrQuits/QuickExport, so
    // it must be unique among the rows and hold only letters, digits or underscores.
    const char* name;
};

class QuitOverEditorSheetsTest : public RecorderAppFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        // The application's editor screen, on a preview that shows nothing.
        editorViews = [this](std::shared_ptr<editor::TimelineEditor> editor, std::function<void()> onClose,
                             QWidget* parent) -> QWidget* {
            editor->setPreviewController(std::make_unique<editor::testing::FakePreviewController>());
            editor_window::EditorViewOptions options;
            options.projectStore = store.get();
            options.animated = false;
            // The raw pointer ed keeps nothing alive; the shared pointer captured by beforeDestroy
            // in the same options does.
            options.makeCanvasExportDialog = [this, ed = editor.get()](QWidget* dialogParent,
                                                                       std::function<void()> dismiss) -> QDialog* {
                return smart_canvas::SmartCanvasExportDialog::forEditor(*ed, *settings, dispatcher, std::move(dismiss),
                                                                        dialogParent);
            };
            options.beforeDestroy = [editor] { editor->setPreviewController(nullptr); };
            return new editor_window::EditorView(*editor, dispatcher, std::move(onClose), std::move(options), parent);
        };
        // Runs after editorViews is assigned, so the factory is in place for anything the base
        // fixture starts.
        RecorderAppFixture::SetUp();
    }

    // Null when there is no editor screen or it is of another class; openSheet dereferences the
    // result unchecked, so the test asserts it first.
    editor_window::EditorView* view() { return qobject_cast<editor_window::EditorView*>(widget().editorScreen()); }

    // Opens the sheet as a user does: the Export menu's items, the clip toolbar's PiP button on a
    // single track.
    QWidget* openSheet(Sheet sheet) {
        editor_window::EditorView& editorView = *view();
        if (sheet == Sheet::pipSettings) {
            editorView.runClipContextAction(editor_window::ClipContextAction::pip);
            return editorView.pipSettingsSheet();
        }
        editorView.headerBar().exportButton().click();
        auto* menu = editorView.headerBar().findChild<QMenu*>();
        const QString item =
            sheet == Sheet::quickExport ? QStringLiteral("Quick Export") : QStringLiteral("Canvas Export");
        // The text must match exactly. If no item does, nothing is triggered, and it is left to
        // the caller's check of the returned sheet to notice.
        for (QAction* action : menu->actions())
            if (action->text() == item)
                action->trigger();
        // Triggering an action from code does not close its menu, and an open popup would take the
        // keyboard input meant for the sheet.
        menu->hide();
        return sheet == Sheet::quickExport ? static_cast<QWidget*>(editorView.exportSheet())
                                           : editorView.canvasExportSheet();
    }
};

TEST_P(QuitOverEditorSheetsTest, CtrlQInTheSheetAsksOrQuits) {
    recordTake();
    pressTimeline();
    ASSERT_TRUE(view()) << "the editor screen is not the application's";
    QWidget* sheet = openSheet(GetParam().sheet);
    ASSERT_TRUE(sheet) << "the sheet did not open";
    // A shortcut already set is kept, so the key press goes through the program's own binding;
    // only an empty one is filled in.
    if (window().quitAction()->shortcut().isEmpty())
        window().quitAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->activateWindow();
    // Qt matches shortcuts against the active window, so the key is sent only once the sheet is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Q, Qt::ControlModifier);
    // Any one of the three outcomes passes; the test fails only if none appears within 20 seconds.
    EXPECT_TRUE(live([this] { return question() || unsavedAlert() || !window().isVisible(); }, 20s))
        << "Ctrl+Q over the sheet did nothing";
}

INSTANTIATE_TEST_SUITE_P(Sheets, QuitOverEditorSheetsTest,
                         ::testing::Values(Row{Sheet::quickExport, "QuickExport"},
                                           Row{Sheet::canvasExport, "CanvasExport"},
                                           Row{Sheet::pipSettings, "PiPSettings"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::app::testing
