#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/model/setting_enums.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/capture/capture_outputs.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/instant.h"
#include "platform/media/asset_writer.h"

// The movie file of a take whose primary video is the phone camera: the decoded phone frames and
// the computer's microphone, written from the first frame after the start. Each take
// also asks the phone to keep its own backup of the take under a new session identifier.
//
// Thread: start and stop on main. The writer is made on the take's queue (a worker) and the file is
// completed there; what comes meanwhile is held and goes into the file at its own times. The
// results hop to main. Frames arrive on the decode queue, sound on the microphone's reading thread;
// both append under one lock, so once stop() has taken the writer away no frame or sample is
// written.
namespace glimra::capture {

// What the writer needs of the recording engine.
class RemoteCameraTakeEngine {
public:
    virtual ~RemoteCameraTakeEngine() = default;
    // Main. Discards the take; `stopRemoteBackup` also ends the phone's backup session of the take,
    // `stopScreenCapture` also stops the screen capture.
    virtual void resetFailedTake(const std::string& message, bool stopRemoteBackup, bool stopScreenCapture) = 0;
    // Main. The take's phone file is complete.
    virtual void remoteCameraRecordingDidFinish(const std::filesystem::path& file) = 0;
    // Main, before remoteCameraRecordingDidFinish. The phone file stays as it was recorded, in
    // fragments, as its regular copy could not be made (`reason`: no space left, ...).
    virtual void noteFragmentsKept(const std::filesystem::path& file, std::error_code reason) = 0;
    // Main, before remoteCameraRecordingDidFinish. What the take lost while its file was being made
    // (samplesLeftOutMessage), for the window once the take is kept.
    virtual void noteSamplesLeftOut(const std::string& sentence) { (void)sentence; }
    // Main. When the take's first picture was taken (wall clock).
    virtual void setPrimaryRecordingStartWallClock(Instant when) = 0;
    // Main. The take's primary file.
    virtual std::optional<std::filesystem::path> primaryOutputURL() const = 0;
    // Main. The backup session of the current take, and the streamed file each backup may replace.
    virtual std::optional<std::string> pendingRemoteBackupSessionID() const = 0;
    virtual void setPendingRemoteBackupSessionID(std::string sessionID) = 0;
    virtual void addRemoteBackupProxy(const std::string& sessionID, const std::filesystem::path& file) = 0;
};

// The writer's status in messages.
std::string writerStatusText(std::optional<media::WriterStatus> status);

// The size a take is written at: the phone's resolution, 1080 x 1920 for a side not yet known.
media::PixelSize remoteTakeSize(const remote_camera::FrameSize& resolution);

// The file a phone take is written to: H.264 at 20 Mbit/s at `resolution` (the first frame's size
// when a side is not known), with AAC 44.1 kHz stereo at 128 kbit/s when `withSound`; an MPEG-4
// file for the MP4 format and a QuickTime movie otherwise, whatever the extension.
media::AssetWriterSettings remoteTakeWriterSettings(const std::filesystem::path& output,
                                                    const remote_camera::FrameSize& resolution,
                                                    model::ExportFormat exportFormat, bool withSound);

// Logs "⏱️ Duration [label]: loaded=…s validated=…s file=…" for a saved track file. Blocks while it
// reads the file's header: call it off main.
void logTrackDuration(const std::filesystem::path& file, const std::string& label);

class RemoteCameraTakeWriter {
public:
    // `engine` outlives the writer. `microphone` may be null: takes are then written without sound.
    // The phone frames' presentation times are their capture times on `dispatcher`'s clock.
    RemoteCameraTakeWriter(dispatch::Dispatcher& dispatcher, RemoteCameraTakeEngine& engine,
                           std::shared_ptr<AudioDataOutput> microphone);
    // Ends deliveries and abandons a take still being written. A stopped take whose file its queue
    // has not completed yet is completed here, whether its queue or the dispatcher's end dropped that
    // work: this waits for its encoder and its disk. Its results no longer reach the engine.
    ~RemoteCameraTakeWriter();
    RemoteCameraTakeWriter(const RemoteCameraTakeWriter&) = delete;
    RemoteCameraTakeWriter& operator=(const RemoteCameraTakeWriter&) = delete;

