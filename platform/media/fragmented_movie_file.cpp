#include "platform/media/fragmented_movie_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "platform/media/ffmpeg_support.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace glimra::media {
namespace {

// The file is cut into fragments of this length (microseconds) as it is written; the first is
// cut sooner, so that its header is on the disk early in the take.
constexpr int kFragmentMicroseconds = 1000000;
constexpr int kFirstFragmentMicroseconds = 200000;

// Copies a movie written in fragments into `target` as a regular file of the same container with its
// index at the front: the same samples at the same times, start offsets and edit lists included.
// `durations` holds how long each stream's samples last, in the order written (in `timeBases`):
// fragments keep only the steps between them, not a last sound frame the encoder cut short nor the
// length of a picture shown last.
int writeIndexedCopy(const std::string& fragmented, const std::string& target, const char* container,
                     const std::vector<std::vector<int32_t>>& durations, const std::vector<AVRational>& timeBases) {
    auto input = detail::InputFile::open(fragmented, false, false);
    if (!input)
        return AVERROR_INVALIDDATA;
    AVFormatContext* in = input.value()->format();
    AVFormatContext* out = nullptr;
    const std::string url = detail::fileUrl(target);
    if (avformat_alloc_output_context2(&out, nullptr, container, url.c_str()) < 0 || !out)
        return AVERROR(ENOMEM);
    struct OutputCloser {
        AVFormatContext* out;
        ~OutputCloser() {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    } closer{out};
    av_opt_set(out, "protocol_whitelist", "file", 0);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* from = in->streams[i];
        AVStream* to = avformat_new_stream(out, nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            return AVERROR(ENOMEM);
        to->codecpar->codec_tag = 0;
        to->time_base = from->time_base;
        to->avg_frame_rate = from->avg_frame_rate;
        for (int k = 0; k < from->nb_side_data; ++k) {
            const AVPacketSideData& side = from->side_data[k];
            uint8_t* copy = av_stream_new_side_data(to, side.type, side.size);
            if (!copy)
                return AVERROR(ENOMEM);
            std::copy(side.data, side.data + side.size, copy);
        }
    }
    int rc = detail::openOutputFile(out, url);
    if (rc < 0)
        return rc;
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    rc = avformat_write_header(out, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0)
        return rc;
    detail::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    std::vector<size_t> taken(in->nb_streams, 0);
    for (;;) {
        rc = av_read_frame(in, packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return rc;
        const auto stream = static_cast<size_t>(packet->stream_index);
        const AVStream* from = in->streams[stream];
        if (stream < durations.size() && taken[stream] < durations[stream].size())
            packet->duration = av_rescale_q(durations[stream][taken[stream]++], timeBases[stream], from->time_base);
        av_packet_rescale_ts(packet.get(), from->time_base, out->streams[stream]->time_base);
        packet->pos = -1;
        if ((rc = av_interleaved_write_frame(out, packet.get())) < 0)
            return rc;
    }
    if ((rc = av_write_trailer(out)) < 0)
        return rc;
    if ((rc = avio_closep(&out->pb)) < 0)
        return rc;
    return 0;
}

// Puts what was written to `path` (a file or a folder) on the disk; an FFmpeg error.
int syncPath(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return AVERROR(errno);
    const int rc = ::fsync(fd) == 0 ? 0 : AVERROR(errno);
    ::close(fd);
    return rc;
}

}  // namespace

FragmentedMovieFile::FragmentedMovieFile(const std::string& path, TakeRecord& record) : path_(path) {
    Result<std::unique_ptr<TakeRecord::Entry>> entry = record.add(path);
    if (entry)
        recorded_ = std::move(entry.value());
    else
        recordProblem_ = entry.error().message;
    syncer_ = std::thread([this] { syncLoop(); });
}

FragmentedMovieFile::FragmentedMovieFile(TakeFile& made)
    : path_(made.path()),
      recorded_(made.takeEntry()),
      recordProblem_(made.recordProblem()),
      madeAhead_(true),
      fileMadeAhead_(made.file()) {
    syncer_ = std::thread([this] { syncLoop(); });
}

FragmentedMovieFile::~FragmentedMovieFile() {
    stopSyncing();
    if (fd_ >= 0)
        ::close(fd_);
}

void FragmentedMovieFile::fileCreated() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0 && recordProblem_.empty())
        recordProblem_ = "cannot open " + path_ + ": " + std::strerror(errno);
    if (fd_ < 0 || !recorded_)
        return;
    if (madeAhead_) {
        // The writer opened the file made ahead, which the record names, unless another took its place.
        if (fileMadeAhead_ != FileIdentity::of(fd_) && recordProblem_.empty())
            recordProblem_ = "another file took the place of " + path_ + " as the take started";
        return;
    }
    if (const Status noted = recorded_->fileMade(fd_); !noted)
        recordProblem_ = noted.error().message;
}

