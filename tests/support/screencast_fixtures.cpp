/*
 * Runs a private D-Bus session bus and PipeWire daemon, publishes a video source there, and
 * answers ScreenCast portal calls on that bus, so a screen-capture client can be driven without a
 * desktop. The daemons come first: starting them points the process environment at their sockets,
 * which the producer's connection relies on. The portal announces the node number in its Behaviour
 * and hands out a socket to the daemon, so nodeID() is what ties producer and portal together. The
 * producer works on a PipeWire loop thread under that loop's lock, the portal on its own thread
 * with a mutex around shared state.
 */
#include "tests/support/screencast_fixtures.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "tests/support/test_environment.h"

namespace glimra::testing {
namespace fs = std::filesystem;
namespace {

// Tries the PATH folders in order and skips empty entries: "/a::/b" looks in /a and then /b. With
// PATH unset it looks in /usr/bin and /bin.
bool programExists(const char* name) {
    const char* path = std::getenv("PATH");
    std::string paths = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= matters for a PATH that ends in a colon: for "/bin:" the second round starts at 5,
    // the string's size, where substr gives an empty piece and find gives npos, which ends the
    // loop.
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string folder = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Starts `argv` with its output in `log`; the process id, or -1.
int spawn(const std::vector<std::string>& argv, const fs::path& log) {
    // The parent, with the child's id, and a failed fork, with -1, both leave here; what follows
    // runs in the child alone.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    // The pointers borrow from argv's strings, which last until execvp replaces the process.
    // execvp needs the null at the end to know where the list stops.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which exit would run and flush a second time.
    _exit(127);
}

// Polls `ready` every 20 ms. The last call after the deadline catches a condition that came true
// during the final sleep, and makes a limit of zero still check once.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

// Gives a connected descriptor that the caller must close, or -1. Close-on-exec keeps it from
// leaking into programs started later.
int connectUnix(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and its last path byte is left alone, so the copied path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// core.name is also the socket's file name, the one connectPipeWire opens. No session manager runs
// beside this daemon, so nothing links streams by itself; TestScreenProducer makes the links
// through the link-factory module loaded here.
constexpr const char* kPipeWireConfig = R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
}
context.spa-libs = {
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
)";

}  // namespace

// ---- the daemons

std::unique_ptr<ScreenCastServices> ScreenCastServices::start(std::string& why) {
    // Checked before anything is created, so a machine without these programs gets a reason in
    // `why` and no process, folder or changed environment.
    for (const char* program : {"dbus-daemon", "pipewire"}) {
        if (!programExists(program)) {
            why = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    // Owned from here on: each early return below runs the destructor, which stops the daemons
    // started so far and puts the environment back.
    std::unique_ptr<ScreenCastServices> services(new ScreenCastServices());
    // Socket paths must stay short; the throwaway root's may be long, so use a short folder of its own.
    char pattern[] = "/tmp/glimra-sc-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs this writable array and returns a
    // pointer into it.
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        why = "cannot make a folder for the daemons";
        return nullptr;
    }
    services->folder_ = made;
    const fs::path bus = services->folder_ / "bus";
    services->busAddress_ = "unix:path=" + bus.string();
    // --nofork keeps the daemon in the process that was spawned, so the recorded id is the one to
    // signal and wait for.
    const int busPid =
        spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + services->busAddress_},
              services->folder_ / "dbus.log");
    // A failed fork is not reported here; the wait for the socket below runs out instead and sets
    // `why`.
    if (busPid > 0)
        services->pids_.push_back(busPid);
    const fs::path config = services->folder_ / "pipewire.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon that reads it is spawned.
    std::ofstream(config) << kPipeWireConfig;

    const auto setEnvironment = [&services](const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may leave getenv's pointer stale. An unset
        // variable is kept as nullopt, apart from an empty one, so that the destructor can unset
        // it again.
        services->savedEnvironment_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    };
    // These must be set before pipewire is spawned: the child inherits them and puts its socket in
    // this folder, where the clients in this process then look as well.
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", services->busAddress_);
    setEnvironment("PIPEWIRE_RUNTIME_DIR", services->folder_.string());
    setEnvironment("XDG_RUNTIME_DIR", services->folder_.string());
    const int pipewirePid = spawn({"pipewire", "-c", config.string()}, services->folder_ / "pipewire.log");
    if (pipewirePid > 0)
        services->pids_.push_back(pipewirePid);

