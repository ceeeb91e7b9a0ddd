/*
 * Receives one phone connection at a time and carries its data from the network thread to the
 * decode queue and on to main. receive() queues each piece, the decode queue feeds it to the
 * reassembler, handleFrame() sorts the frames by type, and status values are posted to main to be
 * published. Each adoption has a number; queued bytes are parsed only if theirs still equals
 * adoption_, so late pieces of a replaced connection are dropped. connectionMutex_ guards
 * connection_ and inbound_, while parsing state relies on the decode queue being serial.
 */
#include "Glimra/remote_camera/camera_stream_receiver.h"

#include <cassert>
#include <variant>
#include <vector>

#include "Glimra/remote_camera/first_message_check.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/media/h264_stream_decoder.h"

namespace glimra::remote_camera {

// One adoption of a connection: its events count only while it is the receiver's current one, and
// it keeps the count of received bytes still waiting for the decode queue.
struct CameraStreamReceiver::Inbound {
    std::uint64_t adoption = 0;
    // Weak because the link's handlers hold this object: a shared pointer back to the link could
    // keep both alive.
    std::weak_ptr<CameraLinkConnection> link;
    // Guards queuedBytes and paused, which the network thread and the decode queue both change.
    std::mutex mutex;
    std::size_t queuedBytes = 0;
    bool paused = false;
};

namespace {

// How the lines of each kind are written and counted, one entry for each CameraStreamReceiver::PeerLine
// in its order: on standard output with the emoji of their category, or in the structured log.
struct PeerLineKind {
    std::optional<LogCategory> category;  // none: the structured log
    const char* before;                   // the count line: before + count + after + the period
    const char* after;
};
// report() uses the PeerLine value as the index: an entry out of place gives a kind the wrong
// count line, a missing one makes at() throw.
constexpr PeerLineKind kPeerLineKinds[] = {
    {LogCategory::error, "", " more phone messages could not be read"},
    {LogCategory::error, "", " more backup transfers refused"},
    {LogCategory::error, "", " more lines about failed backup transfers"},
    {LogCategory::warning, "", " more lines about backup chunks without active transfer"},
    {LogCategory::incoming, "", " more backup files began to arrive"},
    {LogCategory::incoming, "", " more backup files saved"},
    {std::nullopt, "Glimra receiver: ", " more decoder lines"},
};

std::vector<std::unique_ptr<RepeatedReport>> makePeerLines(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue,
                                                           std::chrono::milliseconds period) {
    std::vector<std::unique_ptr<RepeatedReport>> reports;
    for (const PeerLineKind& kind : kPeerLineKinds) {
        const auto write = [category = kind.category](std::string_view line) {
            if (category)
                logMessage(*category, line);
            else
                unifiedLog("default", line);
        };
        reports.push_back(std::make_unique<RepeatedReport>(
            dispatcher, queue, period,
            [kind](std::uint64_t count, const std::string& inThePeriod) {
                // A count of 12 for saved backups gives "12 more backup files saved ", followed by
                // the text for the period.
                return kind.before + std::to_string(count) + kind.after + " " + inThePeriod;
            },
            write));
    }
    return reports;
}

std::filesystem::path defaultTemporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

// Ownership by a shared_ptr is what makes weak_from_this() work; without it onMain() and
// onDecodeQueue() would find an expired pointer and drop their work.
std::shared_ptr<CameraStreamReceiver> CameraStreamReceiver::make(dispatch::Dispatcher& dispatcher,
                                                                 ReceiverOptions options) {
    return std::shared_ptr<CameraStreamReceiver>(new CameraStreamReceiver(dispatcher, std::move(options)));
}

// Members are built in the order the class declares them, so decodeQueue_ must stay declared ahead
// of peerLines_, which is made with it. The decoder's callback can hold a plain this because the
// receiver owns the decoder.
CameraStreamReceiver::CameraStreamReceiver(dispatch::Dispatcher& dispatcher, ReceiverOptions options)
    : dispatcher_(dispatcher),
      decodeQueue_(dispatcher.makeSerialQueue("com.glimra.decode")),
      temporaryFolder_(options.temporaryFolder.empty() ? defaultTemporaryFolder() : options.temporaryFolder),
      backupsFolder_(options.backupsFolder.empty() ? FolderLocations::fromEnvironment().movies / "Glimra" / "Backups"
                                                   : options.backupsFolder),
      maxQueuedBytes_(options.maxQueuedBytes),
      backupFreeSpaceMargin_(options.backupFreeSpaceMargin),
      peerLines_(makePeerLines(dispatcher, *decodeQueue_, options.reportPeriod)),
      isReceiving_(false, dispatch::mainThreadCheck(dispatcher)),
      currentFPS_(0.0, dispatch::mainThreadCheck(dispatcher)),
      frameSize_(FrameSize{}, dispatch::mainThreadCheck(dispatcher)),
      errorMessage_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      isReceivingFile_(false, dispatch::mainThreadCheck(dispatcher)),
      fileTransferProgress_(0.0, dispatch::mainThreadCheck(dispatcher)),
      remoteZoomFactor_(1.0, dispatch::mainThreadCheck(dispatcher)),
      remoteMinZoomFactor_(0.5, dispatch::mainThreadCheck(dispatcher)),
      remoteMaxZoomFactor_(10.0, dispatch::mainThreadCheck(dispatcher)),
      remoteFocusLocked_(false, dispatch::mainThreadCheck(dispatcher)),
      decoder_(std::make_unique<media::H264StreamDecoder>(
          [this](graphics::Frame frame) { handleDecodedFrame(std::move(frame)); },
          media::H264DecoderOptions{.sizeLimit = kPhonePictureLimit})),
      lastFPSUpdate_(dispatcher.clock().now()) {}

// The transfer is reset directly, not through onDecodeQueue(): by now the weak pointer has
// expired, so queued work would do nothing.
CameraStreamReceiver::~CameraStreamReceiver() {
    if (connection_)
        connection_->cancel();
    // A transfer that can no longer finish leaves nothing behind.
    resetBackupTransfer(true);
}

std::uint64_t CameraStreamReceiver::startReceiving(std::shared_ptr<CameraLinkConnection> link) {
    assert(dispatcher_.isMainThread());
    auto inbound = std::make_shared<Inbound>();
    inbound->link = link;
    std::shared_ptr<CameraLinkConnection> previous;
    {
        std::lock_guard lock(connectionMutex_);
        previous = std::exchange(connection_, link);
        // Counting up before use makes the first tag 1, which leaves 0 free to mean that no
        // adoption is being parsed.
        inbound->adoption = ++adoption_;
        inbound_ = inbound;
    }
    // Adopting the same connection again must not cancel it. The lock is already released, so a
    // handler that cancel() might run can take it.
    if (previous && previous != link)
        previous->cancel();
    // Queued before the link starts, so the serial queue clears the old state ahead of the first
    // new bytes. The other way round, the reset could throw away the start of the new stream.
    queueReset();
    isReceiving_.set(true);
    if (!link)
        return inbound->adoption;
    // The receiver owns the link, so handlers holding a shared pointer to the receiver could keep
    // both alive.
    std::weak_ptr<CameraStreamReceiver> weak = weak_from_this();
    link->startOwned(
        [weak, inbound](std::vector<std::byte> bytes) {
            if (auto self = weak.lock())
                self->receive(inbound, std::move(bytes));
        },
        [weak, inbound](std::error_code reason) {
            if (auto self = weak.lock())
                self->connectionClosed(inbound, reason);
        });
    return inbound->adoption;
}

void CameraStreamReceiver::stopReceiving() {
    assert(dispatcher_.isMainThread());
    std::shared_ptr<CameraLinkConnection> taken;
    std::uint64_t stopped = 0;
    {
        std::lock_guard lock(connectionMutex_);
        taken = std::exchange(connection_, nullptr);
        inbound_.reset();
        // Takes the current number and moves on: with adoption_ at 3, stopped is 3 and adoption_
        // becomes 4. No Inbound carries 4, so pieces of 3 still queued are skipped, and the next
        // start gets 5.
        stopped = adoption_++;
    }
    if (taken)
        taken->cancel();
    queueReset();
    onDecodeQueue([stopped](CameraStreamReceiver& self) { self.abandonTransferOfClosedConnection(stopped); });
    isReceiving_.set(false);
}

std::shared_ptr<CameraLinkConnection> CameraStreamReceiver::connection() const {
    std::lock_guard lock(connectionMutex_);
    return connection_;
}

// Always posts, even when called on main, so the change has not happened yet when this returns.
void CameraStreamReceiver::onMain(std::function<void(CameraStreamReceiver&)> change) {
    dispatcher_.mainQueue().async([weak = weak_from_this(), change = std::move(change)] {
        if (auto self = weak.lock())
            change(*self);
    });
}

// self keeps the receiver alive while work runs. It may be the last reference, in which case the
// destructor runs on the decode queue.
void CameraStreamReceiver::onDecodeQueue(std::function<void(CameraStreamReceiver&)> work) {
    decodeQueue_->async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void CameraStreamReceiver::queueReset() {
    onDecodeQueue([](CameraStreamReceiver& self) {
        self.resetDecoder();
        self.reassembler_.clear();
        // Matches no adoption until receive()'s queued work sets it again.
        self.parsingAdoption_ = 0;
        // The next rate counts the next connection's pictures only.
        self.fpsFrameCount_ = 0;
        self.lastFPSUpdate_ = self.dispatcher_.clock().now();
    });
}

// Network thread. The bytes go on to the decode queue as they were handed over; what waits is
// counted by the memory it holds, which may be more than the bytes.
void CameraStreamReceiver::receive(const std::shared_ptr<Inbound>& inbound, std::vector<std::byte> bytes) {
    // An early way out that saves queueing. The adoption can still change after this test, so the
    // queued work tests it again.
    if (bytes.empty() || inbound->adoption != adoption_.load())
        return;
    // Read before the vector is moved into the lambda, and kept so that exactly the same amount is
    // subtracted later. A buffer of 64 KiB holding 1000 bytes counts as 65536.
    const std::size_t held = bytes.capacity();
    {
        // Pause and resume only queue requests, so they are issued under the lock in the order decided.
        std::lock_guard lock(inbound->mutex);
        inbound->queuedBytes += held;
        // With the default limit, reading pauses above 8388608 bytes and resumes at 4194304 or
        // less. The gap keeps the connection from switching at every piece; paused makes each
        // request go out once per change.
        if (!inbound->paused && inbound->queuedBytes > maxQueuedBytes_) {
            inbound->paused = true;
            if (auto link = inbound->link.lock())
                link->connection().pauseReading();
        }
    }
    onDecodeQueue([inbound, held, received = std::move(bytes)](CameraStreamReceiver& self) {
        if (inbound->adoption == self.adoption_.load()) {
            // Set before feed(), because the frames it hands out are handled under this number.
            self.parsingAdoption_ = inbound->adoption;
            self.reassembler_.feed(received, [&self](std::uint32_t type, std::span<const std::byte> payload) {
                self.handleFrame(type, payload);
            });
        }
        // Reached for skipped pieces too; otherwise their bytes would stay counted and a paused
        // link might never resume.
        std::lock_guard lock(inbound->mutex);
        inbound->queuedBytes -= held;
        if (inbound->paused && inbound->queuedBytes <= self.maxQueuedBytes_ / 2) {
            inbound->paused = false;
            if (auto link = inbound->link.lock())
                link->connection().resumeReading();
        }
    });
}

// Network thread. The connection has closed; whatever it delivered before is still parsed.
void CameraStreamReceiver::connectionClosed(const std::shared_ptr<Inbound>& inbound, std::error_code reason) {
    // Behind whatever the connection delivered, so a transfer it completed is saved first.
    onDecodeQueue([adoption = inbound->adoption](CameraStreamReceiver& self) {
        self.abandonTransferOfClosedConnection(adoption);
        // Nothing more comes from it: the decoder and the unparsed bytes let go of what they hold
        // (a large stream's pictures and buffers) rather than wait for the next phone.
        if (self.parsingAdoption_ == adoption && adoption == self.adoption_.load()) {
            self.resetDecoder();
            self.reassembler_.clear();
        }
    });
    // adoption_ is not advanced on a close, so pieces delivered earlier still pass the test in
    // receive()'s queued work.
    if (inbound->adoption != adoption_.load())
        return;
    onMain([inbound, reason](CameraStreamReceiver& self) {
        {
            std::lock_guard lock(self.connectionMutex_);
            // Tested again on main, where a start or stop may have run since this was posted; its
            // connection and published state must not be overwritten.
            if (self.inbound_ != inbound)
                return;
            self.connection_.reset();
            self.inbound_.reset();
        }
        // The phone ending its side is no error; anything else is the connection lost.
        if (!net::isEndOfStream(reason))
            self.errorMessage_.set("Connection lost: " + reason.message());
        self.isReceiving_.set(false);
    });
}

// An unknown type matches no case and is ignored like the reserved ones. The payload is only a
// view, so a handler that needs it later must copy it.
void CameraStreamReceiver::handleFrame(std::uint32_t type, std::span<const std::byte> payload) {
    switch (static_cast<CameraLinkFrameType>(type)) {
        case CameraLinkFrameType::video:
            handleVideoPayload(payload);
            break;
        case CameraLinkFrameType::message:
            handleControlMessage(payload);
            break;
        case CameraLinkFrameType::backupChunk:
            appendBackupChunk(payload);
            break;
        case CameraLinkFrameType::reserved2:
        case CameraLinkFrameType::reserved4:
            break;
    }
}

void CameraStreamReceiver::report(PeerLine kind, const std::string& line, const std::string& key) {
    peerLines_.at(static_cast<std::size_t>(kind))->note(line, key.empty() ? line : key);
}

void CameraStreamReceiver::handleControlMessage(std::span<const std::byte> payload) {
    PhoneMessageReading reading = readPhoneMessageReporting(payload);
    // Problem and message are looked at separately, since a silently dropped payload has neither.
    if (!reading.problem.empty())
        report(PeerLine::unreadMessage, reading.problem);
    std::optional<PhoneMessage>& message = reading.message;
    if (!message)
        return;
    if (const auto* info = std::get_if<CameraInfoMessage>(&*message)) {
        const FrameSize size{static_cast<double>(info->width), static_cast<double>(info->height)};
        // The size is captured by value because the message is gone before main runs this.
        onMain([size](CameraStreamReceiver& self) { self.frameSize_.set(size); });
    } else if (const auto* state = std::get_if<CameraControlStateMessage>(&*message)) {
        // All four values go in one task, so no other main-queue task runs between the new zoom
        // and its new limits.
        onMain([state = *state](CameraStreamReceiver& self) {
            self.remoteZoomFactor_.set(state.currentZoom);
            self.remoteMinZoomFactor_.set(state.minZoom);
            self.remoteMaxZoomFactor_.set(state.maxZoom);
            self.remoteFocusLocked_.set(state.focusLocked);
        });
    } else if (const auto* start = std::get_if<FileTransferStart>(&*message)) {
        // Called directly on the decode queue, not posted: the chunks follow in the same stream
        // and must find the transfer already begun, and completion must come after them.
        beginBackupTransfer(*start);
    } else if (const auto* complete = std::get_if<FileTransferComplete>(&*message)) {
        finishBackupTransfer(*complete);
    }
}

}  // namespace glimra::remote_camera
