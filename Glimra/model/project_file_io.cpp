/*
 * Turns projects into text and back, and guards the files with two records per path, both under
 * one mutex: the ticket of the last write and a fingerprint of the bytes last read or written. A
 * write checks its ticket first and then, unless told to overwrite anything, the fingerprint of
 * what is on disk; both records move on only once the replacement has succeeded. Failures carry
 * codes from two private error categories or from the system, and the two reason functions turn
 * these into sentences for the user.
 */
#include "Glimra/model/project_file_io.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include "platform/foundation/file_system.h"

namespace glimra::model {
namespace {

// Why a project file's text is not a project, beside the system's errors.
enum class ProjectTextProblem { empty = 1, cutShort, notProjectFile, damaged };

// The values are those of ProjectTextProblem, which start at 1 because an error_code of value 0
// tests as no error. The sentences reach the user through readFailureReason, so they stay free of
// paths and parser detail.
class ProjectTextCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "project file"; }
    std::string message(int value) const override {
        switch (static_cast<ProjectTextProblem>(value)) {
            case ProjectTextProblem::empty:
                return "The project file is empty.";
            case ProjectTextProblem::cutShort:
                return "The project file is cut short: it ends before the project does, as a file does whose "
                       "writing was interrupted.";
            case ProjectTextProblem::notProjectFile:
                return "The file is not a Glimra project file.";
            case ProjectTextProblem::damaged:
                return "The project file is damaged: part of its text cannot be read.";
        }
        return "The project file cannot be read.";
    }
};

// Error categories are compared by address, so there has to be a single instance: with a second
// one, readFailureReason would not recognise the codes made by textProblem.
const ProjectTextCategory& projectTextCategory() {
    static const ProjectTextCategory category;
    return category;
}

// The detail becomes the message, meant for the log, while the code alone selects the sentence for
// the user.
Error textProblem(ProjectTextProblem problem, std::string detail) {
    return Error{std::move(detail), std::error_code(static_cast<int>(problem), projectTextCategory())};
}

// A file that changed since this program last read or wrote it.
class ChangedElsewhereCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "project file changed"; }
    // The category has one meaning, so the value plays no part in the text.
    std::string message(int) const override {
        return "The project file was changed elsewhere (by another Glimra window or another program) since this "
               "window opened or saved it.";
    }
};

const ChangedElsewhereCategory& changedElsewhereCategory() {
    static const ChangedElsewhereCategory category;
    return category;
}

// FNV-1a over the bytes.
uint64_t hashBytes(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be sign-extended without the cast and
        // flip the upper 56 bits of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The first character that is not white space, or 0.
char firstVisible(std::string_view text) {
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

// The project in a project file's text; `file` names it in the errors.
Result<TimelineProject> decodeText(const std::string& text, const std::filesystem::path& file) {
    const char first = firstVisible(text);
    if (first == '\0')
        return textProblem(ProjectTextProblem::empty, "the project file " + file.string() + " is empty");
    // Only white space may come before the brace: a file that opens with a byte order mark is told
    // as not a project file.
    if (first != '{')
        return textProblem(ProjectTextProblem::notProjectFile,
                           "the file " + file.string() + " does not begin with a JSON object");
    Result<TimelineProject> project = decodeProjectDocument(text, DateCoding::iso8601);
    if (project)
        return project;
    // From here the kind of problem is read from the wording of the decoder's message, so a change
    // of that wording changes what the user is told. The end of input is looked for first: a
    // message that also begins with "invalid JSON" still counts as cut short.
    const std::string& detail = project.error().message;
    if (detail.find("unexpected end of input") != std::string::npos)
        return textProblem(ProjectTextProblem::cutShort, detail);
    if (detail.rfind("invalid JSON", 0) == 0)
        return textProblem(ProjectTextProblem::damaged, detail);
    // Well-formed text without a project's identifier and tracks is some other document.
    if (text.find("\"id\"") == std::string::npos || text.find("\"tracks\"") == std::string::npos)
        return textProblem(ProjectTextProblem::notProjectFile, detail);
    // The text parsed and holds both keys somewhere, so a value inside it is at fault. The detail
    // may then begin with the value's place, which readFailureReason uses to name the field.
    return textProblem(ProjectTextProblem::damaged, detail);
}

}  // namespace

// An empty file gives present = true with size 0, which differs from the SeenFile{} that stands
// for no file.
SeenFile SeenFile::of(std::string_view bytes) {
    return SeenFile{true, bytes.size(), hashBytes(bytes)};
}

Error changedElsewhereError(const std::filesystem::path& file) {
    return Error{"the project file " + file.string() + " changed since it was last read or written here",
                 std::error_code(1, changedElsewhereCategory())};
}

// Only the category is compared; the 1 given by changedElsewhereError merely has to be other than
// 0 for the code to test as an error.
bool isChangedElsewhere(const Error& error) {
    return error.code.category() == changedElsewhereCategory();
}

// Tickets start at 1, above the 0 that a new entry of written_ holds, so the first write to a path
// is not taken for superseded.
uint64_t ProjectFileIO::takeTicket() {
    const std::lock_guard lock(mutex_);
    return nextTicket_++;
}

Result<ProjectFileIO::WriteOutcome> ProjectFileIO::write(const TimelineProject& project,
                                                         const std::filesystem::path& file, uint64_t ticket,
                                                         Overwrite overwrite) {
    Result<std::string> text = encodeProjectDocument(project, DateCoding::iso8601);
    if (!text)
        return text.error();
    // Held through the write so that two writers of one file cannot interleave their renames, and
    // nothing this object does comes between the look at the file and its replacement.
    const std::lock_guard lock(mutex_);
    // Makes the entry, with 0, for a path not written before. Paths are compared as spelled, so
    // one file reached by two spellings has two separate records.
    uint64_t& latest = written_[file];
    // With tickets 5 and 6 taken for one file and 6 run first, latest is 6, and 5 then leaves the
    // file alone.
    if (ticket < latest)
        return WriteOutcome::superseded;
    const auto unchanged = [&]() -> Status {
        if (overwrite == Overwrite::any)
            return Status::success();
        const Result<SeenFile> now = look(file);
        // A file over the size limit cannot be fingerprinted, but it is let through here to be
        // refused below as changed. After another read error nothing is known of the file, so that
        // error ends the write.
        if (!now && now.error().code != std::errc::file_too_large)
            return now.error();
        // Where no file is, the write replaces nothing of anyone's (a file moved away is made anew).
        if (now && !now->present)
            return Status::success();
        const auto seen = seen_.find(file);
        // A path without a record is compared with "no file there", so a file this object has
        // never seen is refused too.
        if (!now || *now != (seen == seen_.end() ? SeenFile{} : seen->second))
            return changedElsewhereError(file);
        return Status::success();
    };
    // The check runs while mutex_ is held, so neither it nor look may lock it again.
    if (Status status = writeFileAtomically(file, *text, unchanged); !status)
        return status.error();
    // Reached only after a successful replacement: after a failure, a write with a lower ticket
    // can still go ahead, and the old fingerprint still describes the old file.
    latest = ticket;
    seen_[file] = SeenFile::of(*text);
    return WriteOutcome::written;
}

// A missing file is an answer here, not an error. Takes no lock itself; its callers hold mutex_.
Result<SeenFile> ProjectFileIO::look(const std::filesystem::path& file) {
    Result<std::string> text = readRegularFile(file, kMaxProjectFileBytes);
    if (!text && text.error().code == std::errc::no_such_file_or_directory)
        return SeenFile{};
    if (!text)
        return text.error();
    return SeenFile::of(*text);
}

Status ProjectFileIO::rememberAsSeen(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex_);
    Result<SeenFile> now = look(file);
    if (!now)
        return now.error();
    seen_[file] = *now;
    return Status::success();
}

