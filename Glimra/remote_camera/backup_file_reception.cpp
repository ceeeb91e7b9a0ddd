// The backup half of the receiver: after a take the phone sends its own recording as a
// "file_transfer_start" message, backup-chunk frames and a "file_transfer_complete" message. The
// bytes go to a temporary file, which is moved into the backups folder once its size checks out.
// Everything here runs on the decode queue, in frame order.

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "Glimra/remote_camera/backup_file.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"
#include "platform/foundation/uuid.h"

namespace glimra::remote_camera {
namespace {

// Whole megabytes of 1,000,000 bytes, rounded down: 1,999,999 bytes read as "1".
std::string megabytes(std::int64_t bytes) {
    return std::to_string(bytes / 1'000'000);
}

std::string errnoText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

}  // namespace

// Ends the transfer without telling the main thread; callers post the state shown there
// themselves. Pass false only once the temporary file has been moved away, since clearing
// transfer_ forgets its path.
void CameraStreamReceiver::resetBackupTransfer(bool removeTemporaryFile) {
    if (transfer_.fd >= 0)
        ::close(transfer_.fd);
    if (removeTemporaryFile && !transfer_.temporaryFile.empty())
        ::unlink(transfer_.temporaryFile.c_str());
    transfer_ = {};
    orphanBackupChunkCount_ = 0;
}

void CameraStreamReceiver::abandonBackupTransfer() {
    onMain([](CameraStreamReceiver& self) { self.isReceivingFile_.set(false); });
    resetBackupTransfer(true);
}

// The adoption number ties a transfer to the connection that began it, so the late close of an
// older connection leaves a transfer begun on a newer one alone.
void CameraStreamReceiver::abandonTransferOfClosedConnection(std::uint64_t adoption) {
    if (transfer_.fd < 0 || transfer_.adoption != adoption)
        return;
    report(PeerLine::failedTransfer,
           "Backup transfer of " + logExcerpt(transfer_.filename) + " abandoned: the connection closed after " +
               std::to_string(transfer_.receivedBytes) + " of " + std::to_string(transfer_.fileSize) + " bytes");
    abandonBackupTransfer();
}

// Both folders are checked because the bytes are first written to the temporary folder and then
// moved to the backups folder, which may be on another disk.
bool CameraStreamReceiver::hasRoomForBackup(const std::string& name, std::int64_t size) {
    for (const std::filesystem::path& folder : {backupsFolder_, temporaryFolder_}) {
        // A disk that cannot be measured is written to; a failed write then ends the transfer.
        const Result<std::uintmax_t> available = availableSpace(folder);
        if (!available)
            continue;
        // The values are unsigned, so a disk with less free than the margin counts as 0 instead of
        // wrapping to a huge number. With 2,000 MB free and a margin of 500 MB, 1,500 MB would be
        // usable.
        const std::uintmax_t usable = *available > backupFreeSpaceMargin_ ? *available - backupFreeSpaceMargin_ : 0;
        // The cast keeps the value because beginBackupTransfer refuses sizes below 1 before it
        // asks.
        if (static_cast<std::uintmax_t>(size) <= usable)
            continue;
        report(PeerLine::refusedTransfer,
               "Refused backup file " + logExcerpt(name) + ": " + megabytes(size) + " MB announced, but the disk of " +
                   logSafe(folder.string()) + " has room for " + std::to_string(usable / 1'000'000) + " MB (" +
                   megabytes(static_cast<std::int64_t>(backupFreeSpaceMargin_)) + " MB are kept free)");
        return false;
    }
    return true;
}

void CameraStreamReceiver::beginBackupTransfer(const FileTransferStart& start) {
    // A new start replaces a transfer still under way, whose partial file is deleted even if this
    // start is then refused.
    resetBackupTransfer(true);
    const std::optional<std::string> name = backupFileName(start.filename);
    // A size of at least 1 also keeps the progress division in appendBackupChunk away from zero.
    if (!name || start.fileSize < 1) {
        report(PeerLine::refusedTransfer, "Invalid backup transfer start: " + logExcerpt(start.filename) +
                                              ", size=" + std::to_string(start.fileSize));
        onMain([](CameraStreamReceiver& self) { self.isReceivingFile_.set(false); });
        return;
    }
    if (!hasRoomForBackup(*name, start.fileSize)) {
        onMain([](CameraStreamReceiver& self) { self.isReceivingFile_.set(false); });
        return;
    }
    // A random name keeps the phone's text out of the temporary path, and O_EXCL makes the open
    // fail rather than reuse an existing file.
    const std::filesystem::path temporary = temporaryFolder_ / ("glimra_backup_" + Uuid::random().string() + ".part");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        report(PeerLine::refusedTransfer, "Could not create temp file for backup transfer");
        onMain([](CameraStreamReceiver& self) { self.isReceivingFile_.set(false); });
        return;
    }
    // From here transfer_ owns the descriptor and the temporary file; a descriptor of 0 or more is
    // what marks a transfer as active.
    transfer_ = BackupTransfer{*name, start.fileSize, start.sessionID, 0, fd, temporary, parsingAdoption_};
    orphanBackupChunkCount_ = 0;
    onMain([](CameraStreamReceiver& self) {
        self.isReceivingFile_.set(true);
        self.fileTransferProgress_.set(0.0);
    });
    report(PeerLine::transferBegun, "Receiving backup file: " + logExcerpt(*name) + " (" + megabytes(start.fileSize) +
                                        " MB), session=" + logExcerpt(start.sessionID.value_or("none")));
}

