#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/app_settings.h"
#include "Glimra/model/audio_fx_settings.h"
#include "Glimra/model/effect_segment.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/smart_canvas/core/canvas_export_control.h"
#include "Glimra/smart_canvas/core/canvas_export_job.h"
#include "Glimra/smart_canvas/core/canvas_spans.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/result.h"

// Exporting the open recording once per chosen canvas format into one folder the user picks: the
// jobs run strictly one after the other and a failed job does not stop the batch.
//
// Thread: startBatchCanvasExport, stopCanvasBatches, canvasBatchRunning and showBatchCompletion on
// the main thread; the batch itself runs on a serial queue of its own. Each export's session and
// build queue are ended from the batch's queue once the export has completed, never inside their
// own threads.
namespace glimra::smart_canvas {

// What one format's renderer is made from: the job and the project's values as they stood when
// the batch started.
struct CanvasRenderRequest {
    std::filesystem::path screenSource;
    std::optional<std::filesystem::path> cameraSource;
    CanvasExportJob job;
    CanvasArrangementSettings arrangement;  // its layout is the job's
    std::vector<model::EffectSegment> effectSegments;
    double panelCornerRadius = 0;
    model::AudioFXSettings audioFXSettings;
    Uuid primaryTrackID;
    std::optional<Uuid> secondaryTrackID;
    std::vector<model::TimelineClip> primaryClips;
    std::vector<model::TimelineClip> secondaryClips;
};

// The written file, or why the export failed.
using CanvasOutcome = Result<std::filesystem::path>;
using CanvasBatchResults = std::vector<std::pair<CanvasFormat, CanvasOutcome>>;

// Starts one format's export to `output` and returns at once. Progress may come from any thread;
// the completion comes exactly once, from the export's own thread, also after `control` was
// cancelled. The export keeps its threads' owners in `control` (canvas_export_control.h), which the
// batch ends once the completion has come.
using CanvasExporter =
    std::function<void(CanvasRenderRequest request, std::filesystem::path output, std::function<void(double)> progress,
                       std::function<void(CanvasOutcome)> completion, std::shared_ptr<CanvasExportControl> control)>;

// The modal pieces the batch needs from the window it runs in.
class CanvasBatchDialogs {
public:
    enum class AlertStyle { warning, informational };

    virtual ~CanvasBatchDialogs() = default;
    // A folder, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFolder(std::string_view message) = 0;
    // Returns once the user has closed the alert.
    virtual void alert(AlertStyle style, std::string_view message, std::string_view informative) = 0;
    virtual void revealFolder(const std::filesystem::path& folder) = 0;
};

// The export sheet's side of a batch.
struct CanvasBatchHandlers {
    // The job of one format for the project's layout.
    std::function<CanvasExportJob(CanvasFormat, const model::VideoLayout&)> makeExportJob;
    // The folder was chosen: the sheet shows the batch as running, with no progress yet. Main thread.
    std::function<void()> onStarted;
    // A format's own progress, unscaled; any thread.
    std::function<void(CanvasFormat, double)> onExportProgress;
    // Every job has ended: one result per job, in job order. Main thread.
    std::function<void(CanvasBatchResults, std::filesystem::path)> onExportFinished;
};

// "glimra_<format raw value>_<first 8 characters of the job id>.mp4".
std::string canvasExportFileName(const CanvasExportJob& job);

// Checks the project has a video, asks for the folder, stores the chosen formats and background in
// the settings and starts the first job. Does nothing for an empty selection or a cancelled folder
// choice. `dispatcher` and `exporter` must outlive the batch.
void startBatchCanvasExport(const model::TimelineProject& project, const std::set<CanvasFormat>& selectedFormats,
                            const CanvasBackground& background, model::AppSettings& settings,
                            CanvasBatchDialogs& dialogs, const CanvasBatchHandlers& handlers, CanvasExporter exporter,
                            dispatch::Dispatcher& dispatcher);

// Stops every batch still running in this process and returns once their threads have ended: the
// export under way is cancelled (it removes its half-written movie), the movies already written
// stay, no later job starts and the stopped batch reports nothing more. For the program's quit,
// while the dispatcher the batches run on is still there. Main thread.
void stopCanvasBatches();
// Whether a batch started in this process still runs a job or has one to start: what a quit would
// stop. Main thread.
bool canvasBatchRunning();

// The summary alert, then the folder in the file browser, then `dismiss`.
void showBatchCompletion(const CanvasBatchResults& results, const std::filesystem::path& folder,
                         CanvasBatchDialogs& dialogs, const std::function<void()>& dismiss);

}  // namespace glimra::smart_canvas
