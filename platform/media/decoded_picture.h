#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/media_time.h"
#include "platform/media/media_types.h"

struct AVFrame;

namespace glimra::media {

// A picture as its decoder gave it, before any conversion. It shares the decoder's buffers: holding
// it keeps them from the decoder, which then decodes into new ones. Copies share the picture.
class DecodedPicture {
public:
    DecodedPicture() = default;
    // A new reference to the picture in `frame`; empty when none can be made.
    static DecodedPicture referencing(const AVFrame* frame, const MediaTime& presentationTime);

    explicit operator bool() const { return frame_ != nullptr; }
    PixelSize size() const;
    MediaTime presentationTime() const { return time_; }
    // What its planes take.
    int64_t bytes() const;
    // Whether its colours are those a writer encodes (8-bit 4:2:0 of video range in the BT.709
    // matrix, as the conversion to BGRA reads them), so that it can be encoded without converting them.
    bool hasEncodedColours() const;
    // Whether a writer makes its picture from it directly, with no BGRA frame between: 8-bit 4:2:0,
    // 4:2:2 or 4:4:4 of either range in the BT.709 matrix with nothing to map, which the scaler
    // turns into the encoded colours (those with the encoded colours among them).
    bool convertsToEncodedColours() const;
    const AVFrame* frame() const { return frame_.get(); }

private:
    std::shared_ptr<const AVFrame> frame_;
    MediaTime time_ = MediaTime::invalid();
};

}  // namespace glimra::media
