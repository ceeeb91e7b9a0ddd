#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>
#include <stdlib.h>

// The widget benchmarks' one QApplication, drawing offscreen unless the caller chose a platform,
// and a main() body that runs the benchmarks with it.
namespace glimra::bench {

inline QApplication& application() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

inline int runWidgetBenchmarks(int argc, char** argv) {
    application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace glimra::bench
