// Writes the first inputs of the project document fuzzer into the folder given as the argument:
// an empty project and one with a record of every kind, as the application saves them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Glimra/model/timeline_project.h"
#include "tests/model/project_fixture.h"

namespace {

bool writeSeed(const std::filesystem::path& file, const glimra::model::TimelineProject& project) {
    const auto text = glimra::model::encodeProjectDocument(project, glimra::model::DateCoding::iso8601);
    if (!text.ok()) {
        std::fprintf(stderr, "cannot encode %s: %s\n", file.c_str(), text.error().message.c_str());
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << *text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const bool written = writeSeed(folder / "empty.json", glimra::model::TimelineProject{}) &&
                         writeSeed(folder / "every_kind.json", glimra::model::testing::projectWithEveryRecordKind());
    return written ? 0 : 1;
}
