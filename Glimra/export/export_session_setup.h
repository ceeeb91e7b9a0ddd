#pragma once

#include <vector>

#include "Glimra/editor/export_error.h"
#include "Glimra/export/export_state.h"
#include "Glimra/export/movie_export_session.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/preview/preview_video_build.h"
#include "platform/composition/export_session.h"

// The export's session stage: makes the session that writes the file, with its destination, file
// type and time range, and hands it the video composition: the one the earlier stages built, or,
// where the project asks for a film look or effect segments and the compositor does not draw them
// itself, the same composition with the effect filter run on every frame. The lines it prints show
// which composition the session got.
//
// Thread: the export's own thread.
namespace glimra::exporter {

// MPEG-4 for the "MP4" format; a QuickTime movie for "MOV" and "ProRes".
composition::ExportFileType wantedFileType(model::ExportFormat format);

// The wanted type when the session supports it; else a QuickTime movie when it supports that; else
// its first type; a QuickTime movie when it lists none.
composition::ExportFileType chooseFileType(composition::ExportFileType wanted,
                                           const std::vector<composition::ExportFileType>& supported);

// The filter runs on every frame when the layer instructions draw the video and the project has
// effect segments or names a film look (even one the catalogue lacks).
bool usesFilteredComposition(const model::TimelineProject& project, bool usesCustomCompositor);

struct SessionSetupServices {
    MovieExportSessionFactory makeSession;
    // The per-frame effect filter of the filtered composition.
    preview::FilterHandlerFactory makeFilterHandler;
};

// Sets state.exportSession and state.fileType. Nothing at the destination is touched: the session
// writes beside it and moves its file into place only when it completes. Fails with a sentence of
// its own when the destination is a folder, and with exportFailed when no session can be made.
editor::ExportOutcome setUpExportSession(ExportState& state, const SessionSetupServices& services);

}  // namespace glimra::exporter
