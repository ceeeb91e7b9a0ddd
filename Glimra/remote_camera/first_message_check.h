#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/h264_stream_decoder.h"

// What makes a new connection a sender: its first whole frame is a valid message of the camera
// link, a phone message that reads (see readPhoneMessage) or a video frame that decodes into a
// picture of a size the phone sends. Anything else first (a reserved frame, a backup chunk, a
// message that does not read, video that does not decode or states another size) is a neighbour's
// junk, and the connection never counts as a sender. The same check serves every listener of the link.
namespace glimra::remote_camera {

// The largest pictures a phone sends: its recording qualities go up to 3840 x 2160, either way
// round. A stated size beyond this is refused before any decoder is made for it.
inline constexpr media::PictureSizeLimit kPhonePictureLimit{.maxSide = 3840, .maxArea = 3840 * 2160};

// Why the frame is no valid first message (text for a log line, peer text escaped and cut short),
// or empty when it is one. A video frame's stated sizes are read first; only a key picture with its
// parameter sets, of a size within kPhonePictureLimit, is decoded, with a decoder of its own that
// is let go (and its memory handed back) before this returns.
// Thread: any; it keeps no state.
std::string firstMessageProblem(std::uint32_t type, std::span<const std::byte> payload);

// Runs first-message checks beside the thread that serves the connections: one at a time, on a
// thread of their own, so a check that decodes a picture never holds up anyone's frames. Checks
// whose connection is no longer wanted are dropped unrun as soon as another comes (and answered
// when their turn would have come); of those still wanted at most `maxWaiting` wait, one more
// answering the one waiting longest at once, unchecked, as the door makes room for a newcomer. So
// what the waiting checks hold is bounded by maxWaiting frames.
// Thread: check() from any thread; answers come on the checks' thread (or, for one answered
// unchecked, on the thread that called check()), with no lock held.
class FirstMessageChecks {
public:
    using Check = std::function<std::string(std::uint32_t type, std::span<const std::byte> payload)>;
    // The problem found, as the check gives it (empty: valid).
    using Done = std::function<void(const std::string& problem)>;
    // Asked with the checks' lock held: must be quick and take no lock.
    using StillWanted = std::function<bool()>;

    FirstMessageChecks(Check check, std::size_t maxWaiting);
    // Stops.
    ~FirstMessageChecks();
    FirstMessageChecks(const FirstMessageChecks&) = delete;
    FirstMessageChecks& operator=(const FirstMessageChecks&) = delete;

    // Checks the payload of a frame of this type; `frame` holds the whole frame (header first) and
    // is not touched after done has been called. After stop() it is dropped unanswered.
    void check(std::uint32_t type, std::shared_ptr<const std::vector<std::byte>> frame, StillWanted stillWanted,
               Done done);
    // Ends the checks before what their answers reach goes away: waits for the check under way, if
    // any, to be answered, and drops those waiting unanswered. The checks' thread has ended when it
    // returns, unless it is called from an answer, on that thread itself, which then ends as soon as
    // the answer returns (and is joined later, see dispatch/leftover_threads.h). Any thread; the first call does the
    // waiting.
    void stop();
    // Checks waiting for their turn.
    std::size_t waitingCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace glimra::remote_camera
