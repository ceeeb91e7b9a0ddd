/*
 * Runs a real project store over a temporary folder and turns its callback operations into plain
 * calls. A save or an open starts the work, drains the dispatcher so the queued tasks run, then
 * returns what the callback left in a local. Log lines are collected for the fixture's whole life,
 * also when the store is made anew.
 */
#include "tests/model/project_store_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/test_environment.h"

namespace glimra::model::testing {

ProjectStoreTest::ProjectStoreTest() : movies_(glimra::testing::makeTempFolder("movies")) {
    previousWriter_ = setLogWriter([this](LogStream, std::string_view line) { lines_.emplace_back(line); });
}

// The store goes first, so a line it logs while closing still reaches lines_. The writer captures
// this, so it is replaced before the members are destroyed.
ProjectStoreTest::~ProjectStoreTest() {
    store_.reset();
    setLogWriter(std::move(previousWriter_));
}

ProjectManager& ProjectStoreTest::store() {
    // The lambda reads wallClock_ at each call, so a test can change the time for a store already
    // running.
    if (!store_)
        store_ = std::make_unique<ProjectManager>(dispatcher_, ProjectFolders(movies_), [this] { return wallClock_; });
    return *store_;
}

Status ProjectStoreTest::save(const TimelineProject& project) {
    std::optional<Status> outcome;
    store().saveProject(project, [&](const Status& status) { outcome = status; });
    dispatcher_.drain();
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(Status(Error{"the save never finished"}));
}

std::optional<TimelineProject> ProjectStoreTest::open(const Uuid& id) {
    // Tells a callback that never ran from one that reported no project, since both leave opened
    // empty.
    bool finished = false;
    std::optional<TimelineProject> opened;
    store().openProject(id, [&](std::optional<TimelineProject> project) {
        finished = true;
        opened = std::move(project);
    });
    dispatcher_.drain();
    EXPECT_TRUE(finished);
    return opened;
}

std::vector<std::string> ProjectStoreTest::projectFolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(projectsFolder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Uuid> ProjectStoreTest::recentIds() {
    std::vector<Uuid> ids;
    for (const ProjectMetadata& row : store().recentProjects().value())
        ids.push_back(row.id);
    return ids;
}

std::vector<std::string> ProjectStoreTest::logged(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& line : lines_) {
        if (line.starts_with(prefix))
            matching.push_back(line);
    }
    return matching;
}

std::string readText(const std::filesystem::path& file) {
    // A file that cannot be opened gives empty text, as an empty file does.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace glimra::model::testing