    // Starts the take's file at `output` (H.264 20 Mbit/s; AAC 44.1 kHz stereo 128 kbit/s), an
    // MPEG-4 file for the MP4 format and a QuickTime movie otherwise, whatever the extension. A file
    // at the path is removed first (a folder there fails the start). `size` is remoteTakeSize() of
    // the phone's resolution; when the resolution was not known, the file takes its first frame's
    // size. The file is written from the first frame after the start; its writer is made off this
    // thread and what comes meanwhile is held for it (within HeldTakeSamples' bound).
    // Failures go to the engine's resetFailedTake, on main.
    void startRemoteCameraRecording(const std::filesystem::path& output,
                                    const std::shared_ptr<remote_camera::RemoteCameraSource>& source,
                                    const remote_camera::FrameSize& resolution, model::ExportFormat exportFormat);

    // The source's frame callback while a take runs (decode queue). Frames that come while the writer
    // is being made are held for it; frames the writer cannot take at once are dropped. The take
    // starts when its first frame was taken: its presentation time on the dispatcher's clock, set on
    // the engine in wall-clock time; a time that cannot be a live frame's (none, later than now, older
    // than RemoteCameraSource::kSignalTimeout) gives the moment the frame arrived here, and a log line.
    void appendRemoteCameraFrame(const graphics::Frame& frame, int width, int height);

    // Ends the take: the phone's backup session stops, deliveries end at once and the file is
    // completed on a worker (or by the destructor, should it come first); the result reaches the
    // engine on main.
    void stopRemoteCameraRecording();
    // Abandons the take: deliveries end at once, the file is left unfinished for the caller to
    // remove, and no result reaches the engine.
    void cancelRemoteCameraRecording();

    bool isWriting() const;
    bool remoteSessionStarted() const;
    // Whether the take's writer is made and would take a frame or sample of this kind now (false
    // without a take, and while the writer is being made, when what comes is held).
    bool isReadyForMoreMediaData(media::TrackKind kind) const;

private:
    struct Take;
    void handleMicrophone(const AudioSampleBuffer& buffer);
    // Clears the frame and sound callbacks and hands over the take, if any.
    std::shared_ptr<Take> endDeliveries();
    void failStart(const std::string& line, const std::string& message);
    // Makes the take's writer, on the take's queue (or in the destructor), and hands it what was
    // held meanwhile; once only.
    static void makeWriter(const std::shared_ptr<Take>& take, dispatch::Dispatcher& dispatcher,
                           std::weak_ptr<RemoteCameraTakeWriter*> self);
    // Cancels a take's writer now, or where it is made, whatever becomes of this writer and its
    // queue meanwhile.
    static void abandon(const std::shared_ptr<Take>& take);
    // Completes a stopped take's file, on the take's queue or in the destructor, whichever comes
    // first; the other does nothing.
    static void finish(const std::shared_ptr<Take>& take, dispatch::Dispatcher& dispatcher,
                       std::weak_ptr<RemoteCameraTakeWriter*> self);
    // Runs `work` on main unless the writer is gone by then.
    void onMain(std::function<void(RemoteCameraTakeWriter&)> work);

    dispatch::Dispatcher& dispatcher_;
    RemoteCameraTakeEngine& engine_;
    std::shared_ptr<AudioDataOutput> microphone_;
    std::shared_ptr<dispatch::Queue> finishQueue_;
    std::weak_ptr<remote_camera::RemoteCameraSource> source_;
    mutable std::mutex mutex_;
    std::shared_ptr<Take> take_;  // under mutex_
    // Stopped takes whose finish may not have run yet; under mutex_.
    std::vector<std::shared_ptr<Take>> stopped_;
    std::shared_ptr<RemoteCameraTakeWriter*> self_;
};

}  // namespace glimra::capture
