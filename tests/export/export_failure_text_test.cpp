// The sentences an export ends with when a file stops it.
#include <string>

#include <gtest/gtest.h>

#include "Glimra/export/export_failure_text.h"

namespace glimra::exporter::testing {
namespace {

using composition::ExportErrorCode;

// A failed session's error names the recording it could not read, with the reason it gave, or the
// folder it could not write to; what it cannot pin down keeps the session's own sentence.
TEST(ExportFailureTextTest, SessionFailuresNameTheRecordingOrTheFolder) {
    // The composition is what a failure's detail is matched against: three files on two tracks,
    // the two videos one after the other and the sound beneath the first.
    composition::Composition composition;
    const composition::TrackId video = *composition.addTrack(composition::MediaType::Video, 1);
    const composition::TrackId sound = *composition.addTrack(composition::MediaType::Audio, 2);
    // One second from the start of each file. The second video is inserted at 1 s, so the clips
    // fill 0 to 1 s and 1 to 2 s without overlapping.
    const MediaTimeRange second{MediaTime::zero(), MediaTime::fromSeconds(1)};
    ASSERT_TRUE(composition.insertTimeRange(video, "/media/take.mov", 0, second, MediaTime::zero()));
    // A path that begins with another one is told apart from it.
    ASSERT_TRUE(composition.insertTimeRange(video, "/media/take.mov.mov", 0, second, MediaTime::fromSeconds(1)));
    ASSERT_TRUE(composition.insertTimeRange(sound, "/media/voice.m4a", 0, second, MediaTime::zero()));
    // Serves twice: as the description the session gives and, for a path the composition does not
    // hold, as the sentence that must come back unchanged.
    const std::string unreadable = "The movie could not be exported because one of its recordings cannot be read.";
    struct Case {
        const char* name;
        // Filled in the order code, description, detail. The description is the sentence for the
        // user, the detail the technical text in which a path may be found.
        composition::ExportError error;
        std::string sentence;
    };
    // In the second case the detail holds /media/take.mov.mov, which also contains
    // /media/take.mov; the sentence must name "take.mov.mov". What follows the colon, "The file
    // could not be found.", becomes the reason. For a full disk or an unwritable folder the place
    // comes from the destination instead, and the encoder's detail "x264" does not reach the
    // sentence at all.
    const Case cases[] = {
        {"a picture that cannot be decoded",
         {ExportErrorCode::SourceUnreadable, unreadable,
          "Could not decode /media/take.mov: The media could not be decoded."},
         "The movie could not be exported because \u201ctake.mov\u201d cannot be read. The media could not be "
         "decoded."},
        {"the longer of two paths",
         {ExportErrorCode::SourceUnreadable, unreadable,
          "Could not open the video of /media/take.mov.mov: The file could not be found."},
         "The movie could not be exported because \u201ctake.mov.mov\u201d cannot be read. The file could not be "
         "found."},
        {"sound that cannot be opened",
         {ExportErrorCode::SourceUnreadable, unreadable,
          "Could not open the audio of /media/voice.m4a: The file is not in a supported media format."},
         "The movie could not be exported because \u201cvoice.m4a\u201d cannot be read. The file is not in a "
         "supported media format."},
        {"a file the composition does not hold",
         {ExportErrorCode::SourceUnreadable, unreadable, "Could not decode /elsewhere/other.mov: ..."},
         unreadable},
        {"a full disk",
         {ExportErrorCode::WriteFailed, "The movie could not be written. Check that there is enough free disk space.",
          "the video encoder stopped: The file could not be written."},
         "The movie could not be written to \u201c/movies/Glimra\u201d. Check that there is enough free disk space "
         "there."},
        {"a folder that cannot be written",
         {ExportErrorCode::InvalidDestination,
          "The movie could not be saved there. Choose another location or file type.",
          "could not create a file in /movies/Glimra: Read-only file system"},
         "The movie could not be saved in \u201c/movies/Glimra\u201d. Choose another location or file type."},
        {"an encoder that failed",
         {ExportErrorCode::EncodingFailed, "The movie could not be encoded.", "x264"},
         "The movie could not be encoded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is a file, while the sentences name its parent folder:
        // /movies/Glimra/Talk.mp4 gives "/movies/Glimra".
        const editor::ExportFailure failure = sessionFailure(c.error, composition, "/movies/Glimra/Talk.mp4");
        EXPECT_EQ(failure.description, c.sentence);
        // The detail is kept whole even where part of it has been worked into the description.
        EXPECT_EQ(failure.detail, c.error.detail) << "the log keeps what the session said";
        EXPECT_FALSE(failure.error) << "the media layer's error, not one of the export's verdicts";
    }
}

}  // namespace
}  // namespace glimra::exporter::testing
