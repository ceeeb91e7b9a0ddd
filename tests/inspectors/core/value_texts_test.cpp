/*
 * Checks the texts shown for audio values and the mapping between rack knobs and the fields of the
 * audio settings. The first test runs a table of formatters, some called directly and some reached
 * through a knob's spec. The knob tests write a value through writeKnobValue(), read it back with
 * knobValue() and compare whole settings to catch a write to a wrong field. They use numbers that
 * a 32-bit float holds exactly, so the comparisons need no tolerance.
 */
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/rack_knobs.h"
#include "Glimra/inspectors/core/value_texts.h"

namespace glimra::inspectors {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table. The text is a function and not a finished string, so the formatter runs
// inside the loop, under the trace that names the row.
struct Case {
    const char* name;
    std::function<std::string()> text;
    const char* expected;
};

TEST(ValueTextsTest, ReadsAsTheRackShowsThem) {
    // Whole numbers are cut toward zero, so 179.6 reads 179 Hz and -18.7 reads -18 dB, while texts
    // with decimals are rounded, so 0.707 reads 0.71. As a double, 0.95f is slightly below 0.95
    // and its percentage is cut to 94; multiplied by 100 in float it rounds to 95 first.
    // Percentages beyond the 64-bit integer range stop at its ends, and a high-pass below 20 reads
    // "Off", even at 19.99.
    const Case cases[] = {
        // Fractions are widened 32-bit floats: a stored value just under a whole percentage reads one less.
        {"stored 0.82", [] { return percentValueText(0.82f); }, "81%"},
        {"stored 0.95", [] { return percentValueText(0.95f); }, "94%"},
        {"0.999", [] { return percentValueText(0.999); }, "99%"},
        {"one", [] { return percentValueText(1); }, "100%"},
        {"zero", [] { return percentValueText(0); }, "0%"},
        {"percent NaN", [] { return percentValueText(kNaN); }, "--%"},
        {"percent too large", [] { return percentValueText(1e300); }, "9223372036854775807%"},
        {"percent too small", [] { return percentValueText(-1e300); }, "-9223372036854775808%"},
        // Track volumes multiply in float: 0.95 reads 95%, unlike the knobs.
        {"volume 0.855", [] { return trackPercentText(0.855f); }, "85%"},
        {"volume 0.95", [] { return trackPercentText(0.95f); }, "95%"},
        {"volume 2", [] { return trackPercentText(2); }, "200%"},
        {"volume infinite", [] { return trackPercentText(std::numeric_limits<float>::infinity()); }, "--%"},
        {"high-pass 19.99", [] { return highPassValueText(19.99); }, "Off"},
        {"high-pass 20", [] { return highPassValueText(20); }, "20 Hz"},
        {"high-pass 179.6", [] { return highPassValueText(179.6); }, "179 Hz"},
        {"high-pass NaN", [] { return highPassValueText(kNaN); }, "-- Hz"},
        {"hertz 4199.9", [] { return hertzValueText(4199.9); }, "4199 Hz"},
        {"hertz 11000", [] { return hertzValueText(11000); }, "11000 Hz"},
        {"hertz infinite", [] { return hertzValueText(kInf); }, "-- Hz"},
        {"gain -0.04 keeps its sign", [] { return rackKnobSpec(RackKnob::lowGain).valueText(-0.04); }, "-0.0 dB"},
        {"gain -3", [] { return rackKnobSpec(RackKnob::inputTrim).valueText(-3); }, "-3.0 dB"},
        {"ratio out of range", [] { return rackKnobSpec(RackKnob::compressorRatio).valueText(20); }, "20.00:1"},
        {"release whole ms", [] { return rackKnobSpec(RackKnob::compressorRelease).valueText(160); }, "160 ms"},
        {"attack", [] { return rackKnobSpec(RackKnob::compressorAttack).valueText(6); }, "6.0 ms"},
        {"mid Q, no suffix", [] { return rackKnobSpec(RackKnob::midQ).valueText(0.707); }, "0.71"},
        {"low freq off its range", [] { return rackKnobSpec(RackKnob::lowFrequency).valueText(300); }, "300 Hz"},
        {"comp mix", [] { return rackKnobSpec(RackKnob::compressorMix).valueText(0.6f); }, "60%"},
        {"reduction 0", [] { return gainReductionText(0); }, "-0.0 dB"},
        {"reduction 3.24", [] { return gainReductionText(3.24); }, "-3.2 dB"},
        {"threshold -18.7", [] { return thresholdText(-18.7); }, "THR -18 dB"},
        {"threshold NaN", [] { return thresholdText(kNaN); }, "THR -- dB"},
        {"ratio 4", [] { return ratioText(4); }, "RATIO 4.00:1"},
        {"level 0.999", [] { return levelPercentText(0.999); }, "99%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text(), c.expected);
    }
}

TEST(RackKnobsTest, CompMixWritesBothMixFieldsAndOtherKnobsOnlyTheirOwn) {
    model::AudioFXSettings settings;
    writeKnobValue(settings, RackKnob::compressorMix, 0.25);
    // The one knob that feeds two fields. Both must hold the same value, or they would disagree
    // about the mix.
    EXPECT_EQ(settings.compressorMix, 0.25f);
    EXPECT_EQ(settings.compressionAmount, 0.25f);

    for (const RackKnob knob : compressorKnobs()) {
        // Left out because it is the knob that is meant to change compressionAmount, which has to
        // stay at 0 for the others.
        if (knob == RackKnob::compressorMix)
            continue;
        model::AudioFXSettings other;
        writeKnobValue(other, knob, 1.5);
        SCOPED_TRACE(std::string(rackKnobSpec(knob).label));
        EXPECT_EQ(knobValue(other, knob), 1.5);
        EXPECT_EQ(other.compressionAmount, 0);
    }
}

TEST(RackKnobsTest, EveryKnobReadsBackWhatItWrote) {
    for (const auto knobs : {inputEQKnobs(), compressorKnobs(), masterKnobs()}) {
        for (const RackKnob knob : knobs) {
            model::AudioFXSettings settings;
            // 1234.5 is far beyond a mix fraction, so reading it back unchanged also shows that
            // writing does not limit the value.
            writeKnobValue(settings, knob, 1234.5);
            model::AudioFXSettings expected;  // only the knob's own field differs from the default
            writeKnobValue(expected, knob, 0);
            SCOPED_TRACE(std::string(rackKnobSpec(knob).label));
            // The spec found for a knob must name that same knob; a mixed-up entry would give it
            // another knob's label and text.
            EXPECT_EQ(rackKnobSpec(knob).knob, knob);
            EXPECT_EQ(knobValue(settings, knob), 1234.5);
            writeKnobValue(settings, knob, 0);
            // Writing 0 wipes the 1234.5 from the knob's own field or fields. Had the first write
            // touched anything else, the value would still be there and the two settings would
            // differ.
            EXPECT_EQ(settings, expected);
        }
    }
}

}  // namespace
}  // namespace glimra::inspectors
