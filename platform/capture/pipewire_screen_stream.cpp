/*
 * Captures a shared screen from a PipeWire node and hands its pictures, the pointer and optionally
 * the computer's sound to outputs on the PipeWire thread. start connects in stages under the
 * thread loop's lock and waits for one round trip to the daemon; from then on the loop's callbacks
 * drive everything. onProcess takes the newest buffer, and deliver scales it to the configured
 * size, draws the pointer in and runs the outputs, while a timer on the same loop drains the
 * sound. The first failure is kept as the end reason, which start or stop reports, and teardown
 * releases the stages in reverse.
 */
#include "platform/capture/pipewire_screen_stream.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include "platform/capture/computer_sound_input.h"
#include "platform/capture/device_input_support.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture {
namespace {

// Bounds both the metadata space asked of the producer and the pointer pictures readCursor
// accepts.
constexpr int kCursorMetaMaxSide = 256;
constexpr int kConnectWaitMs = 5000;
// How often the computer's sound is handed on: the sound server delivers it in 20 ms pieces.
constexpr long kSoundPollNanoseconds = 10'000'000;

// Bytes for the cursor header, the bitmap header and four bytes a pixel: a 64 by 64 picture takes
// 16,384 bytes beyond the two headers.
size_t cursorMetaSize(int width, int height) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(width) * size_t(height) * 4;
}

// For an AVBufferRef over memory that belongs to a PipeWire buffer: FFmpeg drops its reference and
// the memory stays.
void noFree(void*, uint8_t*) {}

// The pointer's picture as the producer last sent it, straight (not premultiplied) BGRA.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    // Row by row without padding, alpha in the top byte, then red, green and blue. Empty until a
    // first picture has come, and drawCursor then draws nothing.
    std::vector<uint32_t> pixels;
};

// Draws `cursor` with its hot spot at (x, y) of a picture of the source's size, into `frame`
// (scaled to another size).
void drawCursor(graphics::Frame& frame, const CursorImage& cursor, double x, double y, double scaleX, double scaleY) {
    if (cursor.pixels.empty() || !frame)
        return;
    // The hot spot is taken off before scaling: x 100 with hotX 4 at scale 0.5 puts the left edge
    // at 48.
    const int left = int((x - cursor.hotX) * scaleX);
    const int top = int((y - cursor.hotY) * scaleY);
    // At least one pixel, so that a strong reduction does not make the pointer vanish.
    const int width = std::max(1, int(cursor.width * scaleX));
    const int height = std::max(1, int(cursor.height * scaleY));
    for (int row = 0; row < height; ++row) {
        const int fy = top + row;
        if (fy < 0 || fy >= frame.height())
            continue;
        // Takes the nearest source row: at scale 0.5, row 3 reads source row 6. The limit keeps a
        // rounded-up quotient inside the picture.
        const int sy = std::min(cursor.height - 1, int(row / scaleY));
        uint32_t* target = frame.row(fy);
        for (int column = 0; column < width; ++column) {
            const int fx = left + column;
            if (fx < 0 || fx >= frame.width())
                continue;
            const int sx = std::min(cursor.width - 1, int(column / scaleX));
            const uint32_t source = cursor.pixels[size_t(sy) * size_t(cursor.width) + size_t(sx)];
            const uint32_t alpha = source >> 24;
            if (alpha == 0)
                continue;
            const uint32_t under = target[fx];
            uint32_t out = 0xFF000000u;
            // Blends blue, green and red in turn; 127 rounds to nearest. With alpha 128, white
            // over black gives (255 * 128 + 127) / 255 = 128, and alpha 255 gives the source value
            // itself.
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t s = (source >> shift) & 0xFF;
                const uint32_t d = (under >> shift) & 0xFF;
                out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
            }
            target[fx] = out;
        }
    }
}