// Makes the hidden copy's file before the muxer writes it, so that which file it is goes in the
// record first: a cut while it is written leaves a copy the next start knows as this take's.
int FragmentedMovieFile::makeCopyFile(const std::string& copy) {
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0)
        return AVERROR(errno);
    const Status noted = recorded_ ? recorded_->copyMade(fd) : Status::success();
    ::close(fd);
    if (!noted) {
        // A copy the record does not know would stay beside the take after a cut.
        ::unlink(copy.c_str());
        return AVERROR(noted.error().code ? noted.error().code.value() : EIO);
    }
    return 0;
}

void FragmentedMovieFile::addMuxerOptions(AVDictionary** options) {
    // Fragments, each with its own index, after a header that waits for the first one so that it
    // can say where each track starts (its edit lists).
    av_dict_set(options, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
    av_dict_set_int(options, "frag_duration", kFirstFragmentMicroseconds, 0);
}

void FragmentedMovieFile::headerWritten(int64_t bytes) {
    headerBytes_ = bytes;
    handedOut_ = bytes;
}

void FragmentedMovieFile::sampleWritten(AVFormatContext* output, int stream, int64_t duration) {
    if (stream >= 0) {
        sampleDurations_.resize(std::max<size_t>(sampleDurations_.size(), output->nb_streams));
        if (static_cast<size_t>(stream) < sampleDurations_.size())
            sampleDurations_[static_cast<size_t>(stream)].push_back(
                static_cast<int32_t>(std::clamp<int64_t>(duration, 0, INT32_MAX)));
    }
    if (!output->pb)
        return;
    const int64_t at = avio_tell(output->pb);
    if (at <= handedOut_)
        return;
    // After the first fragment they are a second long.
    if (handedOut_ == headerBytes_)
        av_opt_set_int(output->priv_data, "frag_duration", kFragmentMicroseconds, 0);
    handedOut_ = at;
    {
        std::lock_guard lock(syncMutex_);
        syncWanted_ = true;
    }
    syncWake_.notify_one();
}

void FragmentedMovieFile::syncLoop() {
    std::unique_lock lock(syncMutex_);
    for (;;) {
        syncWake_.wait(lock, [&] { return syncWanted_ || syncStop_; });
        if (!syncWanted_)
            return;
        syncWanted_ = false;
        lock.unlock();
        if (fd_ >= 0)
            ::fdatasync(fd_);
        lock.lock();
    }
}

void FragmentedMovieFile::stopSyncing() {
    {
        std::lock_guard lock(syncMutex_);
        syncStop_ = true;
    }
    syncWake_.notify_one();
    if (syncer_.joinable())
        syncer_.join();
}

std::string FragmentedMovieFile::hiddenCopyName(const std::string& fileName) {
    return "." + fileName + ".indexing";
}

std::optional<FragmentedMovieFile::IndexFailure> FragmentedMovieFile::makeIndexedCopy(AVFormatContext* output,
                                                                                      const char* container) {
    const std::filesystem::path file(path_);
    const std::filesystem::path copy = file.parent_path() / hiddenCopyName(file.filename().string());
    std::vector<AVRational> timeBases;
    for (unsigned i = 0; i < output->nb_streams; ++i)
        timeBases.push_back(output->streams[i]->time_base);
    int rc = makeCopyFile(copy.string());
    if (rc >= 0)
        rc = writeIndexedCopy(path_, copy.string(), container, sampleDurations_, timeBases);
    if (rc >= 0)
        rc = syncPath(copy, O_RDONLY);
    if (rc >= 0 && std::rename(copy.c_str(), path_.c_str()) != 0)
        rc = AVERROR(errno);
    if (rc < 0) {
        std::remove(copy.c_str());
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, reason, sizeof reason);
        const int number = detail::systemErrorNumber(rc);
        return IndexFailure{number != 0 ? std::error_code(number, std::generic_category()) : std::error_code(), reason};
    }
    // The new name on the disk too: a power loss now leaves the regular file, not the fragments
    // with the copy beside them. The file is whole either way, so a failure here is not one of it.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    (void)syncPath(folder, O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}

}  // namespace glimra::media
