/*
 * Tests how a phone camera's clip is made upright after a take, by cropping to 9:16 or by turning.
 * The first group checks the pure rules (angles, crop rectangles, plans) on plain numbers. The
 * second writes short clips of colour bars, runs the processing on them and looks at the returned
 * path, the log lines, the probed tracks and the pixels. A returned path names the file holding
 * the result, and nullopt means the take was left alone.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Glimra/capture/continuity_clip_processing.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/capture/captured_log.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using media::AffineTransform;

// The UUID as id is what makes a device named just "iPhone" a phone camera.
const DeviceIdentity kPhoneCamera{"iPhone", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"};

// A half-second clip of test bars with a tone (unless `audio` is false).
fs::path makeClip(const std::string& name, int width, int height, double rotation = 0, bool audio = true) {
    // Each clip gets a folder of its own, so a test can count the files beside it and find any
    // working file left behind.
    const fs::path path = testing::makeTempFolder("continuity") / name;
    testing::TestClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = 0.5;
    spec.rotationDegrees = rotation;
    spec.audio = audio;
    // writeTestClip reports trouble as text, and an empty text means success; comparing with it
    // prints the reason when the clip cannot be written.
    EXPECT_EQ(testing::writeTestClip(path, spec), "");
    return path;
}

// Opens the file anew for each call, so the pixels come from what is on disk after the take was
// replaced.
graphics::Frame firstFrameOf(const fs::path& path) {
    auto reader = media::VideoFrameReader::open(path.string());
    EXPECT_TRUE(reader);
    auto frame = (*reader)->next();
    EXPECT_TRUE(frame);
    return *frame;
}

TEST(ContinuityClipRulesTest, RightAnglesOfTransforms) {
    // The last two numbers, the shift, play no part: 50 and 60 still give 0 degrees. Small errors
    // are forgiven, with 0.009 in place of 0 accepted and 0.02 refused. A mirror image is no
    // rotation, and 0.7071 throughout is a turn of 45 degrees, so both give nullopt.
    const std::pair<AffineTransform, std::optional<double>> cases[] = {
        {{1, 0, 0, 1, 50, 60}, 0.0},
        {{0, 1, -1, 0, 1080, 0}, 90.0},
        {{-1, 0, 0, -1, 0, 0}, 180.0},
        {{0, -1, 1, 0, 0, 1920}, 270.0},
        {{0.009, 0.995, -1.005, 0, 0, 0}, 90.0},
        {{0.02, 1, -1, 0, 0, 0}, std::nullopt},
        {{-1, 0, 0, 1, 0, 0}, std::nullopt},  // a mirror
        {{0.7071, 0.7071, -0.7071, 0.7071, 0, 0}, std::nullopt},
    };
    for (const auto& [transform, angle] : cases) {
        SCOPED_TRACE(transform.a);
        EXPECT_EQ(rightAngleOfTransform(transform), angle);
    }
}

TEST(ContinuityClipRulesTest, PortraitCropIsTheCentredNineBySixteenPart) {
    struct Case {
        double width, height;
        std::optional<CropRect> crop;
    };
    // A clip that is too wide keeps its height: 1080 * 9 / 16 = 607.5 wide, starting at (1920 -
    // 607.5) / 2 = 656.25. One that is too tall keeps its width: 1080 * 16 / 9 = 1920 high,
    // starting at (2400 - 1920) / 2 = 240. At 1080x1900 the ratio is about 0.568 against 0.5625,
    // near enough to leave alone, while 1080x1700 at about 0.635 is cropped.
    const Case cases[] = {
        {1920, 1080, CropRect{656.25, 0, 607.5, 1080}},
        {1080, 1700, CropRect{61.875, 0, 956.25, 1700}},
        {1080, 2400, CropRect{0, 240, 1080, 1920}},
        {1000, 1000, CropRect{218.75, 0, 562.5, 1000}},
        {1080, 1920, std::nullopt},
        {1080, 1900, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(portraitCropRect(c.width, c.height), c.crop);
    }
}

TEST(ContinuityClipRulesTest, NormalizationPlans) {
    // A wide clip asked to stand upright turns a quarter clockwise.
    NormalizationPlan plan = planContinuityNormalization(1920, 1080, {}, 90, 0);
    EXPECT_EQ(plan.checkLine,
              "📐 Continuity orientation check: desired=90°, applied=0°, targetPortrait=true, currentPortrait=false, "
              "currentAngle=0°");
    EXPECT_FALSE(plan.skip);
    // The turn alone would move the picture to negative x; the shift of 1080 brings it back. The
    // point (x, y) goes to (1080 - y, x), so the corner (0, 0) lands at (1080, 0) and (1920, 1080)
    // at (0, 1920), which fills the 1080x1920 result.
    EXPECT_EQ(plan.transform, (AffineTransform{0, 1, -1, 0, 1080, 0}));
    EXPECT_EQ(plan.width, 1080);
    EXPECT_EQ(plan.height, 1920);

    plan = planContinuityNormalization(1920, 1080, {}, 270, 0);
    // The opposite quarter turn sends (x, y) to (y, 1920 - x), so here the shift is needed along
    // the height.
    EXPECT_EQ(plan.transform, (AffineTransform{0, -1, 1, 0, 0, 1920}));

    plan = planContinuityNormalization(1920, 1080, {}, 180, 0);
    // A half turn needs both shifts and keeps the size, which is why the width stays 1920.
    EXPECT_EQ(plan.transform, (AffineTransform{-1, 0, 0, -1, 1920, 1080}));
    EXPECT_EQ(plan.width, 1920);

    // Requested 0: the applied angle decides, the line still shows the request.
    plan = planContinuityNormalization(1920, 1080, {}, 0, 90);
    EXPECT_EQ(plan.desiredAngle, 90);
    EXPECT_NE(plan.checkLine.find("desired=0°, applied=90°"), std::string::npos);
    // 350 lands on 270: being 10 degrees short of a full turn does not make it 0.
    EXPECT_EQ(planContinuityNormalization(1920, 1080, {}, 350, 0).desiredAngle, 270);

    // Already turned as wanted.
    EXPECT_TRUE(planContinuityNormalization(1920, 1080, {0, 1, -1, 0, 1080, 0}, 90, 0).skip);

    // An unrecognised transform: normalised only when its shape differs from the target.
    const AffineTransform tilted{0.96, 0.28, -0.28, 0.96, 0, 0};
    plan = planContinuityNormalization(1920, 1080, tilted, 90, 0);
    // An angle of -1 in the line stands for a transform that is no right angle, so the decision
    // rests on the shape alone.
    EXPECT_NE(plan.checkLine.find("currentPortrait=false, currentAngle=-1°"), std::string::npos);
    EXPECT_FALSE(plan.skip);
    // 180 asks for a landscape picture and the tilted clip already counts as one, so there is
    // nothing to do.
    EXPECT_TRUE(planContinuityNormalization(1920, 1080, tilted, 180, 0).skip);
    // A square counts as upright.
    EXPECT_TRUE(planContinuityNormalization(1000, 1000, {}, 90, 0).checkLine.find("currentPortrait=true") !=
                std::string::npos);
}

TEST(ContinuityClipProcessingTest, CropsAWideClipToNineBySixteenInPlace) {
    const fs::path take = makeClip("crop_take1.mov", 192, 108);
    // Left over from an earlier attempt.
    testing::writeTextFile(take.parent_path() / "crop_take1_continuity_9x16.mov", "partial");
    CapturedLog log;
    // Asks for MP4 while the take is named .mov: the format decides the contents, and the path
    // stays the same so that references to the take still hold.
    EXPECT_EQ(applyContinuityPortraitCrop(take, model::ExportFormat::mp4), take);
    // The stale file must not block the export, and the new output of that name must have been
    // moved over the take.
    EXPECT_FALSE(fs::exists(take.parent_path() / "crop_take1_continuity_9x16.mov"));
    EXPECT_EQ(log.count("✅ Continuity portrait fallback crop applied (center 9:16)"), 1u);

    const auto probed = media::probeAsset(take.string());
    ASSERT_TRUE(probed);
    const media::TrackInfo* video = probed->firstTrack(media::TrackKind::Video);
    ASSERT_TRUE(video);
    // 108 * 9 / 16 = 60.75, which comes out as 60 pixels wide.
    EXPECT_EQ(video->naturalSize, (media::PixelSize{60, 108}));
    // The crop is written into the pixels, so no transform may remain for a player to apply.
    EXPECT_TRUE(video->preferredTransform.isIdentity());
    EXPECT_TRUE(probed->hasAudio());
    EXPECT_NEAR(probed->duration.seconds(), 0.5, 0.1);
    // MPEG-4 under the take's .mov name.
    EXPECT_EQ(testing::majorBrand(take), "isom");
    // The middle of the bars (source x 65.6 ... 126.4, bars 24 wide): cyan, green, magenta, red.
    const graphics::Frame frame = firstFrameOf(take);
    const int bars[] = {2, 3, 4, 5};
    // The samples lie inside the bars, away from their edges. Column 3 is source x of about 68.6,
    // in bar 2 (48 to 72); column 57 is about 122.6, in bar 5 (120 to 144). The colour distance of
    // 40 leaves room for lossy encoding.
    const int xs[] = {3, 20, 40, 57};
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(testing::colourDistance(frame.pixel(xs[i], 20), testing::barColour(bars[i])), 40) << xs[i];
}

TEST(ContinuityClipProcessingTest, TurnsAWideClipUprightAndHalfTurnsOne) {
    struct Case {
        double requested;
        media::PixelSize size;
        // Bars expected at the top-right and at the bottom-right of the result.
        int topRightBar, bottomRightBar;
    };
    // A quarter turn clockwise puts the first (white) bar on top; a half turn puts the last on the
    // left, so the first is on the right, top and bottom alike.
    const Case cases[] = {{90, {90, 160}, 0, 7}, {180, {160, 90}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const fs::path take = makeClip("turn_take1.mov", 160, 90, 0, /*audio=*/false);
        CapturedLog log;
        EXPECT_EQ(normalizeContinuityOrientation(take, c.requested, 0, model::ExportFormat::mov), take);
        // The line appears once the take has been replaced, so a count of one also rules out a
        // second pass.
        EXPECT_EQ(log.count("✅ Continuity orientation corrected to match phone orientation"), 1u);
        const auto probed = media::probeAsset(take.string());
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->firstTrack(media::TrackKind::Video)->naturalSize, c.size);
        EXPECT_FALSE(probed->hasAudio());
        // Brands are four characters long, so "qt" is padded with two spaces.
        EXPECT_EQ(testing::majorBrand(take), "qt  ");
        const graphics::Frame frame = firstFrameOf(take);
        const int w = frame.width(), h = frame.height();
        // The bars fill the upper part of the source, so after a half turn they lie at the bottom.
        // The row is therefore measured up from the last one, by half the height of the bar area.
        const int y = c.requested == 180 ? h - 1 - testing::barAreaHeight(90) / 2 : 3;
        if (c.requested == 90) {
            // A clockwise quarter turn makes the source's top edge the right edge. Near the top
            // right the sample comes from source x of about 3, in the first bar, and near the
            // bottom right from about 156, in the last of eight bars 20 wide.
            EXPECT_LE(testing::colourDistance(frame.pixel(w - 4, 3), testing::barColour(c.topRightBar)), 40);
            EXPECT_LE(testing::colourDistance(frame.pixel(w - 4, h - 4), testing::barColour(c.bottomRightBar)), 40);
        } else {
            EXPECT_LE(testing::colourDistance(frame.pixel(w - 4, y), testing::barColour(c.topRightBar)), 40);
            EXPECT_LE(testing::colourDistance(frame.pixel(3, y), testing::barColour(7)), 40);
        }
    }
}

