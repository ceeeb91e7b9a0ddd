/*
 * Pins down the short texts the editor window shows and the rules for renaming a project. The text
 * cases feed in ordinary numbers as well as NaN, infinities and negative values, so every
 * formatter has to return something printable for them. The rename test drives one editing object
 * through commit, cancel and focus loss in turn, and each round starts with begin because the
 * state carries over.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/editor_window/core/project_name_editing.h"
#include "Glimra/editor_window/core/value_texts.h"

namespace glimra::editor_window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValueTexts, DurationsPercentagesAndWholeNumbers) {
    // Fractions of a second are dropped and minutes never roll over into hours: 3725.4 s is 62 *
    // 60 + 5, hence "62:05". A huge finite value stops at 720 minutes, while infinity falls back
    // to zero like NaN.
    const std::pair<double, const char*> durations[] = {{0, "0:00"},       {59.99, "0:59"}, {60, "1:00"},
                                                        {3725.4, "62:05"}, {1e9, "720:00"}, {-3, "0:00"},
                                                        {kNaN, "0:00"},    {kInf, "0:00"}};
    for (const auto& [seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(formatMinutesSeconds(seconds), text);
    }
    // Progress is cut, not rounded, so 0.999 stays at 99% and "100%" appears only once progress
    // reaches 1. Infinity counts as complete here, unlike in the durations.
    const std::pair<double, const char*> percents[] = {{0.427, "42%"}, {0.999, "99%"}, {1.0, "100%"}, {0, "0%"},
                                                       {kNaN, "0%"},   {kInf, "100%"}, {-0.5, "0%"}};
    for (const auto& [progress, text] : percents) {
        SCOPED_TRACE(progress);
        EXPECT_EQ(exportPercentText(progress), text);
    }
    EXPECT_EQ(wholeNumberText(12.7), "12");
    EXPECT_EQ(wholeNumberText(30), "30");
    EXPECT_EQ(wholeNumberText(kNaN), "0");
    // Values outside the int range stop at its ends, because converting such a double to int
    // directly is undefined behaviour.
    EXPECT_EQ(wholeNumberText(kInf), "2147483647");
    EXPECT_EQ(wholeNumberText(-1e300), "-2147483648");
}

TEST(ValueTexts, SaveStatusTakesTheFirstRuleThatHolds) {
    const Instant now = *Instant::fromUnixSeconds(1'800'000'000);
    const Instant threeMinutesAgo = *Instant::fromUnixSeconds(1'800'000'000 - 180);
    // The three flags are tested in argument order, so a running save hides both a failure and
    // unsaved changes.
    EXPECT_EQ(saveStatus(true, true, true, threeMinutesAgo, now).text, "Saving...");
    EXPECT_EQ(saveStatus(false, true, true, threeMinutesAgo, now).text, "Not saved");
    EXPECT_EQ(saveStatus(false, true, false, threeMinutesAgo, now).kind, SaveStatus::Kind::failed);
    EXPECT_EQ(saveStatus(false, false, true, threeMinutesAgo, now).kind, SaveStatus::Kind::unsaved);
    EXPECT_EQ(saveStatus(false, false, false, threeMinutesAgo, now).text, "Saved 3 minutes ago");
    // With no flag set and no time of a last save, the result is the default status.
    EXPECT_EQ(saveStatus(false, false, false, std::nullopt, now), SaveStatus{});

    // Seconds before now; a negative entry lies in the future. Units are cut down to whole ones:
    // 2.5 hours reads "2 hours ago".
    const std::pair<double, const char*> relative[] = {{0, "now"},
                                                       {59, "now"},
                                                       {61, "1 minute ago"},
                                                       {3600 * 2.5, "2 hours ago"},
                                                       {86400 * 1.5, "yesterday"},
                                                       {86400 * 3, "3 days ago"},
                                                       {86400 * 8, "last week"},
                                                       {86400 * 40, "last month"},
                                                       {86400 * 800, "2 years ago"},
                                                       {-600, "in 10 minutes"}};
    for (const auto& [ago, text] : relative) {
        SCOPED_TRACE(text);
        EXPECT_EQ(relativeTimeText(*Instant::fromUnixSeconds(1'800'000'000 - ago), now), text);
    }
}

TEST(ProjectNameEditing, SanitisesCommitsOnlyChangesAndCancelsCleanly) {
    // Only the ends are trimmed, Unicode spaces included; inner spacing survives, and a name with
    // nothing left becomes "Untitled".
    const std::pair<const char*, const char*> names[] = {{"  Talk \n", "Talk"},
                                                         {"", "Untitled"},
                                                         {" \t\r\n", "Untitled"},
                                                         {"\u00A0Deep\u3000dive\u2028", "Deep\u3000dive"},
                                                         {"a  b", "a  b"}};
    for (const auto& [typed, stored] : names) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(sanitizedProjectName(typed), stored);
    }

    ProjectNameEditing editing;
    editing.begin("Old");
    EXPECT_TRUE(editing.isRenaming);
    EXPECT_EQ(editing.draft, "Old");
    editing.draft = "  New ";
    // Commit takes the current name to compare with, and the draft keeps the trimmed result.
    EXPECT_EQ(editing.commit("Old"), "New");
    EXPECT_EQ(editing, (ProjectNameEditing{false, "New", false}));
    // The focus loss that the commit itself causes commits nothing again.
    EXPECT_EQ(editing.focusChanged(false, "New"), std::nullopt);

    editing.begin("New");
    EXPECT_EQ(editing.commit("New"), std::nullopt);  // unchanged: no rename, no save

    editing.begin("New");
    editing.draft = "Typed";
    // Cancelling puts the given name back in the draft, so the later focus loss has nothing to
    // commit.
    editing.cancel("New");
    EXPECT_EQ(editing, (ProjectNameEditing{false, "New", false}));
    EXPECT_EQ(editing.focusChanged(false, "New"), std::nullopt);

    editing.begin("New");
    editing.draft = "Clicked away";
    // Losing focus in the middle of a rename commits the draft.
    EXPECT_EQ(editing.focusChanged(false, "New"), "Clicked away");
}

}  // namespace
}  // namespace glimra::editor_window
