#pragma once

// Internal to platform/media: how decoded pictures whose colours the scaler cannot read as the
// movie's (more than 8 bits, BT.2020 primaries, the HLG or PQ transfer) are brought to BT.709.
// Thread: any; a ColourMapping does not change once made, so one may map rows on several threads.

#include <cstdint>
#include <vector>

namespace glimra::media::detail {

enum class PictureTransfer {
    standard,  // the SDR curves (BT.709, BT.601, BT.2020, sRGB), read as a BT.1886 display shows them
    hlg,       // hybrid log-gamma, shown on a display of 1000 cd/m2
    pq,        // SMPTE ST 2084, in absolute light
};

// What a Y'CbCr picture's colours are, as far as bringing them to BT.709 goes.
struct PictureColours {
    int matrix = 0;  // an AVColorSpace, as pictureMatrix gives it
    bool fullRange = false;
    int bits = 8;            // of each sample
    bool wideGamut = false;  // BT.2020 primaries
    PictureTransfer transfer = PictureTransfer::standard;
    // The brightest light of an HLG or PQ picture, in units of 100 cd/m2 (what the tone curve maps
    // to white): its content light level, else its mastering display's peak, else 1000 cd/m2.
    float peak = 10.0f;
    bool operator==(const PictureColours&) const = default;
};

// How 16-bit Y'CbCr samples become R'G'B' signals in [0, 1].
struct SignalReading {
    float yOffset = 0, yScale = 0, cScale = 0;
    float crToR = 0, cbToG = 0, crToG = 0, cbToB = 0;
};

// Turns 16-bit Y'CbCr 4:4:4 samples (each the picture's own code shifted up to 16 bits, as the
// scaler writes them) into BGRA bytes of BT.709 colours: the matrix and range read, then for a
// wide gamut or another transfer the light made linear through tables, the primaries converted
// with a 3x3 matrix, HLG and PQ light tone-mapped to SDR with the Hable curve scaled by each
// pixel's brightest component (hues kept), and the result encoded for a BT.1886 display, colours
// beyond BT.709 clipped as a video-range signal clips them.
class ColourMapping {
public:
    explicit ColourMapping(const PictureColours& colours);
    const PictureColours& colours() const { return colours_; }

    // Maps `count` pixels. `alpha` may be null (opaque); with it, alpha is kept straight.
    void mapRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, const uint16_t* alpha, uint8_t* bgra,
                int count) const;

private:
    void mapLight(float* r, float* g, float* b, int run) const;

    PictureColours colours_;
    bool linearWork_ = false;  // whether the light is made linear at all
    SignalReading reading_;
    float invHablePeak_ = 1.0f;
    std::vector<float> toLinear_;    // signal [0, 1] on a uniform grid
    std::vector<float> fromLinear_;  // the square root of linear light [0, 1] on a uniform grid
};

}  // namespace glimra::media::detail
