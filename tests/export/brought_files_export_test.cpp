// Files as users bring them, imported into an editor by its real media intake and exported whole:
// camcorder and disc streams whose clock starts after zero or wraps, screen recordings in fragments,
// a browser recording without a stated length, and a download cut short.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/media_intake_rules.h"
#include "platform/media/asset_probe.h"
#include "tests/export/brought_file_export.h"
#include "tests/support/clock_step_movies.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/forged_movies.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/outsized_files.h"
#include "tests/support/peak_memory.h"
#include "tests/support/reordered_movies.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

// One exported frame at 30 frames a second, and the tracks' own small offset in the source.
constexpr double kSyncTolerance = 0.05;
// How far the sound may be from the picture it goes with.
constexpr double kSoundTolerance = 0.02;

// A small picture whose parameter sets or container header state 16240 x 16240 is refused at the
// load, saying the size, for little memory; a project that holds it from before fails to export,
// naming it, and writes nothing. A file whose key picture one second in states that size loads (its
// headers tell the truth), and its export stops there, naming it; so does a Motion JPEG file whose
// pictures state it in their own headers, and one whose pictures cannot be decoded is not exported
// as black: neither costs what a picture of that size would.
struct ForgedFile {
    const char* name;
    std::function<std::string(const fs::path&)> write;
    bool loads;  // the headers tell the truth
    media::MediaError error = media::MediaError::PictureTooLarge;
};

std::function<std::string(const fs::path&)> forgedH264(::glimra::testing::ForgedSize forged) {
    return [forged](const fs::path& path) { return ::glimra::testing::writeForgedSizeMovie(path, forged); };
}

std::function<std::string(const fs::path&)> restatedMotionJpeg(int width, int height) {
    return [=](const fs::path& path) { return ::glimra::testing::writeRestatedMotionJpeg(path, width, height); };
}

// A file's name as a test's name.
std::string fileTestName(std::string name) {
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class PicturesLargerThanAnyTheEditorShows : public BroughtFilesExportTest,
                                            public ::testing::WithParamInterface<ForgedFile> {};

TEST_P(PicturesLargerThanAnyTheEditorShows, AreRefusedByName) {
    namespace fixtures = ::glimra::testing;
    const ForgedFile& c = GetParam();
    const std::string oversized =
        "Its picture of 16240 \u00d7 16240 pixels is larger than 8192 pixels a side or 8192 \u00d7 4320 pixels in all.";
    const fs::path source = folder / c.name;
    ASSERT_EQ(c.write(source), "");
    const fs::path exported = folder / (std::string(c.name) + ".exported.mp4");
    fixtures::resetPeakMemory();
    const int64_t before = fixtures::residentMemoryBytes();
    importAndExport(source, exported);
    if (c.loads) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_LT(fixtures::peakMemoryBytes() - before, int64_t{300} << 20);
    } else {
        EXPECT_EQ(refusal, "\u201c" + std::string(c.name) + "\u201d cannot be imported. " + oversized);
        EXPECT_LT(fixtures::peakMemoryBytes() - before, int64_t{100} << 20);
        model::TimelineProject project = model::TimelineProject::makeNew("Stored");
        project.tracks.push_back(editor::makeIntakeTrack(
            model::TrackType::primary, {editor::makeIntakeClip(model::Url::fileUrl(source.string()), 1, 0)}));
        exportProject(std::move(project), exported);
    }
    ASSERT_TRUE(*outcome);
    // The load's sentence where the headers state the size; the reader's where a picture does.
    EXPECT_EQ((*outcome)->description, "The movie could not be exported because \u201c" + std::string(c.name) +
                                           "\u201d cannot be read. " +
                                           (c.loads ? media::errorText(c.error) : oversized));
    EXPECT_FALSE(fs::exists(exported));
}

INSTANTIATE_TEST_SUITE_P(
    Forged, PicturesLargerThanAnyTheEditorShows,
    ::testing::Values(
        ForgedFile{"sets.mkv", forgedH264(::glimra::testing::ForgedSize::parameterSets), false},
        ForgedFile{"header.mp4", forgedH264(::glimra::testing::ForgedSize::header), false},
        ForgedFile{"later.mkv", forgedH264(::glimra::testing::ForgedSize::fromOneSecond), true},
        ForgedFile{"frames.mkv", restatedMotionJpeg(::glimra::testing::kForgedSide, ::glimra::testing::kForgedSide),
                   true},
        ForgedFile{"undecodable.mov", restatedMotionJpeg(8192, 4320), true, media::MediaError::DecodeFailed}),
    [](const ::testing::TestParamInfo<ForgedFile>& info) { return fileTestName(info.param.name); });

