// libx264 and AAC through libavformat into .mov and .mp4, probed back and decoded frame by frame;
// a lavfi test source through libavdevice.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

namespace {

// 25 frames at 25 per second make a clip of one second, the duration the probe expects.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;
constexpr int kFrames = 25;
constexpr int kSampleRate = 48000;

// Pairs an encoder with the container stream it feeds, whose time bases may differ. writeClip
// frees the codec; the stream belongs to the format context.
struct EncodedStream {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
};

// Sends one frame to the encoder and writes out whatever packets are ready. A null frame starts
// the flush, after which the encoder takes no more frames. An ASSERT here leaves just this helper,
// not its caller.
void drain(AVFormatContext* format, EncodedStream& s, AVFrame* frame) {
    ASSERT_GE(avcodec_send_frame(s.codec, frame), 0);
    AVPacket* packet = av_packet_alloc();
    // No packet at all is a normal result, since an encoder may hold frames back. The loop ends
    // when it wants more input or is fully flushed.
    while (avcodec_receive_packet(s.codec, packet) == 0) {
        // The encoder leaves video packet durations at 0; without them the container's edit list ends
        // one frame early and the last frame is cut on reading.
        if (packet->duration == 0 && s.codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        // Writing the header may change the stream's time base, so times go from encoder ticks to
        // stream ticks here. With a stream base of 1/12800, a duration of 1 at 1/25 becomes 512.
        // The duration must therefore be set before this call.
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round of
        // the loop.
        ASSERT_GE(av_interleaved_write_frame(format, packet), 0);
    }
    av_packet_free(&packet);
}

void writeClip(const std::string& path) {
    AVFormatContext* format = nullptr;
    // The container format is guessed from the path's extension.
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), 0);

