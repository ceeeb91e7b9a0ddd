#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Glimra/app/core/app_state.h"
#include "platform/dispatch/published.h"

namespace glimra::app {

// Opens the saved project chosen in "Open Recent" in the main window's editor. It takes each
// request from AppState::projectIdToOpen as it is made (not one already waiting when it starts),
// empties it at once, and lets the loader read the project and make its editor. Each editor
// that arrives is handed to the window's editor slot, so when two loads overlap the one that ends
// last is shown. A project that cannot be read opens nothing (the store logs why).
// Thread: main.
template <typename Editor>
class ProjectOpener {
public:
    using Done = std::function<void(std::shared_ptr<Editor>)>;
    // Reads the project and makes its editor, with its preview build queued; calls `done` on the
    // main queue with the editor, or with nullptr when the project could not be read.
    using Loader = std::function<void(Uuid id, Done done)>;
    // The window's editor slot: saves an outgoing editor first, then shows this one.
    using Presenter = std::function<void(std::shared_ptr<Editor>)>;

    ProjectOpener(AppState& state, Loader load, Presenter present)
        : state_(state), load_(std::move(load)), present_(std::move(present)) {
        bool first = true;
        subscription_ = state_.projectIdToOpen.subscribe([this, first](const std::optional<Uuid>& id) mutable {
            if (std::exchange(first, false))
                return;
            openProjectById(id);
        });
    }

private:
    void openProjectById(const std::optional<Uuid>& id) {
        if (!id)
            return;
        const Uuid chosen = *id;
        state_.projectIdToOpen.set(std::nullopt);
        std::weak_ptr<bool> alive = alive_;
        load_(chosen, [this, alive](std::shared_ptr<Editor> editor) {
            if (alive.expired() || !editor)
                return;
            present_(std::move(editor));
        });
    }

    AppState& state_;
    Loader load_;
    Presenter present_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    dispatch::Subscription subscription_;
};

}  // namespace glimra::app
