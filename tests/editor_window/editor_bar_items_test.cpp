/*
 * Checks the editor bars' item lists and small decisions as plain functions, without a window. A
 * selection state goes into clipContextItems, and the labels, dimming and active marks that come
 * back are compared with what the bar should show. The transport buttons and the times they seek
 * to are checked the same way.
 */
#include <string>

#include <gtest/gtest.h>

#include "Glimra/editor_window/core/editor_bar_items.h"

namespace glimra::editor_window {
namespace {

// Returns a reference into the caller's vector, which must therefore outlive it. An absent label
// throws, so the test fails with the label's name instead of reading a wrong item.
const ClipContextItem& item(const std::vector<ClipContextItem>& items, const std::string& label) {
    for (const auto& candidate : items) {
        if (candidate.label == label)
            return candidate;
    }
    throw std::runtime_error("no item " + label);
}

// Labels keep the bar's order, so comparing the result checks the order of the dimmed items as
// well.
std::vector<std::string> dimmedLabels(const ClipContextState& state) {
    std::vector<std::string> labels;
    for (const auto& candidate : clipContextItems(state)) {
        if (candidate.dimmed)
            labels.emplace_back(candidate.label);
    }
    return labels;
}

TEST(ClipContextItems, DimmingFollowsTheSelection) {
    struct Case {
        const char* name;
        ClipContextState state;
        std::vector<std::string> dimmed;
    };
    const Case cases[] = {
        {"nothing selected",
         {},
         {"Copy", "Paste", "Duplicate", "Replace", "Delete", "Link", "Transition", "Undo", "Redo"}},
        {"a clip",
         {.clipSelected = true, .clipboardFilled = true, .canUndo = true, .canRedo = true, .canAddPiP = true},
         {}},
        {"only a picture-in-picture segment",
         {.pipSegmentSelected = true, .canAddPiP = true},
         {"Copy", "Paste", "Duplicate", "Replace", "Link", "Undo", "Redo"}},
        {"only a layout transition",
         {.layoutTransitionSelected = true, .canAddPiP = true},
         {"Copy", "Paste", "Duplicate", "Replace", "Link", "Undo", "Redo"}},
        {"only an effect",
         {.effectSegmentSelected = true, .canAddPiP = true},
         {"Copy", "Paste", "Replace", "Link", "Undo", "Redo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dimmedLabels(c.state), c.dimmed);
        // Dimming never removes an item: the count stays 14 in each case, which keeps positions
        // stable.
        EXPECT_EQ(clipContextItems(c.state).size(), 14u);
    }
}

TEST(ClipContextItems, LinkPlaceAndPanelsShowTheirState) {
    const auto linked = clipContextItems({.clipSelected = true, .selectedClipLinked = true});
    // Link and Unlink share index 6, so the label changes in place.
    EXPECT_EQ(linked[6], (ClipContextItem{"link.circle.fill", "Unlink", true, false, ClipContextAction::unlink}));
    EXPECT_EQ(clipContextItems({})[6].label, "Link");

    const auto audio = clipContextItems({.activePanel = InlinePanelType::audio});
    EXPECT_TRUE(item(audio, "Audio").isActive);
    EXPECT_FALSE(item(audio, "Filters").isActive);
    // PiP stays undimmed although this state sets neither a selection nor canAddPiP.
    EXPECT_FALSE(item(audio, "PiP").dimmed);

    // With no panel open the chosen one opens, choosing the open one closes it, and choosing
    // another replaces it.
    EXPECT_EQ(toggledPanel(std::nullopt, InlinePanelType::filters), InlinePanelType::filters);
    EXPECT_EQ(toggledPanel(InlinePanelType::filters, InlinePanelType::filters), std::nullopt);
    EXPECT_EQ(toggledPanel(InlinePanelType::filters, InlinePanelType::effects), InlinePanelType::effects);
}

TEST(TransportItems, ButtonsAndTheirTargets) {
    const auto paused = transportItems(false);
    ASSERT_EQ(paused.size(), 5u);
    EXPECT_EQ(paused[2].icon, "play.fill");
    EXPECT_TRUE(paused[2].large && paused[2].accent);
    EXPECT_EQ(transportItems(true)[2].icon, "pause.fill");

    // A step is 1/30 s and is not clamped: back from 0 gives -1/30, and forward from 10 of 10
    // passes the end.
    EXPECT_NEAR(*transportSeekTarget(TransportAction::frameBackward, 0, 10), -1.0 / 30, 1e-12);
    EXPECT_NEAR(*transportSeekTarget(TransportAction::frameForward, 10, 10), 10 + 1.0 / 30, 1e-12);
    EXPECT_EQ(transportSeekTarget(TransportAction::seekToEnd, 3, 10), 10.0);
    EXPECT_EQ(transportSeekTarget(TransportAction::seekToStart, 3, 10), 0.0);
    // Toggling playback moves no playhead, hence no target.
    EXPECT_EQ(transportSeekTarget(TransportAction::togglePlayback, 3, 10), std::nullopt);
}

}  // namespace
}  // namespace glimra::editor_window
