#pragma once

#include <atomic>
#include <thread>

// X11 helpers of the capture benchmarks, kept apart so that Xlib's macros stay out of the benchmark.
namespace glimra::bench {

// A full-screen window repainted with a new colour every frame, on its own connection and thread.
class Painter {
public:
    explicit Painter(double framesPerSecond);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    bool ok() const { return display_ != nullptr; }

    int width = 0;
    int height = 0;

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Synthetic input through XTest.
class InputSender {
public:
    InputSender();
    ~InputSender();
    InputSender(const InputSender&) = delete;
    InputSender& operator=(const InputSender&) = delete;
    bool ok() const { return display_ != nullptr; }

    void movePointer(int x, int y);
    void scrollStep();  // one press and release of the scroll-up button, sent at once
    void sync();

    int width = 0;
    int height = 0;

private:
    void* display_ = nullptr;
};

}  // namespace glimra::bench