// One capture from one start to one stop. Setup calls come before start, because the PipeWire
// thread reads the outputs and handlers without a lock. stop and the destructor must run outside
// that thread, since teardown waits for it to end; an output or the end handler may therefore not
// call them.
class PipeWireScreenStream final : public ScreenStream {
public:
    PipeWireScreenStream(std::function<Result<PipeWireSource>()> open, ScreenStreamConfiguration configuration)
        : open_(std::move(open)), configuration_(configuration) {
        pw_init(nullptr, nullptr);
    }
    ~PipeWireScreenStream() override {
        // Everything made from the library has to be gone before pw_deinit.
        stop();
        pw_deinit();
    }

    Status addOutput(ScreenSampleType type, Output output) override {
        if (started_)
            return Error{"outputs are added before the stream starts", {}};
        if (!output)
            return Error{"an output needs a receiver", {}};
        (type == ScreenSampleType::screen ? outputs_ : audioOutputs_).push_back(std::move(output));
        return Status::success();
    }

    // Ignored once the stream has started, as deliver may be calling the present one.
    void setPictureDemand(std::function<bool()> demand) override {
        if (!started_)
            demand_ = std::move(demand);
    }

    void setEndHandler(std::function<void(const std::string&)> handler) override {
        if (!started_)
            endHandler_ = std::move(handler);
    }

    Status start() override {
        if (started_)
            return Error{"the stream has already started", {}};
        // Positive sizes also keep the scales above zero, by which drawCursor divides.
        if (configuration_.width <= 0 || configuration_.height <= 0)
            return Error{"the capture size is empty", {}};
        // The shared screen carries no sound: the computer's comes from the sound server, as on X11.
        if (configuration_.capturesAudio && !audioOutputs_.empty()) {
            // Opened before the screen source, so that a missing sound server fails the start
            // before `open_` has run. Its thread queues from here on, and the queue's limit drops
            // the oldest pieces if the source takes long.
            auto sound = detail::ComputerSoundInput::open();
            if (!sound)
                return sound.error();
            sound_ = std::move(sound.value());
        }
        auto source = open_();
        if (!source) {
            // There is no loop yet, so teardown would return at once and leave the sound running.
            sound_.reset();
            return source.error();
        }
        nodeID_ = source->nodeID;
        // Set once the source is open and not cleared again: a start that fails in `open_` may be
        // tried again, one that fails later may not.
        started_ = true;
        loop_ = pw_thread_loop_new("glimra-screen", nullptr);
        if (loop_ == nullptr) {
            closeFd(source->fd);
            return Error{"cannot make the screen stream's thread", {}};
        }
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
            closeFd(source->fd);
            teardown();
            return Error{"cannot start the screen stream's thread", {}};
        }
        // Held while the listeners and the stream are set up, so that no callback runs on
        // half-made state. Each error path unlocks before teardown, which joins the loop's thread;
        // that thread could not finish while the lock is held.
        pw_thread_loop_lock(loop_);
        // pw_context_connect_fd takes over the descriptor and closes it itself, also on failure,
        // so just the earlier error paths call closeFd. A negative descriptor means the session's
        // own daemon.
        core_ = source->fd >= 0 ? pw_context_connect_fd(context_, source->fd, nullptr, 0)
                                : pw_context_connect(context_, nullptr, 0);
        if (core_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            teardown();
            return Error{std::string("cannot reach the screen's PipeWire daemon: ") + std::strerror(errno), {}};
        }
        // The version tells PipeWire which entries the table has. The tables and hooks are members
        // because the library keeps pointers to them while the listener is attached.
        coreEvents_.version = PW_VERSION_CORE_EVENTS;
        coreEvents_.done = &PipeWireScreenStream::onCoreDone;
        coreEvents_.error = &PipeWireScreenStream::onCoreError;
        pw_core_add_listener(core_, &coreListener_, &coreEvents_, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        registryEvents_.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents_.global = &PipeWireScreenStream::onGlobal;
        registryEvents_.global_remove = &PipeWireScreenStream::onGlobalRemove;
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents_, this);

