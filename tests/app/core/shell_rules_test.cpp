/*
 * Checks small rules of the app's shell one by one: which runtime log lines count as noise, how a
 * capture device is labelled, what the recent-projects menu holds, when a relaunch ends the
 * running app, and how the record button, card borders and notices look. The tests share no state,
 * and the rule checks compare plain values with fixed expectations. Only the relauncher needs a
 * dispatcher, because its outcome arrives through a queue that the test has to drain.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/app/core/application_relauncher.h"
#include "Glimra/app/core/capture_device_name.h"
#include "Glimra/app/core/kit_looks.h"
#include "Glimra/app/core/open_recent_menu.h"
#include "Glimra/app/core/runtime_log_noise_filter.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::app {
namespace {

// Hits stand beside near misses: "CMIO_" and "CMIOHardware" count, a bare "CMIO" and a lower-case
// "cmio_" do not. A filter that looked for "CMIO" alone or ignored case would hide ordinary lines.
// An empty line is kept.
TEST(RuntimeLogNoiseFilterTest, MarkersAnywhereAndCaseSensitive) {
    struct Case {
        const char* line;
        bool noise;
    } const cases[] = {
        {"2026-01-01 10:00:00.123 glimra[42:77] CMIO_Unit_Synchronizer.cpp:32 reset", true},
        {"   <<<< AVCaptureMovieFileOutput >>>> finished writing   ", true},
        {"CMIOHardware.cpp:1 x", true},
        {"createFromPixelbuffer: TransferFunctionKey not found", true},
        {"createFromPixelbuffer: kCVImageBufferYCbCrMatrixKey not found", true},
        {"cmio_ in lower case", false},
        {"CMIO without the underscore", false},
        {"", false},
        {"an ordinary warning", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RuntimeLogNoiseFilter::isNoise(c.line), c.noise);
    }
}

// The whole name has to match once outer whitespace and case are ignored, so "Studio iPhone" stays
// plain. The label keeps the name as given: " iPad " becomes " iPad  (Screen)" with two spaces. An
// identifier in UUID form leaves "iPhone" unmarked, while dashes alone, as in "a-b-c-d", do not.
TEST(CaptureDeviceDisplayNameTest, MarksThePhoneAndTabletScreens) {
    struct Case {
        const char* name;
        const char* uid;
        const char* shown;
    } const cases[] = {
        {"iPhone", "00008110001A2B3C", "iPhone (Screen)"},
        {" iPad ", "abc-def", " iPad  (Screen)"},
        {"IPHONE\n", "x", "IPHONE\n (Screen)"},
        {"iPhone", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "iPhone"},
        {"iPhone", "a-b-c-d", "iPhone (Screen)"},
        {"Studio iPhone", "x", "Studio iPhone"},
        {"iPhone Camera", "x", "iPhone Camera"},
        {"Built-in Camera", "usb-0000:00:14.0-1", "Built-in Camera"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureDeviceDisplayName(c.name, c.uid), c.shown);
    }
}

TEST(OpenRecentItemsTest, PlaceholderOrProjectsThenClear) {
    using Kind = OpenRecentItem::Kind;
    // With no projects the placeholder stands alone, with neither a divider nor a clear entry.
    const auto empty = openRecentItems({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, Kind::placeholder);
    EXPECT_EQ(empty[0].title, "No Recent Projects");

    // Equal names with different ids: an item that lost its project, or a list that merged by
    // name, would fail the comparisons below.
    const RecentProject a{Uuid::random(), "Demo"}, b{Uuid::random(), "Demo"};
    const auto items = openRecentItems({a, b});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (OpenRecentItem{Kind::project, "Demo", a}));
    EXPECT_EQ(items[1], (OpenRecentItem{Kind::project, "Demo", b}));  // same name, own project
    EXPECT_EQ(items[2].kind, Kind::divider);
    EXPECT_EQ(items[3].kind, Kind::clear);
    EXPECT_EQ(items[3].title, "Clear Recent");
}

TEST(ApplicationRelauncherTest, TerminatesOnlyOnceTheNewInstanceStarted) {
    dispatch::ManualDispatcher dispatcher;
    // The empty optional stands for a start that worked, the text for one that failed.
    for (const std::optional<std::string>& failure :
         {std::optional<std::string>(), std::optional<std::string>("No such file")}) {
        int terminated = 0;
        std::optional<std::string> reported;
        // The three callbacks start the new instance and return its error, end this one, and show
        // a message.
        ApplicationRelauncher relauncher(dispatcher, {[&] { return failure; }, [&] { ++terminated; },
                                                      [&](std::string text) { reported = std::move(text); }});
        relauncher.relaunchApplication();
        EXPECT_EQ(terminated, 0) << "the outcome arrives on the main queue";
        // Draining inside the pass delivers this case's outcome while its counter and text still
        // exist, and keeps it out of the next pass.
        dispatcher.drain();
        if (failure) {
            EXPECT_EQ(terminated, 0);
            EXPECT_EQ(reported, "Failed to relaunch Glimra: No such file");
        } else {
            EXPECT_EQ(terminated, 1);
            EXPECT_FALSE(reported);
        }
    }
}

TEST(KitLooksTest, RecordButtonByState) {
    using Centre = RecordButtonLook::Centre;
    // The second flag swaps the dot for a spinner only while the first is off. With the first on,
    // both calls give the stop square and 80.
    EXPECT_EQ(recordButtonLook(false, false), (RecordButtonLook{68, false, Centre::recordDot}));
    EXPECT_EQ(recordButtonLook(false, true), (RecordButtonLook{68, false, Centre::spinner}));
    EXPECT_EQ(recordButtonLook(true, false), (RecordButtonLook{80, true, Centre::stopSquare}));
    EXPECT_EQ(recordButtonLook(true, true), (RecordButtonLook{80, true, Centre::stopSquare}));
}

TEST(KitLooksTest, CardBorderAndNoticeColours) {
    const model::Palette& colors = model::palette();
    EXPECT_EQ(cardBorderColor(false, false), colors.border);
    EXPECT_EQ(cardBorderColor(false, true), colors.borderHover);
    // The first flag outranks the second: hovering changes the plain border but not the accent
    // one.
    EXPECT_EQ(cardBorderColor(true, false), colors.accentGlow);
    EXPECT_EQ(cardBorderColor(true, true), colors.accentGlow);
    EXPECT_EQ(noticeLook(GlimraNoticeStyle::success), (NoticeLook{"checkmark.circle.fill", colors.success}));
    EXPECT_EQ(noticeLook(GlimraNoticeStyle::warning), (NoticeLook{"exclamationmark.triangle.fill", colors.warning}));
}

}  // namespace
}  // namespace glimra::app