Result<TimelineProject> ProjectFileIO::readAndRemember(const std::filesystem::path& file) {
    // Held through the read, so that a write of this object cannot come between the bytes read and
    // what is remembered of them.
    const std::lock_guard lock(mutex_);
    Result<std::string> text = readRegularFile(file, kMaxProjectFileBytes);
    if (!text)
        return text.error();
    Result<TimelineProject> project = decodeText(*text, file);
    // Text that does not decode is not remembered, so a later ifUnchanged write does not take a
    // damaged file for one it may replace.
    if (project)
        seen_[file] = SeenFile::of(*text);
    return project;
}

// Leaves the records alone: a file read only this way is still unknown to an ifUnchanged write.
Result<TimelineProject> ProjectFileIO::read(const std::filesystem::path& file) {
    Result<std::string> text = readRegularFile(file, kMaxProjectFileBytes);
    if (!text)
        return text.error();
    return decodeText(*text, file);
}

std::string writeFailureReason(const Error& error) {
    const std::error_code& code = error.code;
    if (isChangedElsewhere(error))
        return code.message();
    // On POSIX systems both categories carry errno values. Other categories must stay out of the
    // switch, since their numbers mean something else: cutShort is 2, which is also ENOENT on
    // Linux.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        switch (code.value()) {
            case ENOSPC:
            case EDQUOT:
                return "The disk is full.";
            case EROFS:
                return "The disk is read-only.";
            case EACCES:
            case EPERM:
                return "Glimra is not allowed to write there.";
            case ENOTDIR:
                return "A file stands where a folder should be.";
            case ENOENT:
                return "The folder does not exist.";
            case EIO:
                return "The disk reported an error.";
            default:
                break;
        }
        if (code.value() != 0) {
            std::string text = code.message();
            if (!text.empty())
                text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            return text + ".";
        }
    }
    return "The project could not be written (" + error.message + ").";
}

std::string readFailureReason(const Error& error) {
    const std::error_code& code = error.code;
    if (code.category() == projectTextCategory()) {
        // A value that does not decode names its place: "/tracks/0/clips: ...".
        const std::string& detail = error.message;
        if (code.value() == static_cast<int>(ProjectTextProblem::damaged) && detail.starts_with("/")) {
            // For "/tracks/0/clips: ..." the next separator is at 7, so the 6 characters from 1
            // give "tracks". Without a separator the rest of the text is taken; "/: ..." gives an
            // empty field and falls back to the general sentence.
            const std::string field = detail.substr(1, detail.find_first_of("/:", 1) - 1);
            if (!field.empty())
                return "The project file is damaged: its \u201C" + field + "\u201D cannot be read.";
        }
        return code.message();
    }
    if (code == std::errc::no_such_file_or_directory)
        return "The project file is missing.";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "Glimra is not allowed to read the project file.";
    if (code == std::errc::file_too_large)
        return "The file is too large to be a project file.";
    if (code == std::errc::invalid_argument || code == std::errc::is_a_directory)
        return "The file is not a Glimra project file.";
    if (code)
        return "The project file could not be read: " + code.message() + ".";
    return "The project file could not be read.";
}

}  // namespace glimra::model
