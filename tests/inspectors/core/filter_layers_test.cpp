/*
 * Covers filter layers, which are effect segments of type filter that share the project's segment
 * list with other effects. Tests seed that list, choose a selection, trigger the handler of a
 * button, tile or chip, and then compare segments, selections, undo count and rebuild requests.
 * The selection steers the handlers: with a filter layer selected, a preset tile changes that
 * layer's look, and otherwise the tile adds a new layer. The remaining tests fix the order in
 * which layers are listed and the texts shown for them.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/filter_layers.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using model::EffectSegment;
using model::EffectType;
using testing::uuidEndingIn;

// Tests take looks by catalog position and compare their ids, so they depend on the positions
// being distinct looks and not on what the looks are. An index past the end throws.
const render::CinematicFilter& preset(size_t index) {
    return render::CinematicFilter::catalog().at(index);
}

class FilterLayersTest : public testing::InspectorFixture {
protected:
    // The caller picks the id's last byte, which lets a test name the layer later and control ties
    // that are settled by id. Intensity is not a parameter and keeps its default of 1.
    EffectSegment layer(const std::string& filterId, double start, double end, std::optional<int> order,
                        uint8_t idByte) {
        EffectSegment segment;
        segment.id = uuidEndingIn(idByte);
        segment.effectType = EffectType::filter;
        segment.filterId = filterId;
        segment.startTime = start;
        segment.endTime = end;
        segment.layerOrder = order;
        return segment;
    }
    // Replaces the whole segment list without an undo step and drains the rebuild requests, so
    // undoCount and takeRebuilds afterwards reflect only what the test does. A length of 0 seconds
    // gives a project that cannot take new layers.
    void openWith(std::vector<EffectSegment> segments, double seconds = 10) {
        openProject(seconds);
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments = std::move(segments); });
        takeRebuilds();
    }
};

TEST_F(FilterLayersTest, FirstAddLayerMakesTheDefaultLookOverTheWholeProjectAsOneUndoStep) {
    openProject(10);
    // Both a clip and a track are selected beforehand, to show that adding a layer clears the
    // first and keeps the second.
    editor->selectedClipId().set(uuidEndingIn(1));
    editor->selectedTrackId().set(uuidEndingIn(2));

    const std::optional<Uuid> added = addLayerPressed(*editor);

    ASSERT_TRUE(added);
    const std::vector<EffectSegment> layers = filterLayers(project());
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].filterId, kDefaultFilterLayerPresetId);
    EXPECT_EQ(layers[0].startTime, 0);
    EXPECT_EQ(layers[0].endTime, 10);
    EXPECT_EQ(layers[0].filterIntensity, 1.0f);
    EXPECT_EQ(layers[0].layerOrder, 0);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), *added);
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_EQ(editor->selectedTrackId().value(), uuidEndingIn(2));  // the track selection stays
    EXPECT_EQ(filterLayerChipTitle(0, layers[0]),
              "L1 " + render::cinematicFilterById(kDefaultFilterLayerPresetId)->name);
    EXPECT_EQ(filterIntensityText(layers[0].filterIntensity), "100%");
    EXPECT_EQ(takeRebuilds(), std::vector{PreviewRebuildReason::visualStyle});

    editor->undo();
    EXPECT_TRUE(project().effectSegments.empty());
}

TEST_F(FilterLayersTest, AddLayerCopiesTheSelectedLookAtFullIntensityOnTheNextLayer) {
    // The reduced intensity and the order 4 are chosen to show what is not copied: the new layer
    // starts at 1.0 and takes order 5, one above the highest in the project.
    EffectSegment base = layer(preset(3).id, 0, 10, 4, 1);
    base.filterIntensity = 0.3f;
    EffectSegment blur;
    blur.effectType = EffectType::blur;
    blur.layerOrder = 2;
    openWith({base, blur});
    editor->selectedEffectSegmentId().set(base.id);

    const std::optional<Uuid> added = addLayerPressed(*editor);

    ASSERT_TRUE(added);
    const auto index = editor->effectSegmentIndex(*added);
    ASSERT_TRUE(index);
    const EffectSegment& copy = project().effectSegments[*index];
    EXPECT_EQ(copy.filterId, preset(3).id);
    EXPECT_EQ(copy.filterIntensity, 1.0f);
    EXPECT_EQ(copy.layerOrder, 5);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), *added);
}

TEST_F(FilterLayersTest, AProjectWithoutDurationTakesNoNewLayerButStillSwapsTheSelectedLook) {
    openWith({layer(preset(1).id, 0, 0.5, 0, 1)}, 0);
    EXPECT_FALSE(addLayerPressed(*editor));
    // With nothing selected a tile would add a layer, which a project of zero length refuses. The
    // segment count and the undo count therefore stay as they were.
    presetTilePressed(*editor, preset(2));
    EXPECT_EQ(project().effectSegments.size(), 1u);
    EXPECT_EQ(undoCount(), 0u);

    editor->selectedEffectSegmentId().set(uuidEndingIn(1));
    presetTilePressed(*editor, preset(2));
    EXPECT_EQ(project().effectSegments[0].filterId, preset(2).id);
}

TEST_F(FilterLayersTest, ATileReplacesOnlyTheSelectedLayersLookAsOneUndoStep) {
    EffectSegment selected = layer(preset(1).id, 1, 6, 2, 1);
    selected.filterIntensity = 0.4f;
    openWith({selected});
    editor->selectedEffectSegmentId().set(selected.id);

    // Pressing the tile of the look already in use must leave no empty undo step behind and ask
    // for no rebuild.
    presetTilePressed(*editor, preset(1));  // its own look: nothing
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_TRUE(takeRebuilds().empty());

    presetTilePressed(*editor, preset(5));
    // The expected segment differs from the old one only in its look, so the comparison also
    // guards the id, times, order and the 0.4 intensity.
    EffectSegment expected = selected;
    expected.filterId = preset(5).id;
    EXPECT_EQ(project().effectSegments, std::vector{expected});
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), selected.id);
    EXPECT_EQ(undoCount(), 1u);
    editor->undo();
    EXPECT_EQ(project().effectSegments, std::vector{selected});
}

TEST_F(FilterLayersTest, WithAnotherEffectSelectedATileAddsALayerAndClearsOtherSelections) {
    EffectSegment blur;
    blur.effectType = EffectType::blur;
    openWith({blur});
    // The selected effect is a blur, not a filter layer, so the tile must add a layer and leave
    // the blur's own segment untouched.
    editor->selectedEffectSegmentId().set(blur.id);
    editor->selectedPiPSegmentId().set(uuidEndingIn(7));
    editor->selectedLayoutTransitionId().set(uuidEndingIn(8));

    presetTilePressed(*editor, preset(2));

    ASSERT_EQ(filterLayers(project()).size(), 1u);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), filterLayers(project())[0].id);
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());
    EXPECT_EQ(project().effectSegments[0].effectType, EffectType::blur);
}

TEST_F(FilterLayersTest, NoneRemovesLayersAndTheProjectLookAndClearsAnyEffectSelection) {
    EffectSegment blur;
    blur.effectType = EffectType::blur;
    // The blur sits between two filter layers, so removing the layers must pick them out by type
    // and not cut a continuous range.
    openWith({layer(preset(1).id, 0, 10, 0, 1), blur, layer(preset(2).id, 0, 10, 1, 2)});
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.cinematicFilterId = "cinema_01_master";
        p.filterIntensity = 0.5f;
    });
    editor->selectedEffectSegmentId().set(blur.id);
    // The None tile counts as selected only when there are no filter layers and no project look.
    // The selected blur has no say in it.
    EXPECT_FALSE(noneTileSelected(*editor));

    noneTilePressed(*editor);

    EXPECT_EQ(project().effectSegments, std::vector{blur});
    EXPECT_FALSE(project().cinematicFilterId);
    // Removing the project look also resets its intensity from 0.5 to 1, and this belongs to the
    // same single undo step as removing the layers.
    EXPECT_EQ(project().filterIntensity, 1.0f);
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_TRUE(noneTileSelected(*editor));
    EXPECT_EQ(undoCount(), 1u);

    // Nothing left to remove: only the selection is cleared, no undo step.
    editor->selectedEffectSegmentId().set(blur.id);
    noneTilePressed(*editor);
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_EQ(undoCount(), 1u);
}

TEST_F(FilterLayersTest, TheProjectLookAloneLeavesTheNoneTileUnselected) {
    openWith({});
    EXPECT_TRUE(noneTileSelected(*editor));
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.cinematicFilterId = "cinema_01_master"; });
    EXPECT_FALSE(noneTileSelected(*editor));
}

TEST_F(FilterLayersTest, LayersOrderByExactTimesThenLayerOrderThenIdentifierText) {
    // Within the editor's 0.0005 s tolerance the editor's own order would put id 1 first by layer.
    const std::vector<EffectSegment> segments = {
        layer("a", 0, 5, 1, 1),
        layer("b", 0.0002, 5, 0, 2),
        layer("c", 0, 5, std::nullopt, 4),
        layer("d", 0, 5, 0, 3),
    };
    openWith(segments);
    std::vector<std::string> order;
    for (const EffectSegment& s : filterLayers(project()))
        order.push_back(*s.filterId);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "a", "b"}));

    EXPECT_EQ(filterLayerChipTitle(1, filterLayers(project())[0]), "L2 Filter");  // an unknown look
}

TEST(FilterIntensityTextTest, CutsTowardZeroInSinglePrecision) {
    // The percentage is cut and not rounded: 0.999 becomes 99.9 and shows as 99%. Values above 1
    // are shown as they are, and NaN gets a placeholder.
    const std::pair<float, const char*> cases[] = {
        {1.6f, "160%"}, {0.999f, "99%"}, {0.0f, "0%"}, {1.0f, "100%"}, {std::nanf(""), "--%"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(filterIntensityText(value), text) << value;
}

TEST_F(FilterLayersTest, AnIntensityGestureIsOneUndoStepAndEveryStepAsksForARebuild) {
    const EffectSegment selected = layer(preset(1).id, 0, 10, 0, 1);
    openWith({selected});
    editor->beginEffectLiveEdit(selected.id);
    for (const float value : {0.9f, 0.7f, 0.5f})
        setFilterLayerIntensity(*editor, selected.id, value);
    editor->endEffectLiveEdit(selected.id);

    EXPECT_EQ(project().effectSegments[0].filterIntensity, 0.5f);
    EXPECT_EQ(undoCount(), 1u);
    // Taking the requests here also empties the list, so the check after the undo sees only what
    // the undo asked for.
    EXPECT_EQ(takeRebuilds().size(), 4u);  // three steps and the end of the gesture
    editor->undo();
    // The value from before the gesture comes back, not 0.7, the step before the last.
    EXPECT_EQ(project().effectSegments[0].filterIntensity, 1.0f);
    EXPECT_FALSE(takeRebuilds().empty());  // the preview shows the restored intensity

    setFilterLayerIntensity(*editor, uuidEndingIn(99), 0.2f);  // gone: nothing
    EXPECT_TRUE(takeRebuilds().empty());
}

TEST_F(FilterLayersTest, AChipSelectsItsLayer) {
    openWith({layer(preset(1).id, 0, 10, 0, 1), layer(preset(2).id, 0, 10, 1, 2)});
    editor->selectedClipId().set(uuidEndingIn(9));
    // The chip is addressed by layer id and not by position. The second layer is used, so a
    // handler that picked the first one would fail.
    filterChipPressed(*editor, uuidEndingIn(2));
    ASSERT_TRUE(selectedFilterLayer(*editor));
    EXPECT_EQ(selectedFilterLayer(*editor)->filterId, preset(2).id);
    EXPECT_FALSE(editor->selectedClipId().value());
}

}  // namespace
}  // namespace glimra::inspectors
