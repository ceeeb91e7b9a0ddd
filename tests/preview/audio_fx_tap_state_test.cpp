/*
 * Runs known signals through the audio effect chain and compares its output, its designed
 * coefficients and its published meter readings with values worked out separately. A test starts
 * from neutral settings, changes the stages it is about, prepares a state for a stream format and
 * then processes buffers in place. Preparing must come first, since an unprepared state passes
 * audio through whatever its settings say. The states of one test share the fixture's bridge, so a
 * snapshot shows whichever state published last. Filter memory, the compressor's follower and the
 * meter sums carry over from one processing call to the next.
 */
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/audio_fx_tap_state.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/preview/counting_allocator.h"

namespace glimra::preview {
namespace {

using model::AudioFXResolvedSettings;

constexpr double kRate = 48000;

// Every stage neutral and the compressor off: the chain passes audio through.
AudioFXResolvedSettings neutral() {
    // The stages not set here are neutral only through the defaults of the settings type, so a
    // default changed there shifts the tests that start from this function.
    AudioFXResolvedSettings s;
    s.isEnabled = true;
    s.compressorMix = 0;
    return s;
}

// Starts at phase zero. Over whole cycles its RMS is the amplitude divided by √2, so the default
// 0.25 gives about 0.177.
std::vector<float> sine(double hz, double rate, size_t count, double amplitude = 0.25) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

std::vector<float> noise(size_t count, double amplitude, unsigned seed = 7) {
    // The fixed seed repeats the same samples on each run; a second seed gives a second channel
    // that differs from the first.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> out(count);
    for (float& v : out)
        v = static_cast<float>(amplitude) * uniform(random);
    return out;
}

double rms(const float* samples, size_t count) {
    // Summed in double precision so that long buffers lose little to rounding. The count must not
    // be zero, or the result is 0 / 0.
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

class ChainFixture : public ::testing::Test {
protected:
    dispatch::ManualClock clock;
    // Holds the clock declared above it, so the order of these two members matters.
    AudioFXMeterBridge bridge{clock};

    // The state publishes into the fixture's bridge. Tests that go on to call run() keep the
    // default of one channel, because run() passes a single plane.
    AudioFXTapState prepared(const AudioFXResolvedSettings& settings, double rate = kRate, int channels = 1) {
        AudioFXTapState state(settings, bridge);
        state.prepareAudioFXTap(AudioFXStreamFormat::planarFloat(rate, channels));
        return state;
    }
    // Runs one mono planar buffer through the state in blocks of 512 frames, as an engine would.
    static void run(AudioFXTapState& state, std::vector<float>& samples) {
        // The last block may be short: 1200 samples go in as 512, 512 and 176. The samples are
        // overwritten with the output, so a test that compares both keeps a copy of the input.
        for (size_t done = 0; done < samples.size(); done += 512) {
            float* block = samples.data() + done;
            const int frames = static_cast<int>(std::min<size_t>(512, samples.size() - done));
            state.processAudioFXBuffers(std::span<float* const>(&block, 1), frames);
        }
    }
};

// The analytic magnitude response of the standard second-order design of each band, worked out in
// double precision.
struct Design {
    enum Kind { HighPass, LowShelf, Peaking, HighShelf } kind;
    // The high-pass uses neither gainDB nor q, and the shelves ignore q; their shapes are fixed by
    // the constants in analyticGainDB.
    double f0, gainDB, q;
};

// Builds the numerator (b) and denominator (a) of the band's transfer function, then evaluates
// their ratio at one frequency. It shares no code with the chain, so an error in the chain's
// design cannot cancel itself out in the comparison.
double analyticGainDB(const Design& d, double hz, double rate) {
    const double w0 = 2 * M_PI * d.f0 / rate, c = std::cos(w0), s = std::sin(w0);
    // Divided by 40 and not 20, because the gain appears in the formulas as a squared: 9 dB gives
    // a = 1.679, and a² = 2.818 is 9 dB again.
    const double a = std::pow(10.0, d.gainDB / 40);
    double b0, b1, b2, a0, a1, a2;
    if (d.kind == Design::HighPass) {
        const double alpha = s / (2 * 0.7071);
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (d.kind == Design::Peaking) {
        const double alpha = s / (2 * d.q);
        b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
    } else {
        const double slope = 0.8;
        // This is 2·√a·alpha of the shelf design. With a slope of 0.8 the term 1 / slope - 1 is
        // 0.25.
        const double k = 2 * std::sqrt(a) * s / 2 * std::sqrt((a + 1 / a) * (1 / slope - 1) + 2);
        // The two shelves mirror each other: turning the sign of the cosine terms, and of b1 and
        // a1, makes the high shelf out of the low one.
        const double sign = d.kind == Design::LowShelf ? 1 : -1;
        b0 = a * ((a + 1) - sign * (a - 1) * c + k);
        b1 = sign * 2 * a * ((a - 1) - sign * (a + 1) * c);
        b2 = a * ((a + 1) - sign * (a - 1) * c - k);
        a0 = (a + 1) + sign * (a - 1) * c + k;
        a1 = -sign * 2 * ((a - 1) + sign * (a + 1) * c);
        a2 = (a + 1) + sign * (a - 1) * c - k;
    }
    // z1 is a delay of one sample at the probed frequency. The coefficients need no division by a0
    // here, since it would scale numerator and denominator alike.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / rate), z2 = z1 * z1;
    return 20 * std::log10(std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2)));
}

TEST_F(ChainFixture, EachBandMatchesItsAnalyticResponse) {
    struct Case {
        Design design;
        double hz;
    };
    // At its own frequency a shelf gives half its gain, so 6 dB reads 3 dB at 130 Hz; a peak gives
    // all of it, and the high-pass is about 3 dB down. The other rows probe the slopes and the
    // flat parts.
    const Case cases[] = {
        {{Design::HighPass, 80, 0, 0}, 40},       {{Design::HighPass, 80, 0, 0}, 80},
        {{Design::HighPass, 80, 0, 0}, 1000},     {{Design::LowShelf, 130, 6, 0}, 50},
        {{Design::LowShelf, 130, 6, 0}, 130},     {{Design::LowShelf, 130, -9, 0}, 400},
        {{Design::Peaking, 1800, 9, 0.9}, 1800},  {{Design::Peaking, 1800, -12, 2.5}, 1700},
        {{Design::Peaking, 1800, 9, 0.9}, 6000},  {{Design::HighShelf, 7600, -6, 0}, 2000},
        {{Design::HighShelf, 7600, -6, 0}, 7600}, {{Design::HighShelf, 7600, 12, 0}, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.design.kind << " at " << c.hz << " Hz");
        // Only the band under test is set, so the measured gain is that band's alone.
        AudioFXResolvedSettings s = neutral();
        switch (c.design.kind) {
            case Design::HighPass:
                s.highPassHz = float(c.design.f0);
                break;
            case Design::LowShelf:
                s.lowFrequencyHz = float(c.design.f0), s.lowGainDB = float(c.design.gainDB);
                break;
            case Design::Peaking:
                s.midFrequencyHz = float(c.design.f0), s.midGainDB = float(c.design.gainDB), s.midQ = float(c.design.q);
                break;
            case Design::HighShelf:
                s.highFrequencyHz = float(c.design.f0), s.highGainDB = float(c.design.gainDB);
                break;
        }
        AudioFXTapState state = prepared(s);
        const std::vector<float> in = sine(c.hz, kRate, 48000);
        std::vector<float> out = in;
        run(state, out);
        // Skips the first quarter second, where the filter is still settling. The 0.75 s left
        // holds a whole number of half cycles at each probed frequency, such as 37.5 cycles at 50
        // Hz, so the RMS is not skewed by a partial one.
        const size_t settle = 12000;
        const double measured = 20 * std::log10(rms(out.data() + settle, out.size() - settle) /
                                                rms(in.data() + settle, in.size() - settle));
        EXPECT_NEAR(measured, analyticGainDB(c.design, c.hz, kRate), 0.05);
    }
}

TEST_F(ChainFixture, NeutralSettingsAndOutOfRangeValuesDesignAsTheirLimits) {
    struct Case {
        const char* name;
        std::function<void(AudioFXResolvedSettings&)> edit;
        std::function<AudioFXBiquadCoefficients(const AudioFXTapState&)> band;
        bool passThrough;
    };
    const auto highPass = [](const AudioFXTapState& s) { return s.parameters().highPass; };
    const auto low = [](const AudioFXTapState& s) { return s.parameters().low; };
    const auto mid = [](const AudioFXTapState& s) { return s.parameters().mid; };
    // The rows straddle each switch: 20 Hz and 0.0001 dB already design a filter, the values just
    // below do not. A tiny cut counts as neutral just as a tiny boost does.
    const Case cases[] = {
        {"high-pass 19.9 Hz", [](auto& s) { s.highPassHz = 19.9f; }, highPass, true},
        {"high-pass 20 Hz", [](auto& s) { s.highPassHz = 20; }, highPass, false},
        {"low gain 0.00009 dB", [](auto& s) { s.lowGainDB = 0.00009f; }, low, true},
        {"low gain 0.0001 dB", [](auto& s) { s.lowGainDB = 0.0001f; }, low, false},
        {"mid gain -0.00009 dB", [](auto& s) { s.midGainDB = -0.00009f; }, mid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFXResolvedSettings s = neutral();
        c.edit(s);
        const AudioFXTapState state = prepared(s);
        // Default coefficients are the pass-through section, so equality with them tells whether
        // the band was left out.
        EXPECT_EQ(c.band(state) == AudioFXBiquadCoefficients{}, c.passThrough);
    }

    AudioFXResolvedSettings over = neutral(), atLimit = neutral();
    // 300 Hz is held to 250 Hz before the design, which is why the coefficients can be compared
    // for exact equality.
    over.highPassHz = 300, atLimit.highPassHz = 250;
    EXPECT_EQ(prepared(over).parameters().highPass, prepared(atLimit).parameters().highPass);

    // Rates are clamped to 8 kHz ... 192 kHz, and no band is designed above 0.45 of the rate: at 8 kHz
    // the 12 kHz shelf and the 5 kHz mid band would pass half the rate and run away.
    AudioFXResolvedSettings top = neutral();
    top.highFrequencyHz = 12000, top.highGainDB = 6, top.midFrequencyHz = 5000, top.midGainDB = 6;
    AudioFXResolvedSettings limited = top;
    // 0.45 × 8000 = 3600, the highest frequency either band may take at that rate.
    limited.highFrequencyHz = 3600, limited.midFrequencyHz = 3600;
    // The rate of 4000 is raised to 8000, so both sides are designed at the same rate and with the
    // same limited frequencies.
    EXPECT_EQ(prepared(top, 4000).parameters().high, prepared(limited, 8000).parameters().high);
    EXPECT_EQ(prepared(top, 4000).parameters().mid, prepared(limited, 8000).parameters().mid);
    // A rate that is not a number ends at the upper limit, not the lower one.
    EXPECT_EQ(prepared(top, std::numeric_limits<double>::quiet_NaN()).parameters().high,
              prepared(top, 192000).parameters().high);
}

TEST(CompressorCurveTest, SoftKneeAroundTheThreshold) {
    // Knee 6 dB, threshold -22 dB, ratio 3: below the knee, in its middle and well above it.
    EXPECT_FLOAT_EQ(compressorGainChangeDB(-25, -22, 3, 6), 0);
    // In the knee the change is (1 / ratio - 1) × (over + knee / 2)² / (2 × knee): here -2/3 × 9 /
    // 12 = -0.5.
    EXPECT_FLOAT_EQ(compressorGainChangeDB(-22, -22, 3, 6), -0.5f);
    // Past the knee the plain ratio applies: 12 dB over the threshold gives 12 × (1/3 - 1) = -8.
    EXPECT_FLOAT_EQ(compressorGainChangeDB(-10, -22, 3, 6), -8);
    // With no knee the curve bends at the threshold itself: nothing there, and 6 dB over it gives
    // 6 × (1/3 - 1) = -4.
    EXPECT_FLOAT_EQ(compressorGainChangeDB(-22, -22, 3, 0), 0);
    EXPECT_FLOAT_EQ(compressorGainChangeDB(-16, -22, 3, 0), -4);
}

TEST_F(ChainFixture, AttackAndReleaseHaveFloors) {
    const auto coefficients = [&](float attackMs, float releaseMs) {
        AudioFXResolvedSettings s = neutral();
        s.compressorAttackMs = attackMs, s.compressorReleaseMs = releaseMs;
        const AudioFXTapState state = prepared(s);
        return std::pair{state.parameters().attackCoeff, state.parameters().releaseCoeff};
    };
    // 0.3 ms is raised to 1 ms and 5 ms to 10 ms, so the two pairs match exactly.
    EXPECT_EQ(coefficients(0.3f, 5), coefficients(1, 10));
    EXPECT_LT(coefficients(1, 10), coefficients(2, 20));
    // One millisecond at 48 kHz is 48 samples, hence a decay of exp(-1 / 48), about 0.979, per
    // sample.
    EXPECT_FLOAT_EQ(coefficients(1, 10).first, std::exp(-1.0f / 48.0f));
}

// A steady level settles the follower on it: the output is the level turned down by the curve's gain
// change, to within single precision.
TEST_F(ChainFixture, CompressorGainOnASteadyLevelFollowsTheCurve) {
    struct Case {
        float level, thresholdDB, ratio, kneeDB, mix;
    };
    // In order: 0.5 is -6 dB, well above the knee; 0.079 is about -22 dB, in the knee's middle;
    // 0.2 lies just above a threshold without a knee; 0.05 is 34 dB over a very low threshold. The
    // last two also blend.
    const Case cases[] = {
        {0.5f, -22, 3, 6, 1}, {0.079f, -22, 3, 6, 1}, {0.2f, -14, 20, 0, 0.6f}, {0.05f, -60, 1.5f, 24, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " at " << c.thresholdDB << " dB");
        AudioFXResolvedSettings s = neutral();
        s.compressorMix = c.mix, s.compressorThresholdDB = c.thresholdDB, s.compressorRatio = c.ratio;
        s.compressorKneeDB = c.kneeDB;
        AudioFXTapState state = prepared(s);
        // A negative constant shows that the follower works on the magnitude while the output
        // keeps its sign. It needs the high-pass off, which would drain a constant away.
        std::vector<float> samples(48000, -c.level);
        run(state, samples);
        // The follower's own level: a single-precision follower settles a few hundred steps of rounding
        // away from the input's.
        const float envelope = state.channelState(0).envelope;
        EXPECT_NEAR(envelope / c.level, 1.0, 1e-4);
        const double levelDB = 20 * std::log10(double(envelope));
        const double change = compressorGainChangeDB(float(levelDB), c.thresholdDB, c.ratio, c.kneeDB);
        // The mix blends the plain and the compressed signal. For the first row the change is
        // -10.65 dB, a factor of 0.293, so the output is about -0.147.
        const double expected = -c.level * (1 + c.mix * (std::pow(10.0, change / 20) - 1));
        EXPECT_NEAR(samples.back() / expected, 1.0, 2e-6);
        // The meter scales the curve's decibels by the mix; it does not report the decibels of the
        // blended gain.
        EXPECT_NEAR(bridge.snapshot().gainReductionDB, -change * c.mix, 1e-4);
    }
}

TEST_F(ChainFixture, CompressorReducesLoudSignalAndReportsItsReduction) {
    AudioFXResolvedSettings s = neutral();
    s.compressorMix = 1, s.compressorThresholdDB = -30, s.compressorRatio = 4, s.compressorKneeDB = 0;
    AudioFXTapState state = prepared(s);
    std::vector<float> samples = sine(1000, kRate, 24000, 0.5);  // -9 dB RMS, peaks at -6 dB
    run(state, samples);
    // The first quarter second is left out because the follower is still rising there.
    const double outDB = 20 * std::log10(rms(samples.data() + 12000, 12000));
    // The follower settles between the rectified mean (-10 dB) and the peak (-6 dB): 20 to 24 dB over
    // the threshold come down to a quarter, a reduction of 15 to 18 dB.
    EXPECT_GT(outDB, -9 - 18 - 1.0);
    EXPECT_LT(outDB, -9 - 15 + 1.0);
    const AudioFXMeterSnapshot meters = bridge.snapshot();
    // The expected 15 to 18 dB, with one decibel of room on either side.
    EXPECT_GT(meters.gainReductionDB, 14);
    EXPECT_LT(meters.gainReductionDB, 19);
    EXPECT_GT(meters.inputRMS, meters.outputRMS);
}

TEST_F(ChainFixture, BlendMakeupAndTrimFollowTheirStages) {
    // Dry only: the output is the raw input times the output gain, yet the input meter sees the trim.
    AudioFXResolvedSettings dry = neutral();
    // The high-pass would wear this constant signal down. The dry path goes around it, so sample
    // 500 still reads 0.1 × 0.501, about 0.05.
    dry.dryWetMix = 0, dry.inputTrimDB = 6, dry.outputGainDB = -6, dry.highPassHz = 100;
    AudioFXTapState dryState = prepared(dry);
    // 1024 mono samples fill the meter sums exactly once, so the bridge holds a reading when run()
    // returns.
    std::vector<float> samples(1024, 0.1f);
    run(dryState, samples);
    EXPECT_NEAR(samples[500], 0.1f * std::pow(10.0f, -6.0f / 20), 1e-7);
    // 6 dB of trim makes 0.1 into about 0.2, and the high-pass does not lower that: the input
    // meter sits after the trim and before the filters.
    EXPECT_NEAR(bridge.snapshot().inputRMS, 0.1f * std::pow(10.0f, 6.0f / 20), 1e-5);

    // A compressor mix of 0.0001 is off (frozen follower, no reduction) but its makeup still applies.
    AudioFXResolvedSettings off = neutral();
    // At this threshold a running compressor would see 0.5 as some 54 dB too loud, so even a
    // little of its work on the follower or the meter would show.
    off.compressorMix = 0.0001f, off.compressorMakeupDB = 6, off.compressorThresholdDB = -60;
    AudioFXTapState offState = prepared(off);
    samples.assign(1024, 0.5f);
    run(offState, samples);
    EXPECT_NEAR(samples[1000], 0.5f * std::pow(10.0f, 6.0f / 20), 1e-6);
    EXPECT_EQ(offState.channelState(0).envelope, 0);
    EXPECT_EQ(bridge.snapshot().gainReductionDB, 0);
}

// Buffers of one format: the samples go in as bytes and come back as bytes.
struct FormatCase {
    const char* name;
    AudioFXStreamFormat format;
    int frames;
    int buffers;
    int bytesPerSample;
};

TEST_F(ChainFixture, BufferLayoutsAndSampleFormats) {
    AudioFXResolvedSettings loud = neutral();
    // 12 dB is a factor of 3.98: samples of 0.1 come out near 0.4, which is why the checks below
    // for more than 0.3 prove processing.
    loud.outputGainDB = 12;
    {
        SCOPED_TRACE("16-bit: -32768 through a neutral chain is -32767; 1.5 and above write 32767");
        AudioFXTapState state(neutral(), bridge);
        // The fields are the rate, whether samples are float, whether each channel has its own
        // buffer, the channel count and the bits per sample.
        state.prepareAudioFXTap({kRate, false, false, 2, 16});
        std::vector<int16_t> samples{-32768, 16384, 0, -100};
        void* data = samples.data();
        state.processAudioFXBuffers(std::span<void* const>(&data, 1), 2);
        // Samples are divided by 32768 on the way in, multiplied by 32767 on the way out and cut
        // toward zero: 16384 becomes 16383.5 and then 16383, and -100 becomes -99.997 and then
        // -99.
        EXPECT_EQ(samples, (std::vector<int16_t>{-32767, 16383, 0, -99}));

        AudioFXTapState louder(loud, bridge);
        louder.prepareAudioFXTap({kRate, false, true, 1, 16});
        std::vector<int16_t> mono{12288, -12288};  // 0.375 × 3.98 ≈ 1.5
        void* monoData = mono.data();
        louder.processAudioFXBuffers(std::span<void* const>(&monoData, 1), 2);
        // The gain takes both samples past full scale, so they stop at ±1 before the conversion
        // and do not wrap around.
        EXPECT_EQ(mono, (std::vector<int16_t>{32767, -32767}));
    }
    {
        SCOPED_TRACE("24-bit integers pass unchanged and publish nothing");
        AudioFXTapState state(loud, bridge);
        state.prepareAudioFXTap({kRate, false, false, 1, 24});
        // One channel of 2048 frames at 3 bytes each. The state has the 12 dB gain, so processing
        // would change the bytes.
        std::vector<uint8_t> bytes(3 * 2048, 0x11);
        void* data = bytes.data();
        state.processAudioFXBuffers(std::span<void* const>(&data, 1), 2048);
        EXPECT_EQ(bytes, std::vector<uint8_t>(3 * 2048, 0x11));
        EXPECT_EQ(state.meterSampleCount(), 0);
    }
    {
        SCOPED_TRACE("planar stereo with three buffers processes two; null buffers are skipped");
        AudioFXTapState state(loud, bridge);
        state.prepareAudioFXTap(AudioFXStreamFormat::planarFloat(kRate, 2));
        std::vector<float> left(4, 0.1f), right(4, 0.1f), extra(4, 0.1f);
        float* three[] = {left.data(), right.data(), extra.data()};
        state.processAudioFXBuffers(std::span<float* const>(three), 4);
        EXPECT_GT(left[0], 0.3f);
        EXPECT_GT(right[0], 0.3f);
        EXPECT_EQ(extra[0], 0.1f);
        float* withNull[] = {nullptr, right.data()};
        state.processAudioFXBuffers(std::span<float* const>(withNull), 4);
        // The first call counts 4 frames in each of two channels, the second only the 4 frames of
        // the buffer that is not null: 8 + 4 = 12.
        EXPECT_EQ(state.meterSampleCount(), 12);
    }
    {
        SCOPED_TRACE("interleaved with 0 channels runs as mono; a null interleaved buffer is left alone");
        AudioFXTapState state(loud, bridge);
        state.prepareAudioFXTap({kRate, true, false, 0, 32});
        // A channel count of 0 is raised to 1, so the frames below are still processed.
        EXPECT_EQ(state.channels(), 1);
        std::vector<float> samples(4, 0.1f);
        void* data = samples.data();
        state.processAudioFXBuffers(std::span<void* const>(&data, 1), 4);
        EXPECT_GT(samples[3], 0.3f);
        void* none = nullptr;
        state.processAudioFXBuffers(std::span<void* const>(&none, 1), 4);
        state.processAudioFXBuffers(std::span<void* const>(), 4);
        state.processAudioFXBuffers(std::span<void* const>(&data, 1), 0);
        // Only the first call counts; the null buffer, the empty list and the call with zero
        // frames add nothing.
        EXPECT_EQ(state.meterSampleCount(), 4);
    }
    {
        SCOPED_TRACE("before any prepare the chain passes audio through unchanged");
        // The 12 dB gain is in the settings but takes no effect, since preparing is what puts them
        // to use.
        AudioFXTapState state(loud, bridge);
        std::vector<float> samples = noise(256, 0.9);
        const std::vector<float> before = samples;
        float* data = samples.data();
        state.processAudioFXBuffers(std::span<float* const>(&data, 1), 256);
        EXPECT_EQ(samples, before);
    }
}

TEST_F(ChainFixture, MetersPublishOnceTheyCover1024SamplesOverAllChannels) {
    AudioFXTapState state(neutral(), bridge);
    state.prepareAudioFXTap({kRate, true, false, 2, 32});
    // A time other than zero lets the snapshot's last field show when it was published.
    clock.set(std::chrono::seconds(3));
    std::vector<float> samples(2 * 1024, 0.5f);
    void* data = samples.data();
    // 511 frames of two channels stay two samples short of the 1024 that trigger a publication.
    state.processAudioFXBuffers(std::span<void* const>(&data, 1), 511);  // 1022 samples
    // A call without frames must neither publish nor disturb the sums.
    state.processAudioFXBuffers(std::span<void* const>(&data, 1), 0);
    EXPECT_EQ(bridge.snapshot(), AudioFXMeterSnapshot{});
    EXPECT_EQ(state.meterSampleCount(), 1022);

    // One more frame: the averages over all 1024 samples, and the sums start again.
    std::fill(samples.begin(), samples.end(), 0.5f);
    state.processAudioFXBuffers(std::span<void* const>(&data, 1), 1);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0.5f, 0.5f, 0, 3.0}));
    EXPECT_EQ(state.meterSampleCount(), 0);

