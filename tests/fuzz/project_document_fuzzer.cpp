// Feeds arbitrary text to the project document's reader the way a project file on disk reaches it:
// decoded with ISO-8601 dates, normalised and repaired as on load, then encoded again. Besides
// crashes, it checks that whatever the repair leaves can be saved, and that the saved text reads back
// to a project that saves to the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Glimra/model/project_sanitation.h"
#include "Glimra/model/timeline_project.h"
#include "platform/foundation/log.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        glimra::setLogWriter([](glimra::LogStream, std::string_view) {});
        return true;
    }();
    (void)quiet;

    using namespace glimra::model;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto project = decodeProjectDocument(text, DateCoding::iso8601);
    if (!project)
        return 0;
    project->normalizedAfterLoad();
    // A folder that does not exist: stored background paths resolve to nothing, nothing is touched.
    sanitizeLoadedProject(*project, "/nonexistent/glimra-fuzz/Projects");

    const auto encoded = encodeProjectDocument(*project, DateCoding::iso8601);
    check(encoded.ok());
    const auto again = decodeProjectDocument(*encoded, DateCoding::iso8601);
    check(again.ok());
    const auto reencoded = encodeProjectDocument(*again, DateCoding::iso8601);
    check(reencoded.ok() && *reencoded == *encoded);
    return 0;
}