    if (!waitFor([&] { return fs::exists(bus); }, std::chrono::seconds(10))) {
        why = "the test session bus did not start (see " + (services->folder_ / "dbus.log").string() + ")";
        return nullptr;
    }
    // The proof is a connection that succeeds, since a socket file can be there before anyone
    // listens on it. The probe connection is closed at once.
    if (!waitFor(
            [&] {
                const int fd = services->connectPipeWire();
                if (fd < 0)
                    return false;
                ::close(fd);
                return true;
            },
            std::chrono::seconds(10))) {
        why = "the test PipeWire daemon did not start (see " + (services->folder_ / "pipewire.log").string() + ")";
        return nullptr;
    }
    return services;
}

// Signals the daemons first and then waits for each, so they shut down side by side. The files are
// removed only after both waits, when no daemon is left to use them.
ScreenCastServices::~ScreenCastServices() {
    for (const int pid : pids_)
        kill(pid, SIGTERM);
    for (const int pid : pids_)
        waitpid(pid, nullptr, 0);
    // Undone in reverse, so that if a name had been saved twice, its oldest value would be the one
    // left standing.
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    // Only the files this fixture made, one by one.
    std::error_code ignored;
    for (const char* name : {"bus", "pipewire-0", "pipewire-0.lock", "pipewire.conf", "pipewire.log", "dbus.log"})
        fs::remove(folder_ / name, ignored);
    // remove takes a folder only when it is empty, so an unexpected file keeps the folder in
    // place; the error is ignored.
    fs::remove(folder_, ignored);
}

// Each call makes a new connection that belongs to the caller; -1 when the daemon cannot be
// reached.
int ScreenCastServices::connectPipeWire() const {
    return connectUnix(folder_ / "pipewire-0");
}

// The low 16 bits carry the frame's index and the high ones a fixed mark: index 5 gives
// 0xFF550005. The index wraps after 65535, so 65537 gives 0xFF550001.
uint32_t testScreenPixel(uint32_t index) {
    return 0xFF550000u | (index & 0xFFFFu);
}

// The reverse of testScreenPixel, modulo 65536: 0xFF550005 gives 5. The mark is not looked at, so
// a pixel from elsewhere gives a number too.
uint32_t testScreenIndex(uint32_t pixel) {
    return pixel & 0xFFFFu;
}

// ---- the producer

struct TestScreenProducer::Impl {
    int width = 0;
    int height = 0;
    int fps = 30;
    // Callbacks run on this loop's thread with its lock held. Other threads must hold the lock to
    // touch the PipeWire objects or the two containers below.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    // PipeWire keeps pointers to the hooks and the event tables, so they live here beside the
    // objects they listen to and not on start()'s stack.
    spa_hook streamListener{};
    spa_hook registryListener{};
    pw_stream_events streamEvents{};
    pw_registry_events registryEvents{};
    // Atomic, like `sent`, because nodeID() and framesSent() read them from the caller's thread
    // without the loop's lock.
    std::atomic<uint32_t> node{SPA_ID_INVALID};
    std::atomic<uint32_t> sent{0};
    std::set<uint32_t> readers;           // nodes of video streams that read
    std::map<uint32_t, pw_proxy*> links;  // reader node -> link

    // Also cleans up after a start() that stopped halfway, hence the null checks. Objects go
    // before the core connection that carries them, and the context before the loop it was made
    // on.
    ~Impl() {
        if (loop == nullptr)
            return;
        pw_thread_loop_lock(loop);
        removeLocked();
        for (auto& [id, link] : links)
            pw_proxy_destroy(link);
        links.clear();
        if (registry != nullptr) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core != nullptr)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        // Stopping joins the loop thread, which needs the lock to finish, so the lock has to be
        // released first.
        pw_thread_loop_stop(loop);
        if (context != nullptr)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
        pw_deinit();
    }