// The largest real pictures load and export.
class TheLargestPictures : public BroughtFilesExportTest, public ::testing::WithParamInterface<media::PixelSize> {};

TEST_P(TheLargestPictures, LoadAndExport) {
    const media::PixelSize size = GetParam();
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + ".mp4";
    ASSERT_EQ(
        ::glimra::testing::writeTestClip(
            folder / name, {.width = size.width, .height = size.height, .frameRate = 2, .seconds = 1, .audio = false}),
        "");
    const fs::path exported = folder / (name + ".exported.mp4");
    importAndExport(folder / name, exported);
    EXPECT_EQ(refusal, std::nullopt);
    ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
    const auto written = media::probeAsset(exported.string());
    ASSERT_TRUE(written);
    EXPECT_NEAR(written->duration.seconds(), 1, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TheLargestPictures,
                         ::testing::Values(media::PixelSize{8192, 4320}, media::PixelSize{4320, 8192}),
                         [](const ::testing::TestParamInfo<media::PixelSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(BroughtFilesExportTest, StreamsThatStartAfterZeroExportWithPictureAndSoundTogether) {
    ::glimra::testing::FlashClipSpec avchd;
    avchd.output = {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "ac3", "-mpegts_m2ts_mode", "1"};
    // Cut 0.3 s before its 33-bit clock wraps.
    ::glimra::testing::FlashClipSpec wrapped;
    wrapped.output = {"-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "95442"};
    const std::pair<const char*, ::glimra::testing::FlashClipSpec> cases[] = {
        {"camcorder.ts", {}}, {"disc.mpg", {}}, {"avchd.m2ts", avchd}, {"wrapped.ts", wrapped}};
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::glimra::testing::writeFlashClip(folder / name, spec), "");
        const fs::path exported = folder / (std::string(name) + ".mp4");
        importAndExport(folder / name, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, spec.seconds, 0.1);

        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), spec.seconds, 0.1);
        const MediaTime flash = ::glimra::testing::firstFlashTime(exported.string());
        const double beep = ::glimra::testing::firstBeepSeconds(exported.string());
        EXPECT_NEAR(flash.seconds(), spec.flashAt, kSyncTolerance);
        EXPECT_NEAR(beep, spec.flashAt, kSyncTolerance);
    }
}

TEST_F(BroughtFilesExportTest, FilesWithoutAStatedLengthOrCutShortExportWhatCanBeRead) {
    ::glimra::testing::FlashClipSpec browser;
    browser.output = ::glimra::testing::browserWebm();
    ::glimra::testing::FlashClipSpec download;
    download.output = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart"};
    struct Case {
        const char* name;
        ::glimra::testing::FlashClipSpec spec;
        double keep;
        double length;
    };
    const Case cases[] = {{"browser.webm", browser, 1, 3}, {"download.mp4", download, 2.0 / 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::glimra::testing::writeFlashClip(folder / c.name, c.spec), "");
        if (c.keep < 1)
            ::glimra::testing::truncateFile(folder / c.name, c.keep);
        const fs::path exported = folder / (std::string(c.name) + ".mp4");
        importAndExport(folder / c.name, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, c.length, 0.35);

        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), clip.endTime, 0.1);
        EXPECT_TRUE(written->hasVideo() && written->hasAudio());
    }
}

