#pragma once

// A camera's H.264 for the media benchmarks: 1080p30 at 8 Mbit/s, no reordered pictures, from
// pictures the caller gives.

#include <functional>

#include "platform/graphics/frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace glimra::bench {

// Encodes `frames` pictures (`picture(i)` gives the i-th, 1920 x 1080) with a key picture every
// `keyInterval` and hands each packet to `take`; `opened` sees the encoder once it is set up (for
// its parameters). With `globalHeader` the parameter sets are in the encoder's set-up bytes rather
// than before each key picture. False when the encoder cannot be opened.
inline bool encodeCameraStream(int frames, int keyInterval, bool globalHeader,
                               const std::function<const graphics::Frame&(int)>& picture,
                               const std::function<void(const AVCodecContext&)>& opened,
                               const std::function<void(const AVPacket&)>& take) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 30};
    c->framerate = {30, 1};
    c->gop_size = keyInterval;
    c->bit_rate = 8'000'000;
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return false;
    }
    opened(*c);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kWidth;
    f->height = kHeight;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            take(*p);
            av_packet_unref(p);
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(f);
        const graphics::Frame& src = picture(i);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t px = src.pixel(x, y);
                f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(
                    16 + ((px >> 16 & 0xFF) * 66 + (px >> 8 & 0xFF) * 129 + (px & 0xFF) * 25) / 256);
            }
        }
        for (int y = 0; y < kHeight / 2; ++y) {
            std::fill_n(f->data[1] + y * f->linesize[1], kWidth / 2, uint8_t(128 + (i % 8)));
            std::fill_n(f->data[2] + y * f->linesize[2], kWidth / 2, uint8_t(128 - (i % 8)));
        }
        f->pts = i;
        avcodec_send_frame(c, f);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return true;
}

}  // namespace glimra::bench
