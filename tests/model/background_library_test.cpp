/*
 * Exercises the import, storage, loading and removal of custom background pictures. An import
 * reads a picked file, scales and crops it to a bounded size, and writes a PNG into the project's
 * own folder; the relative path it returns is what loading and removal take later. The size, file
 * name and scaling helpers are tested first by themselves, then the whole path on temporary
 * folders, and last through the project store. The fixture also captures log lines, which is how
 * the removal cases tell a refusal from a file that was simply gone.
 */
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/background_library.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"
#include "platform/graphics/png.h"
#include "tests/model/project_store_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// If either side is zero, negative or not finite, the whole size falls back to 1920 x 1080, even
// when the other side is usable. Otherwise each side is rounded and held to its own range, 256 to
// 4320 for the width and 256 to 7680 for the height, without keeping the proportions: 1e300 x
// 0.001 becomes 4320 x 256. The huge width also means that clamping must come before any
// conversion to an integer, which would be undefined for such a value.
TEST(BackgroundTargetSizeTest, SidesAreRoundedAndClampedEachByItself) {
    const struct Case {
        double width, height;
        BackgroundPixelSize expected;
    } cases[] = {
        {0, 0, {1920, 1080}},        {-1, 500, {1920, 1080}},        {500, kInfinity, {1920, 1080}},
        {kNaN, 500, {1920, 1080}},   {1920.4, 1080.5, {1920, 1081}}, {10000, 10000, {4320, 7680}},
        {100, 100, {256, 256}},      {256.4, 256.6, {256, 257}},     {4320.4, 7680.5, {4320, 7680}},
        {1e300, 0.001, {4320, 256}}, {1080, 1920, {1080, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(backgroundTargetSize(c.width, c.height), c.expected);
    }
}

// A run of characters that are not kept becomes one dash, and dashes already in the text join the
// run. In "My Photo (1)!" the space and the opening bracket give one dash and the closing bracket
// with the exclamation mark another, hence "My-Photo-1-". Outer spaces are dropped first, and a
// name with nothing left but dashes becomes "background". Path separators never survive, so "../x"
// turns into the plain name "..-x".
TEST(SanitizedFileNameTest, KeepsOnlyPortableCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"My Photo (1)!", "My-Photo-1-"},
        {"My Photo", "My-Photo"},
        {"---", "background"},
        {"   ", "background"},
        {" \n\t", "background"},
        {"", "background"},
        {"  Holiday  ", "Holiday"},
        {"\u00c9t\u00e9 photo", "-t-photo"},
        {"a__b..c", "a__b..c"},
        {"--a--b", "-a-b"},
        {"../x", "..-x"},
        {"?!", "background"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(sanitizedFileName(text), expected) << text;
}

TEST(AspectFilledImageTest, SizesThatAreNotAboveZeroGiveNothing) {
    const graphics::Frame image = graphics::Frame::allocate(8, 8);
    EXPECT_FALSE(aspectFilledImage(image, 0, 10));
    EXPECT_FALSE(aspectFilledImage(image, 10, -1));
    // NaN is neither above nor below zero, so a check written as "not above zero" catches it where
    // "zero or less" would let it through.
    EXPECT_FALSE(aspectFilledImage(image, kNaN, 10));
    // Fractions are cut off here, so 20.9 gives 20, unlike the target size above, which rounds.
    const graphics::Frame filled = aspectFilledImage(image, 20.9, 10.2);
    EXPECT_EQ(filled.width(), 20);
    EXPECT_EQ(filled.height(), 10);
}

class BackgroundLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writer captures this fixture, so the previous one has to be put back before the
        // fixture is destroyed; otherwise a later log line would write into a dead vector.
        previousWriter_ = setLogWriter([this](LogStream, std::string_view line) { lines_.emplace_back(line); });
    }
    void TearDown() override { setLogWriter(std::move(previousWriter_)); }

    // A PNG file of the given size whose left half is red and right half blue.
    fs::path writePicture(const std::string& name, int width, int height) {
        graphics::Frame frame = graphics::Frame::allocate(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.row(y)[x] = x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu;
        return writeBytes(name, graphics::encodePng(frame).value());
    }
    // Picked files go into a folder of their own, apart from the library's folders, so that
    // listing a project folder shows only what the library put there.
    fs::path writeBytes(const std::string& name, const std::string& bytes) {
        const fs::path file = root_ / "picked" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(writeFileAtomically(file, bytes));
        return file;
    }
    fs::path projectFolder() const { return folders_.backgroundsFolder() / project_.string(); }
    // Directory iteration has no fixed order, so the names are sorted to make them comparable with
    // a literal list. The folder must exist, because the iterator throws otherwise.
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are initialised in the order of declaration, and the folders are built from this
    // root, so it has to stay above them.
    fs::path root_ = glimra::testing::makeTempFolder("backgrounds");
    ProjectFolders folders_{root_ / "Videos"};
    Uuid project_ = Uuid::random();
    std::vector<std::string> lines_;

private:
    LogWriter previousWriter_;
};

TEST_F(BackgroundLibraryTest, AnImportIsScaledStoredAndLoadedBack) {
    const fs::path picked = writePicture("My Photo (1)!.png", 4000, 1000);
    const Result<BackgroundImport> imported = importBackgroundPNG(folders_, picked, project_, 1920, 1080);
    ASSERT_TRUE(imported) << imported.error().message;

    // The first dash at the end belongs to the cleaned name, which ends in one, and the second
    // separates the name from the random part. Eight upper-case hexadecimal digits and the
    // extension follow.
    const std::string prefix = "Backgrounds/" + project_.string() + "/My-Photo-1--";
    ASSERT_EQ(imported->relativePath.rfind(prefix, 0), 0u) << imported->relativePath;
    const std::string random = imported->relativePath.substr(prefix.size(), 8);
    EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF"), std::string::npos) << random;
    EXPECT_EQ(imported->relativePath.substr(prefix.size() + 8), ".png");
    EXPECT_EQ(imported->pixelWidth, 1920);
    EXPECT_EQ(imported->pixelHeight, 1080);
    EXPECT_EQ(imported->originalFilename, "My Photo (1)!.png");
    // One finished file, no temporary one beside it.
    EXPECT_EQ(filesIn(projectFolder()), std::vector{fs::path(imported->relativePath).filename().string()});

    const graphics::Frame stored = loadBackgroundImage(folders_, imported->relativePath);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.width(), 1920);
    EXPECT_EQ(stored.height(), 1080);
    // Scaled by 1.08 to 4320 wide and cut to the middle: the halves meet in the centre.
    EXPECT_EQ(stored.pixel(0, 0), 0xFFFF0000u);
    // Opposite corners are checked, so a picture that was cropped from one side only or mirrored
    // would be noticed.
    EXPECT_EQ(stored.pixel(1919, 1079), 0xFF0000FFu);

    // The same picture asked for at a small size: stored at the smallest.
    const Result<BackgroundImport> small = importBackgroundPNG(folders_, picked, project_, 100, 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth, 256);
    EXPECT_EQ(small->pixelHeight, 256);
    // Importing the same picture again adds a second file instead of replacing the first, since
    // the random part of the name differs.
    EXPECT_EQ(filesIn(projectFolder()).size(), 2u);
}

