/*
 * Tests the choice of output file type and setUpExportSession, which fills a session from an
 * export state before it runs. The fixture's services hand out a scripted session and a recording
 * filter-handler factory, so a test can see whether the composition was wrapped in a frame filter
 * and with which settings. A setup test adjusts the project or state, calls setUpExportSession,
 * then reads the session, the recorded arguments or the captured log. An empty optional as the
 * result means success; otherwise it holds the failure.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_session_setup.h"
#include "Glimra/render/cinematic_filter.h"
#include "tests/editor/captured_log.h"
#include "tests/export/scripted_export_session.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;
using composition::ExportFileType;

TEST(ExportFileTypeTest, EachFormatWantsItsTypeAndFallsBackToWhatTheSessionWrites) {
    EXPECT_EQ(wantedFileType(model::ExportFormat::mp4), ExportFileType::Mp4);
    EXPECT_EQ(wantedFileType(model::ExportFormat::mov), ExportFileType::Mov);
    // ProRes is a codec and not a container, so it shares the mov type.
    EXPECT_EQ(wantedFileType(model::ExportFormat::prores), ExportFileType::Mov);

    const std::vector<ExportFileType> both{ExportFileType::Mp4, ExportFileType::Mov};
    // The wanted type is kept when the session can write it, otherwise a type from the session's
    // list is taken. An empty list gives Mov, even when Mp4 was wanted.
    EXPECT_EQ(chooseFileType(ExportFileType::Mp4, both), ExportFileType::Mp4);
    EXPECT_EQ(chooseFileType(ExportFileType::Mp4, {ExportFileType::Mov}), ExportFileType::Mov);
    EXPECT_EQ(chooseFileType(ExportFileType::Mov, {ExportFileType::Mp4}), ExportFileType::Mp4) << "its first type";
    EXPECT_EQ(chooseFileType(ExportFileType::Mp4, {}), ExportFileType::Mov);
}

class ExportSessionSetupTest : public ::testing::Test {
protected:
    ExportSessionSetupTest() {
        // Two instructions of one second each, at 0 and at 1, cover the two-second project without
        // a gap. The logged spans 0.0-1.0s and 1.0-2.0s come from here.
        for (double start : {0.0, 1.0}) {
            composition::VideoInstruction instruction;
            instruction.timeRange = {MediaTime::fromSeconds(start), MediaTime::fromSeconds(1)};
            state.videoComposition.instructions.push_back(instruction);
        }
        state.videoComposition.renderSize = {1280, 720};
        state.videoComposition.frameDuration = {1, 30};
        state.projectDuration = MediaTime::fromSeconds(2);
    }

    // The lambdas capture the fixture and read session when they are called, so a test can replace
    // it, or set it to null, before the setup runs.
    SessionSetupServices services() {
        return {
            [this](std::shared_ptr<const composition::Composition>) { return session; },
            [this](const std::optional<render::CinematicFilter>& filter, float intensity,
                   std::vector<model::EffectSegment> effects, render::FilterRenderQuality quality) {
                handlerMade = true;
                handlerFilter = filter ? filter->id : "none";
                handlerIntensity = intensity;
                handlerEffects = effects.size();
                handlerQuality = quality;
                // Returns the frame unchanged: the tests check that a handler is present and how
                // it was requested, not what it draws.
                return composition::FrameFilterHandler([](graphics::Frame frame, const MediaTime&) { return frame; });
            }};
    }

    model::TimelineProject project;
    // The destination lies in a real temporary folder, because one test creates a directory at the
    // output path itself.
    ExportState state{project, (::glimra::testing::makeTempFolder("session-setup") / "movie.mp4").string()};
    std::shared_ptr<ScriptedExportSession> session = std::make_shared<ScriptedExportSession>();
    // This field and the four below record the factory's last call. handlerMade stays false and
    // handlerQuality empty as long as the factory has not run.
    bool handlerMade = false;
    std::string handlerFilter;
    float handlerIntensity = 0;
    size_t handlerEffects = 0;
    std::optional<render::FilterRenderQuality> handlerQuality;
    editor::testing::CapturedLog log;
};

TEST_F(ExportSessionSetupTest, LayerInstructionsWithoutEffectsGoToTheSessionAsTheyAre) {
    project.exportFormat = model::ExportFormat::prores;
    ASSERT_EQ(setUpExportSession(state, services()), std::nullopt);

    EXPECT_EQ(state.exportSession, session);
    EXPECT_EQ(session->outputPath, state.outputPath);
    EXPECT_EQ(session->outputFileType(), ExportFileType::Mov);
    // The range runs from zero to the state's projectDuration, 2 s here.
    EXPECT_EQ(session->timeRange, (MediaTimeRange{MediaTime::zero(), MediaTime::fromSeconds(2)}));
    ASSERT_TRUE(session->videoComposition());
    EXPECT_FALSE(session->videoComposition()->filterHandler);
    EXPECT_FALSE(handlerMade);
    EXPECT_EQ(log.output(), (std::vector<std::string>{
                                "📦 EXPORT: Using videoComposition directly, customClass=nil, instructions=2",
                                "📦   instruction[0]: VideoInstruction, time=0.0-1.0s",
                                "📦   instruction[1]: VideoInstruction, time=1.0-2.0s",
                                "📦 EXPORT VERIFY: exportSession.videoComposition.customVideoCompositorClass=nil, "
                                "instructions=2",
                                "📦 EXPORT VERIFY: first instruction type=VideoInstruction",
                            }));
}

// Runs the setup once per reason to filter. A chosen look id is enough by itself, even when the
// catalogue has no look for it: the handler is then made with no filter.
TEST_F(ExportSessionSetupTest, EffectsOrAFilmLookWrapTheCompositionInTheFilter) {
    const std::string knownLook = render::CinematicFilter::catalog().front().id;
    struct Case {
        const char* name;
        std::optional<std::string> look;
        size_t effects;
        const char* filterGiven;
    };
    // An empty filterGiven stands for the catalogue's first look, whose id is known only at run
    // time.
    for (const Case& c : {Case{"effect segments", std::nullopt, 2, "none"}, Case{"a film look", knownLook, 0, ""},
                          Case{"a look the catalogue lacks", "no-such-look", 0, "none"}}) {
        SCOPED_TRACE(c.name);
        project.cinematicFilterId = c.look;
        project.effectSegments.assign(c.effects, model::EffectSegment{});
        project.filterIntensity = 0.4f;
        // A new session per row, so the composition read below cannot be left over from the row
        // before.
        session = std::make_shared<ScriptedExportSession>();
        state.videoComposition.overlay = [](graphics::Frame&, const MediaTime&) {};
        editor::testing::CapturedLog caseLog;
        ASSERT_EQ(setUpExportSession(state, services()), std::nullopt);

        const std::shared_ptr<const composition::VideoComposition> given = session->videoComposition();
        ASSERT_TRUE(given);
        EXPECT_TRUE(given->filterHandler);
        EXPECT_TRUE(given->overlay) << "the overlay layers stay on the filtered composition";
        EXPECT_EQ(given->instructions.size(), 2u);
        EXPECT_EQ(given->renderSize, (media::PixelSize{1280, 720}));
        // Dereferencing the string gives its first character, which is zero for an empty string,
        // so the film-look row is compared with knownLook.
        EXPECT_EQ(handlerFilter, *c.filterGiven ? c.filterGiven : knownLook);
        EXPECT_EQ(handlerIntensity, 0.4f);
        EXPECT_EQ(handlerEffects, c.effects);
        EXPECT_EQ(handlerQuality, render::FilterRenderQuality::finalExport);
        EXPECT_EQ(caseLog.output().front(), "📦 EXPORT: Using FILTERED composition (frame filter wrapper)");
        // The filtered path logs no line per instruction, unlike the direct path.
        EXPECT_EQ(caseLog.outputContaining("instruction["), std::vector<std::string>{});
    }
}

TEST_F(ExportSessionSetupTest, TheCompositorsSegmentsGoDirectlyEvenWithEffects) {
    project.effectSegments.push_back({});
    // Effects and a look id would each cause wrapping in the test above. With usesCustomCompositor
    // set they do not, and the handler factory is never called.
    project.cinematicFilterId = "no-such-look";
    state.usesCustomCompositor = true;
    render::GlimraMultiTrackInstruction first({MediaTime::zero(), MediaTime::fromSeconds(1)}, {}, {1280, 720});
    // The second instruction starts as a copy and then differs in each logged field, so both forms
    // appear: layers 0 and 2, transition false and true, background nil and Solid Color.
    render::GlimraMultiTrackInstruction second = first;
    second.timeRange = {MediaTime::fromSeconds(1), MediaTime::fromSeconds(1)};
    second.trackLayers.resize(2);
    second.transitionToLayers.emplace();
    second.background = model::VideoBackground{};
    second.background->style = model::VideoBackground::BackgroundStyle::solid;
    // The logged spans and types are taken from this list; the plain instructions from the fixture
    // do not appear in the log.
    state.multiTrackInstructions = {first, second};
    // A stand-by renderer that gives back an empty frame. The session is only set up here, so no
    // picture is needed.
    state.videoComposition.customCompositor.render = [](const composition::CompositorRequest&) {
        return Result<graphics::Frame>(graphics::Frame());
    };
    ASSERT_EQ(setUpExportSession(state, services()), std::nullopt);

    EXPECT_FALSE(handlerMade);
    EXPECT_EQ(log.output(),
              (std::vector<std::string>{
                  "📦 EXPORT: Using videoComposition directly, customClass=GlimraVideoCompositor, instructions=2",
                  "📦   instruction[0]: GlimraMultiTrackInstruction, time=0.0-1.0s, layers=0, transition=false, bg=nil",
                  "📦   instruction[1]: GlimraMultiTrackInstruction, time=1.0-2.0s, layers=2, transition=true, "
                  "bg=Solid Color",
                  "📦 EXPORT VERIFY: exportSession.videoComposition.customVideoCompositorClass=GlimraVideoCompositor, "
                  "instructions=2",
                  "📦 EXPORT VERIFY: first instruction type=GlimraMultiTrackInstruction",
              }));
}

TEST_F(ExportSessionSetupTest, NoSessionOrAFolderAtTheDestinationFails) {
    // The services now return null, which must end the setup before it logs anything.
    session = nullptr;
    EXPECT_EQ(setUpExportSession(state, services()), editor::ExportFailure::of(editor::ExportError::exportFailed));
    EXPECT_EQ(log.output(), std::vector<std::string>{}) << "no line for a session that cannot be made";

    session = std::make_shared<ScriptedExportSession>();
    // A directory at the exact output path must make the setup fail and must survive it, as the
    // last check confirms.
    fs::create_directory(state.outputPath);
    const editor::ExportOutcome folder = setUpExportSession(state, services());
    // Asserted first, because success would be an empty optional and the next lines dereference
    // it.
    ASSERT_TRUE(folder);
    // This failure carries a description but no ExportError value, unlike the missing session
    // above.
    EXPECT_FALSE(folder->error);
    EXPECT_NE(folder->description.find("folder"), std::string::npos) << folder->description;
    // Neither failed setup leaves a session in the state, so a later stage cannot pick up a
    // half-prepared one.
    EXPECT_FALSE(state.exportSession);
    EXPECT_TRUE(fs::is_directory(state.outputPath));
}

}  // namespace
}  // namespace glimra::exporter::testing
