/*
 * Checks how the application settings load from a key-value store, save back to it and survive a
 * restart, and how the project list is kept in a file of its own under the base directory. Tests
 * prepare a store, build settings on it, change them through setters and then compare the store's
 * content, its number of writes and the log lines. Loading must leave the store unwritten, while a
 * settings change saves the whole set in one batch. The home folder is temporary, and the clock
 * and time zone are fixed so that paths and file names can be compared literally.
 */
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/model/app_settings.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"
#include "tests/support/counting_user_defaults.h"
#include "tests/support/replacement_counter.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

using CountingDefaults = ::glimra::testing::CountingUserDefaults;

// Holds one store for the length of a test, so building settings a second time on it acts as a
// restart. SetUp() changes the process-wide log writer and time zone, and TearDown() has to put
// both back.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = glimra::testing::makeTempFolder("settings");
        // The writer captures this fixture, so it must be replaced again before the fixture is
        // destroyed. The previous one is kept for that.
        previousWriter_ = setLogWriter([this](LogStream, std::string_view line) { lines_.emplace_back(line); });
        if (const char* tz = std::getenv("TZ"))
            savedZone_ = tz;
        // Folder and file names carry a date and time; with UTC the fixed instant reads 14-03-09
        // on any machine.
        setenv("TZ", "UTC0", 1);
    }
    void TearDown() override {
        setLogWriter(std::move(previousWriter_));
        // The optional tells a variable that was set from one that was not: the first gets its old
        // value back, the second is removed instead of being left behind.
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
    }

    // Everything is placed under the temporary home, so the default base directory lies there too.
    FolderLocations locations() const { return FolderLocations::underHome(home_); }
    fs::path defaultBase() const { return home_ / "Videos" / "Glimra"; }
    // Each call loads afresh from the shared store. The clock is injected, so projects and file
    // names get kNow.
    std::unique_ptr<AppSettings> make() {
        return std::make_unique<AppSettings>(store_, locations(), [] { return kNow; });
    }
    // Hands over the lines logged since the last call and leaves the list empty, so each check
    // sees only its own step.
    std::vector<std::string> takeLines() { return std::exchange(lines_, {}); }

    static inline const Instant kNow = *Instant::parseIso8601("2024-05-17T14:03:09Z");

    fs::path home_;
    CountingDefaults store_;
    std::vector<std::string> lines_;

private:
    LogWriter previousWriter_;
    std::optional<std::string> savedZone_;
};

// Compared with the whole list of captured lines, so one extra or repeated line fails a test as
// much as an absent one.
const std::vector<std::string> kLoaded = {"⚙️ Settings loaded"};
const std::vector<std::string> kSaved = {"⚙️ Settings saved"};

TEST_F(AppSettingsTest, AnEmptyStoreGivesTheDefaultsAndStaysUnwritten) {
    const auto settings = make();
    EXPECT_EQ(settings->quality().value(), VideoQuality::hd1080);
    EXPECT_EQ(settings->aspectRatio().value(), AspectRatio::vertical);
    EXPECT_EQ(settings->exportFormat().value(), ExportFormat::mov);
    EXPECT_EQ(settings->cameraOrientationMode().value(), CameraOrientationMode::automatic);
    EXPECT_EQ(settings->transition().value(), TransitionType::crossfade);
    EXPECT_EQ(settings->recordingMode().value(), RecordingMode::cameraOnly);
    EXPECT_EQ(settings->countdownSeconds().value(), 3);
    EXPECT_TRUE(settings->showCountdown().value());
    EXPECT_EQ(settings->namingTemplate().value(), NamingTemplate{});
    EXPECT_FALSE(settings->lastPrimaryDeviceUID().value());
    EXPECT_TRUE(settings->screenShowCursor().value());
    EXPECT_FALSE(settings->screenCaptureAudio().value());
    EXPECT_EQ(settings->screenCaptureMode().value(), "Display");
    EXPECT_EQ(settings->canvasSelectedFormats().value(),
              (std::set{CanvasFormat::youtubeShort, CanvasFormat::tiktok, CanvasFormat::instagramPost}));
    EXPECT_FALSE(settings->canvasBackground().value());
    EXPECT_FALSE(settings->captionStyleConfig().value());
    EXPECT_TRUE(settings->captionRemoveFillers().value());
    EXPECT_EQ(settings->captionWordsPerSegment().value(), 5);
    EXPECT_EQ(settings->captionMaxDuration().value(), 3.0);
    EXPECT_EQ(settings->captionMinConfidence().value(), 0.0f);
    EXPECT_FALSE(settings->currentProject().value());
    EXPECT_TRUE(settings->projects().value().empty());
    EXPECT_EQ(settings->baseDirectory().value(), defaultBase());
    // The default base directory is created while loading, although nothing is written to the
    // store.
    EXPECT_TRUE(fs::is_directory(defaultBase()));
    EXPECT_FALSE(settings->isLoading());

    // Defaults live only in memory after a load; if they were written here, they would count as
    // stored choices from then on.
    EXPECT_EQ(store_.writes, 0);
    EXPECT_TRUE(store_.snapshot().empty());
    EXPECT_EQ(takeLines(), kLoaded);
}