// A JPEG whose frame header declares `width` x `height`, whatever its pixels hold.
std::string jpegDeclaring(int width, int height) {
    std::string jpeg = glimra::testing::encodeStillPicture(graphics::Frame::allocate(16, 16), "mjpeg");
    // This finds the marker that opens the frame header of a baseline JPEG. After the two marker
    // bytes come two bytes of length and one of sample precision, so the height starts at offset 5
    // and the width at offset 7.
    const size_t frameHeader = jpeg.find("\xff\xc0");
    EXPECT_NE(frameHeader, std::string::npos);
    if (frameHeader == std::string::npos)
        return jpeg;
    // Both sides are stored with the high byte first. For 60000, which is 0xEA60, the bytes are
    // 0xEA and 0x60.
    jpeg[frameHeader + 5] = char(height >> 8), jpeg[frameHeader + 6] = char(height & 0xFF);
    jpeg[frameHeader + 7] = char(width >> 8), jpeg[frameHeader + 8] = char(width & 0xFF);
    return jpeg;
}

TEST_F(BackgroundLibraryTest, ImportFailuresCarryTheirCodeAndLeaveNoFile) {
    const std::string png = graphics::encodePng(graphics::Frame::allocate(4, 4)).value();
    // The length is given explicitly because the fifth byte is zero; without it the string would
    // end after four bytes.
    const std::string cutJpeg("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
    std::string oversizedHeader = png;
    // The eight signature bytes, the four bytes of chunk length and the four of chunk type come
    // before the width, so it starts at offset 16.
    oversizedHeader[16] = '\x7f';  // the width's high byte: over two billion pixels wide
    const std::string movie = readFile(glimra::testing::standardClip(glimra::testing::StandardClip::VideoOnly)).value();

    // Content that is recognised as something else, such as a movie, gives notImage, while cut,
    // empty, unrecognisable or oversized content gives unreadableImage. The file name plays no
    // part in either: the movie fails in the same way as "clip.png" and as "clip.MOV".
    const struct Case {
        std::string name;
        std::string bytes;
        std::optional<BackgroundImportError> expected;  // nothing: imported
    } cases[] = {
        {"photo.jpg", png, std::nullopt},  // the bytes decide, not the name
        {"photo.PNG", png, std::nullopt},
        {"photo", png, std::nullopt},
        {"clip.MOV", movie, BackgroundImportError::notImage},
        {"clip.png", movie, BackgroundImportError::notImage},
        {"photo", cutJpeg, BackgroundImportError::unreadableImage},
        {"photo.png", cutJpeg, BackgroundImportError::unreadableImage},
        {"photo.png", "", BackgroundImportError::unreadableImage},
        {"notes.png", "just some words, no picture", BackgroundImportError::unreadableImage},
        {"huge.png", oversizedHeader, BackgroundImportError::unreadableImage},
        // Declares 60000 x 60000 pixels: refused before the picture's memory is taken.
        {"huge.jpg", jpegDeclaring(60000, 60000), BackgroundImportError::unreadableImage},
        {"wide.jpg", glimra::testing::encodeStillPicture(graphics::Frame::allocate(16400, 16), "mjpeg"),
         BackgroundImportError::unreadableImage},
    };
    // Several rows use the same file name, so each pass writes its own bytes over the picked file
    // just before importing it. The stored names are random in part, so successful imports do not
    // replace one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<BackgroundImport> imported =
            importBackgroundPNG(folders_, writeBytes(c.name, c.bytes), project_, 640, 480);
        if (!c.expected) {
            EXPECT_TRUE(imported) << imported.error().message;
            continue;
        }
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().code, *c.expected);
        EXPECT_EQ(imported.error().code.category().name(), std::string("ProjectManager"));
        // The message of the error must be the plain text of its code, with no path or detail
        // added.
        EXPECT_EQ(imported.error().message, imported.error().code.message());
    }
    EXPECT_EQ(make_error_code(BackgroundImportError::notImage).message(), "Please choose an image file.");
    EXPECT_EQ(make_error_code(BackgroundImportError::unreadableImage).message(), "Could not read this image.");
    // None of the cases above leads to this code, so only its text is checked.
    EXPECT_EQ(make_error_code(BackgroundImportError::processingFailed).message(), "Failed to process PNG background.");
    EXPECT_EQ(filesIn(projectFolder()).size(), 3u) << "only the three imports that succeeded";
}

