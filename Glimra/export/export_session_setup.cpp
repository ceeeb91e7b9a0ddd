/*
 * Turns a planned export state into a session ready to run. The session has to exist before the
 * file type is chosen, because the choice depends on the types it supports. It then receives one
 * of two video compositions: a plain copy of the state's, or a copy that can carry a frame filter.
 * The state gets the session only as the last step, so a failure returned earlier leaves
 * state.exportSession as it was.
 */
#include "Glimra/export/export_session_setup.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "Glimra/export/export_log_text.h"
#include "Glimra/render/cinematic_filter.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/log.h"

namespace glimra::exporter {

namespace {

using composition::ExportFileType;

// The class names the log lines give the compositor and the instructions.
constexpr const char* kCompositorClassName = "GlimraVideoCompositor";
constexpr const char* kMultiTrackInstructionName = "GlimraMultiTrackInstruction";
constexpr const char* kLayerInstructionName = "VideoInstruction";

std::string compositorClassText(const composition::VideoComposition& video) {
    return video.hasCustomCompositor() ? kCompositorClassName : "nil";
}

// The name follows from the compositor alone; the instruction objects are not looked at.
std::string instructionClassName(const composition::VideoComposition& video) {
    return video.hasCustomCompositor() ? kMultiTrackInstructionName : kLayerInstructionName;
}

// Gives start and end, not the length: a range that starts at 2 s and lasts 3 s runs from 2 to 5.
// The callers add the closing unit.
std::string rangeText(const MediaTimeRange& range) {
    return "time=" + decimal(range.start.seconds()) + "-" + decimal(range.end().seconds());
}

// The heading counts the composition's own instructions. On the custom path the lines below it are
// read from state.multiTrackInstructions, which hold the layers, transition and background; on the
// layer path only the time ranges are logged.
void logDirectPath(const ExportState& state) {
    const composition::VideoComposition& video = state.videoComposition;
    logPlainLine("📦 EXPORT: Using videoComposition directly, customClass=" + compositorClassText(video) +
                 ", instructions=" + std::to_string(video.instructions.size()));
    if (state.usesCustomCompositor) {
        for (size_t i = 0; i < state.multiTrackInstructions.size(); ++i) {
            const render::GlimraMultiTrackInstruction& instruction = state.multiTrackInstructions[i];
            logPlainLine(
                "📦   instruction[" + std::to_string(i) + "]: " + kMultiTrackInstructionName + ", " +
                rangeText(instruction.timeRange) + "s, layers=" + std::to_string(instruction.trackLayers.size()) +
                ", transition=" + flagText(instruction.transitionToLayers.has_value()) +
                ", bg=" + (instruction.background ? std::string(enumToString(instruction.background->style)) : "nil"));
        }
        return;
    }
    for (size_t i = 0; i < video.instructions.size(); ++i) {
        logPlainLine("📦   instruction[" + std::to_string(i) + "]: " + kLayerInstructionName + ", " +
                     rangeText(video.instructions[i].timeRange) + "s");
    }
}

// Reads the composition back from the session instead of the state, so the log shows what the
// session really holds. A missing composition is logged as nil with 0 instructions.
void logVerification(const MovieExportSession& session) {
    const std::shared_ptr<const composition::VideoComposition> video = session.videoComposition();
    logPlainLine("📦 EXPORT VERIFY: exportSession.videoComposition.customVideoCompositorClass=" +
                 (video ? compositorClassText(*video) : std::string("nil")) +
                 ", instructions=" + std::to_string(video ? video->instructions.size() : 0));
    if (video && !video->instructions.empty())
        logPlainLine("📦 EXPORT VERIFY: first instruction type=" + instructionClassName(*video));
}

std::shared_ptr<const composition::VideoComposition> filteredComposition(const ExportState& state,
                                                                         const SessionSetupServices& services) {
    const model::TimelineProject& project = state.project;
    // Stays empty for a project that has effect segments but no film look; the handler is still
    // made, with the effect segments.
    std::optional<render::CinematicFilter> filter;
    if (project.cinematicFilterId)
        filter = render::cinematicFilterById(*project.cinematicFilterId);
    // The same size, frame duration, instructions and overlay, with the filter on every frame.
    auto filtered = std::make_shared<composition::VideoComposition>(state.videoComposition);
    // Without a factory the copy is returned with no handler added.
    if (services.makeFilterHandler) {
        filtered->filterHandler = services.makeFilterHandler(filter, project.filterIntensity, project.effectSegments,
                                                             render::FilterRenderQuality::finalExport);
    }
    return filtered;
}

}  // namespace

// Every format other than mp4 is written as Mov.
ExportFileType wantedFileType(model::ExportFormat format) {
    return format == model::ExportFormat::mp4 ? ExportFileType::Mp4 : ExportFileType::Mov;
}

// Tries the wanted type, then Mov, then whatever the session lists first. Wanted Mp4 with only Mov
// supported gives Mov; wanted Mov with only Mp4 supported gives Mp4.
ExportFileType chooseFileType(ExportFileType wanted, const std::vector<ExportFileType>& supported) {
    const auto supports = [&supported](ExportFileType type) {
        return std::find(supported.begin(), supported.end(), type) != supported.end();
    };
    if (supports(wanted))
        return wanted;
    // An empty list also ends here, which keeps front() below from being called on it.
    if (supports(ExportFileType::Mov) || supported.empty())
        return ExportFileType::Mov;
    return supported.front();
}

// The frame filter belongs to the layer path: with the custom compositor the state's composition
// is handed over as it is, even when the project has effects or a film look.
bool usesFilteredComposition(const model::TimelineProject& project, bool usesCustomCompositor) {
    return !usesCustomCompositor && (!project.effectSegments.empty() || project.cinematicFilterId.has_value());
}

editor::ExportOutcome setUpExportSession(ExportState& state, const SessionSetupServices& services) {
    std::error_code ignored;
    // The error_code overload does not throw. A path that does not exist yet, the usual case for a
    // new movie, gives false and the setup goes on.
    if (std::filesystem::is_directory(state.outputPath, ignored)) {
        return editor::ExportFailure::mediaError(
            "The movie could not be saved there because a folder has that name. Choose another name.",
            "the destination is a folder: " + state.outputPath);
    }
    std::shared_ptr<MovieExportSession> session =
        services.makeSession ? services.makeSession(state.composition) : nullptr;
    // An empty factory and a factory that returns null end in the same failure.
    if (!session)
        return editor::ExportFailure::of(editor::ExportError::exportFailed);
    session->setOutputPath(state.outputPath);
    state.fileType = chooseFileType(wantedFileType(state.project.exportFormat), session->supportedFileTypes());
    session->setOutputFileType(state.fileType);
    // The same range, from zero to the project's duration, is the one runExportSession validates
    // the composition over.
    session->setTimeRange({MediaTime::zero(), state.projectDuration});

    if (usesFilteredComposition(state.project, state.usesCustomCompositor)) {
        session->setVideoComposition(filteredComposition(state, services));
        logPlainLine("📦 EXPORT: Using FILTERED composition (frame filter wrapper)");
    } else {
        // The session gets its own copy, so a later change to state.videoComposition does not
        // reach it.
        session->setVideoComposition(std::make_shared<composition::VideoComposition>(state.videoComposition));
        logDirectPath(state);
    }
    logVerification(*session);
    // The move empties the local pointer, so the verification above has to come first.
    // runExportSession takes the session from here.
    state.exportSession = std::move(session);
    return std::nullopt;
}

}  // namespace glimra::exporter