    // The caller holds the loop's lock. The timer goes first because it triggers the stream. Both
    // pointers are cleared, so a second call, such as the destructor's after remove(), does
    // nothing.
    void removeLocked() {
        if (timer != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
            timer = nullptr;
        }
        if (stream != nullptr) {
            // Unhooked before it is destroyed, so that a state change during destruction cannot
            // call back into this object.
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        // From these states on the node is bound and has a number. The signal wakes start() from
        // its timed wait before the second is up.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            self->node = pw_stream_get_node_id(self->stream);
            pw_thread_loop_signal(self->loop, false);
        }
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        // A null param means that the format was cleared, which calls for no buffers.
        if (param == nullptr || id != SPA_PARAM_Format)
            return;
        uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // Four bytes per BGRx pixel with no padding: 640x480 gives a stride of 2560 and a buffer
        // of 1,228,800 bytes.
        const int stride = self->width * 4;
        const spa_pod* params[1];
        // Asks for 4 buffers and accepts 2 to 8. dataType is a set of bits, hence the shift; memfd
        // is the one type offered, as onProcess writes the pixels with the CPU.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * self->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(self->stream, params, 1);
    }

    // Fills a whole frame with the one pixel value that encodes its index. With no free buffer the
    // tick is dropped and `sent` stays, so the indexes of filled frames follow one another without
    // gaps.
    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (buffer == nullptr)
            return;
        spa_data& plane = buffer->buffer->datas[0];
        if (plane.data != nullptr) {
            const uint32_t pixel = testScreenPixel(self->sent.load());
            auto* pixels = static_cast<uint32_t*>(plane.data);
            const size_t count = size_t(self->width) * size_t(self->height);
            // Stops at the last pixel that fits whole: with a maxsize of 10, pixels 0 and 1 are
            // written and pixel 2, which would end at byte 12, is not.
            for (size_t i = 0; i < count && (i + 1) * 4 <= plane.maxsize; ++i)
                pixels[i] = pixel;
            plane.chunk->offset = 0;
            plane.chunk->stride = self->width * 4;
            plane.chunk->size = uint32_t(self->width * 4 * self->height);
            // Counted after the fill, so the first frame carries index 0 and a count of n means
            // that indexes 0 to n-1 were written, modulo 65536.
            self->sent.fetch_add(1);
        }
        // Queued even when it has no mapped memory and was not filled: a dequeued buffer has to go
        // back, or the stream would run out of them.
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // The stream drives its own graph, so a cycle starts when this triggers it, and onProcess is
    // then called to supply the frame.
    static void onTimer(void* data, uint64_t) {
        auto* self = static_cast<Impl*>(data);
        if (self->stream != nullptr)
            pw_stream_trigger_process(self->stream);
    }

    // A video stream that reads gets a link from our node once its input port is there.
    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        if (props == nullptr || id == self->node.load())
            return;
        // Readers are remembered when their node is announced, since a port's properties name its
        // node only by number. A port whose node is not in `readers` gets no link.
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            if (mediaClass != nullptr && std::strcmp(mediaClass, "Stream/Input/Video") == 0)
                self->readers.insert(id);
            return;
        }
        if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0)
            return;
        const char* nodeText = spa_dict_lookup(props, PW_KEY_NODE_ID);
        const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
        if (nodeText == nullptr || direction == nullptr || std::strcmp(direction, "in") != 0)
            return;
        const uint32_t reader = uint32_t(std::strtoul(nodeText, nullptr, 10));
        // One link for each reader: a second input port of the same node is passed over.
        if (self->readers.count(reader) == 0 || self->links.count(reader) != 0)
            return;
        pw_properties* linkProps = pw_properties_new(nullptr, nullptr);
        // The output side names just our node and leaves the choice of its port to the factory;
        // the input side names the exact port that was announced.
        pw_properties_setf(linkProps, PW_KEY_LINK_OUTPUT_NODE, "%u", self->node.load());
        pw_properties_setf(linkProps, PW_KEY_LINK_INPUT_NODE, "%u", reader);
        pw_properties_setf(linkProps, PW_KEY_LINK_INPUT_PORT, "%u", id);
        self->links[reader] = static_cast<pw_proxy*>(pw_core_create_object(
            self->core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &linkProps->dict, 0));
        pw_properties_free(linkProps);
    }

    // Ids of any kind of object arrive here, and those not in the containers change nothing.
    // Forgetting the link lets a later reader that is given the same number be linked again.
    static void onGlobalRemove(void* data, uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        self->readers.erase(id);
        if (const auto it = self->links.find(id); it != self->links.end()) {
            pw_proxy_destroy(it->second);
            self->links.erase(it);
        }
    }
};

TestScreenProducer::TestScreenProducer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the class, because unique_ptr needs the complete Impl to delete it.
TestScreenProducer::~TestScreenProducer() = default;

