#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Glimra/model/app_settings.h"
#include "Glimra/model/caption_style.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "Glimra/smart_canvas/core/canvas_picker_rules.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

// The canvas export sheet without its widgets: the choice of formats, layouts and background the
// user makes in it, the jobs built from that choice, and the progress of the batch it starts.
//
// Thread: main, for every call but onExportProgress and onExportFinished, which may come from any
// thread and only post their work to the main queue. The sheet is shared with the batch it
// starts, so it outlives its window while that batch runs.
namespace glimra::smart_canvas {

// Everything the sheet shows.
struct CanvasSheetState {
    CanvasChoice choice;
    bool isExporting = false;
    std::map<CanvasFormat, double> exportProgress;  // the fraction each format last reported
    bool dismissed = false;                         // the sheet was closed; it is not shown again

    bool operator==(const CanvasSheetState&) const = default;
};

// "YouTube", "Social" and "App Store": the sections the sheet's picker lists.
const std::vector<CanvasFormatGroup>& canvasSheetFormatGroups();

// "Export (N)".
std::string exportButtonTitle(size_t formatCount);
// "Exporting N formats...".
std::string exportingHeadline(size_t formatCount);
// A progress fraction for a bar of 0 ... 1: NaN counts as 0, anything outside is clamped.
double clampedProgress(double fraction);
// The clamped fraction as a whole percentage, truncated towards zero, then "%": 0.999 gives "99%".
std::string progressPercentText(double fraction);

// The canvas background a project's own background translates to. A project without a background
// gives a transparent canvas; the frosted glass becomes a blurred canvas tinted with its tint.
CanvasBackground projectCanvasBackground(const model::VideoBackground& background);

// The layout a format starts with for a project whose layout is `projectLayout`; `project` gives
// the picture-in-picture overlay that a full-frame arrangement carries over.
CanvasLayout suggestedLayout(CanvasFormat format, const model::VideoLayout& projectLayout,
                             const model::TimelineProject& project);

// The caption style a format's job carries.
model::CaptionStyle canvasCaptionStyle(CanvasFormat format);

class SmartCanvasExportSheet : public std::enable_shared_from_this<SmartCanvasExportSheet> {
public:
    // The open project as it stands at the moment of the call.
    using ProjectSource = std::function<const model::TimelineProject&()>;

    struct Services {
        ProjectSource project;
        model::AppSettings* settings = nullptr;      // must outlive the sheet
        dispatch::Dispatcher* dispatcher = nullptr;  // must outlive the sheet
        CanvasExporter exporter;                     // runs each format's export
        std::shared_ptr<CanvasBatchDialogs> dialogs;
        // Closes the sheet where it is presented; also runs when the sheet has already been closed.
        std::function<void()> dismiss;
    };

    // A new sheet: the formats chosen last time (from the settings), no layouts yet, the project's
    // own background, not exporting.
    static std::shared_ptr<SmartCanvasExportSheet> make(Services services);

    const dispatch::Published<CanvasSheetState>& state() const { return state_; }
    const std::set<CanvasFormat>& selectedFormats() const { return state_.value().choice.selectedFormats; }
    const std::map<CanvasFormat, CanvasLayout>& customLayouts() const { return state_.value().choice.customLayouts; }
    const CanvasBackground& background() const { return state_.value().choice.background; }
    bool isExporting() const { return state_.value().isExporting; }
    const std::map<CanvasFormat, double>& exportProgress() const { return state_.value().exportProgress; }

    // The picker's writes. Ignored while a batch runs: its rows and count stay as they started.
    void setChoice(CanvasChoice choice);

    // Gives every format without a layout the suggestion for the project's current layout; run
    // each time the sheet is shown. Existing layouts stay.
    void fillDefaultLayouts();
    CanvasLayout suggestedLayout(CanvasFormat format, const model::VideoLayout& projectLayout) const;
    // The job of one format: its kept layout (else the suggestion), the sheet's background and the
    // project's film look as they are now.
    CanvasExportJob makeExportJob(CanvasFormat format, const model::VideoLayout& projectLayout) const;

    // The Export button: runs the batch of the selected formats. The batch asks for the folder; once
    // it starts, the sheet shows it as running with no progress yet. Does nothing while a batch runs.
    void startBatchExport();
    // Any thread: the format's fraction is stored later, on the main queue.
    void onExportProgress(CanvasFormat format, double fraction);
    // Any thread: later, on the main queue, the sheet stops showing the batch, then the summary
    // alert, the folder and the closing of the sheet follow. The progress stays as it was.
    void onExportFinished(CanvasBatchResults results, std::filesystem::path folder);

    // "Close", in every state: closes the sheet; a running batch goes on.
    void dismiss();

    explicit SmartCanvasExportSheet(Services services);

private:
    void update(const std::function<void(CanvasSheetState&)>& change);
    const model::TimelineProject& project() const { return services_.project(); }

    Services services_;
    dispatch::Published<CanvasSheetState> state_;
};

}  // namespace glimra::smart_canvas