// Each stored value, and what the field holds after a load. A value that its rule does not take
// leaves the default and stays in the store.
TEST_F(AppSettingsTest, EachKindOfKeyHasItsOwnLoadRule) {
    // A stored base directory counts as long as its path exists, even if it is a regular file. The
    // row with a deleted path falls back to the default.
    const fs::path existingFile = home_ / "not-a-folder";
    std::ofstream(existingFile) << "x";
    const std::string background = json::encode(toJson(CanvasBackground{})).value();
    CaptionStyleConfig style;
    // Differs from the default size, so a load that fell back to a default style would not pass.
    style.fontSize = 61;
    const std::string styleJson = json::encode(toJson(style)).value();

    using Check = std::function<void(const AppSettings&)>;
    // Texts must match exactly, so "4k" and "SlideLeft" are not taken, and a value of the wrong
    // type is ignored. A countdown of -5 is taken, as no range is applied. Unknown canvas formats
    // are dropped and duplicates merge; if none remain, the default three stay. A whole number is
    // accepted for a duration, 2 giving 2.0, but a confidence must fit a float exactly: 0.25 does,
    // 1e300 does not.
    const struct Case {
        std::string key;
        DefaultsValue stored;
        Check check;
    } cases[] = {
        {"glimra.quality", std::string("720p"),
         [](const AppSettings& s) { EXPECT_EQ(s.quality().value(), VideoQuality::hd720); }},
        {"glimra.quality", std::string("8K"),
         [](const AppSettings& s) { EXPECT_EQ(s.quality().value(), VideoQuality::hd1080); }},
        {"glimra.quality", std::string("4k"),
         [](const AppSettings& s) { EXPECT_EQ(s.quality().value(), VideoQuality::hd1080); }},
        {"glimra.quality", int64_t{1},
         [](const AppSettings& s) { EXPECT_EQ(s.quality().value(), VideoQuality::hd1080); }},
        {"glimra.transition", std::string("Slide Left"),
         [](const AppSettings& s) { EXPECT_EQ(s.transition().value(), TransitionType::slideLeft); }},
        {"glimra.transition", std::string("SlideLeft"),
         [](const AppSettings& s) { EXPECT_EQ(s.transition().value(), TransitionType::crossfade); }},
        {"glimra.recordingMode", std::string("Both"),
         [](const AppSettings& s) { EXPECT_EQ(s.recordingMode().value(), RecordingMode::cameraPlusScreen); }},
        {"glimra.countdownSeconds", int64_t{-5},
         [](const AppSettings& s) { EXPECT_EQ(s.countdownSeconds().value(), -5); }},
        {"glimra.countdownSeconds", std::string("5"),
         [](const AppSettings& s) { EXPECT_EQ(s.countdownSeconds().value(), 3); }},
        {"glimra.showCountdown", false, [](const AppSettings& s) { EXPECT_FALSE(s.showCountdown().value()); }},
        {"glimra.showCountdown", std::string("false"),
         [](const AppSettings& s) { EXPECT_TRUE(s.showCountdown().value()); }},
        {"glimra.namingPrefix", std::string(""),
         [](const AppSettings& s) { EXPECT_EQ(s.namingTemplate().value().prefix, ""); }},
        {"glimra.namingIncludeQuality", true,
         [](const AppSettings& s) {
             // Only one naming key is stored, so the others must keep their defaults: the template
             // is loaded field by field.
             NamingTemplate expected;
             expected.includeQuality = true;
             EXPECT_EQ(s.namingTemplate().value(), expected);
         }},
        {"glimra.primaryDeviceUID", std::string("cam-1"),
         [](const AppSettings& s) { EXPECT_EQ(s.lastPrimaryDeviceUID().value(), "cam-1"); }},
        {"glimra.audioDeviceUID", int64_t{7},
         [](const AppSettings& s) { EXPECT_FALSE(s.lastAudioDeviceUID().value()); }},
        {"glimra.screenCaptureMode", std::string("Window"),
         [](const AppSettings& s) { EXPECT_EQ(s.screenCaptureMode().value(), "Window"); }},
        {"glimra.canvasSelectedFormats", std::vector<std::string>{"tiktok", "TikTok", "tiktok"},
         [](const AppSettings& s) { EXPECT_EQ(s.canvasSelectedFormats().value(), std::set{CanvasFormat::tiktok}); }},
        {"glimra.canvasSelectedFormats", std::vector<std::string>{"square"},
         [](const AppSettings& s) { EXPECT_EQ(s.canvasSelectedFormats().value().size(), 3u); }},
        {"glimra.canvasSelectedFormats", std::vector<std::string>{},
         [](const AppSettings& s) { EXPECT_EQ(s.canvasSelectedFormats().value().size(), 3u); }},
        {"glimra.canvasBackground", Bytes(background.begin(), background.end()),
         [](const AppSettings& s) { EXPECT_EQ(s.canvasBackground().value(), CanvasBackground{}); }},
        {"glimra.canvasBackground", std::string(background),
         [](const AppSettings& s) { EXPECT_FALSE(s.canvasBackground().value()); }},
        {"glimra.captionStyleConfig", Bytes(styleJson.begin(), styleJson.end()),
         [style](const AppSettings& s) { EXPECT_EQ(s.captionStyleConfig().value(), style); }},
        {"glimra.captionStyleConfig", Bytes{'{', '}'},
         [](const AppSettings& s) { EXPECT_FALSE(s.captionStyleConfig().value()); }},
        {"glimra.captionMaxDuration", 2.5,
         [](const AppSettings& s) { EXPECT_EQ(s.captionMaxDuration().value(), 2.5); }},
        {"glimra.captionMaxDuration", int64_t{2},
         [](const AppSettings& s) { EXPECT_EQ(s.captionMaxDuration().value(), 2.0); }},
        {"glimra.captionMaxDuration", std::string("2.5"),
         [](const AppSettings& s) { EXPECT_EQ(s.captionMaxDuration().value(), 3.0); }},
        {"glimra.captionMinConfidence", 0.25,
         [](const AppSettings& s) { EXPECT_EQ(s.captionMinConfidence().value(), 0.25f); }},
        {"glimra.captionMinConfidence", 0.1f,
         [](const AppSettings& s) { EXPECT_EQ(s.captionMinConfidence().value(), 0.1f); }},
        // 0.1 as a double is no float exactly.
        {"glimra.captionMinConfidence", 0.1,
         [](const AppSettings& s) { EXPECT_EQ(s.captionMinConfidence().value(), 0.0f); }},
        {"glimra.captionMinConfidence", 1e300,
         [](const AppSettings& s) { EXPECT_EQ(s.captionMinConfidence().value(), 0.0f); }},
        {"glimra.baseDirectory", existingFile.string(),
         [existingFile](const AppSettings& s) { EXPECT_EQ(s.baseDirectory().value(), existingFile); }},
        {"glimra.baseDirectory", (home_ / "deleted").string(),
         [this](const AppSettings& s) { EXPECT_EQ(s.baseDirectory().value(), defaultBase()); }},
    };
    for (const Case& c : cases) {
        // Several rows share a key, so the row's index, taken from its address, tells them apart
        // in a failure message.
        SCOPED_TRACE(c.key + " case " + std::to_string(&c - cases));
        // A store for each row, so that no key of an earlier row can affect the result.
        CountingDefaults store;
        ASSERT_TRUE(store.setValue(c.key, c.stored));
        // Filling the store counted as a write, so the counter starts again before the load.
        store.writes = 0;
        takeLines();
        const AppSettings settings(store, locations(), [] { return kNow; });
        c.check(settings);
        EXPECT_EQ(store.writes, 0);
        // The stored value must still be there unchanged, even where the load did not accept it.
        EXPECT_EQ(store.snapshot(), (DefaultsMap{{c.key, c.stored}}));
        EXPECT_EQ(takeLines(), kLoaded);
    }
}

