#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Glimra/remote_camera/callback_slot.h"
#include "Glimra/remote_camera/camera_link_connection.h"
#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "Glimra/remote_camera/repeated_report.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/graphics/frame.h"

namespace glimra::media {
class H264StreamDecoder;
}

namespace glimra::remote_camera {

// Size of the phone picture in pixels.
struct FrameSize {
    double width = 0;
    double height = 0;
    bool operator==(const FrameSize&) const = default;
};

struct ReceiverOptions {
    // Where a backup file is written while it arrives; empty: the process's temporary folder.
    std::filesystem::path temporaryFolder;
    // Where received backup files are saved; empty: <Movies>/Glimra/Backups.
    std::filesystem::path backupsFolder;
    // Memory of received bytes waiting for the decode queue (what their buffers hold, used or not)
    // above which the connection stops reading, so TCP slows the phone down; reading resumes once
    // half of it is left. What waits is at most this much plus one frame (and, when a resume was
    // still on its way, the frames of one more read).
    std::size_t maxQueuedBytes = 8u << 20;
    // Space left free on the disk a backup file is written to: a transfer whose announced size does
    // not fit in the free space less this much is refused before any byte is written.
    std::uintmax_t backupFreeSpaceMargin = 512'000'000;
    // The lines a phone can make the receiver write are counted over this period once they repeat
    // (see RepeatedReport).
    std::chrono::milliseconds reportPeriod = std::chrono::duration_cast<std::chrono::milliseconds>(kRepeatedLinePeriod);
};

// The computer's end of one camera-link connection: reads the framed stream, decodes the phone's
// H.264 video into frames, applies its status messages and receives its backup files.
//
// Thread: created, started and stopped on main, where its published values change. Parsing,
// decoding and file writing run on the serial decode queue "com.glimra.decode", which is also the
// thread onFrameDecoded is called on. onFileReceived runs on main. Make it with make(); the
// owner calls stopReceiving() before letting it go.
//
// Each adoption of a connection has a number of its own (its tag), which startReceiving() returns
// and every frame decoded from that connection's bytes carries. Frames of a connection that is no
// longer the adopted one are dropped here, and the tag lets the one who adopted tell its own
// frames from those decoded while it changed connections.
class CameraStreamReceiver : public std::enable_shared_from_this<CameraStreamReceiver> {
public:
    // A decoded frame and the tag of the adoption whose bytes it was decoded from.
    using FrameCallback = std::function<void(const graphics::Frame& frame, std::uint64_t adoption)>;
    using FileCallback =
        std::function<void(const std::filesystem::path& file, const std::optional<std::string>& sessionID)>;

    static std::shared_ptr<CameraStreamReceiver> make(dispatch::Dispatcher& dispatcher, ReceiverOptions options = {});
    ~CameraStreamReceiver();
    CameraStreamReceiver(const CameraStreamReceiver&) = delete;
    CameraStreamReceiver& operator=(const CameraStreamReceiver&) = delete;

    // Adopts a connection and starts reading it; a previous, different connection is cancelled and
    // its later events are ignored. Decoder state and unparsed bytes are reset; errorMessage and the
    // frame rate are kept. A backup transfer ends with the connection it came on: when that closes
    // (or is cancelled) before the transfer completes, the transfer is abandoned, its temporary file
    // removed and isReceivingFile cleared. Returns the adoption's tag (never 0).
    std::uint64_t startReceiving(std::shared_ptr<CameraLinkConnection> connection);
    // Cancels and drops the connection and resets the decoder and unparsed bytes.
    void stopReceiving();
    // The adopted connection, if any. Any thread.
    std::shared_ptr<CameraLinkConnection> connection() const;

    // Published on main.
    const dispatch::Published<bool>& isReceiving() const { return isReceiving_; }
    const dispatch::Published<double>& currentFPS() const { return currentFPS_; }
    const dispatch::Published<FrameSize>& frameSize() const { return frameSize_; }
    // "Connection lost: " + why, after a receive error; never cleared here.
    const dispatch::Published<std::optional<std::string>>& errorMessage() const { return errorMessage_; }
    const dispatch::Published<bool>& isReceivingFile() const { return isReceivingFile_; }
    const dispatch::Published<double>& fileTransferProgress() const { return fileTransferProgress_; }
    const dispatch::Published<double>& remoteZoomFactor() const { return remoteZoomFactor_; }
    const dispatch::Published<double>& remoteMinZoomFactor() const { return remoteMinZoomFactor_; }
    const dispatch::Published<double>& remoteMaxZoomFactor() const { return remoteMaxZoomFactor_; }
    const dispatch::Published<bool>& remoteFocusLocked() const { return remoteFocusLocked_; }

    // Every decoded frame of the adopted connection (BGRA, stamped with the dispatcher's clock at
    // arrival) with its adoption's tag, on the decode queue. Once setOnFrameDecoded() returns, the
    // function it replaced is not called again.
    void setOnFrameDecoded(FrameCallback callback) { onFrameDecoded_.set(std::move(callback)); }
    // Each backup file saved into the backups folder, with the take's session identifier; on main.
    void setOnFileReceived(FileCallback callback) { onFileReceived_ = std::move(callback); }