    // Unprepare: memory and sums go, and the meters read zero as of now.
    clock.set(std::chrono::seconds(5));
    // Leaves 16 samples in the sums, so that the reset has something to clear.
    state.processAudioFXBuffers(std::span<void* const>(&data, 1), 8);
    state.resetAudioFXTap();
    EXPECT_EQ(state.meterSampleCount(), 0);
    // The reset publishes at once, without waiting for 1024 samples, so the bridge does not keep
    // showing the last level of a stopped stream.
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0, 0, 0, 5.0}));
}

// Every band at its top frequency with +18 dB, at the lowest rate, on noise: the output stays finite.
TEST_F(ChainFixture, StaysFiniteAtTheLowestRateWithEveryBandAtItsTop) {
    AudioFXResolvedSettings s = neutral();
    s.highPassHz = 250, s.lowFrequencyHz = 400, s.lowGainDB = 18, s.midFrequencyHz = 5000, s.midGainDB = 18,
    s.midQ = 2.5f, s.highFrequencyHz = 12000, s.highGainDB = 18, s.compressorMix = 1, s.compressorMakeupDB = 18,
    s.outputGainDB = 12, s.inputTrimDB = 18;
    // At 8 kHz the mid and high bands are both held to 3600 Hz, where their boosts add up.
    AudioFXTapState state = prepared(s, 8000);
    std::vector<float> samples = noise(80000, 0.5);
    run(state, samples);
    // Finite, and bounded by the gains: a section designed past half the rate grows without end.
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 2000);
    // Guards the other side: a chain that stayed finite by falling silent would pass the peak
    // check.
    EXPECT_GT(rms(samples.data() + 40000, 40000), 0.1);
}

