/*
 * Turns a picked picture into a project's stored background, and later loads or removes it by its
 * relative path. An import runs one way: bounded read, check of the format, decode, fill to the
 * clamped target size, PNG encoding, then folder and file, so that a picture which fails leaves
 * the disk untouched. Import and loading share the same byte and pixel limits. The free helpers
 * for size, scaling and naming hold no state and can be used on their own.
 */
#include "Glimra/model/background_library.h"

#include <cctype>
#include <cmath>

#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/graphics/aspect_fill.h"
#include "platform/graphics/png.h"
#include "platform/media/still_image.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

// Stateless; each code maps to the sentence that importError copies into the Error it returns.
class ProjectManagerErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ProjectManager"; }
    std::string message(int code) const override {
        switch (static_cast<BackgroundImportError>(code)) {
            case BackgroundImportError::notImage:
                return "Please choose an image file.";
            case BackgroundImportError::unreadableImage:
                return "Could not read this image.";
            case BackgroundImportError::processingFailed:
                return "Failed to process PNG background.";
        }
        return "Unknown error " + std::to_string(code);
    }
};

Error importError(BackgroundImportError code) {
    const std::error_code error = make_error_code(code);
    return Error{error.message(), error};
}

constexpr media::StillImageLimits kImageLimits{16384, 100'000'000};

// The file's bytes when it is small enough to be a background; unreadableImage when it is not.
Result<std::string> readImageFile(const fs::path& file) {
    std::error_code error;
    // The overload with an error code does not throw. When the size cannot be told, the read below
    // still runs and its result is what the caller gets. A file of exactly 64 MiB (67,108,864
    // bytes) passes.
    const uintmax_t size = fs::file_size(file, error);
    if (!error && size > kMaxBackgroundFileBytes)
        return importError(BackgroundImportError::unreadableImage);
    return readFile(file);
}

bool isFileNameCharacter(char c) {
    // std::isalnum is undefined for negative values, which bytes of non-ASCII UTF-8 text become
    // where char is signed, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

const std::error_category& projectManagerErrorCategory() {
    // Error categories are compared by address, so there must be just this one instance; a local
    // static is initialized once even when threads race.
    static const ProjectManagerErrorCategory category;
    return category;
}

std::error_code make_error_code(BackgroundImportError error) {
    return {static_cast<int>(error), projectManagerErrorCategory()};
}

BackgroundPixelSize backgroundTargetSize(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
        return {1920, 1080};
    // Clamps while the value is still a double, because converting a huge one to int would be
    // undefined. For a width, 100 gives 256, 1080.5 gives 1081 and 9000 gives 4320. As the sides
    // are clamped apart, 9000 x 9000 becomes 4320 x 7680 and loses its square shape.
    const auto side = [](double value, double maximum) {
        const double rounded = std::round(value);
        return static_cast<int>(rounded > maximum ? maximum : rounded <= 256 ? 256 : rounded);
    };
    return {side(width, 4320), side(height, 7680)};
}

graphics::Frame aspectFilledImage(const graphics::Frame& image, double width, double height) {
    constexpr double kLargest = 1 << 30;
    // Written as !(x > 0) so that NaN is refused too; the upper bound keeps both conversions
    // within int.
    if (!(width > 0) || !(height > 0) || width >= kLargest || height >= kLargest)
        return {};
    return graphics::aspectFill(image, static_cast<int>(width), static_cast<int>(height));
}

std::string sanitizedFileName(std::string_view text) {
    const std::string_view trimmed = text::trimWhiteSpace(text);
    std::string result;
    for (const char c : trimmed) {
        const char kept = isFileNameCharacter(c) ? c : '-';
        // One "-" for every run of replaced characters and of "-".
        if (kept == '-' && !result.empty() && result.back() == '-')
            continue;
        // "My  photo (1)" becomes "My-photo-1-": the two spaces give one dash, as does the space
        // with its bracket.
        result += kept;
    }
    // Also true of an empty result, as from a text of white space only.
    if (result.find_first_not_of('-') == std::string::npos)
        return "background";
    return result;
}

Result<BackgroundImport> importBackgroundPNG(const ProjectFolders& folders, const fs::path& picked,
                                             const Uuid& projectId, double requestedWidth, double requestedHeight) {
    Result<std::string> bytes = readImageFile(picked);
    if (!bytes)
        return bytes.error();
    // The bytes tell the format; the file's name may say anything.
    if (media::classifyStillImage(*bytes) == media::StillImageKind::otherMedia)
        return importError(BackgroundImportError::notImage);
    Result<graphics::Frame> image = media::decodeStillImage(*bytes, kImageLimits);
    if (!image)
        return importError(BackgroundImportError::unreadableImage);

    // From here on the sizes are the clamped ones, so the stored picture may differ from what was
    // requested.
    const BackgroundPixelSize target = backgroundTargetSize(requestedWidth, requestedHeight);
    const graphics::Frame processed = aspectFilledImage(*image, target.width, target.height);
    if (!processed)
        return importError(BackgroundImportError::processingFailed);
    Result<std::string> png = graphics::encodePng(processed);
    if (!png)
        return importError(BackgroundImportError::processingFailed);

    const std::string folderName = projectId.string();
    const fs::path folder = folders.backgroundsDirectory() / folderName;
    if (Status created = createDirectories(folder); !created)
        return created.error();
    // The stem drops the picked extension, since the content is now PNG. The random digits keep a
    // second import of the same picture from replacing the first, whose path a project may still
    // hold.
    const std::string fileName =
        sanitizedFileName(picked.stem().string()) + "-" + Uuid::random().string().substr(0, 8) + ".png";
    if (Status written = writeFileAtomically(folder / fileName, *png); !written)
        return written.error();
    // The path is joined with "/" and starts below the projects folder, which is the base
    // loadBackgroundImage resolves it against.
    return BackgroundImport{"Backgrounds/" + folderName + "/" + fileName, processed.width(), processed.height(),
                            picked.filename().string()};
}

void removeCustomBackground(const ProjectFolders& folders, const std::optional<std::string>& relativePath,
                            const Uuid& projectId) {
    if (!relativePath)
        return;
    const auto leaveAlone = [&](std::string_view why) {
        logMessage(LogCategory::warning,
                   "Background \"" + logSafe(*relativePath) + "\" left alone: " + std::string(why));
    };
    const std::optional<fs::path> location = folders.backgroundImageURL(relativePath);
    if (!location)
        return leaveAlone("not a path inside the projects folder");
    // Both sides are normalized before comparing, so "Backgrounds/<id>/../other/a.png" shows its
    // real parent and is refused. This works on the text alone and does not consult the disk.
    const fs::path file = location->lexically_normal();
    const fs::path folder = folders.projectBackgroundsFolder(projectId).lexically_normal();
    const std::string name = file.filename().string();
    if (file.parent_path() != folder || name.empty() || name == "." || name == "..")
        return leaveAlone("not an image of this project");
    if (Status removed = removeRegularFileIn(folder, name); !removed)
        leaveAlone(removed.error().message);
}

graphics::Frame loadBackgroundImage(const ProjectFolders& folders, const std::optional<std::string>& relativePath) {
    const std::optional<fs::path> file = resolveStoredPath(relativePath, folders.projectsFolder());
    if (!file)
        return {};
    Result<std::string> bytes = readImageFile(*file);
    if (!bytes)
        return {};
    Result<graphics::Frame> image = media::decodeStillImage(*bytes, kImageLimits);
    return image ? std::move(*image) : graphics::Frame();
}

}  // namespace glimra::model
