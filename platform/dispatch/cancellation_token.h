#pragma once

#include <atomic>
#include <memory>

namespace glimra::dispatch {

// Asks a piece of asynchronous work to stop early. The owner of the work keeps one copy and
// cancels it; the work checks its copy between its steps. Copies share one flag, so a copy handed
// to a worker queue sees the owner's cancel().
//
// Thread: any.
class CancellationToken {
public:
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace glimra::dispatch
