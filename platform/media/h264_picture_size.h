#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/media_types.h"

// What H.264 parameter sets state, read without a decoder: the picture size a decoder would be
// made for, so that a size can be refused before anything is allocated for it, and how deep the
// stream reorders its pictures.
//
// Thread: any (pure functions).
namespace glimra::media {

// The sizes a sequence parameter set states: the picture as coded (whole macroblocks, what a
// decoder allocates) and as shown (the coded size less the cropping).
struct H264PictureSize {
    PixelSize coded;
    PixelSize shown;
    bool operator==(const H264PictureSize&) const = default;
};

// Reads the picture size from a sequence parameter set (one NAL unit, its header byte first, no
// start code; emulation prevention bytes are taken out). Nothing when the bytes are no sequence
// parameter set, end early, hold a value out of its range, or state an empty or impossible size.
// Reads at most 4 KiB of the unit, whatever its length; no value read sizes anything.
std::optional<H264PictureSize> readH264PictureSize(std::span<const uint8_t> nal);

// The id of a sequence or picture parameter set (one NAL unit, its header byte first); nothing for
// another unit or one that does not read.
std::optional<uint32_t> h264ParameterSetId(std::span<const uint8_t> nal);

// The sizes stated by the sequence parameter sets of a decoder's setup bytes, as containers store
// them: a configuration record (version 1, each set preceded by its 16-bit length; movies and
// Matroska) or start-code delimited units. Sets that do not read are left out, and so is anything
// past the record's end; no length read reaches past `setup`.
std::vector<H264PictureSize> h264StatedSizes(std::span<const uint8_t> setup);

// How many pictures a decoder holds back to show the stream in order, as the sequence parameter sets
// of its setup bytes (in either form) state it, the deepest of them: max_num_reorder_frames where a
// set states the stream's restrictions, else what a decoder takes without it (none for the intra
// profiles, else as many pictures as the level's picture buffer holds, at most 16). Nothing where
// no set reads that far.
std::optional<uint32_t> h264StatedReordering(std::span<const uint8_t> setup);

}  // namespace glimra::media
