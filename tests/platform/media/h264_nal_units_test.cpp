/*
 * Runs splitNALUnits over short hand-written Annex B streams and compares the units it gives,
 * without their start codes, with the expected ones. The table covers both start code lengths and
 * streams that are cut short, lack a start code or hold empty units.
 */
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/h264_nal_units.h"

namespace glimra::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NalUnits, SplitsAtThreeAndFourByteStartCodes) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> units;
    };
    const Case cases[] = {
        {"SpsPpsIdr",
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC},
         {{0x67, 0xAA}, {0x68, 0xBB}, {0x65, 0xCC}}},
        {"ThreeBytesAreNothing", {0, 0, 1}, {}},
        {"NoStartCode", {0x65, 1, 2, 3, 4}, {}},
        {"BytesBeforeTheFirstStartCodeAreLost", {0xAA, 0xBB, 0, 0, 1, 0x65}, {{0x65}}},
        {"StartCodeAtTheEndAddsNoUnit", {0, 0, 1, 0x65, 0xCC, 0, 0, 1}, {{0x65, 0xCC}}},
        {"ZeroBeforeThreeByteCodeBelongsToTheCode", {0, 0, 1, 0x41, 0, 0, 0, 1, 0x09}, {{0x41}, {0x09}}},
        {"AccessUnitDelimiterAlone", {0, 0, 1, 0x09, 0x10}, {{0x09, 0x10}}},
        {"AdjacentStartCodes", {0, 0, 1, 0, 0, 1, 0x65}, {{0x65}}},
        {"ZerosInsideAUnitStay", {0, 0, 0, 1, 0x65, 0, 0, 2, 0}, {{0x65, 0, 0, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> units;
        // The units are copied into vectors so that the whole list can be compared at once, which
        // catches a missing or extra unit as well as wrong bytes.
        for (const auto unit : splitNALUnits(c.stream))
            units.emplace_back(unit.begin(), unit.end());
        EXPECT_EQ(units, c.units);
    }
}

}  // namespace
}  // namespace glimra::media
