#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/project_manager.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/log.h"

namespace glimra::model::testing {

// A store over a fresh Movies folder on the manual dispatcher, with a wall clock the test sets and
// the log lines it writes.
class ProjectStoreTest : public ::testing::Test {
protected:
    ProjectStoreTest();
    ~ProjectStoreTest() override;

    // The store, made at first use so a test can prepare the folder first.
    ProjectManager& store();
    void recreateStore() { store_.reset(); }

    // Runs the operation and every task it causes; the callback's outcome.
    Status save(const TimelineProject& project);
    std::optional<TimelineProject> open(const Uuid& id);

    std::filesystem::path projectsFolder() const { return movies_ / "Glimra/Projects"; }
    std::filesystem::path recentFile() const { return projectsFolder() / "recent_projects.json"; }
    std::filesystem::path fileOf(const Uuid& id) const { return projectsFolder() / (id.string() + ".glimra"); }
    // The names in the projects folder, sorted.
    std::vector<std::string> projectFolderNames() const;
    std::vector<Uuid> recentIds();
    // Log lines starting with the prefix.
    std::vector<std::string> logged(const std::string& prefix) const;

    dispatch::ManualDispatcher dispatcher_;
    std::filesystem::path movies_;
    Instant wallClock_ = *Instant::parseIso8601("2026-05-01T12:00:00Z");

private:
    std::unique_ptr<ProjectManager> store_;
    std::vector<std::string> lines_;
    LogWriter previousWriter_;
};

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace glimra::model::testing
