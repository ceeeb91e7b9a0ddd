#pragma once

// The stop of a thread that reads a recording stream of the sound server: the microphone's and the
// computer's sound alike. Internal to platform/capture.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace glimra::capture::detail {

// A read of the sound server waits for the source's next sound, and a source that delivers none
// (suspended, or its device gone quiet) keeps it waiting for ever. The stream therefore carries a
// name of its own on the server, and a stop that finds the read still waiting a moment later has
// that stream ended there, which the read hears as a failed stream; also a stream that was still
// being opened when the stop came, once it is there.
//
// Thread: streamName and endReading on the thread that owns the reader; readingEnded on the
// reading thread.
class SoundReadStop {
public:
    // `source` says what is read ("microphone", "computer"), in the stream's name and the log.
    explicit SoundReadStop(std::string source);
    SoundReadStop(const SoundReadStop&) = delete;
    SoundReadStop& operator=(const SoundReadStop&) = delete;

    // The name the stream is opened under: this process's and this reader's alone.
    const std::string& streamName() const { return streamName_; }

    // The reading thread reads no more.
    void readingEnded();

    // Returns once readingEnded was called, the reading thread having been asked to stop: while
    // the read still waits, its stream is ended on the server every kReadEndsWithin.
    void endReading();

    // A read returns with the next sound, 20 ms at most from a source that delivers any.
    static constexpr std::chrono::milliseconds kReadEndsWithin{250};

private:
    bool waitUntilEnded(std::chrono::milliseconds timeout);

    const std::string source_;
    const std::string streamName_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ended_ = false;  // under lock_
};

}  // namespace glimra::capture::detail
