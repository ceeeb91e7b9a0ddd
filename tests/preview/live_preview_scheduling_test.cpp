/*
 * Checks when rebuild requests turn into media builds, which are merged, dropped or served without
 * one, and what becomes of late results. A request waits out its debounce on the manual clock,
 * then the build lands in the held list, where a test answers it, fails it or leaves it open. The
 * answer takes effect once the dispatcher is drained. The cases share one fixture, and the loop at
 * the end opens a new editor for each, while the clock simply runs on.
 */
#include <gtest/gtest.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/preview/preview_audio_mix.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;
using dispatch::Duration;

// Rebuild requests on the manual clock, with media builds that answer when the test says so.
class LivePreviewSchedulingTest : public LivePreviewFixture {
public:
    // Run by the test framework and again by hand before each case, so it has to replace
    // everything a case may have changed in the editor; open() does that.
    void SetUp() override {
        LivePreviewOptions options;
        options.buildMedia = held.builder();
        open({clipTrack(model::TrackType::primary, toneClip(), 2), clipTrack(model::TrackType::screen, toneClip(), 2)},
             std::move(options));
    }

    // Asks for a rebuild; the flag turns true when the request has ended.
    std::shared_ptr<bool> request(PreviewRebuildReason reason) {
        // Shared between the callback and the test, so the flag stays valid whichever of them
        // lives longer.
        auto ended = std::make_shared<bool>(false);
        editor->schedulePreviewRebuild(reason, [ended] { *ended = true; });
        return ended;
    }

    // Answers the held build with the media of its project: each track's clip from the tone file.
    void answer(size_t index) {
        // The entry stays in the list after it is answered, so the indexes of later builds do not
        // shift. An index without a build throws.
        HeldMediaBuilds::Held& build = held.builds.at(index);
        PreviewMediaCompositionBuildResult result;
        composition::Composition& c = result.composition;
        // Each clip is placed at zero for 2 s whatever its startTime says, so the composition's
        // length does not tell which version of the project was built.
        const MediaTimeRange whole{MediaTime::zero(), MediaTime::fromSeconds(2)};
        for (size_t p = 0; p < build.project.tracks.size(); ++p) {
            // Video tracks get fixed ids counted from 1, so the two project tracks become 1 and 2.
            // The audio tracks are added afterwards without a requested id, and the mix uses the
            // id that addTrack returns.
            const auto video = c.addTrack(composition::MediaType::Video, composition::TrackId(p + 1));
            c.track(*video)->naturalSize = {160, 120};
            ASSERT_TRUE(c.insertTimeRange(*video, toneClip().string(), -1, whole, MediaTime::zero()).ok());
        }
        for (const model::TimelineTrack& track : build.project.tracks) {
            const auto audio = c.addTrack(composition::MediaType::Audio);
            ASSERT_TRUE(c.insertTimeRange(*audio, toneClip().string(), -1, whole, MediaTime::zero()).ok());
            // The mix input and the track id are pushed in the same pass, so equal indexes in the
            // two lists describe the same project track.
            result.audioMixParams.push_back(trackAudioMixInput(*audio, track, build.project));
            result.audioTrackIds.push_back(track.id);
        }
        build.done(std::move(result));
    }

    // Installs a first preview: the request, its debounce, its build.
    void installPreview() {
        const auto ended = request(PreviewRebuildReason::structural);
        // 120 ms is the full structural debounce: the cases below see no build at 119 ms and one
        // at 120 ms. Only then is there a held build to answer.
        dispatcher.advance(120ms);
        answer(held.builds.size() - 1);
        dispatcher.drain();
        ASSERT_TRUE(*ended);
        ASSERT_NE(live->previewPlayer(), nullptr);
    }

    // The context is the last word of each begin line, so a line ending in " structural" yields
    // "structural".
    std::vector<std::string> buildContexts(const CapturedLog& log) const {
        std::vector<std::string> contexts;
        for (const std::string& line : log.errorsContaining("begin PreviewBuild"))
            contexts.push_back(line.substr(line.rfind(' ') + 1));
        return contexts;
    }

    // Changes the structural fingerprint, so the next structural request is not taken as equal to
    // the one built.
    void moveScreenClip(double start) {
        change([start](model::TimelineProject& p) { p.tracks[1].clips[0].startTime = start; });
    }
    // Changes only the look, which a hot swap can serve without a new media build.
    void setBackground(model::VideoBackground::BackgroundStyle style) {
        change([style](model::TimelineProject& p) { p.background.style = style; });
    }

