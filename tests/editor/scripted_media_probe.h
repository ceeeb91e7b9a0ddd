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

    std::shared_ptr<ScriptedMediaProbe> probe = std::make_shared<ScriptedMediaProbe>();
};

}  // namespace glimra::editor::testing