TEST_F(AppSettingsTest, ASaveWritesEveryKeyInOneBatch) {
    // The capital P makes this an unknown quality, so the load gives the default. The save below
    // then replaces the text with "1080p", while the device name is loaded and written back as it
    // was.
    ASSERT_TRUE(store_.setString("glimra.quality", "1080P"));
    ASSERT_TRUE(store_.setString("glimra.primaryDeviceUID", "old camera"));
    store_.writes = 0;
    const auto settings = make();
    std::vector<VideoQuality> seen;
    // Subscribing delivers the current value at once, which is why the list checked below starts
    // with hd1080.
    const auto subscription = settings->quality().subscribe([&](VideoQuality q) { seen.push_back(q); });
    takeLines();

    settings->setShowCountdown(true);  // the value it already has: still a save
    EXPECT_EQ(store_.writes, 1);
    EXPECT_EQ(takeLines(), kSaved);
    // The 24 keys of a save with one device set. Optional values that are absent, such as the
    // other two devices, the canvas background and the caption style, get no key at all.
    const DefaultsMap expected = {
        {"glimra.quality", std::string("1080p")},
        {"glimra.aspectRatio", std::string("9:16")},
        {"glimra.exportFormat", std::string("MOV")},
        {"glimra.cameraOrientationMode", std::string("Auto")},
        {"glimra.transition", std::string("Crossfade")},
        {"glimra.recordingMode", std::string("Camera")},
        {"glimra.countdownSeconds", int64_t{3}},
        {"glimra.showCountdown", true},
        {"glimra.baseDirectory", defaultBase().string()},
        {"glimra.namingPrefix", std::string("Recording")},
        {"glimra.namingIncludeDate", true},
        {"glimra.namingIncludeTime", true},
        {"glimra.namingIncludeProject", true},
        {"glimra.namingIncludeQuality", false},
        {"glimra.namingIncludeFormat", true},
        {"glimra.primaryDeviceUID", std::string("old camera")},
        {"glimra.screenShowCursor", true},
        {"glimra.screenCaptureAudio", false},
        {"glimra.screenCaptureMode", std::string("Display")},
        {"glimra.canvasSelectedFormats", std::vector<std::string>{"youtubeShort", "tiktok", "instagramPost"}},
        {"glimra.captionRemoveFillers", true},
        {"glimra.captionWordsPerSegment", int64_t{5}},
        {"glimra.captionMaxDuration", 3.0},
        {"glimra.captionMinConfidence", 0.0f},
    };
    EXPECT_EQ(store_.snapshot(), expected);

    settings->setQuality(VideoQuality::uhd4k);
    EXPECT_EQ(store_.writes, 2);
    EXPECT_EQ(store_.stringValue("glimra.quality"), "4K");
    // The save caused by the countdown switch did not publish the quality again; only a change
    // did.
    EXPECT_EQ(seen, (std::vector{VideoQuality::hd1080, VideoQuality::uhd4k}));

    // The recording projects are no settings.
    settings->setCurrentProject(Project{});
    // Neither call may save. The single log line taken below comes from setQuality().
    settings->setProjects({Project{}, Project{}});
    EXPECT_EQ(store_.writes, 2);
    EXPECT_EQ(takeLines(), kSaved);
}

