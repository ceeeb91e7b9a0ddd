/*
 * Checks the rules an export must pass before it starts: whether the project has something to
 * export, which file name is proposed, and which destinations are refused. The rules are plain
 * functions called directly, without a window or an exporter. Only the destination test touches
 * the disk, in a temporary folder.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Glimra/editor_window/core/export_rules.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window {
namespace {

using editor::testing::makeClip;
using editor::testing::makeTrack;
using model::ExportFormat;
using model::TrackType;

TEST(ExportRules, OnlyAPrimaryTrackWithClipsCanBeExported) {
    model::TimelineProject project = model::TimelineProject::makeNew("Export");
    project.tracks = {makeTrack(TrackType::primary, {}), makeTrack(TrackType::screen, {makeClip(0, 2)}),
                      makeTrack(TrackType::secondary, {makeClip(0, 2)})};
    EXPECT_FALSE(hasExportableVideoTrack(project));
    // The empty primary track stays first in the list, so this also checks that the search goes on
    // past it.
    project.tracks.push_back(makeTrack(TrackType::primary, {makeClip(0, 2)}));
    EXPECT_TRUE(hasExportableVideoTrack(project));
}

TEST(ExportRules, SuggestedNames) {
    struct Case {
        const char* name;
        ExportFormat format;
        const char* suggested;
    };
    // The slash and the tab each become one hyphen, and names that are empty or mean a folder, "."
    // and "..", fall back to "Untitled". ProRes shares the .mov extension.
    const Case cases[] = {
        {"Talk", ExportFormat::prores, "Talk.mov"}, {"Talk", ExportFormat::mp4, "Talk.mp4"},
        {"Talk", ExportFormat::mov, "Talk.mov"},    {"a/b\tc", ExportFormat::mov, "a-b-c.mov"},
        {"", ExportFormat::mp4, "Untitled.mp4"},    {".", ExportFormat::mov, "Untitled.mov"},
        {"..", ExportFormat::mov, "Untitled.mov"},  {"Café talk", ExportFormat::mov, "Café talk.mov"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suggestedExportFileName(c.name, c.format), c.suggested);
    }
}

TEST(ExportRules, FoldersAndLinksToThemAreRefused) {
    const auto root = testing::makeTempFolder("export-destinations");
    std::filesystem::create_directory(root / "Folder.mov");
    std::filesystem::create_directory_symlink(root / "Folder.mov", root / "Link.mov");
    std::ofstream(root / "Old.mov") << "old";
    const model::TimelineProject project = model::TimelineProject::makeNew("Talk");
    EXPECT_TRUE(exportDestinationError(root / "Folder.mov", project));
    EXPECT_TRUE(exportDestinationError(root / "Link.mov", project));
    // An existing ordinary file is a valid destination, since an export may replace it.
    EXPECT_FALSE(exportDestinationError(root / "Old.mov", project));
    EXPECT_FALSE(exportDestinationError(root / "New.mov", project));
}

}  // namespace
}  // namespace glimra::editor_window
