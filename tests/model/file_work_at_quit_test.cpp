// The store's file work as the program quits, once its main loop has ended (the main queue no longer
// runs, so no window hears a save's outcome): a save that is slow but ends within the wait is
// written and leaves nothing to report; a save that hangs past the wait, one that fails, and the
// quit's own write of the autosave that fails are each named in the log and kept as a recovered
// copy, and the quit is told it did not end well.
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/file_work_at_quit.h"
#include "Glimra/model/project_file_io.h"
#include "Glimra/model/project_manager.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/log.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Save {
    slow,          // held on the file queue until the quit's wait has said what it waits for
    hangs,         // held on the file queue past the quit's wait
    fails,         // its file's place is a folder
    quitsOwnFails  // the autosave's last value, written by the quit itself, where its file's place is a folder
};

struct Case {
    const char* name;
    Save save;
};

class FileWorkAtQuitTest : public ::testing::TestWithParam<Case> {
protected:
    FileWorkAtQuitTest() {
        previousWriter_ = setLogWriter([this](LogStream, std::string_view line) {
            const std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~FileWorkAtQuitTest() override {
        release_.set_value();
        store_.finishFileWork();
        setLogWriter(std::move(previousWriter_));
    }

    bool logged(const std::string& text) const {
        const std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Holds the store's file queue until released: what comes after it waits, as behind a write
    // to a disk that does not answer.
    void holdFileQueue() {
        store_.runFileWork([released = release_.get_future().share()] { released.wait(); });
    }

    dispatch::RunLoopMainExecutor executor_;
    dispatch::RealDispatcher dispatcher_{executor_};
    ProjectManager store_{dispatcher_, ProjectFolders(glimra::testing::makeTempFolder("movies"))};
    const RecoveredProjects recovery_{glimra::testing::makeTempFolder("data") / "Recovered Projects"};
    std::promise<void> release_;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogWriter previousWriter_;
};

TEST_P(FileWorkAtQuitTest, TheQuitWaitsBoundedAndReportsWhatIsNotWritten) {
    const Save save = GetParam().save;
    TimelineProject project = TimelineProject::makeNew(GetParam().name);
    const fs::path file = store_.folders().projectFile(project.id);
    if (save == Save::fails || save == Save::quitsOwnFails)
        fs::create_directories(file);
    if (save == Save::slow || save == Save::hangs)
        holdFileQueue();
    std::thread releaser;
    if (save == Save::slow)
        // Released once the quit has waited long enough to say what for.
        releaser = std::thread([this] {
            while (!logged("still being written: \u201CSlow\u201D"))
                std::this_thread::sleep_for(10ms);
            release_.set_value();
            release_ = {};
        });
    bool answered = false;
    if (save == Save::quitsOwnFails) {
        dispatch::Published<TimelineProject> edited(project);
        store_.enableAutoSave(edited);
        project.name += " edited";
        edited.set(project);
        EXPECT_FALSE(store_.stopAutoSave());
    } else {
        store_.saveProject(project, [&](const Status&) { answered = true; });
    }

    // The main loop has ended: nothing is run on the main queue from here.
    const FileWorkAtQuit work = store_.finishFileWork(save == Save::hangs ? 1500ms : ProjectManager::kFileWorkPatience);
    if (releaser.joinable())
        releaser.join();
    const bool unwritten = save != Save::slow;
    EXPECT_EQ(work.ended, save != Save::hangs);
    ASSERT_EQ(work.unwritten.size(), unwritten ? 1u : 0u);
    EXPECT_EQ(reportFileWorkAtQuit(work, recovery_, Instant::now()), !unwritten);
    EXPECT_FALSE(answered);
    if (save == Save::hangs) {
        EXPECT_TRUE(logged("still being written: \u201CHangs\u201D"));
        EXPECT_TRUE(logged("The project \u201CHangs\u201D was still being written to " + file.string()));
    }
    if (save == Save::fails || save == Save::quitsOwnFails) {
        EXPECT_TRUE(logged("The project \u201C" + project.name + "\u201D could not be saved as Glimra quit: "));
    }
    const std::vector<fs::path> copies = recovery_.untold();
    if (!unwritten) {
        EXPECT_TRUE(copies.empty());
        EXPECT_EQ(ProjectFileIO::read(file).value().name, "Slow");
        return;
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ProjectFileIO::read(copies.front()).value().name, project.name);
    EXPECT_TRUE(logged("The project's latest changes are kept in " + copies.front().string()));
}

INSTANTIATE_TEST_SUITE_P(Saves, FileWorkAtQuitTest,
                         ::testing::Values(Case{"Slow", Save::slow}, Case{"Hangs", Save::hangs},
                                           Case{"Fails", Save::fails}, Case{"QuitsOwnFails", Save::quitsOwnFails}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::model
