#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Glimra/model/project_folders.h"
#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"
#include "platform/graphics/frame.h"

// The background images of projects: a picture the user picks (PNG, JPEG, WebP or another still
// format, told from its bytes) is scaled to fill a fixed pixel size and
// kept as "Backgrounds/<project id>/<name>-<8 random hex digits>.png" below the projects folder. The
// project stores that relative path in its background; the path is turned into a file only through
// resolveStoredPath.
//
// Thread: import and removal on the main thread; loadBackgroundImage on any thread.
namespace glimra::model {

// The failures of an import that are its own; their category is named "ProjectManager" and each
// code's message is the sentence shown to the user. Reading the picked file and writing the stored
// one fail with the system's own errors instead.
enum class BackgroundImportError {
    notImage = 1001,          // "Please choose an image file."
    unreadableImage = 1002,   // "Could not read this image."
    processingFailed = 1003,  // "Failed to process PNG background."
};
const std::error_category& projectManagerErrorCategory();
std::error_code make_error_code(BackgroundImportError error);

// What the caller stores in the project's background after an import.
struct BackgroundImport {
    std::string relativePath;      // customImageRelativePath
    int pixelWidth = 0;            // customImagePixelWidth
    int pixelHeight = 0;           // customImagePixelHeight
    std::string originalFilename;  // customImageOriginalFilename: the picked file's name

    bool operator==(const BackgroundImport&) const = default;
};

struct BackgroundPixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const BackgroundPixelSize&) const = default;
};

// A file larger than this, or a picture of more than 16384 pixels a side or 100 million pixels, is
// not decoded (a size declared over 100 million pixels is refused before any pixel is decoded).
inline constexpr uintmax_t kMaxBackgroundFileBytes = 64u << 20;

// The pixel size stored for a requested size: each side rounded (halves away from zero) and
// clamped by itself, the width to 256 ... 4320 and the height to 256 ... 7680; 1920 x 1080 when a
// side is not a finite number above 0.
BackgroundPixelSize backgroundTargetSize(double width, double height);

// The image scaled to cover exactly width x height pixels (both truncated), centred, the overflow
// cut equally from both sides. Null when a side is not above 0 or the drawing fails.
graphics::Frame aspectFilledImage(const graphics::Frame& image, double width, double height);

// A text usable as a file name: trimmed of white space, every run of characters other than ASCII
// letters, digits, ".", "_" and "-" turned into one "-", runs of "-" made one; "background" when
// nothing but "-" would be left.
std::string sanitizedFileName(std::string_view text);

// Imports the picture at `picked` for the project as a background of the requested size, stored as
// a PNG. The format comes from the bytes, never from the file's name: a movie or sound file fails
// with notImage; bytes that do not decode as a still picture, a file over kMaxBackgroundFileBytes
// and a picture over the size limits fail with unreadableImage. On failure nothing is left behind
// but the project's folder once made.
Result<BackgroundImport> importBackgroundPNG(const ProjectFolders& folders, const std::filesystem::path& picked,
                                             const Uuid& projectId, double requestedWidth, double requestedHeight);

// Removes the stored image of the project at `relativePath`: only a regular file directly inside
// Backgrounds/<project id>/, and no link is followed. Any other path (blank, ".", "..", absolute,
// another project's, a folder, a link) is left alone and logged. An absent path or a file already
// gone does nothing. The project's folder stays.
void removeCustomBackground(const ProjectFolders& folders, const std::optional<std::string>& relativePath,
                            const Uuid& projectId);

// The stored image at `relativePath`, read and decoded afresh on every call; null when the path is
// absent or refused, the file cannot be read, is too large or does not decode. Creates no folder.
graphics::Frame loadBackgroundImage(const ProjectFolders& folders, const std::optional<std::string>& relativePath);

}  // namespace glimra::model

template <>
struct std::is_error_code_enum<glimra::model::BackgroundImportError> : std::true_type {};
