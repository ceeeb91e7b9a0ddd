/*
 * Opens a short-lived connection of its own, lists the server's recording streams and kills those
 * whose media name matches. Callbacks on the loop's thread fill structs on the caller's stack and
 * signal; the caller holds the loop's lock except while it waits. Killing starts only once the
 * whole list has arrived.
 */
#include "platform/audio/pulse_recording_streams.h"

#include <cstdint>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio/pulse_support.h"

namespace glimra::audio {
namespace {

struct Found {
    pa_threaded_mainloop* loop;
    const std::string& mediaName;
    std::vector<uint32_t> streams;
};

// Runs once per stream, then a last time with eol set, negative after an error; only that call
// wakes the caller.
void collectStream(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* found = static_cast<Found*>(data);
    if (eol != 0 || !info) {
        pulse::signalLoop(found->loop);
        return;
    }
    const char* name = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_NAME);
    if (name && found->mediaName == name)
        found->streams.push_back(info->index);
}

struct Ending {
    pa_threaded_mainloop* loop;
    bool ended = false;
};

void endAnswered(pa_context*, int success, void* data) {
    auto* ending = static_cast<Ending*>(data);
    ending->ended = success != 0;
    pulse::signalLoop(ending->loop);
}

struct Connection {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_context* context = nullptr;

    // Stopping joins the loop's thread, which needs the lock released: endRecordingStreams
    // declares its lock after the connection, so it is unlocked first. The loop is freed last
    // because the context uses it.
    ~Connection() {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
};

}  // namespace

int endRecordingStreams(const std::string& mediaName, std::chrono::milliseconds timeout) {
    Connection connection;
    if (!connection.loop || pa_threaded_mainloop_start(connection.loop) < 0)
        return 0;
    pa_threaded_mainloop* loop = connection.loop;
    const pulse::LoopLock lock(loop);
    if (!pulse::connectContext(loop, connection.context, "Glimra", timeout))
        return 0;
    Found found{loop, mediaName, {}};
    if (!pulse::waitFor(loop, connection.context,
                        pa_context_get_source_output_info_list(connection.context, collectStream, &found), timeout))
        return 0;
    int ended = 0;
    for (const uint32_t stream : found.streams) {
        // The wait also returns true for an operation cancelled by a lost connection, so only
        // ended tells that the server agreed.
        Ending ending{loop};
        if (pulse::waitFor(loop, connection.context,
                           pa_context_kill_source_output(connection.context, stream, endAnswered, &ending), timeout) &&
            ending.ended)
            ++ended;
    }
    return ended;
}

}  // namespace glimra::audio