// Records that do not decode stay in the store through the load. The next save removes a caption
// style it cannot write; a canvas background stays until one is set.
TEST_F(AppSettingsTest, UndecodableRecordsStayUntilASaveReplacesThem) {
    // Four bytes that are not JSON, stored under both record keys.
    const Bytes garbage{'n', 'o', 'p', 'e'};
    ASSERT_TRUE(store_.setData("glimra.canvasBackground", garbage));
    ASSERT_TRUE(store_.setData("glimra.captionStyleConfig", garbage));
    const auto settings = make();
    EXPECT_FALSE(settings->canvasBackground().value());
    EXPECT_FALSE(settings->captionStyleConfig().value());

    // Any setter saves the whole set, so this one also decides what becomes of the two records
    // that could not be decoded.
    settings->setCaptionPresetId("Karaoke");
    EXPECT_EQ(store_.dataValue("glimra.canvasBackground"), garbage);
    EXPECT_FALSE(store_.value("glimra.captionStyleConfig"));

    CanvasBackground background;
    background.style = CanvasBackground::Style::solid;
    settings->setCanvasBackground(background);
    // Loads from the same store to show that the new background replaced the bytes and that the
    // preset id was kept.
    const AppSettings reloaded(store_, locations());
    EXPECT_EQ(reloaded.canvasBackground().value(), background);
    EXPECT_EQ(reloaded.captionPresetId().value(), "Karaoke");

    // A style that cannot be written (a number that is not finite) is removed like an absent one.
    CaptionStyleConfig style;
    // A style that can be written comes first, so that the key exists and its removal afterwards
    // can be seen.
    settings->setCaptionStyleConfig(style);
    EXPECT_TRUE(store_.value("glimra.captionStyleConfig"));
    // JSON has no form for NaN, so the style cannot be encoded. The key is removed, and a restart
    // does not bring the previous style back.
    style.fontSize = std::numeric_limits<double>::quiet_NaN();
    settings->setCaptionStyleConfig(style);
    EXPECT_FALSE(store_.value("glimra.captionStyleConfig"));
}

