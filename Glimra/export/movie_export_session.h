#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/export_session.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/media_time.h"

// The session that writes an export's movie file, as the export's last stages drive it: configured
// once, started once, then watched through its status, progress and error until it ends. The
// platform's export session stands behind it in the application; tests put a scripted one in its
// place.
//
// Thread: configured and started on the export's thread; status(), progress(), error() and
// cancel() may be called from any thread; the completion runs on a thread of the session's own.
namespace glimra::exporter {

class MovieExportSession {
public:
    virtual ~MovieExportSession() = default;

    virtual std::vector<composition::ExportFileType> supportedFileTypes() const = 0;
    virtual void setOutputPath(std::string path) = 0;
    virtual void setOutputFileType(composition::ExportFileType type) = 0;
    virtual std::optional<composition::ExportFileType> outputFileType() const = 0;
    virtual void setVideoComposition(std::shared_ptr<const composition::VideoComposition> video) = 0;
    virtual std::shared_ptr<const composition::VideoComposition> videoComposition() const = 0;
    virtual void setAudioMix(std::shared_ptr<const composition::AudioMix> mix) = 0;
    virtual void setTimeRange(const MediaTimeRange& range) = 0;

    // Starts writing; `completion` runs once when the session has reached its final status. Called
    // once.
    virtual void exportAsynchronously(std::function<void()> completion) = 0;
    virtual void cancel() = 0;

    virtual composition::ExportStatus status() const = 0;
    virtual float progress() const = 0;  // 0 ... 1
    virtual std::optional<composition::ExportError> error() const = 0;
};

// Makes the session for a composition with the "highest quality" preset; null when none can be made.
using MovieExportSessionFactory =
    std::function<std::shared_ptr<MovieExportSession>(std::shared_ptr<const composition::Composition> composition)>;

// The platform's export session; its sources are opened through `sources` when given.
MovieExportSessionFactory platformExportSessions(std::shared_ptr<composition::MediaSources> sources = nullptr);

// Whether a status is one a session ends in: completed, failed or cancelled.
bool isFinalStatus(composition::ExportStatus status);

}  // namespace glimra::exporter
