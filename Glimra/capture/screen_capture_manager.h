#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/capture/screen_capture_error.h"
#include "Glimra/capture/screen_capture_output.h"
#include "Glimra/capture/screen_capture_platform.h"
#include "Glimra/capture/screen_capture_source.h"
#include "Glimra/model/setting_enums.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/enum_strings.h"

// The screen capture service of the recording engine: which displays and windows can be captured,
// which one is chosen, whether capturing is allowed and what to tell the user when it is not; and
// the capture of the screen track itself.
//
// Thread: main. Operations that wait for the system (the content query, starting and stopping a
// stream, finishing the file) run on the service's worker queue and report back on the main queue;
// their completions run on the main thread, unless the service is gone by then, in which case they
// are dropped. The first-frame callback of a capture runs on the capture thread or the worker.
namespace glimra::capture {

class ScreenCaptureManager {
public:
    enum class CaptureMode { display, window };

    using Done = std::function<void()>;
    using StartCompletion = std::function<void(Status)>;
    using StopCompletion = std::function<void(std::optional<std::string>)>;

    explicit ScreenCaptureManager(dispatch::Dispatcher& dispatcher,
                                  std::shared_ptr<ScreenCapturePlatform> platform = makeX11ScreenCapturePlatform());
    // Releases a running stream and its writer; the owner stops a capture first to keep its file.
    ~ScreenCaptureManager();
    ScreenCaptureManager(const ScreenCaptureManager&) = delete;
    ScreenCaptureManager& operator=(const ScreenCaptureManager&) = delete;

    // Published state; the recorder window binds to it.
    dispatch::Published<std::vector<DisplayInfo>> availableDisplays;
    dispatch::Published<std::vector<WindowInfo>> availableWindows;
    dispatch::Published<std::optional<ScreenCaptureSource>> selectedSource;
    dispatch::Published<CaptureMode> captureMode;
    dispatch::Published<bool> showCursor;
    dispatch::Published<bool> captureAudio;
    dispatch::Published<bool> isCapturing;
    dispatch::Published<bool> hasPermission;
    dispatch::Published<bool> needsRelaunchForPermissionChange;
    dispatch::Published<std::optional<std::string>> errorMessage;
    // What a take cannot do on this system (see ScreenCapturePlatform::optionsNote), read again at
    // every check; the window says it beside the "Cursor" and "Audio" options.
    dispatch::Published<std::optional<std::string>> optionsNote;

    // Reads the access state and the displays and windows, and publishes what it found. `done` runs
    // on the main thread once the state is published.
    void checkPermission(Done done = {});
    // Checks; when access is missing asks the system for it and checks again.
    void requestPermission(Done done = {});
    // The user left for the system's settings to grant access: a relaunch will be needed.
    void markNeedsRelaunch();
    // Reads the displays and windows again (a full check while access is missing). A failed read
    // keeps the lists.
    void refreshAvailableContent(Done done = {});
    // Where the system's picker chooses the source: forgets the current choice and opens the
    // picker again (a request for access); elsewhere the same as requestPermission.
    void chooseInSystemPicker(Done done = {});
    // Whether the user chooses the source in the system's picker rather than from the lists.
    bool choosesInSystemPicker() const { return platform_->choosesInSystemPicker(); }
    // Whether a take can record the clicks, keys and scrolls of other programs.
    bool recordsClicksAndKeys() const { return platform_->recordsClicksAndKeys(); }

    // Told, on the main thread, when a running capture ends by itself (the shared screen went
    // away, sharing was stopped), with the sentence errorMessage also shows. The file keeps what
    // was written; the owner still calls stopCapture.
    std::function<void(const std::string&)> onStreamEnded;
    // Told, on the main thread, when the file of a running capture cannot be written any more (a
    // full disk, the file size limit), with the sentence errorMessage also shows ("Screen recording
    // stopped: Disk full - ..."). Nothing more is written; the owner ends the take, and stopCapture
    // gives the file where the writer kept what was written before the failure.
    std::function<void(const std::string&)> onFileFailed;
    // Told, on the main thread before stopCapture's completion, when the file was completed but
    // stays as it was recorded, in fragments, because its regular copy could not be made: its
    // path and the reason (no space left, ...).
    std::function<void(const std::string&, std::error_code)> onFileKeptInFragments;
    // Told, on the main thread before stopCapture's completion, what the take lost while its file
    // was being made (a disk too slow for what may wait for it), in a sentence for the user.
    std::function<void(const std::string&)> onSamplesLeftOut;

    std::vector<DisplayOption> displayOptions() const { return makeDisplayOptions(availableDisplays.value()); }
    std::vector<WindowOption> windowOptions() const { return makeWindowOptions(availableWindows.value()); }

    // Starts recording the selected source into `outputPath` at a size bounded by `quality`.
    // The stream starts first and its samples wait while the writer is made, so that the take begins
    // with the first picture taken after this call (`onFirstFrameWritten` gets when it was taken).
    // `completion` gets success once the stream runs and its writer is made, or noDisplaySelected,
    // failedToCreateStream (no stream could be made), cannotWriteFile (the file could not be created;
    // the message says where and why, as movieFileError does; the stream was stopped and what it gave
    // dropped) or the platform's error (the stream stays until the next stopCapture). Without a
    // stream or writer nothing stays started. One capture at a time: stop the previous first. A stop
    // asked for before the completion keeps what the stream gave until it.
    void startCapture(const std::string& outputPath, model::VideoQuality quality,
                      std::function<void(Instant)> onFirstFrameWritten, StartCompletion completion);
    // Stops the stream, finishes the file and hands its path to `completion`; none when nothing was
    // capturing or the file did not complete. A stream that ended by itself (its window closed)
    // still gives the file with what was written.
    void stopCapture(StopCompletion completion);

    // One picture of the selected source, `width` x `height`, through a short stream of the
    // platform (where no other way to take a still exists); `done` runs on the main thread.
    void captureStill(int width, int height, bool showsCursor, std::function<void(Result<graphics::Frame>)> done);

    // Whether a stream and a writer are held (between a start and its stop).
    bool hasStream() const { return stream_ != nullptr && streamOutput_ != nullptr; }

private:
    void applyContent(bool preflight, const Result<ShareableContent>& content);
    void streamEnded(const std::shared_ptr<ScreenStream>& stream, const std::string& reason);
    void fileFailed(const std::shared_ptr<ScreenStream>& stream, const Error& error);
    void queryContent(std::function<void(Result<ShareableContent>)> then);
    void selectFirstDisplayIfNone();
    std::string relaunchText() const;
    std::string notGrantedText() const;

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<ScreenCapturePlatform> platform_;
    std::shared_ptr<dispatch::Queue> worker_;
    std::shared_ptr<ScreenStream> stream_;
    std::shared_ptr<ScreenCaptureOutput> streamOutput_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glimra::capture

namespace glimra {
template <>
struct EnumStrings<capture::ScreenCaptureManager::CaptureMode> {
    using E = capture::ScreenCaptureManager::CaptureMode;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::display, "Display"}, {E::window, "Window"}};
};
}  // namespace glimra