TEST_F(AppSettingsTest, AbsentOptionalTextsRemoveTheirKeys) {
    const auto settings = make();
    settings->setLastPrimaryDeviceUID("cam-1");
    settings->setLastSecondaryDeviceUID("cam-2");
    settings->setLastAudioDeviceUID("mic");
    EXPECT_EQ(store_.stringValue("glimra.primaryDeviceUID"), "cam-1");
    // Setting no device removes the key instead of storing an empty text, and leaves the other
    // devices alone.
    settings->setLastPrimaryDeviceUID(std::nullopt);
    EXPECT_FALSE(store_.value("glimra.primaryDeviceUID"));
    EXPECT_EQ(store_.stringValue("glimra.secondaryDeviceUID"), "cam-2");
    // A save without optional values writes 23 keys; the secondary and the audio device make it
    // 25.
    EXPECT_EQ(store_.snapshot().size(), 25u);
}

// On the file store of the application, a save is one replacement of the defaults file.
TEST_F(AppSettingsTest, OneSaveIsOneWriteOfTheDefaultsFile) {
    const fs::path folder = home_ / ".config" / "glimra";
    FileUserDefaults defaults(folder / "defaults.json");
    AppSettings settings(defaults, locations());
    // Building the settings on the file store must not create the file.
    EXPECT_FALSE(fs::exists(folder / "defaults.json"));
    // The folder has to exist before the counter below can watch it.
    fs::create_directories(folder);
    glimra::testing::ReplacementCounter writes(folder, "defaults.json");
    ASSERT_TRUE(writes.ok());
    settings.setLastPrimaryDeviceUID("cam-1");
    settings.setCaptionStyleConfig(CaptionStyleConfig{});
    // Two setters, two replacements of the file, although each save carries more than twenty keys.
    EXPECT_EQ(writes.take(), 2);
    // Read through a second store, so the count comes from the disk: 23 keys plus the primary
    // device and the caption style.
    EXPECT_EQ(FileUserDefaults(folder / "defaults.json").snapshot().size(), 25u);
}