    // Outlives the editors of the single cases; the loop below empties it, so index 0 is the first
    // build of each case.
    HeldMediaBuilds held;
};

TEST_F(LivePreviewSchedulingTest, RequestsOnTheClock) {
    struct Case {
        const char* name;
        std::function<void(LivePreviewSchedulingTest&)> run;
    };
    const Case cases[] = {
        {"an equal request waiting or built is nothing to do",
         [](LivePreviewSchedulingTest& t) {
             const auto first = t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(50ms);
             // Ends during the call, before the clock moves, and leaves the first request's
             // debounce as it was: 50 + 70 ms still bring the build.
             EXPECT_TRUE(*t.request(PreviewRebuildReason::structural));  // waiting already
             t.dispatcher.advance(70ms);
             ASSERT_EQ(t.held.builds.size(), 1u);
             // Starting the build does not end the request; that takes the answer and the drain.
             EXPECT_FALSE(*first);
             t.answer(0);
             t.dispatcher.drain();
             EXPECT_TRUE(*first);
             EXPECT_TRUE(*t.request(PreviewRebuildReason::structural));  // built already
             EXPECT_TRUE(*t.request(PreviewRebuildReason::audioMix));
             t.dispatcher.advance(1s);
             EXPECT_EQ(t.held.builds.size(), 1u);
         }},
        {"a visual, structural, visual burst is one structural build after the last request",
         [](LivePreviewSchedulingTest& t) {
             t.installPreview();
             CapturedLog log;
             // Times are taken relative to this, because the clock is not set back between cases.
             const Duration start = t.dispatcher.now();
             t.setBackground(model::VideoBackground::BackgroundStyle::solid);
             const auto visualA = t.request(PreviewRebuildReason::visualStyle);
             t.dispatcher.advance(30ms);
             t.moveScreenClip(0.5);
             t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(30ms);
             t.setBackground(model::VideoBackground::BackgroundStyle::gradient);
             t.request(PreviewRebuildReason::visualStyle);
             EXPECT_TRUE(*visualA);  // superseded: its sleep ended at once
             // The last request came at 60 ms and starts the wait anew, so the build is due at 60
             // + 120 = 180 ms. This step reaches 179. The build is structural although the last
             // reason was visual, since the clip's move still has to be built.
             t.dispatcher.advance(119ms);
             EXPECT_EQ(t.held.builds.size(), 1u);
             t.dispatcher.advance(1ms);
             ASSERT_EQ(t.held.builds.size(), 2u);
             EXPECT_EQ(t.dispatcher.now() - start, Duration(180ms));
             EXPECT_EQ(t.buildContexts(log), std::vector<std::string>{"structural"});
         }},
        {"a last visual request equal to the first adds nothing",
         [](LivePreviewSchedulingTest& t) {
             t.installPreview();
             const Duration start = t.dispatcher.now();
             t.setBackground(model::VideoBackground::BackgroundStyle::solid);
             t.request(PreviewRebuildReason::visualStyle);
             t.dispatcher.advance(30ms);
             t.moveScreenClip(0.5);
             t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(30ms);
             // The background is the one already queued at 0 ms, so this request ends at once and
             // does not restart the wait. The build stays due 120 ms after the structural request:
             // 30 + 120 = 150 ms.
             EXPECT_TRUE(*t.request(PreviewRebuildReason::visualStyle));
             t.dispatcher.advance(90ms);
             ASSERT_EQ(t.held.builds.size(), 2u);
             EXPECT_EQ(t.dispatcher.now() - start, Duration(150ms));
         }},
        {"a visual request served by the hot swap builds nothing",
         [](LivePreviewSchedulingTest& t) {
             t.installPreview();
             CapturedLog log;
             t.setBackground(model::VideoBackground::BackgroundStyle::solid);
             const auto ended = t.request(PreviewRebuildReason::visualStyle);
             t.dispatcher.advance(170ms);
             EXPECT_TRUE(*ended);
             // The one build is that of installPreview().
             EXPECT_EQ(t.held.builds.size(), 1u);
             EXPECT_TRUE(t.buildContexts(log).empty());
             EXPECT_EQ(log.errorsContaining("end PreviewHotSwap").size(), 1u);
             EXPECT_FALSE(t.editor->isRebuildingPreview().value());
             EXPECT_TRUE(*t.request(PreviewRebuildReason::visualStyle));  // built already
         }},
        {"audio without a player starts the first, structural build",
         [](LivePreviewSchedulingTest& t) {
             CapturedLog log;
             const auto ended = t.request(PreviewRebuildReason::audioMix);
             // The hot swap is tried during the request itself, before the clock moves. With no
             // composition to swap into, the request falls back to a debounced structural build.
             EXPECT_EQ(log.errorsContaining("status=no-composition").size(), 1u);
             t.dispatcher.advance(119ms);
             EXPECT_TRUE(t.held.builds.empty());
             t.dispatcher.advance(1ms);
             ASSERT_EQ(t.held.builds.size(), 1u);
             EXPECT_EQ(t.buildContexts(log), std::vector<std::string>{"structural"});
             EXPECT_FALSE(*ended);
         }},
        {"a request during a build supersedes it",
         [](LivePreviewSchedulingTest& t) {
             CapturedLog log;
             const auto first = t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(120ms);
             ASSERT_EQ(t.held.builds.size(), 1u);
             t.moveScreenClip(0.5);
             const auto second = t.request(PreviewRebuildReason::structural);
             // The held token shows the cancellation as soon as the newer request is made, not
             // when its debounce ends.
             EXPECT_TRUE(t.held.builds[0].cancel.isCancelled());
             t.dispatcher.advance(120ms);
             ASSERT_EQ(t.held.builds.size(), 2u);
             t.answer(0);  // a result that comes in spite of the cancellation is dropped
             t.dispatcher.drain();
             // A superseded request still ends, so whoever waits on it is released, though its
             // result is not installed.
             EXPECT_TRUE(*first);
             EXPECT_EQ(log.errorsContaining("status=stale-generation").size(), 1u);
             EXPECT_EQ(t.live->previewPlayer(), nullptr);
             EXPECT_FALSE(*second);
             t.answer(1);
             t.dispatcher.drain();
             EXPECT_TRUE(*second);
             ASSERT_NE(t.live->previewComposition(), nullptr);
             EXPECT_EQ(t.live->previewComposition()->duration(), MediaTime::fromSeconds(2));
             // The fingerprint, unlike the duration, shows that the second project is the one
             // installed, with the clip moved to 0.5.
             EXPECT_EQ(t.editor->lastBuiltPreviewFingerprints.structural,
                       editor::projectFingerprint(t.editor->currentProject()));
         }},
        {"a superseded build's failure neither reports nor tears down",
         [](LivePreviewSchedulingTest& t) {
             t.installPreview();
             CapturedLog log;
             t.moveScreenClip(0.5);
             t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(120ms);
             t.moveScreenClip(0.25);
             t.request(PreviewRebuildReason::structural);
             // Index 0 was the installed preview's build, so 1 is the build for the move to 0.5.
             // The request for 0.25 has superseded it and is still in its debounce, so this
             // failure belongs to no current request.
             t.held.builds[1].done(PreviewMediaCompositionBuildError::noVideoTracks);
             t.dispatcher.drain();
             EXPECT_EQ(log.errorsContaining("status=stale-generation").size(), 1u);
             EXPECT_EQ(t.editor->errorMessage().value(), std::nullopt);
             EXPECT_NE(t.live->previewPlayer(), nullptr);
         }},
        {"a request after the teardown rebuilds the same project",
         [](LivePreviewSchedulingTest& t) {
             t.installPreview();
             t.editor->tearDownPreviewPlayer();
             // The project is unchanged, so this would count as already built if the teardown did
             // not clear the stored fingerprints.
             t.request(PreviewRebuildReason::structural);
             t.dispatcher.advance(120ms);
             EXPECT_EQ(t.held.builds.size(), 2u);
         }},
        {"the editor going cancels what is pending",
         [](LivePreviewSchedulingTest& t) {
             const auto ended = t.request(PreviewRebuildReason::structural);
             t.editor.reset();
             // The preview went with the editor that owned it, so the raw pointer must not be
             // kept.
             t.live = nullptr;
             // Well past the 120 ms debounce, so a request that had survived the editor would have
             // started its build by now.
             t.dispatcher.advance(1s);
             EXPECT_TRUE(t.held.builds.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.builds.clear();
        SetUp();
        // A failed ASSERT inside a case returns only from that case's lambda, so the remaining
        // cases still run.
        c.run(*this);
        // Runs what the case left ready before the held builds are cleared and the next editor is
        // opened.
        dispatcher.drain();
    }
}

}  // namespace
}  // namespace glimra::preview::testing