void CameraStreamReceiver::appendBackupChunk(std::span<const std::byte> chunk) {
    if (transfer_.fd < 0) {
        ++orphanBackupChunkCount_;
        // Stray chunks can come in long runs, as after a refused start, so only counts 1, 2, 3,
        // 25, 50 and so on are reported.
        if (orphanBackupChunkCount_ < 4 || orphanBackupChunkCount_ % 25 == 0) {
            report(PeerLine::strayChunk,
                   "Ignoring backup chunk without active transfer (count=" + std::to_string(orphanBackupChunkCount_) +
                       ", bytes=" + std::to_string(chunk.size()) + ")");
        }
        return;
    }
    // The total is checked before anything is written: with 10 bytes announced and 8 received, a
    // chunk of 3 makes 11 and ends the transfer.
    const std::int64_t received = transfer_.receivedBytes + static_cast<std::int64_t>(chunk.size());
    if (received > transfer_.fileSize) {
        // More than was announced: the file cannot be right, and the folder must not fill up with it.
        report(PeerLine::failedTransfer, "Backup transfer size mismatch: expected " +
                                             std::to_string(transfer_.fileSize) + ", received " +
                                             std::to_string(received));
        abandonBackupTransfer();
        return;
    }
    // write() may take only part of the chunk, so the loop goes on from the first byte not yet
    // written.
    for (std::size_t written = 0; written < chunk.size();) {
        const ssize_t n = ::write(transfer_.fd, chunk.data() + written, chunk.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as EIO.
            report(PeerLine::failedTransfer, "Failed to write backup chunk: " + errnoText(n < 0 ? errno : EIO));
            abandonBackupTransfer();
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    transfer_.receivedBytes = received;
    // Held at 0.99 until finishBackupTransfer has saved the file and sets 1.0: even 1,000 of 1,000
    // bytes show as 0.99 here.
    const double progress = std::min(0.99, static_cast<double>(received) / static_cast<double>(transfer_.fileSize));
    onMain([progress](CameraStreamReceiver& self) { self.fileTransferProgress_.set(progress); });
}

void CameraStreamReceiver::finishBackupTransfer(const FileTransferComplete& complete) {
    // Cleaned the same way as the name in the start message, so "DCIM/take2.mov" there matches
    // "take2.mov" here. A name that doesn't match ends the active transfer too.
    const std::optional<std::string> name = backupFileName(complete.filename);
    if (transfer_.fd < 0 || !name || *name != transfer_.filename) {
        report(PeerLine::failedTransfer, "File transfer complete without matching active transfer");
        abandonBackupTransfer();
        return;
    }
    // Taken out of transfer_ first, so that resetBackupTransfer doesn't close the same descriptor
    // again, by then perhaps reused for another file.
    const int fd = std::exchange(transfer_.fd, -1);
    // Closed before the file is moved, because close() can still report a write that failed late.
    if (::close(fd) != 0) {
        report(PeerLine::failedTransfer, "Failed to close backup temp file: " + errnoText(errno));
        abandonBackupTransfer();
        return;
    }
    // Only a shortfall can show up here, since appendBackupChunk ends a transfer that goes over
    // the announced size.
    if (transfer_.receivedBytes != transfer_.fileSize) {
        report(PeerLine::failedTransfer, "Backup transfer size mismatch: expected " +
                                             std::to_string(transfer_.fileSize) + ", received " +
                                             std::to_string(transfer_.receivedBytes));
        abandonBackupTransfer();
        return;
    }
    (void)createDirectories(backupsFolder_);
    const std::filesystem::path destination = backupsFolder_ / transfer_.filename;
    // The session named in the completion message wins; the one from the start message is used
    // when it has none.
    const std::optional<std::string> session = complete.sessionID ? complete.sessionID : transfer_.sessionID;
    if (const Status saved = saveBackupFile(transfer_.temporaryFile, destination); !saved) {
        report(PeerLine::failedTransfer, "Failed to save backup file: " + logExcerpt(saved.error().message));
        abandonBackupTransfer();
        return;
    }
    report(PeerLine::backupSaved,
           "Saved backup file: " + logSafe(destination.string()) + " (" + megabytes(transfer_.receivedBytes) + " MB)");
    // The path and session are captured by value, because transfer_ is cleared below and the
    // lambda may run later.
    onMain([destination, session](CameraStreamReceiver& self) {
        self.isReceivingFile_.set(false);
        self.fileTransferProgress_.set(1.0);
        if (self.onFileReceived_)
            self.onFileReceived_(destination, session);
    });
    // The save has already moved the temporary file away, so only the state is cleared.
    resetBackupTransfer(false);
}

}  // namespace glimra::remote_camera
