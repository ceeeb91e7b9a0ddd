#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/editor_fixture.h"

// A media probe whose files and answers the test decides, and an editor fixture that uses it.
namespace glimra::editor::testing {

// "/media/<name>" as a file URL.
inline model::Url mediaUrl(const std::string& name) {
    return model::Url::fileUrl("/media/" + name);
}

class ScriptedMediaProbe final : public MediaProbe {
public:
    // Every look at the file answers this length and picture size.
    void addFile(const std::string& name, double seconds, model::Size size = {1920, 1080}) {
        addAnswers(name, {MediaFacts{seconds, size, std::nullopt}});
    }
    // Looks at the file answer these in turn; the last one repeats.
    void addAnswers(const std::string& name, std::vector<MediaFacts> answers) {
        std::lock_guard lock(mutex_);
        answers_[mediaUrl(name).path()] = std::move(answers);
    }
    void removeFile(const std::string& name) {
        std::lock_guard lock(mutex_);
        answers_.erase(mediaUrl(name).path());
    }
    int looksAt(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto found = looks_.find(mediaUrl(name).path());
        return found == looks_.end() ? 0 : found->second;
    }

    bool fileExists(const std::string& path) override {
        std::lock_guard lock(mutex_);
        return answers_.count(path) > 0;
    }
    MediaFacts probe(const std::string& path) override {
        if (onLook)
            onLook(path);
        std::lock_guard lock(mutex_);
        const int look = looks_[path]++;
        const auto found = answers_.find(path);
        if (found == answers_.end() || found->second.empty())
            return MediaFacts{std::nullopt, {}, "No such file."};
        const auto& answers = found->second;
        return answers[std::min<size_t>(look, answers.size() - 1)];
    }

    // Called with the path at the start of every look.
    std::function<void(const std::string&)> onLook;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<MediaFacts>> answers_;
    std::map<std::string, int> looks_;
};

// Where a clip lies on the timeline and which part of its file it shows, seconds.
struct Placement {
    double start = 0;
    double end = 0;
    double trimStart = 0;
    double trimEnd = 0;
    double sourceDuration = 0;
};

inline void expectPlaced(const model::TimelineClip& clip, const Placement& expected) {
    EXPECT_NEAR(clip.startTime, expected.start, 1e-9);
    EXPECT_NEAR(clip.endTime, expected.end, 1e-9);
    EXPECT_NEAR(clip.trimStart, expected.trimStart, 1e-9);
    EXPECT_NEAR(clip.trimEnd, expected.trimEnd, 1e-9);
    EXPECT_NEAR(clip.sourceDuration, expected.sourceDuration, 1e-9);
}

class MediaIntakeFixture : public EditorFixture {
protected:
    void openScripted(model::TimelineProject project) {
        open(std::move(project));
        editor->setMediaProbe(probe);
    }
    void openScripted(std::vector<model::TimelineTrack> tracks = {}) {
        model::TimelineProject project = model::TimelineProject::makeNew("Test");
        project.tracks = std::move(tracks);
        openScripted(std::move(project));
    }

    // Runs an intake that `start` begins with a completion up to its rebuild request, then ends that
    // rebuild; true when the intake had waited for it and then ended.
    bool runUntilRebuilt(const std::function<void(std::function<void()>)>& start) {
        bool done = false;
        start([&done] { done = true; });
        settle();
        EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
        EXPECT_FALSE(done);
        preview->finishBuilds();
        return done;
    }

    std::shared_ptr<ScriptedMediaProbe> probe = std::make_shared<ScriptedMediaProbe>();
};

}  // namespace glimra::editor::testing