// Screen recorders and browsers write movies in fragments; with reordered pictures and no edit list
// the first picture starts two frames (0.08 s) after the sound. That picture also shows before its
// own time, from the clip's start, so that the clip opens on its picture rather than on black; from
// it on every frame shows the picture of its own time, the flash where the file has it, and never a
// picture of another time. The beep comes with the flash.
TEST_F(BroughtFilesExportTest, FragmentedMoviesShowEachPictureAtItsOwnTime) {
    // The middle of a picture: the clip's grey, or the flash's white.
    constexpr int kGrey = 0x40, kWhite = 0xFF, kLevelTolerance = 12;
    for (const ::glimra::testing::FragmentedMovie& c : ::glimra::testing::kFragmentedMovies) {
        // Neither reordered nor with sound: nothing that the others do not show.
        if (!c.reordered && !c.sound)
            continue;
        SCOPED_TRACE(c.name);
        const ::glimra::testing::FlashClipSpec spec = c.spec();
        const fs::path source = folder / c.name;
        ASSERT_EQ(::glimra::testing::writeFlashClip(source, spec), "");
        const std::vector<::glimra::testing::ShownPicture> pictures =
            ::glimra::testing::picturesInOrder(source.string());
        ASSERT_FALSE(pictures.empty());
        ASSERT_NEAR(pictures.front().time.seconds(), c.firstPicture, 0.001);

        const fs::path exported = folder / (std::string(c.name) + ".exported.mp4");
        importAndExport(source, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, 3 + c.firstPicture, 0.025);  // to the end of the last picture
        auto reader = media::VideoFrameReader::open(exported.string());
        ASSERT_TRUE(reader) << media::errorName(reader.error());
        int frames = 0, early = 0;
        for (auto frame = reader.value()->next(); frame; frame = reader.value()->next(), ++frames) {
            const MediaTime time = frame->presentationTime();
            const int expected = ::glimra::testing::showingAt(pictures, time).bright ? kWhite : kGrey;
            const int level = ::glimra::testing::levelInTheMiddle(*frame);
            EXPECT_NEAR(level, expected, kLevelTolerance) << "at " << time.seconds() << " s";
            early += time < pictures.front().time ? 1 : 0;
        }
        EXPECT_NEAR(frames, clip.endTime * 30, 1);
        EXPECT_EQ(early, c.reordered ? 3 : 0);  // 0, 1/30 and 2/30 s come before 0.08 s
        if (c.sound) {
            EXPECT_NEAR(::glimra::testing::firstBeepSeconds(exported.string()),
                        ::glimra::testing::firstFlashTime(source.string()).seconds(), kSoundTolerance);
        }
    }
}

// Sound with gaps or a late start, reordered pictures, pictures that start a little after the file or
// after an empty edit, and a movie in fragments cut short: the export shows the flash at the file's
// own time and plays the beep with it, opens on the file's first picture unless the file truly has
// none yet, and runs as long as the file's pictures can be read.
TEST_F(BroughtFilesExportTest, SoundAndPictureKeepTheFilesTimes) {
    constexpr int kGrey = 0x40, kLevelTolerance = 12;
    for (const ::glimra::testing::TimedMovie& c : ::glimra::testing::timedMovies()) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_EQ(::glimra::testing::writeFlashClip(source, c.spec), "");
        if (c.keep < 1)
            ::glimra::testing::truncateFile(source, c.keep);
        const std::vector<::glimra::testing::ShownPicture> pictures =
            ::glimra::testing::picturesInOrder(source.string());
        ASSERT_FALSE(pictures.empty());
        const MediaTime flash = ::glimra::testing::firstFlashTime(source.string());
        ASSERT_NEAR(flash.seconds(), c.spec.flashAt, 0.1);

        const fs::path exported = folder / (std::string(c.name) + ".exported.mp4");
        importAndExport(source, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        // To the end of the last picture that can be read.
        const double lastEnd = pictures.back().time.seconds() + 0.04;
        EXPECT_NEAR(clip.endTime, lastEnd, 0.1);
        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), clip.endTime, 0.05);

        // The flash on the first exported frame at or after its time, the beep with it.
        const double exportedFlash = ::glimra::testing::firstFlashTime(exported.string()).seconds();
        EXPECT_GE(exportedFlash, flash.seconds() - 0.001);
        EXPECT_LT(exportedFlash, flash.seconds() + 1.0 / 30);
        const double beep = ::glimra::testing::firstBeepSeconds(exported.string());
        if (c.beeps) {
            EXPECT_NEAR(beep, flash.seconds(), kSoundTolerance);
        } else {
            EXPECT_TRUE(std::isnan(beep)) << beep;
        }
        // Up to the file's first picture: that picture, or black where the file has none for a while.
        auto reader = media::VideoFrameReader::open(exported.string());
        ASSERT_TRUE(reader);
        int early = 0;
        for (auto frame = reader.value()->next(); frame && frame->presentationTime() < pictures.front().time;
             frame = reader.value()->next(), ++early) {
            EXPECT_NEAR(::glimra::testing::levelInTheMiddle(*frame), c.emptyStart ? 0 : kGrey, kLevelTolerance)
                << "at " << frame->presentationTime().seconds() << " s";
        }
        EXPECT_EQ(early > 0, pictures.front().time > MediaTime::zero());
    }
}

