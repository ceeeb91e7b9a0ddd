#include "platform/media/asset_probe.h"

#include <cmath>

#include <sys/stat.h>

#include "platform/media/ffmpeg_support.h"

extern "C" {
#include <libavutil/display.h>
}

namespace glimra::media {

std::vector<const TrackInfo*> AssetInfo::tracksOfKind(TrackKind kind) const {
    std::vector<const TrackInfo*> out;
    for (const TrackInfo& t : tracks) {
        if (t.kind == kind)
            out.push_back(&t);
    }
    return out;
}

const TrackInfo* AssetInfo::firstTrack(TrackKind kind) const {
    for (const TrackInfo& t : tracks) {
        if (t.kind == kind)
            return &t;
    }
    return nullptr;
}

MediaResult<FileAttributes> fileAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return MediaError::FileNotFound;
    FileAttributes attributes;
    attributes.size = static_cast<uint64_t>(st.st_size);
    attributes.modificationTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return attributes;
}

AffineTransform transformFromDisplayMatrix(const int32_t matrix[9], PixelSize size) {
    // Rows are {a, b, u}, {c, d, v}, {tx, ty, w}; a..d and tx, ty are 16.16 fixed point.
    AffineTransform t;
    t.a = matrix[0] / 65536.0;
    t.b = matrix[1] / 65536.0;
    t.c = matrix[3] / 65536.0;
    t.d = matrix[4] / 65536.0;
    t.tx = 0;
    t.ty = 0;
    // Files disagree on whether the stored translation is kept; what viewers show is the turned
    // picture placed at the origin, so derive the translation from the corners.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds(size, minX, minY, maxX, maxY);
    t.tx = -minX;
    t.ty = -minY;
    // Tidy values like 6.1e-17 from cos(90 degrees) so that callers can compare exactly.
    for (double* v : {&t.a, &t.b, &t.c, &t.d, &t.tx, &t.ty}) {
        const double rounded = std::round(*v * 65536.0) / 65536.0;
        *v = rounded == 0 ? 0 : rounded;
    }
    return t;
}

void displayMatrixFromTransform(const AffineTransform& t, int32_t matrix[9]) {
    auto fixed16 = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
    matrix[0] = fixed16(t.a);
    matrix[1] = fixed16(t.b);
    matrix[2] = 0;
    matrix[3] = fixed16(t.c);
    matrix[4] = fixed16(t.d);
    matrix[5] = 0;
    matrix[6] = fixed16(t.tx);
    matrix[7] = fixed16(t.ty);
    matrix[8] = 1 << 30;
}

MediaResult<AssetInfo> probeAsset(const std::string& path) {
    auto opened = detail::InputFile::open(path);
    if (!opened)
        return opened.error();
    const AVFormatContext* format = opened.value()->format();

    AssetInfo info;
    info.path = path;
    info.containerFormat = format->iformat ? format->iformat->name : "";
    if (auto attributes = fileAttributes(path))
        info.file = *attributes;

    const MediaTime containerDuration = format->duration > 0
                                            ? detail::toMediaTime(format->duration, AVRational{1, AV_TIME_BASE})
                                            : MediaTime::invalid();

    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Cover art is stored as a one-picture video stream; it is not a track.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;

        TrackInfo track;
        track.streamIndex = static_cast<int>(i);
        track.kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? TrackKind::Video : TrackKind::Audio;
        track.codec = avcodec_get_name(par->codec_id);
        track.start = stream->start_time != AV_NOPTS_VALUE ? detail::toMediaTime(stream->start_time, stream->time_base)
                                                           : MediaTime::zero();
        track.duration =
            stream->duration > 0 ? detail::toMediaTime(stream->duration, stream->time_base) : containerDuration;
        if (track.kind == TrackKind::Video) {
            track.naturalSize = {par->width, par->height};
            const auto* matrix =
                reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            track.preferredTransform =
                matrix ? transformFromDisplayMatrix(matrix, track.naturalSize) : AffineTransform::identity();
            track.displaySize = track.preferredTransform.appliedTo(track.naturalSize);
            AVRational rate = stream->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = stream->r_frame_rate;
            track.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        } else {
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        if (track.duration.isValid() && (!longest.isValid() || longest < track.duration))
            longest = track.duration;
        info.tracks.push_back(std::move(track));
    }
    info.duration = containerDuration.isValid() ? containerDuration : longest;
    return info;
}

}  // namespace glimra::media
