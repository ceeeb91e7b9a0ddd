/*
 * Calls the rack controller directly, with fakes in place of the editor and the preview, and
 * checks what each call stores and how often the preview is asked to swap or rebuild. A setter
 * takes the project's current settings, changes them and writes only if the result differs; a
 * write is followed by a swap of the preview's audio. Work that must wait until the current event
 * is over goes through the manual dispatcher and runs when the test drains it.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/audio_rack_controller.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/inspectors/fake_audio_rack_ports.h"

namespace glimra::inspectors {
namespace {

using model::AudioFXPreset;
using model::AudioFXSettings;
using testing::FakeProject;
using testing::FakeRackEditor;
using testing::FakeRackPreview;

// The switch is set after the preset, so the argument decides whatever applyPreset leaves in
// isEnabled.
AudioFXSettings presetSettings(AudioFXPreset preset, bool enabled) {
    AudioFXSettings s;
    s.applyPreset(preset);
    s.isEnabled = enabled;
    return s;
}

class AudioRackControllerTest : public ::testing::Test {
protected:
    // Call it once in a test, before anything else: the controller is bound to the editor made
    // here, and a second call would destroy that editor while the old controller still exists.
    void start(FakeProject project) {
        editor_ = std::make_unique<FakeRackEditor>(std::move(project));
        controller_ = std::make_unique<AudioRackController>(*editor_, preview_, dispatcher_.mainQueue());
    }
    const std::optional<AudioFXSettings>& stored() const { return editor_->project().audioFX; }

    dispatch::ManualDispatcher dispatcher_;
    FakeRackPreview preview_;
    std::unique_ptr<FakeRackEditor> editor_;
    // Declared last and so destroyed first, while the editor, the preview and the queue it was
    // given still exist.
    std::unique_ptr<AudioRackController> controller_;
};

TEST_F(AudioRackControllerTest, FirstKnobWriteStoresACompleteCustomValue) {
    start({});
    controller_->setInputTrim(4.25);
    // With nothing stored, the setter starts from default settings, so a single knob stores a
    // whole value and not just its own field.
    AudioFXSettings expected;
    expected.inputTrimDB = 4.25f;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(preview_.swaps, 1);
}

TEST_F(AudioRackControllerTest, KnobNarrowsToFloatWithoutClampingAndKeepsTheSwitch) {
    start({presetSettings(AudioFXPreset::custom, false)});
    controller_->setCompressorRatio(20.123456789);
    // The settings hold floats. The literal is narrowed in the same way as the setter's double, so
    // exact equality is right here.
    EXPECT_EQ(stored()->compressorRatio, 20.123456789f);
    EXPECT_FALSE(stored()->isEnabled);
}

TEST_F(AudioRackControllerTest, EqualWriteStoresAndSwapsNothing) {
    start({presetSettings(AudioFXPreset::custom, true)});
    // Neither the value nor the preset would change, and the comparison happens before the write.
    // That spares the preview a swap for nothing.
    controller_->setMidQ(0.9f);  // the stored value, preset already custom
    controller_->applyAudioPreset(AudioFXPreset::custom);
    EXPECT_EQ(editor_->writes, 0);
    EXPECT_EQ(preview_.swaps, 0);
}

TEST_F(AudioRackControllerTest, UnchangedKnobValueUnderANamedPresetTurnsItCustom) {
    const AudioFXSettings crisp = presetSettings(AudioFXPreset::crispVoice, true);
    start({crisp});
    // The gain is the one already stored, but touching a knob also sets the preset to custom. The
    // settings therefore differ and count as one real write.
    controller_->setHighGain(crisp.highGainDB);
    AudioFXSettings expected = crisp;
    expected.preset = AudioFXPreset::custom;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(preview_.swaps, 1);
}

TEST_F(AudioRackControllerTest, CompMixWritesBothFields) {
    start({});
    controller_->setCompressorMix(0.4);
    // One knob drives two fields, and both have to carry the same value.
    EXPECT_EQ(stored()->compressorMix, 0.4f);
    EXPECT_EQ(stored()->compressionAmount, 0.4f);
}

TEST_F(AudioRackControllerTest, PresetRules) {
    // A named preset loads its values and switches the chain on; the overrides stay.
    AudioFXSettings off;
    // An override for one track is not part of any preset, so it has to survive the choice of one.
    off.trackOverrides["A"].midQ = 1.5f;
    start({off});
    controller_->applyAudioPreset(AudioFXPreset::podcast);
    AudioFXSettings podcast = presetSettings(AudioFXPreset::podcast, true);
    podcast.trackOverrides = off.trackOverrides;
    EXPECT_EQ(stored(), podcast);

    // Again while it is the preset and on: nothing. After the switch turns it off: back on.
    controller_->applyAudioPreset(AudioFXPreset::podcast);
    // Still the single write of the first choice: preset, values and switch already matched.
    EXPECT_EQ(editor_->writes, 1);
    controller_->setAudioFXEnabled(false);
    EXPECT_EQ(stored()->preset, AudioFXPreset::podcast);
    controller_->applyAudioPreset(AudioFXPreset::podcast);
    EXPECT_TRUE(stored()->isEnabled);

    // Custom only moves the preset: the values and the switch stay.
    controller_->applyAudioPreset(AudioFXPreset::punchy);
    // Taken while the chain is on, so the comparison below shows exactly which two fields the
    // later calls changed.
    const AudioFXSettings punchy = *stored();
    controller_->setAudioFXEnabled(false);
    controller_->applyAudioPreset(AudioFXPreset::custom);
    AudioFXSettings expected = punchy;
    expected.preset = AudioFXPreset::custom;
    expected.isEnabled = false;
    EXPECT_EQ(stored(), expected);
}

TEST_F(AudioRackControllerTest, ResetRules) {
    start({});
    // A project without settings counts as having the default ones, so there is no difference to
    // store and the optional stays empty.
    controller_->resetAudioChain();  // the default equals the base
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(preview_.swaps, 0);

    AudioFXSettings changed = presetSettings(AudioFXPreset::punchy, true);
    // Unlike a preset, a reset drops the overrides for single tracks too.
    changed.trackOverrides["A"].isEnabled = true;
    editor_->replaceProject({changed});
    controller_->resetAudioChain();
    EXPECT_EQ(stored(), AudioFXSettings::makeDefault());  // stored, not removed
    EXPECT_EQ(preview_.swaps, 1);
}

TEST_F(AudioRackControllerTest, SetterReadsTheProjectAfreshAtEachCall) {
    start({});
    // The project is exchanged behind the controller's back. Had it kept a copy from its
    // construction, the gain would be added to the defaults and the punchy values would be lost.
    editor_->replaceProject({presetSettings(AudioFXPreset::punchy, true)});
    controller_->setOutputGain(2);
    AudioFXSettings expected = presetSettings(AudioFXPreset::punchy, true);
    expected.outputGainDB = 2;
    expected.preset = AudioFXPreset::custom;
    EXPECT_EQ(stored(), expected);
}

TEST_F(AudioRackControllerTest, FailedSwapRequestsOneRebuildOnceTheQueueDrains) {
    start({});
    // The preview refuses the swap, which must not undo the write. The rebuild is posted to the
    // queue instead, and the second drain proves that it was asked for only once.
    preview_.swapSucceeds = false;
    controller_->setLowGain(3);
    EXPECT_EQ(stored()->lowGainDB, 3);  // stored although the preview could not take it
    EXPECT_EQ(preview_.rebuilds, 0);    // not inside the event
    dispatcher_.drain();
    EXPECT_EQ(preview_.rebuilds, 1);
    dispatcher_.drain();
    EXPECT_EQ(preview_.rebuilds, 1);
}

TEST_F(AudioRackControllerTest, PostedWorkDoesNothingOnceTheControllerIsGone) {
    start({});
    preview_.swapSucceeds = false;
    controller_->setLowGain(3);
    controller_->postAudioFXEnabled(true);
    // Two tasks are waiting at this point, the rebuild and the switch. Both were posted by a
    // controller that is now destroyed, so each has to notice that and leave without touching it.
    controller_.reset();
    dispatcher_.drain();
    EXPECT_EQ(preview_.rebuilds, 0);
    EXPECT_FALSE(stored()->isEnabled);
}

TEST_F(AudioRackControllerTest, EnabledSwitchWritesAfterTheEvent) {
    start({});
    controller_->postAudioFXEnabled(true);
    EXPECT_FALSE(stored().has_value());
    dispatcher_.drain();
    EXPECT_TRUE(stored()->isEnabled);
    EXPECT_EQ(stored()->preset, AudioFXPreset::custom);
}

TEST_F(AudioRackControllerTest, TrackSettersWriteTheRowsTrackAndSwap) {
    const TrackLevel a{Uuid::random(), model::TrackType::primary, false, 1};
    const TrackLevel b{Uuid::random(), model::TrackType::screen, false, 1};
    start({std::nullopt, {a, b}});
    // A row passes both its index and its track's id; the write happens only if the two still
    // agree.
    controller_->toggleTrackMute(1, b.id);
    EXPECT_TRUE(editor_->project().tracks[1].isMuted);
    controller_->toggleTrackMute(1, b.id);
    EXPECT_FALSE(editor_->project().tracks[1].isMuted);
    controller_->setTrackVolume(0, a.id, 1.5f);
    EXPECT_EQ(editor_->project().tracks[0].volume, 1.5f);
    controller_->setTrackVolume(0, a.id, 1.5f);  // track setters never compare
    // Two mutes and two volumes. The repeated volume counts as well, unlike an equal write to the
    // voice chain.
    EXPECT_EQ(preview_.swaps, 4);
    EXPECT_FALSE(editor_->project().audioFX.has_value());
}

TEST_F(AudioRackControllerTest, TrackSetterOfAStaleRowChangesNothing) {
    const TrackLevel a{Uuid::random(), model::TrackType::primary, false, 1};
    const TrackLevel b{Uuid::random(), model::TrackType::audio, false, 1};
    start({std::nullopt, {a, b}});
    editor_->replaceProject({std::nullopt, {b}});  // a removed: index 0 now names b
    // Index 0 exists but holds b, so the id of a does not match. Going by the index alone would
    // mute the wrong track.
    controller_->toggleTrackMute(0, a.id);
    controller_->setTrackVolume(0, a.id, 0.5f);
    controller_->setTrackVolume(1, b.id, 0.5f);  // out of range
    EXPECT_EQ(editor_->project().tracks, std::vector<TrackLevel>{b});
    EXPECT_EQ(editor_->writes, 0);
    EXPECT_EQ(preview_.swaps, 0);
}

}  // namespace
}  // namespace glimra::inspectors