TEST_F(ChainFixture, NonFiniteSamplesCountAsSilenceAndDoNotStopTheChannel) {
    AudioFXResolvedSettings s = neutral();
    s.highPassHz = 80, s.midGainDB = 6, s.compressorMix = 0.5f;
    AudioFXTapState state = prepared(s);
    std::vector<float> samples = sine(440, kRate, 4800);
    // The bad samples fall in the middle of blocks, so good samples before and after them share
    // their processing call.
    samples[1000] = std::numeric_limits<float>::quiet_NaN();
    samples[2000] = std::numeric_limits<float>::infinity();
    samples[2001] = std::numeric_limits<float>::max();  // overflows the sections: the channel starts afresh
    run(state, samples);
    for (float v : samples)
        ASSERT_TRUE(std::isfinite(v));
    // Starts well after the last bad sample: the sine must be back, not just zeros, which are
    // finite too.
    EXPECT_GT(rms(samples.data() + 3000, 1800), 0.1);
    // With blocks of 512 the last publication covers samples 3072 to 4095, so this checks that the
    // bad samples left no trace in later readings.
    const AudioFXMeterSnapshot meters = bridge.snapshot();
    EXPECT_TRUE(std::isfinite(meters.inputRMS) && std::isfinite(meters.outputRMS) &&
                std::isfinite(meters.gainReductionDB));
    EXPECT_LE(meters.inputRMS, 1);
}

