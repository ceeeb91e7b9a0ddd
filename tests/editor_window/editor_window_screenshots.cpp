// Pictures of the editor window's states for the developer to look at, in the run's "screenshots"
// folder (GLIMRA_TEST_ROOT picks where the run's folder goes). No golden images: the checks here
// only make sure each state was reached.
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/keyboard_shortcuts_view.h"
#include "Glimra/editor_window/pip_settings_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "platform/ui/frame_view.h"
#include "tests/editor/fake_preview_player.h"
#include "tests/editor_window/editor_window_fixture.h"

namespace glimra::editor_window {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using EditorWindowScreenshots = testing::EditorWindowTest;

// The path is a label for the pictures: makeClip sets the times first, then only the source URL is
// replaced. Nothing here creates a file at that path.
model::TimelineClip named(const char* path, double start, double end) {
    auto clip = makeClip(start, end);
    clip.sourceURL = model::Url::fileUrl(path);
    return clip;
}

// Both tracks span the same 0 to 42 s, so the camera and the screen recording overlap for the
// whole project. Backgrounds starts from this project too and overrides the arrangement and the
// style, but the two colours and the enabled particle overlay carry over.
model::TimelineProject splitProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Product walkthrough");
    project.tracks = {makeTrack(TrackType::primary, {named("/media/Camera take 1.mov", 0, 42)}),
                      makeTrack(TrackType::screen, {named("/media/Screen recording of the dashboard.mov", 0, 42)})};
    project.layout.arrangement = model::Arrangement::stacked;
    project.layout.stackOrder = model::VideoLayout::StackOrder::cameraOnTop;
    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    project.background.primaryColor = "#1F3B73";
    project.background.secondaryColor = "#7B2FF7";
    project.background.particleOverlayEnabled = true;
    return project;
}

// The panels fill a 1920 by 1080 frame with 40 pixel margins and gaps. The right column starts at
// 40 + 1200 + 40 = 1280 and ends at 1880; its two panels and their gap make 480 + 40 + 480 = 1000,
// the height of the left one. Corner sizes and the middle panel's extra values differ so that the
// pictures can tell them apart.
model::PanelLayout threePanels() {
    model::PanelLayout layout;
    layout.renderSize = {1920, 1080};
    layout.panels = {{{{40, 40}, {1200, 1000}}, 24, false, 0, 0},
                     {{{1280, 40}, {600, 480}}, 18, true, 14, 30},
                     {{{1280, 560}, {600, 480}}, 18, false, 0, 0}};
    return layout;
}

graphics::Frame testPicture() {
    graphics::Frame frame = graphics::Frame::allocate(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // Red grows to the right and green downwards, each ending at 254, while blue
            // alternates between 60 and 180 in 120 pixel squares. No channel passes 255, so the
            // shifts below cannot spill into a neighbour.
            const uint32_t r = x * 255 / 1920, g = y * 255 / 1080, b = ((x / 120 + y / 120) % 2) * 120 + 60;
            frame.row(y)[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    return frame;
}

// The steps share one window and build on each other, so moving one changes the later pictures
// too.
TEST_F(EditorWindowScreenshots, WindowStates) {
    open(splitProject(), {1400, 900});
    settle();
    saveScreenshot(*view, "01-editor-no-player");

    editor->panelLayout().set(threePanels());
    editor->actualRenderSize().set({1920, 1080});
    settle();
    saveScreenshot(*view, "02-stacked-placeholders");

    auto player = std::make_shared<editor::testing::FakePreviewPlayer>();
    editor->playback().attachPlayer(player);
    // The picture is presented at time zero, which the picture-in-picture segment added next, 0 to
    // 5 s, covers.
    view->preview().videoSink().present(testPicture(), MediaTime::zero());
    editor->addPiPSegment(TrackType::primary, TrackType::screen, 0, 5);
    settle();
    saveScreenshot(*view, "03-player-three-panels-pip");

    view->headerBar().sidebarButton().click();
    view->runClipContextAction(ClipContextAction::audio);
    editor->selectedClipId().set(project().tracks[0].clips[0].id);
    settle();
    saveScreenshot(*view, "04-sidebar-audio-rack");

    view->runClipContextAction(ClipContextAction::filters);
    editor->isRebuildingPreview().set(true);
    settle();
    saveScreenshot(*view, "05-filters-rebuilding");
    // The flag is set by hand, so it must be cleared by hand too, or the error picture would be
    // taken during a rebuild.
    editor->isRebuildingPreview().set(false);

    editor->playback().detachPlayer(42);
    editor->panelLayout().set(std::nullopt);
    editor->errorMessage().set("Video file not found");
    settle();
    saveScreenshot(view->preview(), "06-preview-error");
    EXPECT_TRUE(view->preview().errorView().isVisible());

    // The error message is still set here; only the header bar is grabbed, so the preview stays
    // out of this picture.
    view->beginProjectRename();
    settle();
    saveScreenshot(view->headerBar(), "07-header-renaming");
}

TEST_F(EditorWindowScreenshots, SheetsAndCard) {
    openTwoClips(true);
    view->setShowingPiPSettings(true);
    settle();
    saveScreenshot(*view->pipSettingsSheet(), "10-pip-sheet");

    view->setShowingExportSheet(true);
    settle();
    ExportSheet& sheet = *view->exportSheet();
    saveScreenshot(sheet, "11-export-idle");
    // Without a queued answer the panel would count as cancelled, and the sheet would show no
    // error to picture.
    panels->exportAnswers = {glimra::testing::makeTempFolder("shots") / "Talk.mov"};
    sheet.startExport();  // no exporter here: the sheet says so
    settle();
    saveScreenshot(sheet, "12-export-failed");
    EXPECT_TRUE(sheet.exportError());
    editor->isExporting().set(true);
    // The label cuts the percentage instead of rounding it, so 0.427 reads 42%, not 43%.
    editor->exportProgress().set(0.427);
    settle();
    saveScreenshot(sheet, "13-exporting");
    editor->isExporting().set(false);

    KeyboardShortcutsView card;
    card.show();
    settle();
    saveScreenshot(card, "14-shortcut-card");
}

TEST_F(EditorWindowScreenshots, Backgrounds) {
    using Style = model::VideoBackground::BackgroundStyle;
    const std::pair<Style, const char*> styles[] = {{Style::solid, "solid"},
                                                    {Style::animatedGradient, "animated-gradient"},
                                                    {Style::frostedGlass, "frosted-glass"},
                                                    {Style::wallpaper, "wallpaper-missing"}};
    // The pictures are numbered from 20 in the order of the table, "20-background-solid" to
    // "23-background-wallpaper-missing".
    int index = 20;
    for (const auto& [style, name] : styles) {
        model::TimelineProject project = splitProject();
        project.layout.arrangement = model::Arrangement::sideBySide;
        project.background.style = style;
        project.background.particleStyle = model::VideoBackground::ParticleOverlayStyle::sparkle;
        project.background.particleOpacity = 1;
        open(project, {900, 600});
        // open() made a new editor in this pass, so the layout set in the pass before is gone and
        // has to be set again.
        editor->panelLayout().set(threePanels());
        settle();
        saveScreenshot(view->preview(), std::to_string(index++) + "-background-" + name);
    }
}

}  // namespace
}  // namespace glimra::editor_window