// Connects through the environment that ScreenCastServices::start set, so the services must be
// running. pw_init is matched by the pw_deinit in ~Impl, which also runs on the failed returns
// once the loop exists.
std::unique_ptr<TestScreenProducer> TestScreenProducer::start(int width, int height, int fps, std::string& why) {
    pw_init(nullptr, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->fps = fps;
    impl->loop = pw_thread_loop_new("test-screen", nullptr);
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    pw_thread_loop_start(impl->loop);
    pw_thread_loop_lock(impl->loop);
    impl->core = pw_context_connect(impl->context, nullptr, 0);
    if (impl->core == nullptr) {
        // Each failed return unlocks first: ~Impl takes and releases the lock once itself, and a
        // hold left over from here would keep the loop thread from ending.
        pw_thread_loop_unlock(impl->loop);
        why = "cannot reach the test PipeWire daemon";
        return nullptr;
    }
    impl->stream =
        pw_stream_new(impl->core, "test screen",
                      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", nullptr));
    impl->streamEvents.version = PW_VERSION_STREAM_EVENTS;
    impl->streamEvents.state_changed = &Impl::onStateChanged;
    impl->streamEvents.param_changed = &Impl::onParamChanged;
    impl->streamEvents.process = &Impl::onProcess;
    // The callbacks get the raw Impl pointer. It stays valid when the unique_ptr is moved into the
    // producer, since the object itself does not move.
    pw_stream_add_listener(impl->stream, &impl->streamListener, &impl->streamEvents, impl.get());

    uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle size{uint32_t(width), uint32_t(height)};
    spa_fraction rate{uint32_t(fps), 1};
    const spa_pod* params[1];
    // Offers a single fixed format with no ranges, so a reader has to accept BGRx at exactly this
    // size and rate.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate)));
    // DRIVER lets onTimer set the pace, and MAP_BUFFERS gives onProcess a plane.data it can write
    // to. Autoconnect is left out because onGlobal makes the links.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(impl->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        pw_thread_loop_unlock(impl->loop);
        why = "the test screen stream did not connect";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The node has its number once the daemon has bound it; without a link it may stay unpaused.
    while (impl->node.load() == SPA_ID_INVALID && std::chrono::steady_clock::now() < deadline) {
        // Gives up the lock while it waits, so that the loop thread can talk to the daemon; it
        // returns on a signal or after one second.
        pw_thread_loop_timed_wait(impl->loop, 1);
        impl->node = pw_stream_get_node_id(impl->stream);
    }
    if (impl->node.load() == SPA_ID_INVALID) {
        pw_thread_loop_unlock(impl->loop);
        why = "the test screen stream got no node";
        return nullptr;
    }
    // Set up only once the node has its number, which onGlobal needs to pass over our own node and
    // to fill in the links. The registry also announces objects that already exist, so a reader
    // that came earlier is found.
    impl->registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
    impl->registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    impl->registryEvents.global = &Impl::onGlobal;
    impl->registryEvents.global_remove = &Impl::onGlobalRemove;
    pw_registry_add_listener(impl->registry, &impl->registryListener, &impl->registryEvents, impl.get());
    impl->timer = pw_loop_add_timer(pw_thread_loop_get_loop(impl->loop), &Impl::onTimer, impl.get());
    // The first tick is due after 1 ns because a zero time would disarm the timer. At 30 fps the
    // interval is 1,000,000,000 / 30 = 33,333,333 ns.
    timespec first{0, 1};
    timespec interval{0, long(1'000'000'000 / std::max(1, fps))};
    pw_loop_update_timer(pw_thread_loop_get_loop(impl->loop), impl->timer, &first, &interval, false);
    pw_thread_loop_unlock(impl->loop);
    return std::unique_ptr<TestScreenProducer>(new TestScreenProducer(std::move(impl)));
}

uint32_t TestScreenProducer::nodeID() const {
    return impl_->node.load();
}

uint32_t TestScreenProducer::framesSent() const {
    return impl_->sent.load();
}

// Takes the screen away while the connection to the daemon stays open. nodeID() and framesSent()
// keep their last values afterwards.
void TestScreenProducer::remove() {
    pw_thread_loop_lock(impl_->loop);
    impl_->removeLocked();
    pw_thread_loop_unlock(impl_->loop);
}

// ---- the portal

namespace {
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
}

struct FakeScreenCastPortal::Impl {
    // An sd_bus connection is not made for use by several threads at once. start() uses it before
    // the thread exists, run() and the handlers while it runs, and the destructor after the join.
    sd_bus* bus = nullptr;
    sd_bus_slot* objectSlot = nullptr;
    const ScreenCastServices* services = nullptr;
    // Guards what the test's thread sets or reads while the bus thread works: behaviour, tokens,
    // cursorMode, sourceTypes and starts. The session path is kept under it too.
    mutable std::mutex mutex;
    Behaviour behaviour;
    std::vector<std::string> tokens;
    uint32_t cursorMode = 0;
    uint32_t sourceTypes = 0;
    int starts = 0;
    std::string session;
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> running{true};
    std::thread thread;
    uint32_t sessionCounter = 0;

    // The thread is joined before the bus is released, as it may still be processing a message.
    // After a failed start the thread was never started and the handles may be null, which both
    // sd-bus calls accept.
    ~Impl() {
        running = false;
        if (thread.joinable())
            thread.join();
        sd_bus_slot_unref(objectSlot);
        sd_bus_flush_close_unref(bus);
    }

    void run() {
        while (running) {
            // exchange takes the request and clears it in one step. Several requests made before
            // this point give one Closed signal.
            if (closeRequested.exchange(false))
                emitClosed();
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0)
                break;
            // Zero means that nothing is pending, so it sleeps for up to 50,000 µs. Without
            // traffic, a stop or a close request is therefore noticed after about 50 ms at the
            // latest.
            if (r == 0)
                sd_bus_wait(bus, 50'000);
        }
    }

    void emitClosed() {
        std::string path;
        {
            const std::lock_guard lock(mutex);
            // Taking the path out leaves the session empty, so Closed is sent once for a session,
            // and not at all when there is none or the client has closed it.
            path = std::exchange(session, std::string());
        }
        if (!path.empty())
            sd_bus_emit_signal(bus, path.c_str(), "org.freedesktop.portal.Session", "Closed", "a{sv}", 0);
    }

    // The request path the caller listens on: .../request/<sender>/<handle_token>.
    static std::string requestPath(sd_bus_message* call, const std::string& token) {
        // A caller can work this path out before it calls, and so listen in time for the answer:
        // sender ":1.42" with token "t7" gives /org/freedesktop/portal/desktop/request/1_42/t7.
        std::string sender = sd_bus_message_get_sender(call);
        if (!sender.empty() && sender[0] == ':')
            sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.')
                c = '_';
        return std::string(kPortalPath) + "/request/" + sender + "/" + token;
    }

    // Reads an a{sv} of options, keeping the string and number values by key.
    static int readOptions(sd_bus_message* m, std::map<std::string, std::string>& strings,
                           std::map<std::string, uint32_t>& numbers) {
        int r = sd_bus_message_enter_container(m, 'a', "{sv}");
        if (r < 0)
            return r;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const char* contents = nullptr;
            // For a variant, `contents` is the signature of the value inside. Each branch then
            // consumes the variant, even one of a type not kept, because an entry can be left only
            // when it has been read to its end.
            sd_bus_message_peek_type(m, nullptr, &contents);
            if (contents != nullptr && std::strcmp(contents, "s") == 0) {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                strings[key] = value;
            } else if (contents != nullptr && std::strcmp(contents, "u") == 0) {
                uint32_t value = 0;
                sd_bus_message_read(m, "v", "u", &value);
                numbers[key] = value;
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        return sd_bus_message_exit_container(m);
    }

    // Sends the second half of a portal answer: the method reply gives only the request path, and
    // the outcome follows as a Response signal on it. `results` adds entries to the open
    // dictionary; an empty function leaves it empty.
    void respond(const std::string& path, uint32_t code, const std::function<void(sd_bus_message*)>& results) {
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
        sd_bus_message_append(signal, "u", code);
        sd_bus_message_open_container(signal, 'a', "{sv}");
        if (results)
            results(signal);
        sd_bus_message_close_container(signal);
        sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
    }

    static int onCreateSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        std::map<std::string, std::string> strings;
        std::map<std::string, uint32_t> numbers;
        readOptions(m, strings, numbers);
        const std::string path = requestPath(m, strings["handle_token"]);
        // Sessions are numbered from 1, so the first path ends in /s1. Only the newest is
        // remembered for closing.
        const std::string session =
            std::string(kPortalPath) + "/session/test/s" + std::to_string(++self->sessionCounter);
        {
            const std::lock_guard lock(self->mutex);
            self->session = session;
        }
        // The reply goes out before the signal, so a caller has the request path when the Response
        // arrives.
        sd_bus_reply_method_return(m, "o", path.c_str());
        self->respond(path, 0, [&session](sd_bus_message* s) {
            sd_bus_message_append(s, "{sv}", "session_handle", "s", session.c_str());
        });
        // A positive result tells sd-bus that the call was handled and the reply already sent.
        return 1;
    }

    static int onSelectSources(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const char* session = nullptr;
        // The session is read only to get past it to the options; it is not compared with the
        // current one.
        sd_bus_message_read(m, "o", &session);
        std::map<std::string, std::string> strings;
        std::map<std::string, uint32_t> numbers;
        readOptions(m, strings, numbers);
        {
            const std::lock_guard lock(self->mutex);
            // A missing key reads as an empty string or 0, so the list grows by one entry for each
            // call, also when no token was offered.
            self->tokens.push_back(strings["restore_token"]);
            self->cursorMode = numbers["cursor_mode"];
            self->sourceTypes = numbers["types"];
        }
        const std::string path = requestPath(m, strings["handle_token"]);
        sd_bus_reply_method_return(m, "o", path.c_str());
        self->respond(path, 0, {});
        return 1;
    }

    static int onStart(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const char* session = nullptr;
        const char* parent = nullptr;
        sd_bus_message_read(m, "os", &session, &parent);
        std::map<std::string, std::string> strings;
        std::map<std::string, uint32_t> numbers;
        readOptions(m, strings, numbers);
        Behaviour behaviour;
        {
            const std::lock_guard lock(self->mutex);
            // Counted before the answer is chosen, so calls that end in a cancel or a failure are
            // included.
            ++self->starts;
            // Works on a copy, so that a setBehaviour in the middle of the call cannot mix two
            // answers, and the lock is not held while sending.
            behaviour = self->behaviour;
        }
        const std::string path = requestPath(m, strings["handle_token"]);
        sd_bus_reply_method_return(m, "o", path.c_str());
        if (behaviour.answer != Answer::share) {
            self->respond(path, behaviour.answer == Answer::cancel ? 1 : 2, {});
            return 1;
        }
        self->respond(path, 0, [&behaviour](sd_bus_message* s) {
            // Builds the "streams" entry by hand, as a dictionary entry holding a variant, holding
            // an array, holding one (node, properties) struct. The four closes below undo these
            // four opens, innermost first.
            sd_bus_message_open_container(s, 'e', "sv");
            sd_bus_message_append(s, "s", "streams");
            sd_bus_message_open_container(s, 'v', "a(ua{sv})");
            sd_bus_message_open_container(s, 'a', "(ua{sv})");
            sd_bus_message_open_container(s, 'r', "ua{sv}");
            sd_bus_message_append(s, "u", behaviour.nodeID);
            // The 3 is the number of dictionary entries that follow; sd-bus reads that many from
            // the argument list, so it must change with them.
            sd_bus_message_append(s, "a{sv}", 3, "position", "(ii)", 0, 0, "size", "(ii)", behaviour.width,
                                  behaviour.height, "source_type", "u", behaviour.sourceType);
            sd_bus_message_close_container(s);
            sd_bus_message_close_container(s);
            sd_bus_message_close_container(s);
            sd_bus_message_close_container(s);
            if (!behaviour.restoreTokenToGive.empty())
                sd_bus_message_append(s, "{sv}", "restore_token", "s", behaviour.restoreTokenToGive.c_str());
        });
        return 1;
    }

    static int onOpenPipeWireRemote(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<Impl*>(userdata);
        const int fd = self->services->connectPipeWire();
        if (fd < 0)
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "no PipeWire");
        // The message takes a duplicate of the descriptor, so ours is closed whether or not the
        // reply succeeded. Each call gives the client a connection of its own.
        const int r = sd_bus_reply_method_return(m, "h", fd);
        ::close(fd);
        return r < 0 ? r : 1;
    }

    static int onSessionClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        {
            const std::lock_guard lock(self->mutex);
            // Only the current session is forgotten; closing an older one leaves the newer in
            // place.
            if (self->session == sd_bus_message_get_path(m))
                self->session.clear();
        }
        return sd_bus_reply_method_return(m, "");
    }

    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* userdata,
                        sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const std::lock_guard lock(self->mutex);
        // Serves the three properties in the vtable. The last branch answers for "version" by
        // being the fallback, so a property added to the table needs a branch of its own here.
        uint32_t value = 0;
        if (std::strcmp(name, "AvailableSourceTypes") == 0)
            value = 1 | 2;
        else if (std::strcmp(name, "AvailableCursorModes") == 0)
            value = self->behaviour.cursorModes;
        else
            value = 4;
        return sd_bus_message_append(reply, "u", value);
    }
};

namespace {

// sd-bus checks a call's arguments against these signatures before it runs the handler, which is
// why the handlers read without checking. sd-bus keeps using the table after registration, hence
// its static lifetime.
const sd_bus_vtable kScreenCastVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", &FakeScreenCastPortal::Impl::onCreateSession, 0),
    SD_BUS_METHOD("SelectSources", "oa{sv}", "o", &FakeScreenCastPortal::Impl::onSelectSources, 0),
    SD_BUS_METHOD("Start", "osa{sv}", "o", &FakeScreenCastPortal::Impl::onStart, 0),
    SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", &FakeScreenCastPortal::Impl::onOpenPipeWireRemote, 0),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", &FakeScreenCastPortal::Impl::property, 0, 0),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", &FakeScreenCastPortal::Impl::property, 0, 0),
    SD_BUS_PROPERTY("version", "u", &FakeScreenCastPortal::Impl::property, 0, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", &FakeScreenCastPortal::Impl::onSessionClose, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

FakeScreenCastPortal::FakeScreenCastPortal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FakeScreenCastPortal::~FakeScreenCastPortal() = default;

std::unique_ptr<FakeScreenCastPortal> FakeScreenCastPortal::start(const ScreenCastServices& services,
                                                                  Behaviour behaviour, std::string& why) {
    auto impl = std::make_unique<Impl>();
    // Only the address is kept, and onOpenPipeWireRemote uses it later, so the services must
    // outlive the portal.
    impl->services = &services;
    impl->behaviour = behaviour;
    // The first failure makes r negative and skips the remaining steps, so the message below names
    // that failure.
    int r = sd_bus_new(&impl->bus);
    if (r >= 0)
        r = sd_bus_set_address(impl->bus, services.busAddress().c_str());
    if (r >= 0)
        r = sd_bus_set_bus_client(impl->bus, 1);
    if (r >= 0)
        r = sd_bus_start(impl->bus);
    if (r >= 0)
        r = sd_bus_add_object_vtable(impl->bus, &impl->objectSlot, kPortalPath, "org.freedesktop.portal.ScreenCast",
                                     kScreenCastVtable, impl.get());
    // A fallback covers the paths below the prefix too, so one registration serves
    // /session/test/s1, s2 and later ones. With no slot asked for, the registration lasts as long
    // as the bus.
    if (r >= 0)
        r = sd_bus_add_fallback_vtable(impl->bus, nullptr, "/org/freedesktop/portal/desktop/session",
                                       "org.freedesktop.portal.Session", kSessionVtable, nullptr, impl.get());
    // The name is requested last, so a client that sees it finds the objects in place. With flags
    // 0 the request fails if another connection already owns the name.
    if (r >= 0)
        r = sd_bus_request_name(impl->bus, "org.freedesktop.portal.Desktop", 0);
    if (r < 0) {
        why = std::string("the test portal cannot start: ") + std::strerror(-r);
        return nullptr;
    }
    // Started after the setup is complete, since from here on the bus belongs to this thread. The
    // raw pointer stays good when `impl` is moved on the next line.
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<FakeScreenCastPortal>(new FakeScreenCastPortal(std::move(impl)));
}

// Applies to calls handled from now on; a Start already being answered keeps the copy it took.
void FakeScreenCastPortal::setBehaviour(const Behaviour& behaviour) {
    const std::lock_guard lock(impl_->mutex);
    impl_->behaviour = behaviour;
}

std::vector<std::string> FakeScreenCastPortal::restoreTokensReceived() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->tokens;
}

uint32_t FakeScreenCastPortal::lastCursorMode() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->cursorMode;
}

uint32_t FakeScreenCastPortal::lastSourceTypes() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->sourceTypes;
}

int FakeScreenCastPortal::startCalls() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->starts;
}

void FakeScreenCastPortal::closeSession() {
    // Only raises a flag, because the bus belongs to its thread. The signal follows on a later
    // round of run(), so a caller has to wait for its effect.
    impl_->closeRequested = true;
}

}  // namespace glimra::testing