// Every still format the codec library reads is imported, under its own name, a wrong one or none,
// and stored as a PNG of the requested size that keeps the picture.
TEST_F(BackgroundLibraryTest, PicturesOfEveryFormatAreImportedWhateverTheirName) {
    // The picture has the same 4:3 shape as the requested 640 x 480, so it is enlarged ten times
    // and nothing is cropped. The colours then meet at x = 320.
    graphics::Frame picture = graphics::Frame::allocate(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.row(y)[x] = x < 32 ? 0xFFFF0000u : 0xFF0000FFu;
    const struct Format {
        const char* encoder;
        const char* extension;
        int tolerance;  // lossy formats move colours a little
    } formats[] = {
        {"mjpeg", "jpg", 40}, {"libwebp", "webp", 40}, {"png", "png", 0}, {"bmp", "bmp", 0},
        {"tiff", "tif", 0},   {"qoi", "qoi", 0},       {"ppm", "ppm", 0},
    };
    for (const Format& format : formats) {
        const std::string bytes = glimra::testing::encodeStillPicture(picture, format.encoder);
        // An empty result means that the encoder produced nothing, and the test stops here rather
        // than blaming the import for it.
        ASSERT_FALSE(bytes.empty()) << format.encoder;
        for (const std::string name :
             {std::string("picture.") + format.extension, std::string("picture.png"), std::string("picture")}) {
            SCOPED_TRACE(std::string(format.encoder) + " as " + name);
            const Result<BackgroundImport> imported =
                importBackgroundPNG(folders_, writeBytes(name, bytes), project_, 640, 480);
            ASSERT_TRUE(imported) << imported.error().message;
            EXPECT_EQ(imported->originalFilename, name);
            EXPECT_TRUE(imported->relativePath.ends_with(".png"));
            const graphics::Frame stored = loadBackgroundImage(folders_, imported->relativePath);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored.width(), 640);
            EXPECT_EQ(stored.height(), 480);
            // Both samples lie well away from the seam at x = 320, where scaling may blend the two
            // colours.
            EXPECT_LE(glimra::testing::colourDistance(stored.pixel(100, 240), 0xFFFF0000u), format.tolerance);
            EXPECT_LE(glimra::testing::colourDistance(stored.pixel(540, 240), 0xFF0000FFu), format.tolerance);
        }
    }
}

