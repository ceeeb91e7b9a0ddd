/*
 * Turns MediaError values into fixed text, through two switches that share no state: one gives
 * sentences for people, the other the enumerator's own spelling. Both return string literals, so
 * the pointers stay valid for the whole run, need no freeing and can be used from any thread. A
 * new enumerator needs a case in both switches, or it falls through to the unknown text.
 */
#include "platform/media/media_error.h"

namespace glimra::media {

const char* errorText(MediaError error) {
    // There is no default case, so a compiler that checks switches over enums can point out an
    // enumerator left out here.
    switch (error) {
        // Success has text too, so the error() of a MediaResult that holds a value can be passed
        // in unchecked.
        case MediaError::None:
            return "No error.";
        case MediaError::FileNotFound:
            return "The file could not be found.";
        case MediaError::NotLocalFile:
            return "Only files on this computer can be opened.";
        case MediaError::UnsupportedFormat:
            return "The file is not in a supported media format.";
        case MediaError::DamagedFile:
            return "The file is damaged or incomplete.";
        case MediaError::NoSuchTrack:
            return "The file has no track of the needed kind.";
        case MediaError::DecoderMissing:
            return "The file uses a codec that cannot be decoded here.";
        case MediaError::DecodeFailed:
            return "The media could not be decoded.";
        case MediaError::UnreadableSound:
            return "Its sound states a sample rate or channel count that no recording has.";
        case MediaError::UnplaceableTimestamps:
            return "Its picture and sound are stamped at times that cannot be read.";
        // The count is typed into the sentence, so a change to kMostClockBreaks has to be repeated
        // here by hand.
        case MediaError::TooManyClockBreaks:
            return "Its clock breaks more than 10,000 times, more than any recordings joined together.";
        // Repeats the numbers of kLargestMoviePicture by hand. Both bounds are named because
        // either can refuse a picture: 8000 x 5000 keeps to the side but has 40,000,000 pixels,
        // over the 35,389,440 of 8192 x 4320.
        case MediaError::PictureTooLarge:
            return "Its picture is larger than 8192 pixels a side or 8192 \u00d7 4320 pixels in all.";
        case MediaError::EncoderMissing:
            return "The needed encoder is not available.";
        case MediaError::EncodeFailed:
            return "The media could not be encoded.";
        case MediaError::WriteFailed:
            return "The file could not be written.";
        case MediaError::InvalidArgument:
            return "The media settings are not valid.";
        case MediaError::EndOfStream:
            return "The end of the media was reached.";
        case MediaError::Cancelled:
            return "The operation was cancelled.";
    }
    // Reached only by a value outside the enumerators handled above, such as an integer cast to
    // MediaError.
    return "Unknown media error.";
}

const char* errorName(MediaError error) {
    switch (error) {
        case MediaError::None:
            return "None";
        case MediaError::FileNotFound:
            return "FileNotFound";
        case MediaError::NotLocalFile:
            return "NotLocalFile";
        case MediaError::UnsupportedFormat:
            return "UnsupportedFormat";
        case MediaError::DamagedFile:
            return "DamagedFile";
        case MediaError::NoSuchTrack:
            return "NoSuchTrack";
        case MediaError::DecoderMissing:
            return "DecoderMissing";
        case MediaError::DecodeFailed:
            return "DecodeFailed";
        case MediaError::UnreadableSound:
            return "UnreadableSound";
        case MediaError::UnplaceableTimestamps:
            return "UnplaceableTimestamps";
        case MediaError::TooManyClockBreaks:
            return "TooManyClockBreaks";
        case MediaError::PictureTooLarge:
            return "PictureTooLarge";
        case MediaError::EncoderMissing:
            return "EncoderMissing";
        case MediaError::EncodeFailed:
            return "EncodeFailed";
        case MediaError::WriteFailed:
            return "WriteFailed";
        case MediaError::InvalidArgument:
            return "InvalidArgument";
        case MediaError::EndOfStream:
            return "EndOfStream";
        case MediaError::Cancelled:
            return "Cancelled";
    }
    // Matches no enumerator's spelling, so a stray value can't be mistaken for a real error.
    return "Unknown";
}

}  // namespace glimra::media
