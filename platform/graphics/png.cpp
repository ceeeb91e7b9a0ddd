/*
 * Converts between PNG bytes and premultiplied frames through libpng. Decoding checks the header
 * by hand, lets libpng write its rows straight into a new frame and then premultiplies it;
 * encoding turns one row at a time back to straight alpha and appends libpng's output to a string.
 * The callbacks reach their data through a PngState that lives for one call. When libpng fails,
 * onError notes the message and jumps to the setjmp of the helper that is running; the helper
 * returns false, and its caller destroys the libpng structures and builds the Error.
 */
#include "platform/graphics/png.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

namespace glimra::graphics {
namespace {

Error pngError(std::errc code, std::string message) {
    return Error{std::move(message), std::make_error_code(code)};
}

// Straight 8-bit colour from a premultiplied pixel, rounded to nearest.
inline uint8_t unpremultiply(uint32_t channel, uint32_t alpha) {
    // Needs a non-zero alpha; writeRows handles zero itself. Channel 64 at alpha 128 gives (16320
    // + 64) / 128 = 128.
    const uint32_t value = (channel * 255 + alpha / 2) / alpha;
    // A channel above its alpha is not valid premultiplied colour but can still arrive: 200 at
    // alpha 100 gives 510, which the cast alone would wrap to 254.
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// What the libpng callbacks of one encoding or decoding work on.
struct PngState {
    std::string* output = nullptr;  // encoding
    std::string_view input;         // decoding
    // Bytes of input already consumed. onRead keeps it at or below input.size(), so the
    // subtraction there cannot wrap.
    size_t offset = 0;
    // Stays empty when a failure did not come through onError; the callers then use a text of
    // their own.
    std::string error;
};

// libpng wants exactly `length` bytes or an error, so a short remainder is never handed over in
// part.
void onRead(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->input.size() - state->offset)
        png_error(png, "the image data ends early");
    std::memcpy(data, state->input.data() + state->offset, length);
    state->offset += length;
}

void onWrite(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        state->output->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        failed = true;  // no exception may cross libpng
    }
    // png_error jumps away, so it is called only after the handler has ended and the exception
    // object is gone.
    if (failed)
        png_error(png, "out of memory");
}

// Nothing to flush: onWrite has already put the bytes in the string.
void onFlush(png_structp) {}

// libpng requires that its error handler does not return. The message is copied into the state
// first, because the jump carries only a number.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->error = message ? message : "unknown error";
    png_longjmp(png, 1);
}

// Installed so that libpng's default handler does not print warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

// The libpng calls of a decoding and an encoding. libpng reports errors by jumping back to the
// setjmp in these functions, so everything with a destructor lives in their callers.

// Reads the chunks before the image data and sets the conversions to 8-bit B, G, R, A rows. Colour
// codes are taken as sRGB codes whatever gamma the file declares (as image viewers do); 16-bit
// samples are scaled to 8 bits.
bool readInfo(png_structp png, png_infop info) {
    // A jump target is valid only while the function that called setjmp is still running, so each
    // helper sets its own.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_set_expand(png);  // palettes, grey below 8 bits and transparency chunks
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte to images without alpha; those that have one keep it.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // Must follow the conversions above: it recomputes the row size that the check below reads.
    png_read_update_info(png, info);
    // The rows will be written into frame memory of 4 bytes a pixel, so 100 pixels must take
    // exactly 400 bytes. Another size fails here before a row is written.
    return png_get_rowbytes(png, info) == 4 * static_cast<size_t>(png_get_image_width(png, info));
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Takes all row pointers at once because the passes of an interlaced image return to the same
    // rows.
    png_read_image(png, rows);
    return true;
}

