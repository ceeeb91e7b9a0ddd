#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/export/movie_export_session.h"

// An export session a test drives by hand: it records how it was configured, reports the progress
// the test sets, and ends with the status the test chooses, when the test chooses.
namespace glimra::exporter::testing {

class ScriptedExportSession final : public MovieExportSession {
public:
    std::vector<composition::ExportFileType> supported{composition::ExportFileType::Mp4,
                                                       composition::ExportFileType::Mov};
    std::string outputPath;
    std::optional<MediaTimeRange> timeRange;
    std::shared_ptr<const composition::AudioMix> audioMix;
    std::atomic<bool> cancelRequested{false};

    std::vector<composition::ExportFileType> supportedFileTypes() const override { return supported; }
    void setOutputPath(std::string path) override { outputPath = std::move(path); }
    void setOutputFileType(composition::ExportFileType type) override { fileType_ = type; }
    std::optional<composition::ExportFileType> outputFileType() const override { return fileType_; }
    void setVideoComposition(std::shared_ptr<const composition::VideoComposition> video) override {
        video_ = std::move(video);
    }
    std::shared_ptr<const composition::VideoComposition> videoComposition() const override { return video_; }
    void setAudioMix(std::shared_ptr<const composition::AudioMix> mix) override { audioMix = std::move(mix); }
    void setTimeRange(const MediaTimeRange& range) override { timeRange = range; }

    void exportAsynchronously(std::function<void()> completion) override {
        {
            std::lock_guard lock(mutex_);
            completion_ = std::move(completion);
        }
        status_ = composition::ExportStatus::Exporting;
        started_.set_value();
    }
    void cancel() override { cancelRequested = true; }
    composition::ExportStatus status() const override { return status_; }
    float progress() const override { return progress_; }
    std::optional<composition::ExportError> error() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

    // Resolves once the export was started.
    std::future<void> started() { return started_.get_future(); }
    void setProgress(float fraction) { progress_ = fraction; }
    // Moves the session into its final status (with its error) and runs the completion.
    void end(composition::ExportStatus status, std::optional<composition::ExportError> error = std::nullopt) {
        std::function<void()> completion;
        {
            std::lock_guard lock(mutex_);
            error_ = std::move(error);
            completion = std::move(completion_);
        }
        status_ = status;
        if (completion)
            completion();
    }
    // Sets the status without running the completion (a session caught between two looks).
    void setStatus(composition::ExportStatus status) { status_ = status; }

private:
    mutable std::mutex mutex_;
    std::optional<composition::ExportFileType> fileType_;
    std::shared_ptr<const composition::VideoComposition> video_;
    std::function<void()> completion_;
    std::optional<composition::ExportError> error_;
    std::atomic<composition::ExportStatus> status_{composition::ExportStatus::Unknown};
    std::atomic<float> progress_{0};
    std::promise<void> started_;
};

}  // namespace glimra::exporter::testing