TEST_F(AppSettingsTest, SettingsSurviveARestart) {
    const fs::path elsewhere = home_ / "Elsewhere";
    // Must exist, because a stored base directory that is not there gives way to the default at
    // the next load.
    fs::create_directories(elsewhere);
    CaptionStyleConfig style;
    style.highlightColor = "#FFCC00";
    NamingTemplate naming;
    // An empty prefix is a value of its own and must not come back as the default "Recording".
    naming.prefix = "";
    naming.includeTime = false;
    naming.includeFormat = false;
    {
        // The values set here differ from the defaults, so a key that was not saved or not loaded
        // shows up below. The inner block ends the first settings object before the second is
        // built.
        const auto settings = make();
        settings->setAspectRatio(AspectRatio::cinema);
        settings->setExportFormat(ExportFormat::prores);
        settings->setCameraOrientationMode(CameraOrientationMode::landscape);
        settings->setTransition(TransitionType::slideRight);
        settings->setRecordingMode(RecordingMode::screenOnly);
        settings->setCountdownSeconds(10);
        settings->setShowCountdown(false);
        settings->setNamingTemplate(naming);
        settings->setLastAudioDeviceUID("mic");
        settings->setScreenShowCursor(false);
        settings->setScreenCaptureAudio(true);
        settings->setCanvasSelectedFormats({CanvasFormat::youtube, CanvasFormat::appStorePreviewIPad});
        settings->setCaptionStyleConfig(style);
        settings->setCaptionRemoveFillers(false);
        settings->setCaptionWordsPerSegment(8);
        settings->setCaptionMaxDuration(2.75);
        // Has to return as exactly the same float, which the comparison after the restart checks
        // without a tolerance.
        settings->setCaptionMinConfidence(0.3f);
        settings->setBaseDirectory(elsewhere);
    }
    // Drops the lines of the saves, so that only the second load is counted.
    takeLines();
    const auto settings = make();
    EXPECT_EQ(takeLines(), kLoaded) << "one line however many keys were taken";
    EXPECT_EQ(settings->aspectRatio().value(), AspectRatio::cinema);
    EXPECT_EQ(settings->exportFormat().value(), ExportFormat::prores);
    EXPECT_EQ(settings->cameraOrientationMode().value(), CameraOrientationMode::landscape);
    EXPECT_EQ(settings->transition().value(), TransitionType::slideRight);
    EXPECT_EQ(settings->recordingMode().value(), RecordingMode::screenOnly);
    EXPECT_EQ(settings->countdownSeconds().value(), 10);
    EXPECT_FALSE(settings->showCountdown().value());
    EXPECT_EQ(settings->namingTemplate().value(), naming);
    EXPECT_EQ(settings->lastAudioDeviceUID().value(), "mic");
    EXPECT_FALSE(settings->screenShowCursor().value());
    EXPECT_TRUE(settings->screenCaptureAudio().value());
    EXPECT_EQ(settings->canvasSelectedFormats().value(),
              (std::set{CanvasFormat::youtube, CanvasFormat::appStorePreviewIPad}));
    EXPECT_EQ(settings->captionStyleConfig().value(), style);
    EXPECT_FALSE(settings->captionRemoveFillers().value());
    EXPECT_EQ(settings->captionWordsPerSegment().value(), 8);
    EXPECT_EQ(settings->captionMaxDuration().value(), 2.75);
    EXPECT_EQ(settings->captionMinConfidence().value(), 0.3f);
    EXPECT_EQ(settings->baseDirectory().value(), elsewhere);

    // An empty selection is saved as an empty array and comes back as the default three.
    settings->setCanvasSelectedFormats({});
    EXPECT_EQ(store_.stringArrayValue("glimra.canvasSelectedFormats"), std::vector<std::string>{});
    EXPECT_EQ(make()->canvasSelectedFormats().value().size(), 3u);
}

