#include "Glimra/remote_camera/first_message_check.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "platform/dispatch/leftover_threads.h"
#include "platform/media/h264_nal_units.h"

namespace glimra::remote_camera {
namespace {

// NAL unit types that a first picture needs: an IDR slice and its parameter sets.
constexpr std::uint8_t kIdrSlice = 5;
constexpr std::uint8_t kSequenceParameterSet = 7;
constexpr std::uint8_t kPictureParameterSet = 8;

// Pictures of the check are scaled to this, so a large one costs its decoding and little more.
constexpr media::PixelSize kCheckPictureSize{16, 16};

std::string sizeText(media::PixelSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Why the units' key picture cannot be a phone's first: empty when it has one, with its parameter
// sets, and every size they state is one a phone sends.
std::string keyPictureProblem(std::span<const std::uint8_t> bytes) {
    std::array<bool, 32> seen{};
    for (const auto unit : media::splitNALUnits(bytes)) {
        if (unit.empty())
            continue;
        const std::uint8_t type = unit[0] & 0x1F;
        seen[type] = true;
        if (type != kSequenceParameterSet)
            continue;
        const auto size = media::readH264PictureSize(unit);
        if (!size)
            return "with a sequence parameter set that does not read";
        if (!kPhonePictureLimit.allows(size->coded))
            return "stating a " + sizeText(size->coded) + " picture";
    }
    if (!seen[kIdrSlice] || !seen[kSequenceParameterSet] || !seen[kPictureParameterSet])
        return "without a key picture";
    return {};
}

std::string videoProblem(std::span<const std::byte> payload) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const std::string frameText = "a video frame of " + std::to_string(payload.size()) + " bytes ";
    // Only a key picture with its parameter sets can be the first one a decoder shows, and only one
    // of a size the phone sends is worth decoding; anything else is turned away without a decoder.
    if (std::string problem = keyPictureProblem(bytes); !problem.empty())
        return frameText + problem;
    std::int64_t decoded = 0;
    {
        media::H264StreamDecoder decoder(
            {}, {.outputSize = kCheckPictureSize, .converterThreads = 1, .sizeLimit = kPhonePictureLimit});
        (void)decoder.feedAccessUnit(bytes.data(), bytes.size(), MediaTime::invalid());
        if (decoder.framesDecoded() == 0)
            (void)decoder.flush();
        decoded = decoder.framesDecoded();
    }
    // The decoder's pictures were large blocks: hand them back rather than keep them for later.
    media::releaseFreedDecoderMemory();
    if (decoded == 0)
        return frameText + "that does not decode";
    return {};
}

}  // namespace

std::string firstMessageProblem(std::uint32_t type, std::span<const std::byte> payload) {
    switch (static_cast<CameraLinkFrameType>(type)) {
        case CameraLinkFrameType::video:
            return videoProblem(payload);
        case CameraLinkFrameType::message: {
            PhoneMessageReading reading = readPhoneMessageReporting(payload);
            if (reading.message)
                return {};
            if (!reading.problem.empty())
                return reading.problem;
            return "not a phone message: " + payloadExcerpt(payload);
        }
        case CameraLinkFrameType::backupChunk:
            return "a backup chunk of " + std::to_string(payload.size()) + " bytes without a transfer";
        case CameraLinkFrameType::reserved2:
        case CameraLinkFrameType::reserved4:
            break;
    }
    return "a frame of type " + std::to_string(type) + " that no phone sends";
}

struct FirstMessageChecks::Shared {
    struct Job {
        std::uint32_t type = 0;
        std::shared_ptr<const std::vector<std::byte>> frame;
        StillWanted stillWanted;
        Done done;
    };

    Shared(Check check, std::size_t maxWaiting)
        : check(std::move(check)), maxWaiting(std::max<std::size_t>(maxWaiting, 1)) {}

    // Runs on the checks' thread until stopped; touches nothing but this.
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopped || !waiting.empty(); });
                if (stopped)
                    return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            std::string problem = "closed before its first message was checked";
            if (!job.stillWanted || job.stillWanted()) {
                const std::span<const std::byte> whole(*job.frame);
                problem = check ? check(job.type, whole.subspan(std::min(whole.size(), kFrameHeaderSize))) : "";
            }
            job.frame.reset();
            job.done(problem);
        }
    }

    const Check check;
    const std::size_t maxWaiting;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting;
    bool stopped = false;
};

FirstMessageChecks::FirstMessageChecks(Check check, std::size_t maxWaiting)
    : shared_(std::make_shared<Shared>(std::move(check), maxWaiting)), worker_([shared = shared_] { shared->run(); }) {}

FirstMessageChecks::~FirstMessageChecks() {
    stop();
}

void FirstMessageChecks::stop() {
    std::deque<Shared::Job> dropped;
    std::thread worker;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        dropped.swap(shared_->waiting);
        worker = std::move(worker_);
    }
    shared_->wake.notify_all();
    // Let go of them outside the lock: a job may hold the last reference to the connection that holds
    // these checks.
    dropped.clear();
    if (!worker.joinable())
        return;
    // The last owner may let go of it from an answer, on the checks' thread itself: that thread
    // ends once the answer returns, and is joined after that.
    if (worker.get_id() == std::this_thread::get_id())
        dispatch::joinLater(std::move(worker), nullptr);
    else
        worker.join();
}

void FirstMessageChecks::check(std::uint32_t type, std::shared_ptr<const std::vector<std::byte>> frame,
                               StillWanted stillWanted, Done done) {
    std::vector<Shared::Job> unchecked;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopped)
            return;
        std::deque<Shared::Job>& waiting = shared_->waiting;
        // Checks of connections gone since hold their frames for nothing.
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->stillWanted && !it->stillWanted()) {
                unchecked.push_back(std::move(*it));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        waiting.push_back({type, std::move(frame), std::move(stillWanted), std::move(done)});
        while (waiting.size() > shared_->maxWaiting) {
            unchecked.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
    }
    shared_->wake.notify_one();
    for (Shared::Job& job : unchecked) {
        job.frame.reset();
        const bool wanted = !job.stillWanted || job.stillWanted();
        job.done(wanted ? "not checked, " + std::to_string(shared_->maxWaiting) + " newer first messages were waiting"
                        : "closed before its first message was checked");
    }
}

std::size_t FirstMessageChecks::waitingCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting.size();
}

}  // namespace glimra::remote_camera