TEST_F(BackgroundLibraryTest, LargeFilesAndSystemFailuresAreRefused) {
    // Over 64 MiB on disk: refused before it is read (the file is sparse, so this is cheap).
    const fs::path big = writePicture("big.png", 2, 2);
    // The file still begins with a complete, valid picture, so its size is what must cause the
    // refusal. One byte over the limit is the smallest size that has to fail.
    fs::resize_file(big, kMaxBackgroundFileBytes + 1);
    Result<BackgroundImport> imported = importBackgroundPNG(folders_, big, project_, 640, 480);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().code, BackgroundImportError::unreadableImage);

    imported = importBackgroundPNG(folders_, root_ / "picked" / "missing.png", project_, 640, 480);
    ASSERT_FALSE(imported);
    // Trouble with the file system keeps the system's own error code instead of being turned into
    // one of the import errors, so callers can tell a missing file from a bad picture.
    EXPECT_EQ(imported.error().code, std::errc::no_such_file_or_directory);

    // A file where the project's folder should be: the system's error, nothing written.
    fs::create_directories(folders_.backgroundsFolder());
    // The temporary stream closes at the end of this statement, so the blocking file is on disk
    // before the import runs.
    std::ofstream(projectFolder()) << "in the way";
    imported = importBackgroundPNG(folders_, writePicture("fine.png", 2, 2), project_, 640, 480);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().code, std::errc::not_a_directory);
    // The blocking file must be the only entry left, which also shows that no temporary file was
    // dropped beside it.
    EXPECT_EQ(filesIn(folders_.backgroundsFolder()), std::vector<std::string>{project_.string()});
}