        const std::string target = std::to_string(nodeID_);
        stream_ = pw_stream_new(
            core_, "Glimra screen",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                              PW_KEY_TARGET_OBJECT, target.c_str(), nullptr));
        if (stream_ == nullptr) {
            pw_thread_loop_unlock(loop_);
            teardown();
            return Error{"cannot make the screen stream", {}};
        }
        streamEvents_.version = PW_VERSION_STREAM_EVENTS;
        streamEvents_.state_changed = &PipeWireScreenStream::onStateChanged;
        streamEvents_.param_changed = &PipeWireScreenStream::onParamChanged;
        streamEvents_.process = &PipeWireScreenStream::onProcess;
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);

        // Backs the format description, which points into it, so it has to last until
        // pw_stream_connect has returned.
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // The configured size is a preference: anything from 1 by 1 to 16384 by 16384 is accepted,
        // and deliver scales what comes.
        spa_rectangle size{uint32_t(configuration_.width), uint32_t(configuration_.height)};
        spa_rectangle minSize{1, 1};
        spa_rectangle maxSize{16384, 16384};
        spa_fraction rate{uint32_t(configuration_.framesPerSecond), 1};
        // 0/1 admits a source with a variable rate, such as one that sends a picture when
        // something changes.
        spa_fraction minRate{0, 1};
        spa_fraction maxRate{1000, 1};
        const spa_pod* params[1];
        // The first value of an enum choice is its default and the alternatives follow, so BGRx
        // stands twice and the three values name two formats. Both have four bytes a pixel, which
        // the stride fallback in deliver counts on.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        // MAP_BUFFERS makes PipeWire map the buffers' memory, so that deliver finds a readable
        // `data` pointer.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        int r = pw_stream_connect(stream_, PW_DIRECTION_INPUT, nodeID_, flags, params, 1);
        if (r < 0) {
            pw_thread_loop_unlock(loop_);
            teardown();
            return Error{std::string("cannot connect to the shared screen: ") + spa_strerror(r), {}};
        }
        // One round trip: the registry has then listed every node, so a node that is gone shows.
        syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        const int64_t deadline = detail::monotonicMicroseconds() + int64_t(kConnectWaitMs) * 1000;
        // The wait gives up the lock meanwhile, which lets the callbacks run and set these fields.
        // onCoreDone and end signal it; without a signal it wakes after a second to look at the
        // deadline, so the total may pass five seconds by up to about one.
        while (!synced_ && endReason_.empty() && detail::monotonicMicroseconds() < deadline)
            pw_thread_loop_timed_wait(loop_, 1);
        std::string problem;
        // The most exact cause first: a reported failure, then a missing answer. A node not seen
        // means something only once the round trip is complete.
        if (!endReason_.empty())
            problem = endReason_;
        else if (!synced_)
            problem = "the screen's PipeWire daemon did not answer";
        else if (!nodeSeen_)
            problem = "the shared screen is gone";
        if (problem.empty() && sound_)
            startSoundTimer();
        pw_thread_loop_unlock(loop_);
        if (!problem.empty()) {
            teardown();
            return Error{problem, {}};
        }
        // Until here deliver and the sound timer hand nothing on, and end leaves its reason to
        // start instead of calling the handler.
        running_ = true;
        return Status::success();
    }

    ScreenStreamStop stop() override {
        if (loop_ == nullptr)
            return {ScreenStreamStop::Kind::notRunning, {}};
        // Cleared before the lock is taken, so that a sound drain under way on the PipeWire thread
        // stops after its present piece and releases the loop sooner.
        const bool wasRunning = running_.exchange(false);
        std::string reason;
        {
            pw_thread_loop_lock(loop_);
            // Copied under the lock because end writes it on the PipeWire thread.
            reason = endReason_;
            pw_thread_loop_unlock(loop_);
        }
        teardown();
        if (!wasRunning)
            return {ScreenStreamStop::Kind::notRunning, {}};
        if (!reason.empty())
            return {ScreenStreamStop::Kind::endedEarly, reason};
        return {ScreenStreamStop::Kind::stopped, {}};
    }

