/*
 * Drives ProjectOpener with a loader and a show callback that only write down what they receive,
 * so a test decides when loads end and in which order. A request goes in through AppState, the
 * opener passes its id to the loader, finish() answers it, and the resulting editor's project name
 * lands in shown_. The opener has to exist before the request, since one made earlier is not
 * taken.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/app/core/project_opener.h"

namespace glimra::app {
namespace {

struct FakeEditor {
    std::string project;
};

// A store whose loads finish when the test says so.
class ProjectOpenerTest : public ::testing::Test {
protected:
    using Opener = ProjectOpener<FakeEditor>;

    std::unique_ptr<Opener> makeOpener() {
        return std::make_unique<Opener>(
            state_,
            [this](Uuid id, Opener::Done done) {
                loads_.push_back({id, std::move(done)});
            },
            [this](std::shared_ptr<FakeEditor> editor) { shown_.push_back(editor->project); });
    }

    // Finishes the load at `index`: the project's editor, or nothing when its file is gone.
    void finish(size_t index) {
        // The file is looked up now, not when the load was asked for, so a test may fill files_ up
        // to this call.
        const auto found = files_.find(loads_[index].id);
        loads_[index].done(found == files_.end() ? nullptr : std::make_shared<FakeEditor>(FakeEditor{found->second}));
    }

    struct Load {
        Uuid id;
        Opener::Done done;
    };
    AppState state_;
    std::map<Uuid, std::string> files_;
    std::vector<Load> loads_;
    std::vector<std::string> shown_;
};

TEST_F(ProjectOpenerTest, TakesEachRequestAndEmptiesIt) {
    const Uuid waiting = Uuid::random();
    state_.openRecentProject(waiting);  // made before the window appeared: not taken
    auto opener = makeOpener();
    EXPECT_TRUE(loads_.empty());

    const Uuid demo = Uuid::random();
    files_[demo] = "Demo";
    state_.openRecentProject(demo);
    // Empty before the load has ended, so the same id can be asked for again below as a new
    // request.
    EXPECT_EQ(state_.projectIdToOpen.value(), std::nullopt);
    ASSERT_EQ(loads_.size(), 1u);
    finish(0);
    EXPECT_EQ(shown_, (std::vector<std::string>{"Demo"}));

    state_.openRecentProject(demo);  // the open project again: a new editor replaces it
    finish(1);
    EXPECT_EQ(shown_, (std::vector<std::string>{"Demo", "Demo"}));
}

TEST_F(ProjectOpenerTest, MissingFileOpensNothingAndTheMenuWorksAgain) {
    auto opener = makeOpener();
    state_.openRecentProject(Uuid::random());
    finish(0);
    EXPECT_TRUE(shown_.empty());
    const Uuid next = Uuid::random();
    files_[next] = "Next";
    state_.openRecentProject(next);
    ASSERT_EQ(loads_.size(), 2u);
    finish(1);
    EXPECT_EQ(shown_, (std::vector<std::string>{"Next"}));
}

TEST_F(ProjectOpenerTest, TheLoadThatEndsLastIsShown) {
    auto opener = makeOpener();
    const Uuid first = Uuid::random(), second = Uuid::random();
    files_[first] = "First";
    files_[second] = "Second";
    state_.openRecentProject(first);
    state_.openRecentProject(second);
    ASSERT_EQ(loads_.size(), 2u);
    // Answered in reverse: the second request ends first, so "First" comes last. Only the last
    // entry is checked, whatever was shown before it.
    finish(1);
    finish(0);
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back(), "First");
}

TEST_F(ProjectOpenerTest, LoadsEndingAfterTheWindowWentShowNothing) {
    auto opener = makeOpener();
    const Uuid id = Uuid::random();
    files_[id] = "Late";
    state_.openRecentProject(id);
    // The done callback stays in loads_ and is called below without its opener.
    opener.reset();
    finish(0);
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace glimra::app
