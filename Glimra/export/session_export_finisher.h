#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Glimra/export/export_services.h"
#include "Glimra/export/movie_export_session.h"
#include "Glimra/preview/preview_video_build.h"
#include "platform/dispatch/dispatcher.h"

// The export's last stages on the platform's export session: the overlay layers drawn over (and the
// background behind) the video where the compositor does not draw them, the session with its file
// type and its video composition (filtered where the project asks for it), then the run with its
// progress and its outcome.
//
// Thread: finish() runs on the export's own thread and waits there while the file is written.
namespace glimra::exporter {

struct FinisherServices {
    MovieExportSessionFactory makeSession;            // empty: the platform's export session
    preview::FilterHandlerFactory makeFilterHandler;  // empty: the effect filter of the render library
    BlurredFrameMaker makeBlurredFrame;               // the frosted-glass still behind overlays
    dispatch::Dispatcher* dispatcher = nullptr;       // null: a timer thread of the finisher's own
};

class SessionExportFinisher final : public ExportFinisher {
public:
    // A dispatcher given must outlive the finisher.
    explicit SessionExportFinisher(FinisherServices services);
    ~SessionExportFinisher() override;

    // None when the file is complete; otherwise the outcome of the first stage that failed (see
    // setUpExportSession and runExportSession).
    editor::ExportOutcome finish(ExportState& state, const std::function<void(double)>& progress,
                                 const std::atomic<bool>& cancelled) override;

private:
    struct OwnDispatcher;

    FinisherServices services_;
    std::unique_ptr<OwnDispatcher> ownDispatcher_;
};

}  // namespace glimra::exporter
