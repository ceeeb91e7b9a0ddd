/*
 * Covers the background controls, from presets, particles and texts to the import and removal of a
 * custom picture. Changes go through the editor, which gives undo steps and preview rebuilds. A
 * picture that is no longer wanted is handed to the cleanup, which deletes its file only when
 * neither the current project, nor its undo and redo history, nor the project file on disk names
 * it. Many tests therefore alternate between a change, a save and an undo, and look at the disk
 * after each. Stored picture paths are relative to the projects folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/background_rules.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"
#include "platform/graphics/png.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

namespace fs = std::filesystem;
using model::VideoBackground;
using Style = VideoBackground::BackgroundStyle;

// Finds a preset by its exact name. The exception turns a misspelt name into a failed test instead
// of a comparison with some other background.
const VideoBackground& preset(std::string_view name) {
    for (const auto& [presetName, background] : VideoBackground::presets()) {
        if (presetName == name)
            return background;
    }
    throw std::logic_error("no preset");
}

class BackgroundRulesTest : public testing::InspectorFixture {
protected:
    void SetUp() override {
        openProject(10, 2);
        // The cleanup is bound to the editor, so it can be made only after the project is open,
        // and TearDown releases it while the editor is still there.
        cleanup = std::make_unique<BackgroundImageCleanup>(*editor);
    }
    void TearDown() override { cleanup.reset(); }

    // A PNG file of the given size in the folder the user picks from.
    fs::path writePicture(const std::string& name, int width, int height) {
        graphics::Frame frame = graphics::Frame::allocate(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.row(y)[x] = 0xFF2060A0u;
        return writeBytes(name, graphics::encodePng(frame).value());
    }
    // Writes the bytes as they are, whatever the extension says, so that a test can pair a name
    // with contents that do not match it. The folder stands apart from the projects folder, as a
    // user's own pictures would.
    fs::path writeBytes(const std::string& name, const std::string& bytes) {
        const fs::path file = movies / "picked" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(writeFileAtomically(file, bytes));
        return file;
    }
    fs::path stored(const std::string& relativePath) const { return store->projectsDirectory() / relativePath; }
    const VideoBackground& background() const { return project().background; }
    // Tests save through this rather than through the editor alone, so that settle() has run
    // before they look at files or at the pending list.
    void save() {
        editor->saveProject();
        settle();
    }

    std::unique_ptr<BackgroundImageCleanup> cleanup;
};

TEST_F(BackgroundRulesTest, APresetReplacesTheBackgroundAndIsTheOnlyOneSelected) {
    applyBackgroundPreset(*editor, *cleanup, preset("Frosted Dark"));
    size_t selected = 0;
    // Adds up the matches over all presets: a sum of 1 rules out a second preset that compares
    // equal.
    for (const auto& [name, bg] : VideoBackground::presets())
        selected += backgroundPresetSelected(background(), bg);
    EXPECT_EQ(selected, 1u);
    EXPECT_TRUE(backgroundPresetSelected(background(), preset("Frosted Dark")));

    changeBackground(*editor, [](VideoBackground& b) { b.insetPercent = 0.05; });
    for (const auto& [name, bg] : VideoBackground::presets())
        EXPECT_FALSE(backgroundPresetSelected(background(), bg)) << name;
    changeBackground(*editor, [](VideoBackground& b) { b.insetPercent = 0.05; });  // unchanged: no request
    // One request for the preset and one for the first inset; the equal inset adds nothing.
    EXPECT_EQ(takeRebuilds().size(), 2u);
    EXPECT_EQ(undoCount(), 2u);  // one step a change
    editor->undo();
    EXPECT_EQ(background(), preset("Frosted Dark"));
}

TEST_F(BackgroundRulesTest, ParticleStylesAlwaysRebuildTheCursorHighlightNever) {
    selectParticleStyle(*editor, VideoBackground::ParticleOverlayStyle::dust);
    // The same style again: the project does not change, yet a second rebuild is requested. That
    // is why two rebuilds stand against one undo step for the style.
    selectParticleStyle(*editor, VideoBackground::ParticleOverlayStyle::dust);
    EXPECT_EQ(takeRebuilds().size(), 2u);
    changeCursorHighlight(*editor, [](model::CursorHighlightConfig& c) {
        c.enabled = true;
        c.glowColor = hexColorString(1.0, 0.5, 0.0);
    });
    // 0.5 * 255 is 127.5, which rounds to 128, or 80 in hexadecimal.
    EXPECT_EQ(project().cursorHighlight.glowColor, "#FF8000");
    EXPECT_TRUE(takeRebuilds().empty());
    EXPECT_EQ(undoCount(), 2u);  // the style once (the second changed nothing) and the highlight
}

TEST(BackgroundTextsTest, LightSwatchesTakeADarkCaption) {
    const auto preset = [](const std::string& name) {
        for (const auto& [presetName, background] : VideoBackground::presets()) {
            if (presetName == name)
                return background;
        }
        // An unknown name is reported here and the loop goes on with an empty background, so the
        // other swatches are still checked.
        ADD_FAILURE() << name;
        return VideoBackground{};
    };
    const std::pair<const char*, bool> cases[] = {
        {"Clean White", true}, {"Sunset", true},        {"None", false},
        {"Dark Blue", false},  {"Frosted Warm", false}, {"Pure Black", false},
    };
    for (const auto& [name, light] : cases)
        EXPECT_EQ(presetSwatchIsLight(preset(name)), light) << name;
}

TEST(BackgroundTextsTest, WholeNumbersCutTowardZero) {
    EXPECT_EQ(backgroundPercentText(0.3), "30%");
    EXPECT_EQ(backgroundPercentText(0.08), "8%");
    // In binary floating point 0.29 * 100 comes out just below 29, so cutting gives 28.
    EXPECT_EQ(backgroundPercentText(0.29), "28%");
    EXPECT_EQ(backgroundPercentText(std::nan("")), "--%");
    EXPECT_EQ(backgroundIntegerText(30), "30");
    EXPECT_EQ(backgroundIntegerText(-INFINITY), "--");
    // Each channel is clamped to 0 to 1 and then rounded: 0.1 gives 25.5 and so 26, or 1A; 2.0
    // becomes FF; a value that is not a number becomes 00.
    EXPECT_EQ(hexColorString(0.1, 2.0, std::nan("")), "#1AFF00");
}

TEST_F(BackgroundRulesTest, TheCanvasFollowsTheRenderSizeElseQualityAndOrientation) {
    // An empty render size means that none is known yet, and the size has to come from the
    // project's quality and orientation.
    editor->actualRenderSize().set({});
    EXPECT_EQ(canvasSizeText(backgroundCanvasSize(*editor)), "Canvas 1920x1080");
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.layout.canvasFormat = model::CanvasOrientation::vertical; });
    EXPECT_EQ(canvasSizeText(backgroundCanvasSize(*editor)), "Canvas 1080x1920");
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.quality = model::VideoQuality::uhd4k; });
    EXPECT_EQ(canvasSizeText(backgroundCanvasSize(*editor)), "Canvas 2160x3840");
    // A known render size wins over both: the canvas is wide again although the project is still
    // vertical and 4K. The fraction of 1280.6 is cut.
    editor->actualRenderSize().set({1280.6, 720});
    EXPECT_EQ(canvasSizeText(backgroundCanvasSize(*editor)), "Canvas 1280x720");
}

TEST_F(BackgroundRulesTest, AnImportIsFittedStoredAndRecorded) {
    // The picture is fitted to this size, so the 640 x 480 file is recorded as 1280 x 720 further
    // down.
    editor->actualRenderSize().set({1280, 720});
    const fs::path picked = writePicture("Sky Shot.png", 640, 480);
    EXPECT_EQ(imageButtonTitle(background()), "Upload PNG");

    // An empty result is success; otherwise it holds the message to show.
    EXPECT_EQ(handleImportResult(*editor, *cleanup, {picked}), std::nullopt);

    EXPECT_EQ(background().style, Style::wallpaper);
    EXPECT_EQ(background().primaryColor, "#111111");
    EXPECT_EQ(customImageName(background()), "Sky Shot.png");
    EXPECT_EQ(customImageSizeText(background()), "1280x720");
    EXPECT_EQ(imageButtonTitle(background()), "Replace PNG");
    ASSERT_TRUE(background().customImageRelativePath);
    EXPECT_TRUE(fs::is_regular_file(stored(*background().customImageRelativePath)));
    EXPECT_EQ(takeRebuilds(), std::vector{PreviewRebuildReason::visualStyle});
    EXPECT_EQ(undoCount(), 1u);

    // An empty choice changes nothing; the importer's own error is passed on.
    const VideoBackground before = background();
    EXPECT_EQ(handleImportResult(*editor, *cleanup, {}), std::nullopt);
    // The error takes precedence over the file that comes with it: the message is returned and
    // nothing is imported.
    EXPECT_EQ(handleImportResult(*editor, *cleanup, {picked}, "Access denied"), "Access denied");
    EXPECT_EQ(background(), before);
}

TEST_F(BackgroundRulesTest, FailedImportsShowTheStoresMessageAndChangeNothing) {
    // A header declaring a 20000 x 20000 picture: refused before any pixel is decoded.
    std::string huge = graphics::encodePng(graphics::Frame::allocate(1, 1)).value();
    const auto putBigEndian = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            huge[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    // A PNG starts with an 8-byte signature, then 4 bytes of length and the 4 letters IHDR, so the
    // width is at offset 16 and the height at 20. Both are big-endian: 20000 is written as 00 00
    // 4E 20.
    putBigEndian(16, 20000);
    putBigEndian(20, 20000);
    struct Case {
        fs::path file;
        const char* message;
    };
    // The movie header contains zero bytes, so its length of 24 is given explicitly; without it
    // the string would end at the first zero. The literal is split after \x18 because the f of
    // ftyp would otherwise be read as another hexadecimal digit.
    const Case cases[] = {
        // The start of an MPEG-4 movie, whatever the name says.
        {writeBytes("clip.png", std::string("\0\0\0\x18"
                                            "ftypisom\0\0\x02\0"
                                            "isommp41",
                                            24)),
         "Please choose an image file."},
        {writeBytes("photo.jpg", "\xff\xd8\xff\xe0"), "Could not read this image."},
        {writeBytes("text.png", "not an image"), "Could not read this image."},
        {writeBytes("huge.png", huge), "Could not read this image."},
    };
    const VideoBackground before = background();
    for (const Case& c : cases) {
        EXPECT_EQ(importBackgroundImage(*editor, *cleanup, c.file), c.message) << c.file;
        // Checked after each file, so a failed import that had already changed the project is tied
        // to the file that caused it.
        EXPECT_EQ(background(), before);
    }
    EXPECT_TRUE(takeRebuilds().empty());
}

TEST_F(BackgroundRulesTest, AReplacedImageIsDeletedOnlyOnceTheSavedProjectAndTheHistoryLetItGo) {
    // An import returns a message on failure, so false means that it worked.
    ASSERT_FALSE(importBackgroundImage(*editor, *cleanup, writePicture("first.png", 300, 300)));
    const std::string first = *background().customImageRelativePath;
    save();
    editor->recordUndoStep();  // an undo snapshot that names the first image

    ASSERT_FALSE(importBackgroundImage(*editor, *cleanup, writePicture("second.png", 300, 300)));
    const std::string second = *background().customImageRelativePath;
    EXPECT_TRUE(fs::exists(stored(first)));
    // The first image is handed over by the import that replaces it. It stays on the list because
    // the saved project and the undo history still name it.
    EXPECT_EQ(cleanup->pending(), std::vector{first});

    save();  // the file no longer names it, but the undo snapshot still does
    EXPECT_TRUE(fs::exists(stored(first)));

    // Going back and forth brings the first image into use and out again. It must stay on the list
    // meanwhile, or nothing would remember to delete it later.
    editor->undo();  // back to the first image, which is in use again
    editor->redo();
    save();
    EXPECT_TRUE(fs::exists(stored(first)));  // the redo and undo snapshots both name it

    applyBackgroundPreset(*editor, *cleanup, preset("Ocean"));
    EXPECT_TRUE(fs::exists(stored(second)));  // the saved file still names it
    save();
    // The choice of the preset is an undo step that names the second image: both stay.
    EXPECT_TRUE(fs::exists(stored(second)));
    EXPECT_TRUE(fs::exists(stored(first)));
    // The list keeps the order in which the images were handed over, and waiting for one does not
    // hold back the entry of another.
    EXPECT_EQ(cleanup->pending(), (std::vector{first, second}));
    editor->undo();
    EXPECT_EQ(background().customImageRelativePath, second);
}

TEST_F(BackgroundRulesTest, ARemovedImageStaysWhileUndoCanBringItBack) {
    ASSERT_FALSE(importBackgroundImage(*editor, *cleanup, writePicture("only.png", 300, 300)));
    const std::string path = *background().customImageRelativePath;
    save();

    // Clears the path and the recorded size as well as the style, so no trace of the picture is
    // left in the current project.
    removeCustomImage(*editor, *cleanup);
    EXPECT_EQ(background().style, Style::none);
    EXPECT_FALSE(background().customImageRelativePath);
    EXPECT_EQ(background().customImagePixelWidth, 0);
    EXPECT_TRUE(fs::exists(stored(path)));

    save();
    EXPECT_TRUE(fs::exists(stored(path)));
    EXPECT_EQ(cleanup->pending(), std::vector{path});
    // The path comes back with the undo step, and it is of use only because the file was kept.
    editor->undo();
    EXPECT_EQ(background().customImageRelativePath, path);
}

// An image that nothing names (neither the project, its history nor its saved file) goes when it
// is handed over.
TEST_F(BackgroundRulesTest, AnImageNothingNamesGoesAtOnce) {
    ASSERT_FALSE(importBackgroundImage(*editor, *cleanup, writePicture("only.png", 300, 300)));
    const std::string path = *background().customImageRelativePath;
    // The history holds only the project from before the import; a write outside it lets the image go.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.background = VideoBackground{}; });
    // Handing a path over also checks it at once, with no save in between. The project was never
    // saved with this image, so nothing on disk names it either.
    cleanup->scheduleRemoval(path);
    EXPECT_FALSE(fs::exists(stored(path)));
    EXPECT_TRUE(cleanup->pending().empty());
}

TEST_F(BackgroundRulesTest, ASavedFileThatCannotBeReadKeepsTheImage) {
    ASSERT_FALSE(importBackgroundImage(*editor, *cleanup, writePicture("kept.png", 300, 300)));
    const std::string path = *background().customImageRelativePath;
    save();
    // Replaces the saved project with text that cannot be decoded. Which image that file names is
    // then unknown, and unknown has to count as still in use.
    ASSERT_TRUE(writeFileAtomically(store->folders().projectFile(project().id), "{ damaged"));

    removeCustomImage(*editor, *cleanup);
    cleanup->collect();
    EXPECT_TRUE(fs::exists(stored(path)));
    EXPECT_EQ(cleanup->pending(), std::vector{path});
}

TEST_F(BackgroundRulesTest, StoredPathsOutsideThisProjectsFolderDeleteNothing) {
    std::vector<std::string> lines;
    // Collects the log lines in a local vector, so the previous writer must be put back before the
    // vector goes out of scope.
    LogWriter previous = setLogWriter([&](LogStream, std::string_view line) { lines.emplace_back(line); });
    const fs::path projects = store->projectsDirectory();
    const std::string own = "Backgrounds/" + project().id.string();
    const std::string other = "Backgrounds/" + Uuid::random().string();
    // A folder with the name of a picture: it lies in the right place, but only regular files may
    // be deleted.
    fs::create_directories(projects / own / "folder.png");
    fs::create_directories(projects / other);
    ASSERT_TRUE(writeFileAtomically(projects / other / "theirs.png", "x"));
    ASSERT_TRUE(writeFileAtomically(projects / "outside.png", "x"));
    // A link inside the project's own folder whose target is outside. Neither the link nor its
    // target may go.
    fs::create_symlink(projects / "outside.png", projects / own / "link.png");

    // Eight paths: empty, dots and root, another project's picture, then a folder and a link in
    // this project's own folder. The last one leaves that folder through .. and comes back to the
    // same link, so comparing the start of the text would not be enough.
    for (const std::string& path :
         {std::string(""), std::string("."), std::string(".."), std::string("/"), other + "/theirs.png",
          own + "/folder.png", own + "/link.png", own + "/../" + project().id.string() + "/link.png"}) {
        SCOPED_TRACE(path);
        cleanup->scheduleRemoval(path);
        EXPECT_TRUE(cleanup->pending().empty());  // never saved, never in the project: nothing names it
    }
    setLogWriter(std::move(previous));
    EXPECT_TRUE(fs::exists(projects));
    EXPECT_TRUE(fs::exists(projects / other / "theirs.png"));
    EXPECT_TRUE(fs::is_directory(projects / own / "folder.png"));
    EXPECT_TRUE(fs::is_symlink(projects / own / "link.png"));
    EXPECT_TRUE(fs::exists(projects / "outside.png"));
    // At least one line for each of the eight paths: a refusal is logged, not passed over in
    // silence.
    EXPECT_GE(lines.size(), 8u);
}

}  // namespace
}  // namespace glimra::inspectors