TEST_F(BackgroundLibraryTest, RemovalTouchesOnlyThisProjectsRegularFiles) {
    const Uuid other = Uuid::random();
    const std::string mine = "Backgrounds/" + project_.string() + "/";
    const fs::path otherFolder = folders_.backgroundsFolder() / other.string();
    fs::create_directories(projectFolder() / "sub");
    fs::create_directories(otherFolder);
    for (const char* name : {"a.png", "b.png", "c.png"})
        std::ofstream(projectFolder() / name) << "x";
    std::ofstream(otherFolder / "theirs.png") << "x";
    // The link sits in the right folder but leads to another project's file. Neither the link nor
    // its target may be removed.
    fs::create_symlink(otherFolder / "theirs.png", projectFolder() / "link.png");

    // A refused path leaves exactly one log line. No path at all, or a file that is already gone,
    // is normal and stays silent, and so does a successful removal. Backslashes count as
    // separators and "./" is resolved, so the last two rows do reach b.png and c.png, whereas a
    // path that climbs out through ".." is refused.
    const struct Case {
        std::optional<std::string> path;
        bool logged;
    } cases[] = {
        {std::nullopt, false},
        {"", true},
        {"   ", true},
        {".", true},
        {"..", true},
        {"Backgrounds", true},
        {mine.substr(0, mine.size() - 1), true},
        {(projectFolder() / "a.png").string(), true},  // absolute
        {"Backgrounds/" + other.string() + "/theirs.png", true},
        {mine + "../" + other.string() + "/theirs.png", true},
        {mine + "sub", true},
        {mine + "link.png", true},
        {mine + "gone.png", false},
        {mine + "a.png", false},
        {"Backgrounds\\" + project_.string() + "\\b.png", false},
        {mine + "./c.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("(absent)"));
        // The captured lines are cleared for each case, so the count below belongs to this one
        // removal, and lines logged while setting up do not matter.
        lines_.clear();
        removeCustomBackground(folders_, c.path, project_);
        EXPECT_EQ(lines_.size(), c.logged ? 1u : 0u);
    }
    // The three regular files are gone, and what remains is exactly what had to be refused: the
    // link and the subfolder.
    EXPECT_EQ(filesIn(projectFolder()), (std::vector<std::string>{"link.png", "sub"}));
    EXPECT_EQ(filesIn(otherFolder), std::vector<std::string>{"theirs.png"});

    // The project's folder as a link to another one: nothing through it is removed.
    const Uuid linked = Uuid::random();
    // Here the path text is correct for the project, so comparing text is not enough; the removal
    // has to notice that the folder itself is a link.
    fs::create_directory_symlink(otherFolder, folders_.backgroundsFolder() / linked.string());
    removeCustomBackground(folders_, "Backgrounds/" + linked.string() + "/theirs.png", linked);
    EXPECT_EQ(filesIn(otherFolder), std::vector<std::string>{"theirs.png"});
}

TEST_F(BackgroundLibraryTest, LoadingGivesNothingForRefusedOrBrokenFiles) {
    fs::create_directories(projectFolder());
    std::ofstream(projectFolder() / "broken.png") << "not a picture";
    const std::string mine = "Backgrounds/" + project_.string() + "/";
    // The paths cover no value, an empty one, an absolute one, one that leaves the folder, a
    // missing file and a file that is not a picture. All of them give an empty frame, so a caller
    // has one failure to handle.
    for (const std::optional<std::string>& path : std::initializer_list<std::optional<std::string>>{
             std::nullopt, "", "/etc/passwd", "../x.png", mine + "missing.png", mine + "broken.png"}) {
        EXPECT_FALSE(loadBackgroundImage(folders_, path)) << path.value_or("(absent)");
    }
    // Loading creates no folder.
    const ProjectFolders elsewhere(root_ / "NoMovies");
    EXPECT_FALSE(loadBackgroundImage(elsewhere, mine + "a.png"));
    EXPECT_FALSE(fs::exists(root_ / "NoMovies"));
}

using StoreBackgroundTest = testing::ProjectStoreTest;

// The store offers the library on its own folders; loading reads the user's Movies folder.
TEST_F(StoreBackgroundTest, TheStoreImportsLoadsAndRemovesBackgrounds) {
    const Uuid project = Uuid::random();
    // The picked file lies outside the Movies folder, so what appears under the projects folder
    // can only come from the import.
    const fs::path picked = movies_.parent_path() / "picked.png";
    ASSERT_TRUE(writeFileAtomically(picked, graphics::encodePng(graphics::Frame::allocate(8, 8)).value()));
    const Result<BackgroundImport> imported = store().importBackgroundPNG(picked, project, 300, 300);
    ASSERT_TRUE(imported) << imported.error().message;
    const fs::path file = projectsFolder() / imported->relativePath;
    EXPECT_TRUE(fs::is_regular_file(file));
    // The path is valid and the file exists, but the id belongs to a different project, so the
    // call must leave the file in place.
    store().removeCustomBackground(imported->relativePath, Uuid::random());
    EXPECT_TRUE(fs::is_regular_file(file)) << "another project's id removes nothing";
    store().removeCustomBackground(imported->relativePath, project);
    EXPECT_FALSE(fs::exists(file));

    // The loader needs no store: it looks in the user's Movies folder.
    const ProjectFolders user = ProjectFolders::fromEnvironment();
    const std::string stored = "Backgrounds/" + project.string() + "/user.png";
    fs::create_directories(user.projectBackgroundsFolder(project));
    // The file is placed by hand, without an import, to show that the loader needs only the
    // relative path.
    ASSERT_TRUE(writeFileAtomically(user.projectsFolder() / stored, readFile(picked).value()));
    const graphics::Frame loaded = ProjectManager::loadBackgroundImage(stored);
    // The original is 8 pixels wide and was never imported, so this width also shows that loading
    // does not rescale.
    EXPECT_EQ(loaded.width(), 8);
}

}  // namespace
}  // namespace glimra::model