// Sound whose clock jumps months ahead past the picture, and a header that states months over 4 s
// of packets: the clip is as long as the picture, the export takes as long as that and plays the
// beep with the flash, in bounded memory.
TEST_F(BroughtFilesExportTest, ABrokenClockExportsTheSoundItHolds) {
    for (const ::glimra::testing::BrokenClockMovie& c : ::glimra::testing::brokenClockMovies()) {
        if (!c.spec.picture || !c.cheapToPlay)
            continue;
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_EQ(::glimra::testing::writeFlashClip(source, c.spec), "");
        ::glimra::testing::resetPeakMemory();
        exportWhole(source, c.length);
        if (HasFatalFailure())
            return;
        EXPECT_NEAR(::glimra::testing::firstBeepSeconds(exportedMovie.string()),
                    ::glimra::testing::firstFlashTime(source.string()).seconds(), kSoundTolerance);
        EXPECT_LT(::glimra::testing::peakMemoryBytes(), int64_t{2} << 30);
    }
}

// Recordings joined on clocks days or hours apart, and a picture stamped 1.5 s early from 2 s on:
// the clip is as long as the pictures and the sound it holds, and the export shows both flashes
// with their beeps where reading the file straight through puts them.
TEST_F(BroughtFilesExportTest, PicturesAfterABreakInTheirClockExportWithTheSound) {
    for (const ::glimra::testing::PictureClockMovie& c : ::glimra::testing::pictureClockMovies()) {
        if (c.length > 5)  // the picture that rests plays as it did, a minute of export for nothing new
            continue;
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_EQ(c.write(source), "");
        ::glimra::testing::resetPeakMemory();
        exportWhole(source, c.length);
        if (HasFatalFailure())
            return;
        const std::vector<double> flashes =
            ::glimra::testing::flashStarts(::glimra::testing::picturesInOrder(exportedMovie.string()));
        const std::vector<double> beeps = ::glimra::testing::beepStarts(exportedMovie.string());
        ASSERT_EQ(flashes.size(), c.flashes.size());
        ASSERT_EQ(beeps.size(), c.flashes.size());
        for (size_t i = 0; i < flashes.size(); ++i) {
            EXPECT_NEAR(flashes[i], c.flashes[i], kSyncTolerance);
            EXPECT_NEAR(beeps[i], flashes[i], kSyncTolerance);
        }
        EXPECT_LT(::glimra::testing::peakMemoryBytes(), int64_t{1} << 30);
    }
}

// Takes joined end to end whose sound ends before, with or after their picture, or starts before
// or after it, and pictures whose clock steps back in Matroska (with B-frames or none, a step
// placed and one that only shortens a picture): the movie written plays each flash with its beep,
// where the probe's and the reader's table puts it.
TEST_F(BroughtFilesExportTest, JoinedTakesAndPicturesThatStepBackExportInSync) {
    namespace fixtures = ::glimra::testing;
    for (const fixtures::JoinedTakes& takes : fixtures::joinedTakes()) {
        if (takes.container != "ts" && takes.soundOver >= 0)  // the rest is left to the readers' table
            continue;
        SCOPED_TRACE(takes.name());
        const fs::path source = folder / takes.name();
        ASSERT_EQ(fixtures::writeJoinedTakes(source, takes), "");
        exportWhole(source, takes.start() + 4);
        if (HasFatalFailure())
            return;
        const std::vector<double> flashes = fixtures::flashStarts(fixtures::picturesInOrder(exportedMovie.string()));
        const std::vector<double> beeps = fixtures::beepStarts(exportedMovie.string());
        ASSERT_EQ(flashes.size(), 2u);
        ASSERT_EQ(beeps.size(), 2u);
        for (size_t i = 0; i < flashes.size(); ++i) {
            EXPECT_NEAR(flashes[i], takes.start() + 1 + 2 * double(i), kSyncTolerance + takes.codingSlack());
            EXPECT_NEAR(beeps[i], flashes[i], kSyncTolerance);
        }
    }
    for (const fixtures::SteppingPicture& movie :
         {fixtures::SteppingPicture{30, 0, 0.3, 2}, fixtures::SteppingPicture{30, 16, 0.7, 0.5},
          fixtures::SteppingPicture{60, 3, 0.3, 0.5}, fixtures::SteppingPicture{2, 3, 1.5, 2},
          fixtures::SteppingPicture{2, 0, 0.3, 2}}) {
        SCOPED_TRACE(movie.name());
        const fs::path source = folder / movie.name();
        ASSERT_EQ(fixtures::writeSteppingPicture(source, movie), "");
        const double start = fixtures::SteppingPicture::kStart;
        exportWhole(source, start + movie.length());
        if (HasFatalFailure())
            return;
        const std::vector<double> flashes = fixtures::flashStarts(fixtures::picturesInOrder(exportedMovie.string()));
        ASSERT_EQ(flashes.size(), 1u);
        EXPECT_NEAR(flashes.front(), start + movie.flash() - (movie.placed() ? 0 : movie.back), kSyncTolerance);
        EXPECT_NEAR(fixtures::firstBeepSeconds(exportedMovie.string()), start + movie.flash(), kSyncTolerance);
    }
}

