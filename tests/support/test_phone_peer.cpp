/*
 * Plays the phone's side of the camera link over loopback sockets, so that tests can send whole,
 * split, merged or cut-off traffic. A call on TestPhonePeer builds a frame, hands its bytes to the
 * peer's io thread and, unless writes are being merged, blocks until they are written; the same
 * thread reads commands and answers orientation changes. ReconnectingPeers keeps a number of
 * sockets on one thread and connects each again after it is closed. ArrivingPhones makes one
 * short-lived peer after another on several threads. The last two run until stop() or their
 * destructor.
 */
#include "tests/support/test_phone_peer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <asio.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "Glimra/remote_camera/camera_link_frame.h"

namespace glimra::testing {

using remote_camera::CameraLinkFrameType;

namespace {

// Opens the socket on the local address given, so its connections come from there.
std::error_code bindTo(asio::ip::tcp::socket& socket, const std::string& from) {
    std::error_code error;
    const auto address = asio::ip::make_address_v4(from, error);
    if (!error)
        socket.open(asio::ip::tcp::v4(), error);
    // Port 0 lets the kernel pick a free port. Each step runs only when the one before it
    // succeeded, so the error returned is the first one met.
    if (!error)
        socket.bind({address, 0}, error);
    return error;
}

}  // namespace

// The rate and the orientation are fixed here, whatever the size: a width greater than the height
// is still announced as "portrait".
std::vector<std::byte> cameraInfoFrame(int width, int height) {
    const std::string text = toJson(remote_camera::CameraInfoMessage{width, height, 30, "portrait"}).dump();
    return remote_camera::encodeFrame(CameraLinkFrameType::message, std::as_bytes(std::span(text)));
}

// Each byte depends only on its position in the whole file, so chunks made one at a time join into
// the same bytes as one big call. The i / 251 term keeps the pattern from repeating every 256
// bytes: byte 0 is 0, byte 1 is 31, and byte 256 is (7936 + 1) & 0xFF = 1. A chunk that is lost or
// out of place therefore tends to show in a comparison.
std::vector<std::byte> backupPattern(std::size_t size, std::size_t offset) {
    std::vector<std::byte> bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t i = offset + k;
        bytes[k] = static_cast<std::byte>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

// The socket and its reader run on a thread of their own; sends are queued there and the caller
// waits for them.
class TestPhonePeer::Io {
public:
    // The thread starts in the body, when all members exist, because io_.run() may use them at
    // once.
    Io(int width, int height, std::uint32_t seed) : width_(width), height_(height), random_(seed) {
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Io() {
        // The socket is closed on the io thread, which is the one that uses it. This has to come
        // before io_.stop(): runOnIo() waits for its task, and a stopped loop would never run it.
        runOnIo([this] {
            std::error_code ignored;
            socket_.close(ignored);
        });
        work_.reset();
        io_.stop();
        thread_.join();
    }

    std::error_code connect(std::uint16_t port, const std::string& from) {
        std::promise<std::error_code> done;
        // The lambdas may refer to locals of this function because the caller stays in get() until
        // the promise is set, on each path exactly once.
        asio::post(io_, [&] {
            if (const std::error_code error = bindTo(socket_, from)) {
                done.set_value(error);
                return;
            }
            socket_.async_connect({asio::ip::address_v4::loopback(), port}, [&](std::error_code error) {
                if (!error) {
                    // With Nagle's algorithm off, small writes are not held back to be joined with
                    // later ones, which matters for a peer that sends in pieces. A failure to set
                    // the option becomes the result of connect().
                    socket_.set_option(asio::ip::tcp::no_delay(true), error);
                    readNext();
                }
                done.set_value(error);
            });
        });
        return done.get_future().get();
    }

    // Queues the bytes behind earlier writes as `pieces` writes and waits for them.
    std::error_code write(std::vector<std::byte> bytes) {
        std::vector<std::vector<std::byte>> pieces;
        {
            std::lock_guard lock(mutex_);
            if (writes_ == PeerWrites::merged) {
                merged_.insert(merged_.end(), bytes.begin(), bytes.end());
                // Success here only means the bytes are stored. A socket error shows up later,
                // from flush().
                return {};
            }
            if (writes_ == PeerWrites::randomPieces) {
                // The pieces cover the bytes without gap or overlap. With 5000 bytes and draws of
                // 4096 and 2000, the first piece is 4096 long and the second is cut to the 904
                // that remain. The draws come from the seeded generator, so the same calls with
                // the same seed give the same cuts.
                for (std::size_t at = 0; at < bytes.size();) {
                    const std::size_t n =
                        std::min(bytes.size() - at, std::uniform_int_distribution<std::size_t>(1, 4096)(random_));
                    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
                    at += n;
                }
            } else {
                pieces.push_back(std::move(bytes));
            }
        }
        // The lock is released by now, and it must be: writeNow() waits for the io thread, which
        // takes the same mutex in handleCommand() and could otherwise never get to finish the
        // write.
        std::error_code result;
        for (auto& piece : pieces) {
            if ((result = writeNow(std::move(piece))))
                break;
        }
        return result;
    }

    // Swapping empties the store under the lock, so a second flush() sends nothing and reports
    // success. The collected bytes leave as one write, which can put several frames into a single
    // read on the other side.
    std::error_code flush() {
        std::vector<std::byte> bytes;
        {
            std::lock_guard lock(mutex_);
            bytes.swap(merged_);
        }
        return bytes.empty() ? std::error_code() : writeNow(std::move(bytes));
    }

    void setWrites(PeerWrites writes) {
        std::lock_guard lock(mutex_);
        writes_ = writes;
    }

    void setAnswersOrientation(bool answers) {
        std::lock_guard lock(mutex_);
        answersOrientation_ = answers;
    }

    // Ends only the sending half. Reading goes on, so commands still arrive and the computer's own
    // close is still noticed.
    void close() {
        runOnIo([this] {
            std::error_code ignored;
            socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        });
    }

    // The end is acknowledged once the socket waits only for the other side's end (or has closed).
    bool endAcknowledged() {
        bool acknowledged = false;
        runOnIo([&] {
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
                acknowledged = true;  // no socket left: nothing of it is in flight
                return;
            }
            // After the shutdown the socket stays in FIN_WAIT1 until the other side acknowledges
            // the end, and TCP acknowledges in order, so reaching FIN_WAIT2 means the data before
            // it has arrived too. It says nothing about whether the program there has read it.
            acknowledged =
                info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT || info.tcpi_state == TCP_CLOSE;
        });
        return acknowledged;
    }

    void reset() {
        runOnIo([this] {
            std::error_code ignored;
            // Lingering for zero seconds turns the close into an abort: the kernel drops unsent
            // data and sends a reset instead of an orderly end.
            socket_.set_option(asio::socket_base::linger(true, 0), ignored);
            socket_.close(ignored);
        });
    }

    std::vector<remote_camera::ControlCommand> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    template <typename Predicate>
    bool waitFor(std::chrono::milliseconds patience, Predicate predicate) const {
        std::unique_lock lock(mutex_);
        // The predicate runs with mutex_ held, so it must not call a method that locks it again.
        // The result is the predicate's last value, so a condition that comes true just at the
        // timeout still counts.
        return changed_.wait_for(lock, patience, [&] { return predicate(); });
    }

    // These two only while waitFor() holds the lock.
    bool closedByComputer() const { return closedByComputer_; }
    const std::vector<remote_camera::ControlCommand>& commandsLocked() const { return commands_; }
    int width() const {
        std::lock_guard lock(mutex_);
        return width_;
    }
    int height() const {
        std::lock_guard lock(mutex_);
        return height_;
    }
    int nextFrameIndex() const {
        std::lock_guard lock(mutex_);
        return nextFrameIndex_;
    }
    // Reserves a run of indices in one locked step: asking for 3 and then for 2 returns 0 and then
    // 3, and leaves the next index at 5.
    int takeFrameIndices(int count) {
        std::lock_guard lock(mutex_);
        const int first = nextFrameIndex_;
        nextFrameIndex_ += count;
        return first;
    }

private:
    template <typename F>
    void runOnIo(F f) {
        std::promise<void> done;
        // Must not be called on the io thread itself, which would then wait for a task that only
        // it can run.
        asio::post(io_, [&] {
            f();
            done.set_value();
        });
        done.get_future().get();
    }

    std::error_code writeNow(std::vector<std::byte> bytes) {
        std::promise<std::error_code> done;
        asio::post(io_, [&] { enqueue(std::move(bytes), [&](std::error_code error) { done.set_value(error); }); });
        return done.get_future().get();
    }

    // Io thread: writes go out one after the other, whoever queued them. Once one failed, the rest
    // fail with its error: the socket's write readiness, reported once, is not reported again, so a
    // write started then would wait for ever.
    void enqueue(std::vector<std::byte> bytes, std::function<void(std::error_code)> done) {
        if (writeError_) {
            if (done)
                asio::post(io_, [done = std::move(done), error = writeError_] { done(error); });
            return;
        }
        // The entry stays at the front of the deque while it is being written. push_back leaves
        // references to existing elements valid, so the buffer given to asio holds still. A size
        // of 1 means no write was running, so this call has to start one; otherwise writeFront()
        // reaches the entry in turn.
        queue_.push_back({std::move(bytes), std::move(done)});
        if (queue_.size() == 1)
            writeFront();
    }

    void writeFront() {
        asio::async_write(socket_, asio::buffer(queue_.front().bytes), [this](std::error_code error, std::size_t) {
            // The entry is taken out before its callback runs, so the queue then holds only writes
            // not yet started. On an error these are all failed at once, so that no caller stays
            // blocked in writeNow().
            auto finished = std::move(queue_.front());
            queue_.pop_front();
            if (error && !writeError_)
                writeError_ = error;
            if (finished.done)
                finished.done(error);
            if (writeError_) {
                for (auto& pending : std::exchange(queue_, {})) {
                    if (pending.done)
                        pending.done(writeError_);
                }
            } else if (!queue_.empty()) {
                writeFront();
            }
        });
    }

    void readNext() {
        socket_.async_read_some(asio::buffer(readBuffer_), [this](std::error_code error, std::size_t n) {
            if (error) {
                std::lock_guard lock(mutex_);
                // operation_aborted comes from this side closing the socket, in reset() or the
                // destructor, and so does not count. Other errors, the end of the stream among
                // them, do. Reading stops here in either case.
                closedByComputer_ = error != asio::error::operation_aborted;
                changed_.notify_all();
                return;
            }
            // TCP keeps no message borders: a read may end inside a frame or hold several, so the
            // bytes go through the reassembler and are not parsed directly.
            reassembler_.append(std::span<const std::byte>(readBuffer_.data(), n));
            reassembler_.process([this](std::uint32_t type, std::span<const std::byte> payload) {
                if (type == static_cast<std::uint32_t>(CameraLinkFrameType::message))
                    handleCommand(payload);
            });
            readNext();
        });
    }

    void handleCommand(std::span<const std::byte> payload) {
        const auto parsed =
            json::parse(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        // A payload that does not parse or decode is dropped without a trace in commands_, so a
        // test waiting for it runs into its timeout.
        if (!parsed)
            return;
        auto command = remote_camera::decodeControlCommand(*parsed);
        if (!command)
            return;
        std::optional<nlohmann::json> answer;
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(*command);
            if (answersOrientation_ && command->type == "set_orientation" && command->orientation) {
                // The sides are sorted first, so repeating a command changes nothing: 1080 x 1920
                // becomes 1920 x 1080 on "landscape" and stays so on a second one. Any other
                // orientation puts the short side across.
                const bool landscape = *command->orientation == "landscape";
                const int longSide = std::max(width_, height_), shortSide = std::min(width_, height_);
                width_ = landscape ? longSide : shortSide;
                height_ = landscape ? shortSide : longSide;
                answer = toJson(remote_camera::CameraInfoMessage{width_, height_, 30, *command->orientation});
            }
            // Signalled after the size has changed as well, so a test woken by the command already
            // reads the new width and height.
            changed_.notify_all();
        }
        if (answer) {
            const std::string text = answer->dump();
            // Goes straight to enqueue() because this is the io thread: writeNow() would wait for
            // itself. The answer therefore skips the write mode and is neither cut up nor merged.
            enqueue(remote_camera::encodeFrame(CameraLinkFrameType::message, std::as_bytes(std::span(text))), {});
        }
    }

    struct Pending {
        std::vector<std::byte> bytes;
        std::function<void(std::error_code)> done;
    };

    asio::io_context io_;
    // Keeps io_.run() from returning while nothing is queued, as is the case between the start of
    // the thread and the first call.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    asio::ip::tcp::socket socket_{io_};
    std::thread thread_;
    // The members from here to the reassembler, like the socket, are used on the io thread alone
    // and need no lock.
    std::deque<Pending> queue_;
    std::error_code writeError_;  // the first write that failed
    std::array<std::byte, 64 * 1024> readBuffer_{};
    remote_camera::FrameReassembler reassembler_;

    // Guards the members below, which the io thread and the callers share.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int width_;
    int height_;
    int nextFrameIndex_ = 0;
    std::mt19937 random_;
    PeerWrites writes_ = PeerWrites::whole;
    bool answersOrientation_ = true;
    std::vector<std::byte> merged_;
    std::vector<remote_camera::ControlCommand> commands_;
    bool closedByComputer_ = false;
};

TestPhonePeer::TestPhonePeer(int width, int height, std::uint32_t seed)
    : io_(std::make_unique<Io>(width, height, seed)) {}
TestPhonePeer::~TestPhonePeer() = default;

std::error_code TestPhonePeer::connect(std::uint16_t port, const std::string& from) {
    return io_->connect(port, from);
}
void TestPhonePeer::setWrites(PeerWrites writes) {
    io_->setWrites(writes);
}

void TestPhonePeer::setAnswersOrientation(bool answers) {
    io_->setAnswersOrientation(answers);
}

std::error_code TestPhonePeer::sendBytes(std::span<const std::byte> bytes) {
    return io_->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
}

std::error_code TestPhonePeer::sendFrame(std::uint32_t type, std::span<const std::byte> payload) {
    return io_->write(remote_camera::encodeFrame(type, payload));
}

std::error_code TestPhonePeer::sendJson(const nlohmann::json& message) {
    const std::string text = message.dump();
    return sendFrame(static_cast<std::uint32_t>(CameraLinkFrameType::message), std::as_bytes(std::span(text)));
}

std::error_code TestPhonePeer::sendCameraInfo(int fps, const std::string& orientation) {
    return sendJson(toJson(remote_camera::CameraInfoMessage{width(), height(), fps, orientation}));
}

std::error_code TestPhonePeer::sendControlState(const remote_camera::CameraControlStateMessage& state) {
    return sendJson(toJson(state));
}

std::error_code TestPhonePeer::sendVideo(int count) {
    // The indices are used up even when encoding or sending fails, so a later call does not repeat
    // them.
    const int first = io_->takeFrameIndices(count);
    const std::vector<AccessUnit> units = encodeAnnexBStream(width(), height(), count, 30, 15, first);
    if (units.size() != static_cast<std::size_t>(count))
        return std::make_error_code(std::errc::io_error);
    for (const AccessUnit& unit : units) {
        if (auto error = sendFrame(1, std::as_bytes(std::span(unit.bytes))))
            return error;
    }
    return {};
}

std::error_code TestPhonePeer::sendBackup(const PeerBackup& given) {
    PeerBackup backup = given;
    // Given contents decide the size, whatever fileSize said.
    if (backup.contents)
        backup.fileSize = static_cast<std::int64_t>(backup.contents->size());
    nlohmann::json start{{"type", "file_transfer_start"}, {"filename", backup.filename}, {"fileSize", backup.fileSize}};
    // Changes only the size that is announced; the number of bytes sent below still follows
    // fileSize.
    if (backup.announcedSizeOverride)
        start["fileSize"] = *backup.announcedSizeOverride;
    if (backup.sessionID)
        start["sessionID"] = *backup.sessionID;
    if (auto error = sendJson(start))
        return error;
    // Made chunk by chunk, so a large file costs no more memory than a chunk.
    const std::size_t announced = static_cast<std::size_t>(std::max<std::int64_t>(0, backup.fileSize));
    const std::size_t total = announced + backup.extraBytes;
    const std::size_t chunk = std::max<std::size_t>(1, backup.chunkSize);
    for (std::size_t at = 0; at < total;) {
        // The extra bytes travel as a chunk of their own.
        const std::size_t end = at < announced ? std::min(announced, at + chunk) : total;
        const auto bytes = backup.contents && end <= backup.contents->size()
                               ? std::vector<std::byte>(backup.contents->begin() + at, backup.contents->begin() + end)
                               : backupPattern(end - at, at);
        if (auto error = sendFrame(5, bytes))
            return error;
        at = end;
    }
    if (!backup.sendComplete)
        return {};
    nlohmann::json complete{{"type", "file_transfer_complete"},
                            {"filename", backup.completeName.value_or(backup.filename)}};
    if (backup.sessionID)
        complete["sessionID"] = *backup.sessionID;
    return sendJson(complete);
}

std::error_code TestPhonePeer::flush() {
    return io_->flush();
}
void TestPhonePeer::close() {
    io_->close();
}
void TestPhonePeer::reset() {
    io_->reset();
}

bool TestPhonePeer::endReceived() const {
    return io_->endAcknowledged();
}

std::vector<remote_camera::ControlCommand> TestPhonePeer::commands() const {
    return io_->commands();
}

bool TestPhonePeer::waitForCommands(std::size_t count, std::chrono::milliseconds patience) const {
    // commands() would lock the mutex that waitFor() already holds, hence the unlocked accessor.
    return io_->waitFor(patience, [&] { return io_->commandsLocked().size() >= count; });
}

bool TestPhonePeer::waitForClosedByComputer(std::chrono::milliseconds patience) const {
    return io_->waitFor(patience, [&] { return io_->closedByComputer(); });
}

int TestPhonePeer::width() const {
    return io_->width();
}
int TestPhonePeer::height() const {
    return io_->height();
}
int TestPhonePeer::nextFrameIndex() const {
    return io_->nextFrameIndex();
}

// Each place holds one socket at a time: connect, read until the computer closes it, connect again.
class ReconnectingPeers::Io {
public:
    Io(std::uint16_t port, int count, Options options) : port_(port), options_(std::move(options)) {
        for (int i = 0; i < count; ++i)
            places_.push_back(std::make_unique<Place>(io_));
        // These tasks wait in the queue until the thread below starts, so connect() runs only on
        // the io thread.
        for (auto& place : places_)
            asio::post(io_, [this, p = place.get()] { connect(*p); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Io() { stop(); }

    void stop() {
        // A second call finds the thread already joined and does nothing, which lets the
        // destructor follow an explicit stop().
        if (!thread_.joinable())
            return;
        asio::post(io_, [this] {
            stopping_ = true;
            for (auto& place : places_) {
                std::error_code ignored;
                place->socket.close(ignored);
                place->retry.cancel();
            }
        });
        // Without the guard, run() returns once the cancelled handlers have finished. They see
        // stopping_ and start nothing new, so the join ends.
        work_.reset();
        thread_.join();
    }

    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> closedByComputer{0};

private:
    struct Place {
        explicit Place(asio::io_context& io) : socket(io), retry(io) {}
        asio::ip::tcp::socket socket;
        asio::steady_timer retry;
        std::array<std::byte, 256> buffer{};
    };

    void connect(Place& place) {
        // A retry whose timer had already expired when stop() cancelled it still arrives here.
        if (stopping_)
            return;
        std::error_code ignored;
        place.socket.close(ignored);
        const std::error_code bound = bindTo(place.socket, options_.from);
        place.socket.async_connect(
            {asio::ip::address_v4::loopback(), port_}, [this, &place, bound](std::error_code error) {
                if (stopping_)
                    return;
                // asio opens a closed socket by itself when connecting, so the connect can succeed
                // although bindTo() failed, but from the wrong local address. Such a connection is
                // not counted, and the next connect() closes it.
                if (error || bound) {
                    // Nobody listening: try again a little later rather than spin.
                    place.retry.expires_after(std::chrono::milliseconds(1));
                    place.retry.async_wait([this, &place](std::error_code) { connect(place); });
                    return;
                }
                ++connections;
                if (!options_.hello.empty()) {
                    // The hello lives as long as the peers; a write cut short by a close changes nothing.
                    asio::async_write(place.socket, asio::buffer(options_.hello), [](std::error_code, std::size_t) {});
                }
                read(place);
            });
    }

    void read(Place& place) {
        place.socket.async_read_some(asio::buffer(place.buffer), [this, &place](std::error_code error, std::size_t) {
            if (stopping_)
                return;
            if (!error) {
                read(place);
                return;
            }
            // Any read error outside stop() counts, a reset as well as an orderly end. The next
            // attempt starts at once; only a failed connect waits.
            ++closedByComputer;
            connect(place);
        });
    }

    const std::uint16_t port_;
    const Options options_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    // Held by pointer, so the references that pending handlers keep to a place stay valid.
    std::vector<std::unique_ptr<Place>> places_;
    bool stopping_ = false;  // io thread
    std::thread thread_;
};

ReconnectingPeers::ReconnectingPeers(std::uint16_t port, int count, Options options)
    : io_(std::make_unique<Io>(port, count, std::move(options))) {}
ReconnectingPeers::~ReconnectingPeers() = default;

void ReconnectingPeers::stop() {
    io_->stop();
}
std::uint64_t ReconnectingPeers::connections() const {
    return io_->connections.load();
}
std::uint64_t ReconnectingPeers::closedByComputer() const {
    return io_->closedByComputer.load();
}

ArrivingPhones::ArrivingPhones(std::uint16_t port, int threads, int width, int height) {
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this, port, width, height, seed = static_cast<std::uint32_t>(i + 1)] {
            while (!stopping_) {
                TestPhonePeer phone(width, height, seed);
                // An error code is false on success, so only a phone that connected and wrote its
                // picture is counted. Each phone is new and starts again at frame index 0, and it
                // closes its socket at the end of the pass.
                if (!phone.connect(port) && !phone.sendVideo(1))
                    ++sent_;
            }
        });
    }
}

ArrivingPhones::~ArrivingPhones() {
    stop();
}

void ArrivingPhones::stop() {
    // The flag is looked at between phones, so the joins wait for each thread to finish the phone
    // it is on.
    stopping_ = true;
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

int ArrivingPhones::sent() const {
    return sent_.load();
}

}  // namespace glimra::testing