TEST_F(AppSettingsTest, ProjectsGetFoldersAndTheListFile) {
    const auto settings = make();
    // Without a current project, recordings go to the Unsorted folder and the file name has no
    // project part.
    EXPECT_EQ(settings->recordingDirectory(), defaultBase() / "Unsorted");
    EXPECT_EQ(settings->generateFileName(), "Recording_2024-05-17_14-03-09");

    // Two projects may share a name. They are told apart by their ids, and the later one becomes
    // the current project.
    settings->createProject("My Show");
    settings->createProject("My Show");
    const std::vector<Project>& projects = settings->projects().value();
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_NE(projects[0].id, projects[1].id);
    EXPECT_EQ(projects[1].createdAt, kNow);
    EXPECT_TRUE(projects[1].recordings.empty());
    EXPECT_EQ(settings->currentProject().value(), projects[1]);
    // The folder keeps the space in the name while the file name turns it into a hyphen, so "My
    // Show" appears as "My-Show" there. The repeated name adds no suffix to the folder.
    EXPECT_EQ(settings->recordingDirectory(), defaultBase() / "2024-05-17_My Show");
    EXPECT_TRUE(fs::is_directory(settings->recordingDirectory()));
    EXPECT_EQ(settings->generateFileName(), "Recording_My-Show_2024-05-17_14-03-09");
    EXPECT_EQ(store_.writes, 0) << "projects are not settings";

    // The list is compared after decoding, so the test does not fix the file's exact text.
    const Result<std::string> file = readFile(defaultBase() / "projects.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(decodeProjectList(*file).valueOr({}), projects);

    // Read back at the next start; the current project is never kept.
    const auto restarted = make();
    EXPECT_EQ(restarted->projects().value(), projects);
    EXPECT_FALSE(restarted->currentProject().value());
}

// A list that cannot be read gives no projects, and is kept: the next write renames it aside.
TEST_F(AppSettingsTest, AnUnreadableProjectListIsSetAsideBeforeItIsReplaced) {
    fs::create_directories(defaultBase());
    // Well-formed JSON whose record has only an id and a name, which is not enough to decode it as
    // a project.
    const std::string broken = R"([{"id":"8D3B8F1E-0000-4000-8000-00000000000A","name":"Old"}])";
    std::ofstream(defaultBase() / "projects.json") << broken;
    const auto settings = make();
    EXPECT_TRUE(settings->projects().value().empty());
    // Loading must leave the file as it was; only a write may move it.
    EXPECT_EQ(readFile(defaultBase() / "projects.json").valueOr(""), broken);

    settings->createProject("New");
    std::vector<fs::path> asides;
    for (const auto& item : fs::directory_iterator(defaultBase())) {
        // True only for names that begin with this prefix, as rfind() with position 0 looks
        // nowhere else.
        if (item.path().filename().string().rfind("projects.json.corrupt-", 0) == 0)
            asides.push_back(item.path());
    }
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(readFile(asides[0]).valueOr(""), broken);
    // The new list holds just the new project; nothing from the unreadable file is merged into it.
    EXPECT_EQ(decodeProjectList(readFile(defaultBase() / "projects.json").valueOr("")).valueOr({}).size(), 1u);

    // Set aside once only.
    settings->createProject("Newer");
    // This write finds a readable list, so both projects are in the file afterwards.
    EXPECT_EQ(decodeProjectList(readFile(defaultBase() / "projects.json").valueOr("")).valueOr({}).size(), 2u);
}

TEST_F(AppSettingsTest, TheListFileFollowsTheStoredBaseDirectory) {
    const fs::path elsewhere = home_ / "Recordings";
    fs::create_directories(elsewhere);
    Project stored;
    stored.name = "Kept";
    // The half second checks that a fraction of a second survives the file. It is exact in binary,
    // so the comparison needs no tolerance.
    stored.createdAt = *Instant::fromReferenceSeconds(737640000.5);
    // The file and the stored path must be in place before the settings are built, because the
    // list is read while they load.
    ASSERT_TRUE(writeFileAtomically(elsewhere / "projects.json", encodeProjectList({stored}).value()));
    ASSERT_TRUE(store_.setString("glimra.baseDirectory", elsewhere.string()));
    const auto settings = make();
    EXPECT_EQ(settings->projects().value(), std::vector{stored});
    EXPECT_EQ(settings->recordingDirectory(), elsewhere / "Unsorted");
}

// The settings folder cannot be made (its parent is a regular file, which stops root too): the
// settings' own saves and any other writer of the same store, from any thread, give one "Settings
// not saved" for the failure; once a write works again, the next failure is published anew.
TEST_F(AppSettingsTest, FailedWritesOfAnyWriterArePublishedOncePerFailure) {
    // A regular file stands where the parent folder should be, so each write of the defaults file
    // fails.
    std::ofstream(home_ / "config") << "a file where the folder should be";
    FileUserDefaults file(home_ / "config" / "glimra" / "defaults.json");
    // Runs nothing by itself: problems reported by the store arrive only when drainMain() is
    // called, which lets the test decide when they are published.
    dispatch::ManualDispatcher dispatcher;
    AppSettings settings(file, locations(), [] { return kNow; });
    // Keep this token for the whole test, since it stands for the observation of the store's
    // writes.
    const ObserverToken following = settings.followStoreWrites(dispatcher);
    std::vector<StorageProblem> published;
    const dispatch::Subscription subscription =
        settings.storageProblem().subscribe([&](const std::optional<StorageProblem>& problem) {
            // An empty value means there is no problem at present, so only real failures are
            // collected.
            if (problem)
                published.push_back(*problem);
        });

    // Seven failing saves in a row and then one from another thread belong to the same failure and
    // must be published once.
    for (int i = 0; i < 7; ++i)
        settings.setCountdownSeconds(i);
    // Joined before the main queue is drained, so the other thread's report is already queued when
    // the count is checked.
    std::thread([&] { (void)file.setString("glimra.audioOutputDeviceUID", "speakers"); }).join();
    dispatcher.drainMain();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].what, "Settings not saved");
    // The reason must name the path that is in the way, so that the message tells the user where
    // to look.
    EXPECT_NE(published[0].reason.find((home_ / "config").string()), std::string::npos) << published[0].reason;

    // With the blocking file gone, the next write can create the folders and succeed, which clears
    // the published problem.
    ASSERT_TRUE(fs::remove(home_ / "config"));
    (void)file.setString("glimra.audioOutputDeviceUID", "speakers");  // another writer's write works
    dispatcher.drainMain();
    EXPECT_EQ(settings.storageProblem().value(), std::nullopt);
    // Blocks the path a second time: the defaults file goes first because fs::remove() deletes a
    // folder only when it is empty, and then a regular file takes the folder's name.
    ASSERT_TRUE(fs::remove(home_ / "config" / "glimra" / "defaults.json"));
    ASSERT_TRUE(fs::remove(home_ / "config" / "glimra"));
    std::ofstream(home_ / "config" / "glimra") << "a file again";
    (void)file.removeValue("glimra.audioOutputDeviceUID");
    dispatcher.drainMain();
    // A second failing write after the removal above. It belongs to the same failure, so the total
    // must be 2 and not 3.
    settings.setCountdownSeconds(3);
    dispatcher.drainMain();
    ASSERT_EQ(published.size(), 2u) << "the failure after a success was not published, or twice";
    EXPECT_EQ(published[1].what, "Settings not saved");
}

}  // namespace
}  // namespace glimra::model