TEST(ContinuityClipProcessingTest, SkipsWithoutTouchingTheTake) {
    const fs::path upright = makeClip("skip_take1.mov", 90, 160, 0, false);
    // Stored as 160x90 with a 90 degree rotation, so it is shown upright although its pixels are
    // wide. This is the case where a wanted angle of 90 is already met.
    const fs::path rotated = makeClip("skip_take2.mov", 160, 90, 90, false);
    // Taken before the runs, so that rewriting the file, even with the same contents, would show
    // as a newer time.
    const auto before = fs::last_write_time(upright);
    struct Case {
        const char* what;
        std::function<std::optional<fs::path>()> run;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"near 9:16",
         [&] { return applyContinuityPortraitCrop(upright, model::ExportFormat::mov); },
         {"🔄 Applying Continuity portrait fallback crop (9:16 center)...",
          "📐 Continuity clip already near 9:16 portrait, skipping crop"}},
        {"no angle",
         [&] { return normalizeContinuityOrientation(upright, 0, 0, model::ExportFormat::mov); },
         {"📐 Continuity orientation check: no reliable angle signal, skipping normalization"}},
        {"already turned",
         [&] { return normalizeContinuityOrientation(rotated, 90, 0, model::ExportFormat::mov); },
         {"📐 Continuity orientation check: desired=90°, applied=0°, targetPortrait=true, currentPortrait=true, "
          "currentAngle=90°"}},
        {"not a phone camera",
         [&] {
             // Portrait mode and an angle of 90 would lead to a crop for a phone camera; the
             // webcam's identity alone stops it, before any line is logged.
             return postProcessContinuityClip(upright, DeviceIdentity{"Webcam", "usb-1"},
                                              {90, 0, model::CameraOrientationMode::portrait},
                                              model::ExportFormat::mov);
         },
         {}},
        {"no camera",
         [&] { return postProcessContinuityClip(upright, std::nullopt, {}, model::ExportFormat::mov); },
         {}},
        {"portrait mode crops",
         [&] {
             // Portrait mode goes to the crop and not to the turning, even with an angle of 90
             // given; the expected lines show which path was taken.
             return postProcessContinuityClip(upright, kPhoneCamera, {90, 0, model::CameraOrientationMode::portrait},
                                              model::ExportFormat::mov);
         },
         {"🔄 Applying Continuity portrait fallback crop (9:16 center)...",
          "📐 Continuity clip already near 9:16 portrait, skipping crop"}},
        {"landscape mode normalises",
         [&] {
             // Landscape mode goes to the turning. Both angles are 0, so it ends at once for want
             // of a usable angle.
             return postProcessContinuityClip(upright, kPhoneCamera, {0, 0, model::CameraOrientationMode::landscape},
                                              model::ExportFormat::mov);
         },
         {"📐 Continuity orientation check: no reliable angle signal, skipping normalization"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        EXPECT_EQ(c.run(), std::nullopt);
        // Compares the whole list, so a line too many fails as well as a missing one.
        EXPECT_EQ(log.lines(), c.lines);
    }
    EXPECT_EQ(fs::last_write_time(upright), before);
    // One entry means the take itself and no working file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(upright.parent_path()), fs::directory_iterator()), 1);
}

TEST(ContinuityClipProcessingTest, FailuresLeaveTheTakeAsItWas) {
    // No video at all.
    {
        CapturedLog log;
        // The shared audio-only clip can be used directly, since the missing video track ends the
        // work before anything is written.
        EXPECT_EQ(applyContinuityPortraitCrop(testing::standardClip(testing::StandardClip::AudioOnly),
                                              model::ExportFormat::mov),
                  std::nullopt);
        EXPECT_EQ(log.lines().back(), "⚠️ No continuity video track found for portrait crop");
        EXPECT_EQ(normalizeContinuityOrientation(testing::standardClip(testing::StandardClip::AudioOnly), 90, 0,
                                                 model::ExportFormat::mov),
                  std::nullopt);
        EXPECT_EQ(log.lines().back(), "⚠️ No continuity video track found");
    }
    // A folder where the output goes: the export fails, the take stays.
    const fs::path take = makeClip("blocked_take1.mov", 160, 90);
    const auto size = fs::file_size(take);
    // A leftover file of this kind is simply replaced, as the crop test shows, but a folder cannot
    // be written over, so the export is bound to fail.
    fs::create_directory(take.parent_path() / "blocked_take1_continuity_normalized.mov");
    CapturedLog log;
    EXPECT_EQ(normalizeContinuityOrientation(take, 90, 0, model::ExportFormat::mov), std::nullopt);
    // Checks the fixed opening of the message; the reason that follows comes from the export and
    // may vary.
    EXPECT_EQ(log.count("⚠️ Continuity orientation export failed: "), 1u);
    EXPECT_EQ(fs::file_size(take), size);
}

TEST(ContinuityClipProcessingTest, AFailedReplaceKeepsBothFilesAndNamesTheOutput) {
    const fs::path folder = testing::makeTempFolder("replace");
    const fs::path output = folder / "take1_continuity_9x16.mov";
    const fs::path take = folder / "take1.mov";
    testing::writeTextFile(output, "processed");
    fs::create_directory(take);
    // A file inside makes the folder non-empty, so it cannot be replaced by the output file. That
    // forces the failure at the last step, after the processing has succeeded.
    testing::writeTextFile(take / "inside", "x");
    CapturedLog log;
    // Gives back the output's path, because that is where the finished clip still is; returning
    // the take's path would point the caller at something unprocessed.
    EXPECT_EQ(replaceTakeFile(output, take, "Failed to replace: ", "replaced"), output);
    EXPECT_TRUE(fs::is_regular_file(output));
    EXPECT_TRUE(fs::is_directory(take));
    EXPECT_EQ(log.count("⚠️ Failed to replace: "), 1u);

    // The inner file goes first, as fs::remove deletes a folder only when it is empty.
    fs::remove(take / "inside");
    fs::remove(take);
    testing::writeTextFile(take, "original");
    EXPECT_EQ(replaceTakeFile(output, take, "Failed to replace: ", "replaced"), take);
    EXPECT_FALSE(fs::exists(output));
    // "processed" has 9 bytes and "original" has 8, so the size tells which contents the take now
    // holds.
    EXPECT_EQ(fs::file_size(take), 9u);
}

}  // namespace
}  // namespace glimra::capture
