#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace glimra::media {

// What went wrong, in terms a caller can act on. Library-specific codes never leave this module.
enum class MediaError {
    None = 0,
    FileNotFound,       // no regular file at the path
    NotLocalFile,       // a URL or another non-file location: refused before anything is opened
    UnsupportedFormat,  // not a media file we read, or a container kind we refuse to open
    DamagedFile,        // recognised, but its structure is broken or cut short
    NoSuchTrack,        // the file has no track of the requested kind
    DecoderMissing,     // the codec is known but no decoder is available
    DecodeFailed,
    UnreadableSound,        // a sound track states a sample rate or channel count no recording has
    UnplaceableTimestamps,  // picture and sound stamped where the file's times cannot reach them
    TooManyClockBreaks,     // the file's clock breaks more often than kMostClockBreaks
    PictureTooLarge,        // a picture larger than kLargestMoviePicture is stated or met
    EncoderMissing,
    EncodeFailed,
    WriteFailed,  // the output could not be created or written (disk full, no permission, ...)
    InvalidArgument,
    EndOfStream,  // a reader has nothing more to give
    Cancelled,
};

// A short sentence for people ("The file is damaged or incomplete.").
const char* errorText(MediaError error);
// A stable identifier for logs and tests ("DamagedFile").
const char* errorName(MediaError error);

// A value or the reason there is none.
template <typename T>
class MediaResult {
public:
    MediaResult(T value) : state_(std::move(value)) {}
    MediaResult(MediaError error) : state_(error) { assert(error != MediaError::None); }

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    MediaError error() const { return ok() ? MediaError::None : std::get<MediaError>(state_); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, MediaError> state_;
};

}  // namespace glimra::media