    EncodedStream video;
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr);
    video.codec = avcodec_alloc_context3(x264);
    video.codec->width = kWidth;
    video.codec->height = kHeight;
    video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    video.codec->time_base = {1, kFps};
    video.codec->framerate = {kFps, 1};
    video.codec->gop_size = kFps;
    // Such containers keep the codec headers in the file header, not in the packets. The encoder
    // has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video.codec->priv_data, "preset", "ultrafast", 0);
    ASSERT_GE(avcodec_open2(video.codec, x264, nullptr), 0);
    video.stream = avformat_new_stream(format, nullptr);
    // Copied after opening, because the encoder fills in its extradata there.
    avcodec_parameters_from_context(video.stream->codecpar, video.codec);
    video.stream->time_base = video.codec->time_base;

    EncodedStream audio;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    ASSERT_NE(aac, nullptr);
    audio.codec = avcodec_alloc_context3(aac);
    audio.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio.codec->sample_rate = kSampleRate;
    av_channel_layout_default(&audio.codec->ch_layout, 2);
    audio.codec->bit_rate = 128000;
    audio.codec->time_base = {1, kSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(audio.codec, aac, nullptr), 0);
    audio.stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(audio.stream->codecpar, audio.codec);
    audio.stream->time_base = audio.codec->time_base;

    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    // The header needs both streams in place, and no packet may be written before it.
    ASSERT_GE(avformat_write_header(format, nullptr), 0);

    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    for (int i = 0; i < kFrames; ++i) {
        // The encoder may still hold a reference to the buffer of the frame before. This gives the
        // picture a buffer of its own in that case, so it must come before the pixels are changed.
        av_frame_make_writable(picture);
        // Rows may be padded, so they are addressed by linesize and not by width. The gradient
        // moves by 3 per frame and wraps at 256: x = 159, y = 119, i = 24 gives 350, stored as 94.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture->data[0][y * picture->linesize[0] + x] = uint8_t(x + y + i * 3);
        // 4:2:0 chroma planes have half the width and half the height; 128 is neutral, so the
        // picture is grey.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth / 2; ++x)
                    picture->data[p][y * picture->linesize[p] + x] = 128;
        // Counted in the encoder's 1/25 second ticks: the last frame, 24, is shown at 0.96 s.
        picture->pts = i;
        drain(format, video, picture);
    }
    drain(format, video, nullptr);

    AVFrame* sound = av_frame_alloc();
    sound->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets frame_size when it is opened, so this cannot move above avcodec_open2.
    sound->nb_samples = audio.codec->frame_size;
    av_channel_layout_copy(&sound->ch_layout, &audio.codec->ch_layout);
    sound->sample_rate = kSampleRate;
    av_frame_get_buffer(sound, 0);
    const int totalSamples = kSampleRate * kFrames / kFps;
    // With 1024 samples per frame this takes 47 rounds. The last starts at 47104 and ends at
    // 48128, 128 samples past the second.
    for (int start = 0; start < totalSamples; start += audio.codec->frame_size) {
        av_frame_make_writable(sound);
        // The sample format is planar, so each channel has its own buffer. Taking the phase from
        // start + n keeps the tone unbroken across frames.
        for (int c = 0; c < 2; ++c) {
            auto* samples = reinterpret_cast<float*>(sound->data[c]);
            for (int n = 0; n < sound->nb_samples; ++n)
                samples[n] = 0.5f * std::sin(2 * M_PI * 440.0 * (start + n) / kSampleRate);
        }
        sound->pts = start;
        drain(format, audio, sound);
    }
    drain(format, audio, nullptr);

    // Both encoders are flushed by now. The trailer completes the file and needs the output still
    // open, so closing and freeing come after it.
    ASSERT_GE(av_write_trailer(format), 0);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video.codec);
    avcodec_free_context(&audio.codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

// The parameter is the file extension, which selects the container.
class FfmpegProof : public ::testing::TestWithParam<const char*> {};

TEST_P(FfmpegProof, WritesProbesAndDecodesFrameByFrame) {
    const std::string path = (glimra::testing::makeTempFolder("ffmpeg") / (std::string("clip.") + GetParam())).string();
    writeClip(path);
    // A failed ASSERT in writeClip returns from that function alone, so the test has to stop
    // itself before it opens a broken file.
    if (HasFatalFailure())
        return;

    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    // The margin leaves room for audio frames that do not end exactly on the second.
    EXPECT_NEAR(input->duration / double(AV_TIME_BASE), 1.0, 0.05);
    const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(videoIndex, 0);
    ASSERT_GE(audioIndex, 0);
    const AVCodecParameters* params = input->streams[videoIndex]->codecpar;
    EXPECT_EQ(params->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(params->width, kWidth);
    EXPECT_EQ(params->height, kHeight);
    EXPECT_EQ(input->streams[audioIndex]->codecpar->codec_id, AV_CODEC_ID_AAC);

    const AVCodec* h264 = avcodec_find_decoder(params->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(h264);
    avcodec_parameters_to_context(decoder, params);
    ASSERT_GE(avcodec_open2(decoder, h264, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> times;
    const AVRational timeBase = input->streams[videoIndex]->time_base;
    // Collects the time in seconds of each frame the decoder has ready, which may be none after a
    // given packet.
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0)
            times.push_back(frame->best_effort_timestamp * av_q2d(timeBase));
    };
    while (av_read_frame(input, packet) == 0) {
        if (packet->stream_index == videoIndex) {
            avcodec_send_packet(decoder, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet makes the decoder give up the frames it still holds; without it the last ones
    // could be missing from the count.
    avcodec_send_packet(decoder, nullptr);
    receive();
    ASSERT_EQ(times.size(), size_t(kFrames));
    // Measured from the first frame, so a start offset in the container does not matter. Frame 10
    // is due at 0.4 s.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_NEAR(times[i] - times[0], double(i) / kFps, 1e-3);

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
}

INSTANTIATE_TEST_SUITE_P(Containers, FfmpegProof, ::testing::Values("mov", "mp4"));

TEST(FfmpegProofDevice, OpensLavfiTestSource) {
    // The lavfi input is found by name only after the devices have been registered.
    avdevice_register_all();
    const AVInputFormat* lavfi = av_find_input_format("lavfi");
    ASSERT_NE(lavfi, nullptr);
    AVFormatContext* input = nullptr;
    // Ten frames per second for one second gives the ten packets counted below.
    ASSERT_EQ(avformat_open_input(&input, "testsrc=size=64x48:rate=10:duration=1", lavfi, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    EXPECT_EQ(input->streams[0]->codecpar->width, 64);
    EXPECT_EQ(input->streams[0]->codecpar->height, 48);
    AVPacket* packet = av_packet_alloc();
    int packets = 0;
    while (av_read_frame(input, packet) == 0) {
        ++packets;
        av_packet_unref(packet);
    }
    EXPECT_EQ(packets, 10);
    av_packet_free(&packet);
    avformat_close_input(&input);
}

}  // namespace