// `row` must hold 4 bytes for each pixel of the width. The caller owns it, so a jump out of libpng
// skips no destructor.
bool writeRows(png_structp png, png_infop info, const Frame& frame, uint8_t* row) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width()), static_cast<png_uint_32>(frame.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_bgr(png);  // our rows are B, G, R, A in memory
    for (int y = 0; y < frame.height(); ++y) {
        const uint32_t* source = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) {
            const uint32_t argb = source[x];
            const uint32_t alpha = argb >> 24;
            uint8_t* out = row + 4 * x;
            // No colour can be recovered at zero alpha, and unpremultiply would divide by zero.
            if (alpha == 0) {
                std::memset(out, 0, 4);
                continue;
            }
            out[0] = unpremultiply(argb & 0xFF, alpha);
            out[1] = unpremultiply((argb >> 8) & 0xFF, alpha);
            out[2] = unpremultiply((argb >> 16) & 0xFF, alpha);
            out[3] = static_cast<uint8_t>(alpha);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<PngSize> readPngSize(std::string_view bytes) {
    // The signature, then the IHDR chunk: its length, its type, the width and the height.
    constexpr size_t kHeaderEnd = 8 + 4 + 4 + 8;
    // The length is tested first: substr throws when it starts past the end, and the reads below
    // need all 24 bytes.
    if (bytes.size() < kHeaderEnd || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0 ||
        bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended over the
    // higher bytes. Bytes 00 00 01 2C give 300.
    const auto bigEndian = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    const uint32_t width = bigEndian(16), height = bigEndian(20);
    // PNG allows up to 2^31 - 1 a side.
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return std::nullopt;
    return PngSize{static_cast<int>(width), static_cast<int>(height)};
}

Result<Frame> decodePng(std::string_view bytes, const PngLimits& limits) {
    const std::optional<PngSize> size = readPngSize(bytes);
    if (!size)
        return pngError(std::errc::illegal_byte_sequence, "not a PNG image");
    // Both limits matter: 16384 x 16384 passes the default side limit but has 268 million pixels,
    // over the default 100 million. The product is taken in 64 bits because a caller may allow
    // larger sides.
    if (size->width > limits.maxSide || size->height > limits.maxSide ||
        int64_t{size->width} * size->height > limits.maxPixels) {
        return pngError(std::errc::file_too_large, "PNG image of " + std::to_string(size->width) + " x " +
                                                       std::to_string(size->height) + " pixels is too large");
    }
    Frame frame = Frame::allocate(size->width, size->height);
    if (!frame)
        return pngError(std::errc::not_enough_memory, "no memory for a PNG image of this size");
    // libpng decodes through these pointers directly into the frame, without a copy in between.
    std::vector<png_bytep> rows(static_cast<size_t>(frame.height()));
    for (int y = 0; y < frame.height(); ++y)
        rows[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(frame.row(y));

    PngState state;
    state.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png)
        return pngError(std::errc::not_enough_memory, "cannot start a PNG decoder");
    png_infop info = png_create_info_struct(png);
    bool decoded = false;
    if (info) {
        png_set_read_fn(png, &state, onRead);
        // The second call runs only if the first succeeded, so no row is read with an unchecked
        // layout.
        decoded = readInfo(png, info) && readRows(png, rows.data());
    }
    // Reached after success and failure alike, since jumps end inside the helpers. The error text
    // is in our own state and outlives this.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!decoded) {
        return pngError(std::errc::illegal_byte_sequence,
                        "damaged PNG image: " + (state.error.empty() ? std::string("unexpected layout") : state.error));
    }
    // PNG stores straight alpha, while frames hold premultiplied pixels.
    premultiplyAlpha(frame);
    return frame;
}

Result<std::string> encodePng(const Frame& frame) {
    if (!frame)
        return Error{"cannot encode an empty frame as PNG"};
    std::string output;
    PngState state;
    state.output = &output;
    // One row is enough, because writeRows refills it for each line.
    std::vector<uint8_t> row(static_cast<size_t>(frame.width()) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png)
        return Error{"cannot start a PNG encoder"};
    png_infop info = png_create_info_struct(png);
    bool written = false;
    if (info) {
        png_set_write_fn(png, &state, onWrite, onFlush);
        written = writeRows(png, info, frame, row.data());
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written)
        return Error{"cannot encode PNG: " + (state.error.empty() ? std::string("no memory") : state.error)};
    return output;
}

void premultiplyAlpha(Frame& frame) {
    frame.makeWritable();
    for (int y = 0; y < frame.height(); ++y) {
        uint8_t* pixel = reinterpret_cast<uint8_t*>(frame.row(y));
        for (int x = 0; x < frame.width(); ++x, pixel += 4) {
            const uint32_t alpha = pixel[3];
            // Opaque pixels would come out unchanged, so they are skipped.
            if (alpha == 255)
                continue;
            // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. At
            // alpha 0 the colour becomes 0.
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>((pixel[c] * alpha + 127) / 255);
        }
    }
}

}  // namespace glimra::graphics