    // Decode queue: one decoded picture of the bytes being parsed; counts it for the frame rate and
    // hands it to onFrameDecoded, unless their connection is no longer the adopted one.
    void handleDecodedFrame(graphics::Frame frame);

    dispatch::Queue& decodeQueue() const { return *decodeQueue_; }
    const std::filesystem::path& backupsFolder() const { return backupsFolder_; }
    const std::filesystem::path& temporaryFolder() const { return temporaryFolder_; }

private:
    struct Inbound;
    // The kinds of line a phone can make the receiver write.
    enum class PeerLine {
        unreadMessage,    // a message refused or not decoded
        refusedTransfer,  // a backup transfer refused at its start
        failedTransfer,   // a backup transfer that went wrong on its way
        strayChunk,       // a backup chunk without a transfer
        transferBegun,
        backupSaved,
        decoder,  // the video decoder's lines, in the structured log
    };

    CameraStreamReceiver(dispatch::Dispatcher& dispatcher, ReceiverOptions options);

    void onMain(std::function<void(CameraStreamReceiver&)> change);
    void onDecodeQueue(std::function<void(CameraStreamReceiver&)> work);
    void queueReset();
    void receive(const std::shared_ptr<Inbound>& inbound, std::vector<std::byte> bytes);
    void connectionClosed(const std::shared_ptr<Inbound>& inbound, std::error_code reason);

    // Decode queue.
    void handleFrame(std::uint32_t type, std::span<const std::byte> payload);
    void handleVideoPayload(std::span<const std::byte> payload);
    void handleControlMessage(std::span<const std::byte> payload);
    void resetDecoder();
    // Decode queue: writes a line a phone caused. Each kind is written as RepeatedReport does, with
    // the key given (the line itself when empty): a line is new unless one of its key was written
    // lately, so a phone that repeats itself, however fast, writes a few lines and a count a period.
    void report(PeerLine kind, const std::string& line, const std::string& key = {});

    // Backup file reception, decode queue.
    void beginBackupTransfer(const FileTransferStart& start);
    void appendBackupChunk(std::span<const std::byte> chunk);
    void finishBackupTransfer(const FileTransferComplete& complete);
    bool hasRoomForBackup(const std::string& name, std::int64_t size);
    void resetBackupTransfer(bool removeTemporaryFile);
    void abandonBackupTransfer();
    void abandonTransferOfClosedConnection(std::uint64_t adoption);

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<dispatch::Queue> decodeQueue_;
    std::filesystem::path temporaryFolder_;
    std::filesystem::path backupsFolder_;
    std::size_t maxQueuedBytes_;
    std::uintmax_t backupFreeSpaceMargin_;
    std::vector<std::unique_ptr<RepeatedReport>> peerLines_;  // by PeerLine

    mutable std::mutex connectionMutex_;
    std::shared_ptr<CameraLinkConnection> connection_;
    std::shared_ptr<Inbound> inbound_;  // the adoption whose events count
    std::atomic<std::uint64_t> adoption_{0};

    dispatch::Published<bool> isReceiving_;
    dispatch::Published<double> currentFPS_;
    dispatch::Published<FrameSize> frameSize_;
    dispatch::Published<std::optional<std::string>> errorMessage_;
    dispatch::Published<bool> isReceivingFile_;
    dispatch::Published<double> fileTransferProgress_;
    dispatch::Published<double> remoteZoomFactor_;
    dispatch::Published<double> remoteMinZoomFactor_;
    dispatch::Published<double> remoteMaxZoomFactor_;
    dispatch::Published<bool> remoteFocusLocked_;

    CallbackSlot<const graphics::Frame&, std::uint64_t> onFrameDecoded_;
    FileCallback onFileReceived_;  // main

    // Decode queue from here on.
    FrameReassembler reassembler_;
    std::uint64_t parsingAdoption_ = 0;  // the adoption whose bytes are being parsed; 0 after a reset
    std::unique_ptr<media::H264StreamDecoder> decoder_;
    int decoderStarts_ = 0;
    FrameSize decodedSize_;
    int videoPayloadLogCount_ = 0;
    int decodedFrameLogCount_ = 0;
    int decodeFailureLogCount_ = 0;
    int fpsFrameCount_ = 0;
    dispatch::Duration lastFPSUpdate_{};

    struct BackupTransfer {
        std::string filename;
        std::int64_t fileSize = 0;
        std::optional<std::string> sessionID;
        std::int64_t receivedBytes = 0;
        int fd = -1;  // open on temporaryFile; a transfer is under way while it is
        std::filesystem::path temporaryFile;
        std::uint64_t adoption = 0;  // the connection it arrives on
    };
    BackupTransfer transfer_;
    int orphanBackupChunkCount_ = 0;
};

}  // namespace glimra::remote_camera
