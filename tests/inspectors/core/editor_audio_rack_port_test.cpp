/*
 * Drives an audio rack port against a real editor and reads the results back from the editor's
 * project. The project has two tracks, so indices 0 and 1 are valid and 7 is not. A counter fed by
 * the port's project observer shows how many notifications each group of writes causes.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/editor_audio_rack_port.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::inspectors {
namespace {

using editor::testing::makeClip;
using editor::testing::makeTrack;

class EditorAudioRackPortTest : public editor::testing::EditorFixture {};

TEST_F(EditorAudioRackPortTest, WritesGoIntoTheProjectWithoutUndoOrEditedMark) {
    open({makeTrack(model::TrackType::primary, {makeClip(0, 5)}), makeTrack(model::TrackType::audio, {})});
    EditorAudioRackPort port(*editor);
    int changes = 0;
    dispatch::Subscription watching = port.observeProject([&] { ++changes; });
    const int initialCalls = changes;  // a new subscriber hears the current value at once

    ASSERT_EQ(port.trackLevels().size(), 2u);
    EXPECT_EQ(port.trackLevels()[1].type, model::TrackType::audio);
    EXPECT_FALSE(port.audioFX().has_value());

    port.setTrackVolume(1, 0.5f);
    port.setTrackMuted(0, true);
    port.setAudioFX(model::AudioFXSettings::makeDefault());
    // Read through the fixture, not the port, so a value the port merely remembered would not
    // pass.
    EXPECT_EQ(track(1).volume, 0.5f);
    EXPECT_TRUE(track(0).isMuted);
    EXPECT_TRUE(port.audioFX().has_value());
    // Volume, mute and effects notify once each, which makes 3 above the baseline.
    EXPECT_EQ(changes - initialCalls, 3);
    EXPECT_FALSE(editor->canUndo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());

    // An index that names no track changes nothing and tells no one.
    port.setTrackVolume(7, 0.1f);
    port.setTrackMuted(7, true);
    EXPECT_EQ(changes - initialCalls, 3);
}

}  // namespace
}  // namespace glimra::inspectors