// Pictures stored out of the order they are shown, two a second, as the command line's x264 and
// the program's takes code them, with sound running on 5 s past them (such a file is read through
// for breaks): the clip and the movie written keep the file's length, and the flash shows with its
// beep where it was. The rates, codings and containers between are left to the probe's and the
// reader's table.
TEST_F(BroughtFilesExportTest, PicturesStoredOutOfOrderExportWhereTheyShow) {
    for (const ::glimra::testing::PictureCoding& coding : ::glimra::testing::pictureCodings()) {
        if (std::string(coding.name) != "x264-defaults" && std::string(coding.name) != "take")
            continue;
        for (const char* container : {"mp4", "mkv"}) {
            const ::glimra::testing::ReorderedMovie movie{10, coding, container, 5};
            SCOPED_TRACE(movie.name());
            const fs::path source = folder / movie.name();
            ASSERT_EQ(::glimra::testing::writeReorderedMovie(source, movie), "");
            exportWhole(source, movie.length());
            if (HasFatalFailure())
                return;
            const std::vector<double> flashes =
                ::glimra::testing::flashStarts(::glimra::testing::picturesInOrder(exportedMovie.string()));
            ASSERT_EQ(flashes.size(), 1u);
            EXPECT_NEAR(flashes.front(), movie.flash(), kSyncTolerance);
            EXPECT_NEAR(::glimra::testing::firstBeepSeconds(exportedMovie.string()), flashes.front(), kSyncTolerance);
        }
    }
}

// Rewritten files: sound whose clock steps back exports whole with the beep at the flash; sound
// stating a sample rate no recording has is left out, costing nothing, and the picture exports;
// picture and sound stamped at the end of the 64-bit range are refused at the load, and a project
// that holds such a clip from before fails to export, naming the file, instead of writing black.
TEST_F(BroughtFilesExportTest, RewrittenClocksAndRatesExportOrAreRefused) {
    using Outcome = ::glimra::testing::RewrittenMovie::Outcome;
    for (const ::glimra::testing::RewrittenMovie& c : ::glimra::testing::rewrittenMovies()) {
        if (!c.spec.picture)
            continue;
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.name;
        ASSERT_EQ(::glimra::testing::writeRewrittenMovie(source, c), "");
        ::glimra::testing::resetPeakMemory();
        const fs::path exported = folder / (std::string(c.name) + ".exported.mp4");
        if (c.outcome == Outcome::refused) {
            importAndExport(source, exported);
            EXPECT_EQ(refusal, "\u201c" + std::string(c.name) + "\u201d cannot be imported. " +
                                   media::errorText(media::MediaError::UnplaceableTimestamps));
            model::TimelineProject project = model::TimelineProject::makeNew("Stored");
            project.tracks.push_back(editor::makeIntakeTrack(
                model::TrackType::primary, {editor::makeIntakeClip(model::Url::fileUrl(source.string()), 4, 0)}));
            exportProject(std::move(project), exported);
            ASSERT_TRUE(*outcome);
            EXPECT_NE((*outcome)->description.find("\u201c" + std::string(c.name) + "\u201d cannot be read."),
                      std::string::npos)
                << (*outcome)->description;
            EXPECT_FALSE(fs::exists(exported));
            continue;
        }
        importAndExport(source, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, 4, 0.1);
        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), 4, 0.1);
        EXPECT_NEAR(::glimra::testing::firstFlashTime(exported.string()).seconds(),
                    ::glimra::testing::firstFlashTime(source.string()).seconds(), 1.0 / 30);
        if (c.outcome == Outcome::plays) {
            EXPECT_NEAR(::glimra::testing::firstBeepSeconds(exported.string()),
                        ::glimra::testing::firstFlashTime(source.string()).seconds(), kSoundTolerance);
            // Sound to the end: the beep's last tenth of a second lies in the last second.
            const auto samples = media::readAllAudio(exported.string(), 48000, 1, MediaTime{3, 1});
            ASSERT_TRUE(samples);
            EXPECT_GT(samples->size(), 48000u * 9 / 10);
        } else {
            EXPECT_FALSE(written->hasAudio());
        }
        EXPECT_LT(::glimra::testing::peakMemoryBytes(), int64_t{1} << 30);
    }
}

