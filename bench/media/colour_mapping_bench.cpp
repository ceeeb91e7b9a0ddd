// How fast decoded 4K pictures become BGRA frames: a 10-bit BT.2020 HLG picture through the colour
// mapping (at full size and scaled for a preview), beside an 8-bit BT.709 picture on the scaler's
// own path. Pictures are made in memory (a gradient with bars), so only the conversion is timed.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "platform/media/ffmpeg_support.h"

namespace {

using namespace glimra::media::detail;

constexpr int kWidth = 3840, kHeight = 2160;

// A picture with every plane a gradient crossed by bars, in the given format and colours.
AvFramePtr makePicture(AVPixelFormat format, AVColorPrimaries primaries, AVColorTransferCharacteristic transfer,
                       AVColorSpace matrix) {
    AvFramePtr picture(av_frame_alloc());
    picture->format = format;
    picture->width = kWidth;
    picture->height = kHeight;
    picture->color_primaries = primaries;
    picture->color_trc = transfer;
    picture->colorspace = matrix;
    picture->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        return nullptr;
    const bool wide = format != AV_PIX_FMT_YUV420P;
    const int top = wide ? 940 : 235, bottom = wide ? 64 : 16;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? kWidth : kWidth / 2, height = plane == 0 ? kHeight : kHeight / 2;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = picture->data[plane] + static_cast<ptrdiff_t>(y) * picture->linesize[plane];
            for (int x = 0; x < width; ++x) {
                const int value = bottom + (x * 7 + y * 3 + plane * 200) % (top - bottom) / ((x / 240) % 2 + 1);
                if (wide)
                    reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
                else
                    row[x] = static_cast<uint8_t>(value);
            }
        }
    }
    return picture;
}

void convertPictures(benchmark::State& state, const AVFrame* picture) {
    const int width = static_cast<int>(state.range(0)), height = width * 9 / 16;
    BgraConverter converter;
    for (auto _ : state) {
        glimra::graphics::Frame frame = converter.convert(picture, width, height);
        if (!frame) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(frame.pixels());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ConvertHlgTenBit(benchmark::State& state) {
    static const AvFramePtr picture =
        makePicture(AV_PIX_FMT_YUV420P10, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL);
    convertPictures(state, picture.get());
}
BENCHMARK(BM_ConvertHlgTenBit)->Arg(kWidth)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertBt709EightBit(benchmark::State& state) {
    static const AvFramePtr picture =
        makePicture(AV_PIX_FMT_YUV420P, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709);
    convertPictures(state, picture.get());
}
BENCHMARK(BM_ConvertBt709EightBit)->Arg(kWidth)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