private:
    static void closeFd(int fd) {
        if (fd >= 0)
            ::close(fd);
    }

    // Ends everything the start made; no callback runs after it returns.
    void teardown() {
        if (loop_ == nullptr)
            return;
        // Each stage is checked for null, so this serves a start that failed halfway as well as a
        // full one. The stream and the registry go before the core they were made from, and their
        // hooks come off first, so that destroying them calls nothing back.
        pw_thread_loop_lock(loop_);
        if (stream_ != nullptr) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (soundTimer_ != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), soundTimer_);
            soundTimer_ = nullptr;
        }
        if (registry_ != nullptr) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            registry_ = nullptr;
        }
        if (core_ != nullptr) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        pw_thread_loop_unlock(loop_);
        // Waits for the loop's thread to end, hence after the unlock. The context uses the loop
        // and so goes between the stop and the loop's own end.
        pw_thread_loop_stop(loop_);
        if (context_ != nullptr) {
            pw_context_destroy(context_);
            context_ = nullptr;
        }
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        // Last, because onSoundTimer used it until the thread had ended. This joins the sound's
        // reading thread in turn.
        sound_.reset();
    }

    // Hands on the computer's sound from the PipeWire thread every few milliseconds, so that every
    // output runs on that one thread. Under the thread loop's lock.
    void startSoundTimer() {
        pw_loop* loop = pw_thread_loop_get_loop(loop_);
        soundTimer_ = pw_loop_add_timer(loop, &PipeWireScreenStream::onSoundTimer, this);
        if (soundTimer_ == nullptr)
            return;
        // The same value serves as the first delay and as the interval, both relative: 10 ms, half
        // the length of a piece, so a piece waits about 10 ms at most when the loop is idle.
        timespec period{0, kSoundPollNanoseconds};
        pw_loop_update_timer(loop, soundTimer_, &period, &period, false);
    }

    static void onSoundTimer(void* data, uint64_t) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        // The timer is already running before start has set `running_`; until then the pieces stay
        // queued. The check handed to drain lets stop cut a long queue short.
        if (self->running_ && self->sound_)
            self->sound_->drain(self->audioOutputs_, [self] { return self->running_.load(); });
    }

    // The stream ended by itself: remembered for stop() and told once. On the PipeWire thread.
    void end(const std::string& reason) {
        // The first reason wins, as one failure often brings others after it. An empty string
        // stands for not ended, so each caller passes text with fixed words in it.
        if (!endReason_.empty())
            return;
        endReason_ = reason;
        // Wakes a start that is still waiting for its round trip.
        pw_thread_loop_signal(loop_, false);
        // `running_` stays true, by which stop can tell a stream that ended early from one that
        // was not running.
        if (running_ && endHandler_)
            endHandler_(reason);
    }

    static void onCoreDone(void* data, uint32_t id, int seq) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        // start stores the number under the lock, so the answer cannot arrive before there is
        // something to compare it with.
        if (id == PW_ID_CORE && seq == self->syncSeq_) {
            self->synced_ = true;
            pw_thread_loop_signal(self->loop_, false);
        }
    }

    static void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        // Errors on other objects do not end the stream here; a failed stream reports through
        // onStateChanged.
        if (id == PW_ID_CORE)
            self->end(std::string("the screen's PipeWire connection failed: ") +
                      (message != nullptr ? message : spa_strerror(res)));
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char*, uint32_t, const spa_dict*) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        if (id == self->nodeID_)
            self->nodeSeen_ = true;
    }

    static void onGlobalRemove(void* data, uint32_t id) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        // A removal counts once the node has been listed; a node missing from the start is
        // reported by start itself.
        if (id == self->nodeID_ && self->nodeSeen_)
            self->end("the shared screen or window is gone, or sharing was stopped");
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->end(std::string("the screen stream failed: ") + (error != nullptr ? error : "unknown error"));
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        // A null format means that the present one was cleared; the last size then stays until a
        // new format comes.
        if (param == nullptr || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        // Comes again when the source changes its size, for instance a resized window; deliver
        // works out its scales anew for each picture.
        self->sourceWidth_ = int(info.size.width);
        self->sourceHeight_ = int(info.size.height);
        self->sourceFormat_ = info.format == SPA_VIDEO_FORMAT_BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;

        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[3];
        // Prefers eight buffers and accepts 2 to 16. One block suffices for packed pixels, and the
        // two memory types are ones the processor can read, as deliver needs.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
        // Asks for room for a 64 by 64 pointer and accepts up to 256 by 256, which is 262,144
        // bytes of pixels.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64, 64)), int(cursorMetaSize(1, 1)),
                                     int(cursorMetaSize(kCursorMetaMaxSide, kCursorMetaMaxSide)))));
        pw_stream_update_params(self->stream_, params, 3);
    }

    // Reads the pointer's metadata of one buffer: its place, and its picture when it changed.
    void readCursor(spa_buffer* buffer) {
        auto* cursor =
            static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (cursor == nullptr)
            return;
        if (!spa_meta_cursor_is_valid(cursor)) {
            cursorPosition_.reset();  // the pointer is not over the shared area
            return;
        }
        // In the source's pixels; deliver and drawCursor scale it.
        cursorPosition_ = std::pair(double(cursor->position.x), double(cursor->position.y));
        // An offset too small to lie behind the header means that no picture was sent: the pointer
        // just moved, and the earlier picture stays in use.
        if (cursor->bitmap_offset < sizeof(spa_meta_cursor))
            return;
        const auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
        if (bitmap->size.width == 0 || bitmap->size.height == 0 || bitmap->size.width > uint32_t(kCursorMetaMaxSide) ||
            bitmap->size.height > uint32_t(kCursorMetaMaxSide))
            return;
        const bool bgra = bitmap->format == SPA_VIDEO_FORMAT_BGRA;
        const bool rgba = bitmap->format == SPA_VIDEO_FORMAT_RGBA;
        if (!bgra && !rgba)
            return;
        CursorImage image;
        image.width = int(bitmap->size.width);
        image.height = int(bitmap->size.height);
        image.hotX = cursor->hotspot.x;
        image.hotY = cursor->hotspot.y;
        image.pixels.resize(size_t(image.width) * size_t(image.height));
        // This offset counts from the bitmap header, whereas `bitmap_offset` counts from the
        // cursor header.
        const auto* rows = SPA_PTROFF(bitmap, bitmap->offset, const uint8_t);
        const int stride = bitmap->stride > 0 ? bitmap->stride : image.width * 4;
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* row = rows + ptrdiff_t(y) * stride;
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = row + ptrdiff_t(x) * 4;
                // Both orders end up as one layout: the RGBA bytes 10 20 30 FF, in hexadecimal,
                // become 0xFF102030.
                const uint32_t b = bgra ? p[0] : p[2];
                const uint32_t r = bgra ? p[2] : p[0];
                image.pixels[size_t(y) * size_t(image.width) + size_t(x)] =
                    (uint32_t(p[3]) << 24) | (r << 16) | (uint32_t(p[1]) << 8) | b;
            }
        }
        cursorImage_ = std::move(image);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<PipeWireScreenStream*>(data);
        pw_buffer* latest = nullptr;
        // Only the newest picture counts; older ones waiting behind it go back at once.
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream_)) {
            // A skipped buffer may be the one that carried a new pointer picture, so its metadata
            // is read before it goes back.
            if (latest != nullptr) {
                self->readCursor(latest->buffer);
                pw_stream_queue_buffer(self->stream_, latest);
            }
            latest = next;
        }
        if (latest == nullptr)
            return;
        // The buffer goes back after the outputs have run, since the producer may overwrite its
        // memory from then on.
        self->deliver(latest->buffer);
        pw_stream_queue_buffer(self->stream_, latest);
    }

    void deliver(spa_buffer* buffer) {
        // Read before the checks below, so that a pointer picture that comes during start or in a
        // buffer without a screen picture is kept.
        readCursor(buffer);
        if (!running_ || buffer->n_datas < 1 || sourceWidth_ <= 0 || sourceHeight_ <= 0)
            return;
        const spa_data& plane = buffer->datas[0];
        // A buffer without a picture (only the pointer moved) or a damaged one gives no sample.
        if (plane.data == nullptr || plane.chunk == nullptr || plane.chunk->size == 0 ||
            (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0)
            return;
        // Without a stride the rows are taken as tightly packed: 1920 pixels give 7680 bytes.
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : sourceWidth_ * 4;
        // The whole picture must lie inside the mapped memory: 1920 by 1080 at offset 0 needs
        // 8,294,400 bytes.
        if (size_t(plane.chunk->offset) + size_t(stride) * size_t(sourceHeight_) > plane.maxsize)
            return;

        ScreenSample sample;
        sample.type = ScreenSampleType::screen;
        // Stamps rise strictly: a second picture within the same microsecond as one stamped 500
        // gets 501.
        const int64_t now = std::max(detail::monotonicMicroseconds(), lastStamp_ + 1);
        lastStamp_ = now;
        sample.presentationTime = {now, detail::kMicroseconds};
        // A source 2560 wide captured at 1280 gives 0.5, which moves a pointer at 800 to 400.
        const double scaleX = double(configuration_.width) / sourceWidth_;
        const double scaleY = double(configuration_.height) / sourceHeight_;
        if (cursorPosition_)
            sample.cursor = std::pair(cursorPosition_->first * scaleX, cursorPosition_->second * scaleY);
        // Without demand the conversion is saved, but the outputs still get the sample with its
        // stamp and pointer position. A failed conversion likewise leaves the image empty.
        if (!demand_ || demand_()) {
            // Wraps the mapped memory without copying it. The frame is gone at the end of this
            // block, before onProcess returns the buffer.
            const media::detail::AvFramePtr picture(av_frame_alloc());
            picture->width = sourceWidth_;
            picture->height = sourceHeight_;
            picture->format = sourceFormat_;
            picture->data[0] = static_cast<uint8_t*>(plane.data) + plane.chunk->offset;
            picture->linesize[0] = stride;
            picture->buf[0] = av_buffer_create(picture->data[0], size_t(stride) * size_t(sourceHeight_), noFree,
                                               nullptr, AV_BUFFER_FLAG_READONLY);
            sample.image = converter_.convert(picture.get(), configuration_.width, configuration_.height);
            if (sample.image) {
                // Drawn into the converted frame, not into the producer's read-only picture, hence
                // the scales. The position in the sample is set whether or not the pointer is
                // drawn.
                if (configuration_.showsCursor && cursorPosition_)
                    drawCursor(sample.image, cursorImage_, cursorPosition_->first, cursorPosition_->second, scaleX,
                               scaleY);
                sample.image.setPresentationTime(sample.presentationTime);
            }
        }
        for (const auto& output : outputs_)
            output(sample);
    }

    std::function<Result<PipeWireSource>()> open_;
    const ScreenStreamConfiguration configuration_;
    std::vector<Output> outputs_;
    std::vector<Output> audioOutputs_;
    std::function<bool()> demand_;
    std::function<void(const std::string&)> endHandler_;
    bool started_ = false;
    // Set by start and stop and read on the PipeWire thread, outside the loop's lock.
    std::atomic<bool> running_{false};

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* soundTimer_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_hook streamListener_{};
    pw_core_events coreEvents_{};
    pw_registry_events registryEvents_{};
    pw_stream_events streamEvents_{};

    // Touched on the PipeWire thread, or under the thread loop's lock.
    uint32_t nodeID_ = 0;
    int syncSeq_ = -1;
    bool synced_ = false;
    bool nodeSeen_ = false;
    std::string endReason_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    AVPixelFormat sourceFormat_ = AV_PIX_FMT_BGR0;
    int64_t lastStamp_ = 0;
    // Empty while the pointer is outside the shared area.
    std::optional<std::pair<double, double>> cursorPosition_;
    CursorImage cursorImage_;
    media::detail::BgraConverter converter_{1};
    std::unique_ptr<detail::ComputerSoundInput> sound_;  // read on the PipeWire thread only
};

}  // namespace

// Connects to nothing yet: `open` is kept and called by start, on the thread that calls start.
std::unique_ptr<ScreenStream> makePipeWireScreenStream(std::function<Result<PipeWireSource>()> open,
                                                       const ScreenStreamConfiguration& configuration) {
    return std::make_unique<PipeWireScreenStream>(std::move(open), configuration);
}

}  // namespace glimra::capture