TEST_F(ChainFixture, ProcessingAllocatesNothing) {
    AudioFXResolvedSettings s = neutral();
    s.highPassHz = 80, s.lowGainDB = 3, s.midGainDB = -2, s.highGainDB = 4, s.compressorMix = 0.6f;
    AudioFXTapState planar = prepared(s, kRate, 2);
    AudioFXTapState interleaved(s, bridge);
    interleaved.prepareAudioFXTap({kRate, false, false, 2, 16});
    std::vector<float> left = noise(4096, 0.5), right = noise(4096, 0.5, 9);
    std::vector<int16_t> pcm(8192, 1000);
    float* channels[] = {left.data(), right.data()};
    void* pcmData = pcm.data();
    // Created after the states and buffers, whose own allocations must not be counted.
    const testing::AllocationCounter counter;
    // A planar call carries 2048 samples, enough to publish, so publishing the meters is part of
    // what may not allocate. The same buffers are processed again on each pass.
    for (int i = 0; i < 4; ++i) {
        planar.processAudioFXBuffers(std::span<float* const>(channels), 1024);
        interleaved.processAudioFXBuffers(std::span<void* const>(&pcmData, 1), 1024);
    }
    EXPECT_EQ(counter.count(), 0);
    // Shows that the loop really processed and published audio; calls that returned early would
    // allocate nothing either.
    EXPECT_GT(bridge.snapshot().inputRMS, 0);
    // The counter itself sees allocations.
    const auto probe = std::make_unique<int>(1);
    EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace glimra::preview