// Numbers at the edges of what a file holds: sound of 64 channels plays, mixed to the movie's, with
// the beep at the flash; a movie that reads as 13 hours and an empty file are left out of the load
// with a sentence that says why, and nothing is exported from them. A project that holds such a clip
// from before fails to export at once, naming the file with the load's reason.
TEST_F(BroughtFilesExportTest, OutsizedNumbersExportOrAreLeftOutSayingWhy) {
    namespace fixtures = ::glimra::testing;
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> write;
        std::optional<std::string> reason;  // why the load leaves it out; none when it exports
        const char* cannot = "";            // how the export's failure says the file cannot be had
    };
    const Case cases[] = {
        {"ch64.mkv", [](const fs::path& path) { return fixtures::writeFlashClip(path, fixtures::manyChannelSpec(64)); },
         std::nullopt},
        {"ch9.mkv", [](const fs::path& path) { return fixtures::writeFlashClip(path, fixtures::manyChannelSpec(9)); },
         std::nullopt},
        {"thirteen-hours.mkv", [](const fs::path& path) { return fixtures::writeLongMovie(path, 46800); },
         "It is 13 hours long, longer than the 12 hours a project holds.", "cannot be used."},
        {"empty.mov",
         [](const fs::path& path) {
             fixtures::writeTextFile(path, "");
             return std::string();
         },
         "The file is empty.", "cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.write(folder / c.name), "");
        const fs::path exported = folder / (std::string(c.name) + ".exported.mp4");
        importAndExport(folder / c.name, exported);
        if (c.reason) {
            EXPECT_EQ(refusal, "\u201c" + std::string(c.name) + "\u201d cannot be imported. " + *c.reason);
            EXPECT_FALSE(fs::exists(exported));
            for (const double length : {1.0, 46800.0}) {
                model::TimelineProject project = model::TimelineProject::makeNew("Stored");
                project.tracks.push_back(editor::makeIntakeTrack(
                    model::TrackType::primary,
                    {editor::makeIntakeClip(model::Url::fileUrl((folder / c.name).string()), length, 0)}));
                ::glimra::testing::resetPeakMemory();
                const int64_t before = ::glimra::testing::residentMemoryBytes();
                exportProject(std::move(project), exported);
                ASSERT_TRUE(*outcome);
                EXPECT_EQ((*outcome)->description, "The movie could not be exported because \u201c" +
                                                       std::string(c.name) + "\u201d " + c.cannot + " " + *c.reason);
                EXPECT_FALSE(fs::exists(exported));
                EXPECT_LT(::glimra::testing::peakMemoryBytes() - before, int64_t{100} << 20);
            }
            continue;
        }
        EXPECT_EQ(refusal, std::nullopt);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), 3, 0.1);
        const media::TrackInfo* sound = written->firstTrack(media::TrackKind::Audio);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, 2);
        EXPECT_NEAR(fixtures::firstBeepSeconds(exported.string()), 2, kSyncTolerance);
    }
}

}  // namespace
}  // namespace glimra::exporter::testing
