/*
 * Adapts the platform's export session to the interface that the export's last stages drive. The
 * factory keeps one shared set of media sources and wraps every composition it is handed in a new
 * adapter, which forwards its calls to the platform session it owns. The file type and the video
 * composition are also remembered in the adapter, because their getters answer from that memory
 * and do not ask the session. A separate predicate tells which statuses end a session.
 */
#include "Glimra/export/movie_export_session.h"

#include <utility>

namespace glimra::exporter {

namespace {

// platform/composition's session behind the export's interface.
class PlatformMovieExportSession final : public MovieExportSession {
public:
    PlatformMovieExportSession(std::shared_ptr<const composition::Composition> composition,
                               const std::shared_ptr<composition::MediaSources>& sources)
        : session_(std::move(composition), composition::ExportPreset::HighestQuality) {
        // With null sources the setter is not called at all, so the session goes on with its own
        // way of opening media.
        if (sources)
            session_.setMediaSources(sources);
    }

    std::vector<composition::ExportFileType> supportedFileTypes() const override {
        return composition::ExportSession::supportedFileTypes();
    }
    void setOutputPath(std::string path) override { session_.setOutputPath(std::move(path)); }
    void setOutputFileType(composition::ExportFileType type) override {
        session_.setOutputFileType(type);
        // Until this has run, outputFileType() answers nullopt.
        fileType_ = type;
    }
    std::optional<composition::ExportFileType> outputFileType() const override { return fileType_; }
    void setVideoComposition(std::shared_ptr<const composition::VideoComposition> video) override {
        // The copy has to come before the next line, which moves the parameter away; in the other
        // order videoComposition() would return null.
        video_ = video;
        session_.setVideoComposition(std::move(video));
    }
    std::shared_ptr<const composition::VideoComposition> videoComposition() const override { return video_; }
    void setAudioMix(std::shared_ptr<const composition::AudioMix> mix) override {
        session_.setAudioMix(std::move(mix));
    }
    void setTimeRange(const MediaTimeRange& range) override { session_.setTimeRange(range); }
    void exportAsynchronously(std::function<void()> completion) override {
        session_.exportAsynchronously(std::move(completion));
    }
    void cancel() override { session_.cancel(); }
    composition::ExportStatus status() const override { return session_.status(); }
    float progress() const override { return session_.progress(); }
    std::optional<composition::ExportError> error() const override { return session_.error(); }

private:
    composition::ExportSession session_;
    std::optional<composition::ExportFileType> fileType_;
    std::shared_ptr<const composition::VideoComposition> video_;
};

}  // namespace

MovieExportSessionFactory platformExportSessions(std::shared_ptr<composition::MediaSources> sources) {
    return [sources = std::move(sources)](
               std::shared_ptr<const composition::Composition> composition) -> std::shared_ptr<MovieExportSession> {
        // A missing composition yields a null session, so the caller has to test the result before
        // configuring it.
        if (!composition)
            return nullptr;
        // The captured pointer is copied, not moved, so that the factory can be called again and
        // its sessions share the same sources.
        return std::make_shared<PlatformMovieExportSession>(std::move(composition), sources);
    };
}

// Every other status counts as unfinished, so a loop that waits on this keeps waiting.
bool isFinalStatus(composition::ExportStatus status) {
    return status == composition::ExportStatus::Completed || status == composition::ExportStatus::Failed ||
           status == composition::ExportStatus::Cancelled;
}

}  // namespace glimra::exporter
