#pragma once

#include <atomic>
#include <thread>

// A window on the test X server whose picture is new noise many times a second, drawn on a thread
// of its own for the object's life: a screen take of it fills a small disk within seconds.
namespace glimra::testing {

class NoiseWindow {
public:
    NoiseWindow(int x, int y, int width, int height);
    ~NoiseWindow();
    NoiseWindow(const NoiseWindow&) = delete;
    NoiseWindow& operator=(const NoiseWindow&) = delete;

    // Whether the window was made and painted once.
    bool ok() const { return ok_; }

private:
    void run(int x, int y, int width, int height);

    std::atomic<bool> ok_{false};
    std::atomic<bool> painted_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace glimra::testing
