/*
 * Checks how capture sources are named, compared, filtered and sized, using hand-built display and
 * window descriptions instead of a live screen. The window helper supplies those descriptions; the
 * tests pass them to the source factories or the option builders and compare the results with
 * literal values. Further tests pin the texts of capture modes and errors, and the pixel size and
 * bit rate that belong to each video quality. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "Glimra/capture/screen_capture_error.h"
#include "Glimra/capture/screen_capture_manager.h"
#include "Glimra/capture/screen_capture_output.h"
#include "Glimra/capture/screen_capture_source.h"

namespace glimra::capture {
namespace {

using model::VideoQuality;

// An absent title and an empty one are distinct inputs here, and an absent app leaves the window
// without an owner. The defaults describe an ordinary visible window, so a test spells out just
// what makes its window unusual.
WindowInfo window(uint64_t id, std::optional<std::string> title, double width, double height,
                  std::optional<std::string> app, bool onScreen = true, WindowRole role = WindowRole::normal) {
    WindowInfo info;
    info.windowID = id;
    info.title = std::move(title);
    info.frame = {0, 0, width, height};
    info.isOnScreen = onScreen;
    if (app)
        info.owningApplication = RunningApplication{"id." + *app, *app};
    info.role = role;
    return info;
}

// A window's name falls back from its title to its application and then to a fixed text. The
// fallback is for an absent title: an empty one is kept as it is.
TEST(ScreenCaptureSourceTest, NamesAndEqualityFollowTheHandle) {
    const DisplayInfo display{69, "screen", 0, 0, 1512, 982};
    EXPECT_EQ(ScreenCaptureSource::display(display).displayName(), "Display 69");
    EXPECT_EQ(ScreenCaptureSource::window(window(5, "Doc", 300, 200, "Notes")).displayName(), "Doc");
    EXPECT_EQ(ScreenCaptureSource::window(window(5, "", 300, 200, "Notes")).displayName(), "");
    EXPECT_EQ(ScreenCaptureSource::window(window(5, std::nullopt, 300, 200, "Notes")).displayName(), "Notes");
    EXPECT_EQ(ScreenCaptureSource::window(window(5, std::nullopt, 300, 200, std::nullopt)).displayName(),
              "Unknown Window");

    // Equality rests on the identifier alone, so a source still matches after its display is
    // resized or its window is retitled.
    DisplayInfo resized = display;
    resized.width = 800;
    EXPECT_EQ(ScreenCaptureSource::display(display), ScreenCaptureSource::display(resized));
    EXPECT_NE(ScreenCaptureSource::display(display), ScreenCaptureSource::display({70, "x", 0, 0, 1512, 982}));
    EXPECT_EQ(ScreenCaptureSource::window(window(5, "a", 1, 1, "A")),
              ScreenCaptureSource::window(window(5, "b", 2, 2, "B")));
    // The same number as a display and as a window are different sources.
    EXPECT_NE(ScreenCaptureSource::display({5, "", 0, 0, 1, 1}), ScreenCaptureSource::window(window(5, "", 1, 1, "")));
}

// The number in a label is the place in the list, not the display's ID: the second entry has ID 3
// but reads "Display 2".
TEST(ScreenCaptureSourceTest, DisplayOptionsAreLabelledByPosition) {
    const auto options = makeDisplayOptions({{7, "a", 0, 0, 1512, 982}, {3, "b", 1512, 0, 1920, 1080}});
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].label, "Main Display (1512\u00D7982)");
    EXPECT_EQ(options[1].label, "Display 2 (1920\u00D71080)");
    EXPECT_EQ(options[1].display.displayID, 3u);
}

TEST(ScreenCaptureSourceTest, WindowOptionsKeepUsableWindowsSortedByApplication) {
    // The size bounds are exclusive: 200 wide or 100 high is left out, while 201 by 101 stays.
    // Off-screen, dock and desktop windows are dropped whatever their size.
    const std::vector<WindowInfo> windows = {
        window(1, "Browse", 800, 600, "Safari"),
        window(2, "Too narrow", 200, 600, "Safari"),
        window(3, "Too low", 800, 100, "Safari"),
        window(4, "Just big enough", 201, 101, "Notes"),
        window(5, "Hidden", 800, 600, "Notes", false),
        window(6, "Panel", 1920, 400, "Panel", true, WindowRole::dock),
        window(7, "Desktop", 1920, 1080, "Files", true, WindowRole::desktop),
        window(8, std::nullopt, 800, 600, "Finder"),
        window(9, "", 800, 600, "zoom"),
        window(10, "Second", 800, 600, "Finder"),
        window(11, "Orphan", 800, 600, std::nullopt),
        window(12, "Accented", 800, 600, "E\u0301diteur"),  // decomposed: sorts as "Éditeur"
        window(13, "Plain", 800, 600, "\u00C9diteur"),
    };
    const auto options = makeWindowOptions(windows);
    std::vector<std::tuple<uint64_t, std::string, std::string>> got;
    for (const auto& option : options)
        got.emplace_back(option.window.windowID, option.title, option.appName);
    // Two Finder windows keep their input order, as "Untitled" comes before "Second". An empty
    // title takes the application's name, an absent one becomes "Untitled". Both spellings of the
    // accented name sort together after "zoom"; compared byte by byte, the decomposed one would
    // start with a plain E and come before Finder. The names themselves are returned unchanged.
    const std::vector<std::tuple<uint64_t, std::string, std::string>> expected = {
        {8, "Untitled", "Finder"},         {10, "Second", "Finder"},      {4, "Just big enough", "Notes"},
        {1, "Browse", "Safari"},           {11, "Orphan", "Unknown"},     {9, "zoom", "zoom"},
        {12, "Accented", "E\u0301diteur"}, {13, "Plain", "\u00C9diteur"},
    };
    EXPECT_EQ(got, expected);
}

TEST(ScreenCaptureSourceTest, CaptureModesAndErrorsHaveTheirTexts) {
    using Mode = ScreenCaptureManager::CaptureMode;
    EXPECT_EQ(enumToString(Mode::display), "Display");
    EXPECT_EQ(enumFromString<Mode>("Window"), Mode::window);
    // Parsing is case-sensitive.
    EXPECT_FALSE(enumFromString<Mode>("window").has_value());
    EXPECT_EQ(errorDescription(ScreenCaptureError::noDisplaySelected), "No display selected for capture");
    EXPECT_EQ(errorDescription(ScreenCaptureError::failedToCreateStream), "Failed to create screen capture stream");
    EXPECT_EQ(errorDescription(ScreenCaptureError::permissionDenied), "Screen recording permission denied");
    // The enum must convert implicitly to a standard error code, and the code's message must match
    // the direct description.
    const std::error_code code = ScreenCaptureError::failedToCreateStream;
    EXPECT_EQ(code.message(), "Failed to create screen capture stream");
    EXPECT_EQ(code, ScreenCaptureError::failedToCreateStream);
}

TEST(ScreenCapturePixelSizeTest, ScalesDownToTheQualityAndNeverUp) {
    struct Case {
        double width, height, scale;
        VideoQuality quality;
        int expectedWidth, expectedHeight;
    };
    // Sizes are first multiplied by the scale, then shrunk so that the longest side fits the
    // quality, with fractions cut off. For the first case, 1964 x 1920 / 3024 is 1246.98, which
    // gives 1246.
    const Case cases[] = {
        {1512, 982, 2.0, VideoQuality::hd1080, 1920, 1246},  // from 3024 x 1964
        {1512, 982, 2.0, VideoQuality::hd720, 1280, 831},    // odd heights stay odd
        {1920, 1080, 1.0, VideoQuality::uhd4k, 1920, 1080},  // never enlarged
        {1920, 1080, 1.0, VideoQuality::hd720, 1280, 720},
        {1080, 1920, 1.0, VideoQuality::hd720, 720, 1280},  // the longest side may be the height
        {3840, 2160, 1.0, VideoQuality::uhd4k, 3840, 2160},
        {1512, 982, 2.0, VideoQuality::uhd4k, 3024, 1964},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scale));
        EXPECT_EQ(screenCapturePixelSize(c.width, c.height, c.scale, c.quality),
                  (media::PixelSize{c.expectedWidth, c.expectedHeight}));
    }
    EXPECT_EQ(screenCaptureLimits(VideoQuality::hd720).averageBitRate, 5'000'000);
    EXPECT_EQ(screenCaptureLimits(VideoQuality::hd1080).averageBitRate, 10'000'000);
    EXPECT_EQ(screenCaptureLimits(VideoQuality::uhd4k).averageBitRate, 35'000'000);
}

}  // namespace
}  // namespace glimra::capture
