#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Glimra/remote_camera/camera_link_messages.h"
#include "platform/foundation/json.h"
#include "tests/support/media_fixtures.h"

// A stand-in for the companion camera app on the phone: connects to a camera-link listener on
// 127.0.0.1 and speaks the framed protocol with real H.264 pictures (numbered, see frameIndexOf),
// status messages and backup files, and can misbehave on purpose (garbage, hostile names, wrong
// sizes, odd write boundaries, a reset instead of an orderly close). It records the commands it
// receives and answers an orientation command the way the phone does: the picture turns, so its
// size changes and a new camera_info goes out.
namespace glimra::testing {

// How the bytes of each send reach the socket.
enum class PeerWrites {
    whole,         // one write per send
    randomPieces,  // each send cut into pieces of random length, written one by one
    merged,        // kept until flush(), then written at once
};

struct PeerBackup {
    std::string filename = "DCIM/take1.mov";
    std::optional<std::string> sessionID = "session-1";
    // The announced size; the contents are a fixed pattern of this length (see backupPattern).
    std::int64_t fileSize = 2'500'000;
    std::size_t chunkSize = 1'000'000;
    // Sent after the announced bytes, as one more chunk.
    std::size_t extraBytes = 0;
    // Sent in place of the announced size in the start message, for sizes the file does not have.
    std::optional<nlohmann::json> announcedSizeOverride;
    // The name in the complete message; the start's name when empty. Nothing is sent when false.
    std::optional<std::string> completeName;
    bool sendComplete = true;
    // Real contents (a movie file, say) in place of the pattern; fileSize is then their size.
    std::optional<std::vector<std::byte>> contents;
};

// The first frame a phone sends: the camera_info of a picture of the size given.
std::vector<std::byte> cameraInfoFrame(int width = 160, int height = 120);

// The backup file's bytes: a pattern that changes with the offset, so a chunk out of place shows.
std::vector<std::byte> backupPattern(std::size_t size, std::size_t offset = 0);

class TestPhonePeer {
public:
    explicit TestPhonePeer(int width = 160, int height = 120, std::uint32_t seed = 1);
    ~TestPhonePeer();
    TestPhonePeer(const TestPhonePeer&) = delete;
    TestPhonePeer& operator=(const TestPhonePeer&) = delete;

    // From `from`, any address of 127.0.0.0/8: phones on addresses of their own are different phones.
    std::error_code connect(std::uint16_t port, const std::string& from = "127.0.0.1");

    void setWrites(PeerWrites writes);
    // On by default: an orientation command turns the picture and a new camera_info goes out.
    void setAnswersOrientation(bool answers);
    // Every send blocks until its bytes are handed to the socket (merged ones until flush()).
    std::error_code sendBytes(std::span<const std::byte> bytes);
    std::error_code sendFrame(std::uint32_t type, std::span<const std::byte> payload);
    std::error_code sendJson(const nlohmann::json& message);
    std::error_code sendCameraInfo(int fps = 30, const std::string& orientation = "portrait");
    std::error_code sendControlState(const remote_camera::CameraControlStateMessage& state);
    // `count` pictures of the current size, numbered on from the last one sent, one type-1 frame
    // each; the first is a key frame with its parameter sets.
    std::error_code sendVideo(int count);
    std::error_code sendBackup(const PeerBackup& backup);
    std::error_code flush();

    // An orderly end of the phone's side (FIN), or an abortive close (RST).
    void close();
    void reset();
    // True once the computer's side has acknowledged the end sent by close(), everything before it
    // included: from then on the computer can see that this side has ended.
    bool endReceived() const;

    std::vector<remote_camera::ControlCommand> commands() const;
    bool waitForCommands(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    // True once the computer has closed the connection (a read ended), within the patience.
    bool waitForClosedByComputer(std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    int width() const;
    int height() const;
    int nextFrameIndex() const;

private:
    class Io;
    std::unique_ptr<Io> io_;
};

// A neighbour's attempt to keep the phone out: connections to a camera-link listener on 127.0.0.1
// that, whenever the computer closes one, connect again at once. Each sends the hello bytes (none:
// it stays silent) as soon as it is connected and then only waits. They run on a thread of their
// own until stopped.
struct ReconnectingPeersOptions {
    std::vector<std::byte> hello;
    // Any address of 127.0.0.0/8.
    std::string from = "127.0.0.1";
};

class ReconnectingPeers {
public:
    using Options = ReconnectingPeersOptions;

    ReconnectingPeers(std::uint16_t port, int count, Options options = {});
    // Stops.
    ~ReconnectingPeers();
    ReconnectingPeers(const ReconnectingPeers&) = delete;
    ReconnectingPeers& operator=(const ReconnectingPeers&) = delete;

    // Closes every connection and makes no more; returns once the thread has ended.
    void stop();
    // Connections made so far, and of them those the computer has closed.
    std::uint64_t connections() const;
    std::uint64_t closedByComputer() const;

private:
    class Io;
    std::unique_ptr<Io> io_;
};

// Phones that arrive one after another, each sending its first picture (a key frame of the size
// given, so the receiver's check decodes it) and going again, on `threads` threads of their own
// until stopped: first messages that keep arriving, as a receiver shuts down, say. A phone that
// cannot connect (the listener has gone) tries again at once.
class ArrivingPhones {
public:
    ArrivingPhones(std::uint16_t port, int threads, int width = 640, int height = 360);
    // Stops.
    ~ArrivingPhones();
    ArrivingPhones(const ArrivingPhones&) = delete;
    ArrivingPhones& operator=(const ArrivingPhones&) = delete;

    // Returns once every thread has ended.
    void stop();
    // First pictures sent whole so far.
    int sent() const;

private:
    std::atomic<bool> stopping_{false};
    std::atomic<int> sent_{0};
    std::vector<std::thread> threads_;
};

}  // namespace glimra::testing
