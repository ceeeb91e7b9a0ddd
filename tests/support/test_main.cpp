#include <cstdlib>

#include <gtest/gtest.h>

namespace glimra::testing {
void setUpThrowawayEnvironment();
}

// Process-lifetime caches that system libraries keep on purpose and never free; read by
// LeakSanitizer when the tests are built with sanitizers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libharfbuzz.so\n"
           // The session bus connection Qt's xcb platform opens (under Xvfb) and keeps.
           "leak:libdbus-1.so\n"
           // libx264's own allocator, and nothing else of the encoder: with threads of its own, x264
           // hands input pictures between its lookahead and encoding threads through its list of spare
           // pictures, where a lost update inside the library now and then drops one (about 200 KB)
           // that closing the encoder never frees. Fixtures that only make clips encode on one thread;
           // exports, takes and the writer's own tests run the encoder as the program does, with its
           // threads. A context of ours left open still shows: libavcodec allocates it.
           "leak:x264_malloc\n";
}

// Races ThreadSanitizer reports inside system libraries, which are not instrumented: their own
// threads hand memory over through atomics and futexes it cannot see, so memory they allocate on
// one of their threads and free or lock on another looks unordered. An entry matches a report when
// either racing stack contains the name, so each names the library function or a library our code
// never runs inside; the threads that run our callbacks (the PulseAudio main loop, the Avahi poll
// thread) are not matched by library name. Read when built with GLIMRA_SANITIZE_THREAD.
extern "C" const char* __tsan_default_suppressions() {
    // The decoders' frame threads allocate pictures and side data (av_malloc, memset) that the
    // calling thread later unreferences once libavcodec has handed the frame over.
    return "race:av_malloc\n"
           "race:av_frame_new_side_data_from_buf\n"
           "race:libavcodec.so\n"
           // Text laid out and drawn on two threads at once (a layer tree prepared beside the frames):
           // cairo hands its contexts, patterns and clips between threads through lock-free pools of
           // freed objects, HarfBuzz its caches through atomics, GLib's slice allocator its per-thread
           // magazines; their copies and clears into that memory (the intercepted memcpy and memset)
           // look unordered, as does pangocairo's lock around its shared renderer. The libraries'
           // own pixel and shaping work is not instrumented either way.
           "called_from_lib:libcairo.so.2\n"
           "called_from_lib:libharfbuzz.so.0\n"
           "mutex:libpangocairo-1.0.so\n"
           "race:g_slice_alloc\n"
           // Pango's font threads hand fontconfig patterns and strings to the calling thread.
           "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           // libdbus's lazily allocated global locks, and the order it takes them in against a
           // connection's lock; reached through the Avahi client.
           "race:libdbus-1.so\n"
           "deadlock:libdbus-1.so\n"
           // PulseAudio's lazily created main-loop mutex, first locked on the loop's own thread.
           "race:pa_mutex_lock\n"
           // PulseAudio's free lists of packets and tag structures, filled on the loop's thread and
           // drained on the stream's; both stacks run inside libpulse, our code only calls in.
           "race:pa_packet_new_data\n"
           "race:pa_srbchannel_read\n"
           "race:pa_tagstruct_puts\n"
           "race:pa_tagstruct_put_arbitrary\n"
           "race:pa_iochannel_read_with_ancil_data\n"
           // The event and slot object Qt allocates when a call is queued to the GUI thread
           // (QtMainExecutor::post); Qt's futex-based event queue orders them. What our tasks
           // capture is ordered explicitly there and stays checked.
           "race:QMetaObject::invokeMethod\n"
           "race:_ZN11QMetaObject12invokeMethod\n";
}

// The suppressions file holds the reports that are artefacts of the sanitizer itself.
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:suppressions=" GLIMRA_UBSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
    // Before anything reads the environment: no test touches the real home or temporary folder.
    glimra::testing::setUpThrowawayEnvironment();
    // Widget tests draw offscreen unless the caller chose a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
