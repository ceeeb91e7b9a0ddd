#include "Glimra/model/project_file_io.h"

#include "platform/foundation/file_system.h"

namespace glimra::model {

uint64_t ProjectFileIO::takeTicket() {
    const std::lock_guard lock(mutex_);
    return nextTicket_++;
}

Result<ProjectFileIO::WriteOutcome> ProjectFileIO::write(const TimelineProject& project,
                                                         const std::filesystem::path& file, uint64_t ticket) {
    Result<std::string> text = encodeProjectDocument(project, DateCoding::iso8601);
    if (!text)
        return text.error();
    // Held through the write so that two writers of one file cannot interleave their renames.
    const std::lock_guard lock(mutex_);
    uint64_t& latest = written_[file];
    if (ticket < latest)
        return WriteOutcome::superseded;
    if (Status status = writeFileAtomically(file, *text); !status)
        return status.error();
    latest = ticket;
    return WriteOutcome::written;
}

Result<TimelineProject> ProjectFileIO::read(const std::filesystem::path& file) {
    Result<std::string> text = readRegularFile(file, kMaxProjectFileBytes);
    if (!text)
        return text.error();
    return decodeProjectDocument(*text, DateCoding::iso8601);
}

}  // namespace glimra::model
