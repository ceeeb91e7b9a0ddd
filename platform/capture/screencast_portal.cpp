#include "platform/capture/screencast_portal.h"

#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace glimra::capture {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// The portal keeps a choice across runs until the user revokes it.
constexpr uint32_t kPersistUntilRevoked = 2;
// Bus calls that need no user answer wait this long at most.
constexpr uint64_t kCallTimeoutUs = 10'000'000;

class ProblemCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "screen cast portal"; }
    std::string message(int value) const override {
        switch (static_cast<ScreenCastProblem>(value)) {
            case ScreenCastProblem::noPortal:
                return "no screen cast portal";
            case ScreenCastProblem::cancelled:
                return "cancelled";
            case ScreenCastProblem::refused:
                return "refused";
            case ScreenCastProblem::closed:
                return "closed";
            case ScreenCastProblem::failed:
                return "failed";
        }
        return "unknown";
    }
};

Error problem(ScreenCastProblem kind, std::string message) {
    return Error{std::move(message), makeErrorCode(kind)};
}

struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int code) const {
        if (error.message != nullptr)
            return error.message;
        return std::strerror(code < 0 ? -code : code);
    }
};

struct MessageRef {
    sd_bus_message* message = nullptr;
    ~MessageRef() { sd_bus_message_unref(message); }
};

// Reads an a{sv}, handing each key to `entry` positioned before its variant; `entry` reads the
// variant and returns true, or returns false to have it skipped.
int readVardict(sd_bus_message* message, const std::function<bool(const std::string&, sd_bus_message*)>& entry) {
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0)
        return r;
    while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(message, "s", &key);
        if (r < 0)
            return r;
        if (!entry(key, message)) {
            r = sd_bus_message_skip(message, "v");
            if (r < 0)
                return r;
        }
        r = sd_bus_message_exit_container(message);
        if (r < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

// Reads a variant of the single basic type `type` into `out`; false when it holds another type.
template <typename T>
bool readVariant(sd_bus_message* message, const char* type, T* out) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, type) <= 0)
        return false;
    const bool ok = sd_bus_message_read_basic(message, type[0], out) > 0;
    sd_bus_message_exit_container(message);
    return ok;
}

bool readPair(sd_bus_message* message, int* first, int* second) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "(ii)") <= 0)
        return false;
    const bool ok = sd_bus_message_read(message, "(ii)", first, second) > 0;
    sd_bus_message_exit_container(message);
    return ok;
}

int readStreams(sd_bus_message* message, std::vector<ScreenCastStream>& streams) {
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "a(ua{sv})");
    if (r <= 0)
        return r;
    r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "(ua{sv})");
    if (r < 0)
        return r;
    while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_STRUCT, "ua{sv}")) > 0) {
        ScreenCastStream stream;
        r = sd_bus_message_read(message, "u", &stream.nodeID);
        if (r < 0)
            return r;
        r = readVardict(message, [&stream](const std::string& key, sd_bus_message* m) {
            if (key == "position")
                return readPair(m, &stream.x, &stream.y);
            if (key == "size")
                return readPair(m, &stream.width, &stream.height);
            if (key == "source_type")
                return readVariant(m, "u", &stream.sourceType);
            return false;
        });
        if (r < 0)
            return r;
        streams.push_back(stream);
        r = sd_bus_message_exit_container(message);
        if (r < 0)
            return r;
    }
    if (r < 0)
        return r;
    r = sd_bus_message_exit_container(message);
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

// Appends one "key": variant entry to an open a{sv}.
template <typename T>
int appendEntry(sd_bus_message* message, const char* key, const char* type, T value) {
    return sd_bus_message_append(message, "{sv}", key, type, value);
}

}  // namespace

const std::error_category& screenCastProblemCategory() {
    static const ProblemCategory category;
    return category;
}

std::error_code makeErrorCode(ScreenCastProblem problem) {
    return {static_cast<int>(problem), screenCastProblemCategory()};
}

std::optional<ScreenCastProblem> screenCastProblem(const Error& error) {
    if (error.code.category() != screenCastProblemCategory())
        return std::nullopt;
    return static_cast<ScreenCastProblem>(error.code.value());
}

struct ScreenCastPortal::Bus {
    sd_bus* bus = nullptr;
    sd_bus_slot* closedSlot = nullptr;
    std::string sender;  // the unique name with '.' as '_' and no ':', as request paths spell it
    ~Bus() {
        sd_bus_slot_unref(closedSlot);
        sd_bus_flush_close_unref(bus);
    }

    // Runs the bus until `done` holds; false when the bus failed or `timeoutUs` (0: none) passed.
    bool runUntil(const std::function<bool()>& done, uint64_t timeoutUs, std::string& failure) {
        uint64_t waited = 0;
        constexpr uint64_t kStep = 100'000;
        while (!done()) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                failure = std::string("the session bus failed: ") + std::strerror(-r);
                return false;
            }
            if (r > 0)
                continue;
            if (timeoutUs != 0 && waited >= timeoutUs) {
                failure = "the desktop portal did not answer";
                return false;
            }
            const int w = sd_bus_wait(bus, kStep);
            if (w < 0) {
                failure = std::string("the session bus failed: ") + std::strerror(-w);
                return false;
            }
            waited += kStep;
        }
        return true;
    }
};

namespace {

// One portal request: the call returns a request object whose Response signal carries the answer.
// The signal is subscribed before the call, on the path the portal will use for our token.
struct PendingRequest {
    bool answered = false;
    uint32_t response = 2;
    std::function<void(sd_bus_message*)> readResults;
    sd_bus_slot* slot = nullptr;
    ~PendingRequest() { sd_bus_slot_unref(slot); }

    static int onResponse(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<PendingRequest*>(userdata);
        if (sd_bus_message_read(message, "u", &self->response) < 0)
            self->response = 2;
        if (self->response == 0 && self->readResults)
            self->readResults(message);
        self->answered = true;
        return 0;
    }
};

int onSessionClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<std::atomic<bool>*>(userdata)->store(true);
    return 0;
}

}  // namespace

ScreenCastPortal::ScreenCastPortal(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

ScreenCastPortal::~ScreenCastPortal() {
    close();
}

Result<std::unique_ptr<ScreenCastPortal>> ScreenCastPortal::connect() {
    auto bus = std::make_unique<Bus>();
    int r = sd_bus_open_user(&bus->bus);
    if (r < 0)
        return problem(ScreenCastProblem::noPortal,
                       std::string("There is no desktop session bus to ask for the screen: ") + std::strerror(-r));
    const char* unique = nullptr;
    r = sd_bus_get_unique_name(bus->bus, &unique);
    if (r < 0 || unique == nullptr)
        return problem(ScreenCastProblem::noPortal, "The desktop session bus did not answer.");
    bus->sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : bus->sender)
        if (c == '.')
            c = '_';
    std::unique_ptr<ScreenCastPortal> portal(new ScreenCastPortal(std::move(bus)));
    sd_bus* raw = portal->bus_->bus;
    const auto property = [raw](const char* name, uint32_t* value) {
        BusError error;
        const int result =
            sd_bus_get_property_trivial(raw, kPortalService, kPortalPath, kScreenCast, name, &error.error, 'u', value);
        return std::pair(result, result < 0 ? error.text(result) : std::string());
    };
    const auto [types, why] = property("AvailableSourceTypes", &portal->sourceTypes_);
    if (types < 0)
        return problem(ScreenCastProblem::noPortal,
                       "The desktop's screen sharing service (the screen cast portal) is not running: " + why);
    (void)property("AvailableCursorModes", &portal->cursorModes_);
    (void)property("version", &portal->version_);
    return portal;
}

Result<ScreenCastGrant> ScreenCastPortal::start(const ScreenCastChoice& choice) {
    close();
    closed_ = false;
    sd_bus* bus = bus_->bus;
    std::string failure;

    // Calls `member` with the arguments `append` adds, then waits for the request's answer.
    // `userAnswers` requests may wait for the user without limit.
    const auto request = [&](const char* member, const std::function<int(sd_bus_message*, const std::string&)>& append,
                             PendingRequest& pending, bool userAnswers) -> Status {
        const std::string token = "glimra" + std::to_string(++tokenCounter_);
        const std::string path = std::string(kPortalPath) + "/request/" + bus_->sender + "/" + token;
        int r = sd_bus_match_signal(bus, &pending.slot, nullptr, path.c_str(), kRequest, "Response",
                                    &PendingRequest::onResponse, &pending);
        if (r < 0)
            return problem(ScreenCastProblem::failed, std::string("Cannot listen to the portal: ") + std::strerror(-r));
        MessageRef call;
        r = sd_bus_message_new_method_call(bus, &call.message, kPortalService, kPortalPath, kScreenCast, member);
        if (r >= 0)
            r = append(call.message, token);
        if (r < 0)
            return problem(ScreenCastProblem::failed,
                           std::string("Cannot ask the portal for the screen: ") + std::strerror(-r));
        BusError error;
        MessageRef reply;
        r = sd_bus_call(bus, call.message, kCallTimeoutUs, &error.error, &reply.message);
        if (r < 0)
            return problem(ScreenCastProblem::failed,
                           std::string("The screen cast portal refused ") + member + ": " + error.text(r));
        if (!bus_->runUntil([&pending] { return pending.answered; }, userAnswers ? 0 : kCallTimeoutUs, failure))
            return problem(ScreenCastProblem::failed, failure);
        if (pending.response == 1)
            return problem(ScreenCastProblem::cancelled, "Screen sharing was cancelled in the system's picker.");
        if (pending.response != 0)
            return problem(ScreenCastProblem::refused, "The desktop refused to share the screen.");
        return Status::success();
    };

    // CreateSession
    std::string session;
    PendingRequest created;
    created.readResults = [&session](sd_bus_message* m) {
        readVardict(m, [&session](const std::string& key, sd_bus_message* mm) {
            const char* value = nullptr;
            if (key != "session_handle" || !readVariant(mm, "s", &value))
                return false;
            session = value;
            return true;
        });
    };
    Status status = request(
        "CreateSession",
        [this](sd_bus_message* m, const std::string& token) {
            const std::string sessionToken = "glimra_session" + std::to_string(tokenCounter_);
            return sd_bus_message_append(m, "a{sv}", 2, "handle_token", "s", token.c_str(), "session_handle_token", "s",
                                         sessionToken.c_str());
        },
        created, false);
    if (!status)
        return status.error();
    if (session.empty())
        return problem(ScreenCastProblem::refused, "The screen cast portal gave no session.");
    session_ = session;
    sd_bus_slot_unref(bus_->closedSlot);
    bus_->closedSlot = nullptr;
    sd_bus_match_signal(bus, &bus_->closedSlot, nullptr, session_.c_str(), kSession, "Closed", &onSessionClosed,
                        &closed_);

    // SelectSources
    uint32_t cursorMode = kScreenCastCursorHidden;
    if (choice.showCursor) {
        if (cursorModes_ & kScreenCastCursorMetadata)
            cursorMode = kScreenCastCursorMetadata;
        else
            cursorMode = kScreenCastCursorEmbedded;
    }
    if (cursorModes_ != 0 && !(cursorModes_ & cursorMode))
        cursorMode = 0;  // not offered: leave it to the portal
    const uint32_t types = sourceTypes_ != 0 ? (choice.sourceTypes & sourceTypes_) : choice.sourceTypes;
    PendingRequest selected;
    status = request(
        "SelectSources",
        [&](sd_bus_message* m, const std::string& token) {
            int r = sd_bus_message_append(m, "o", session_.c_str());
            if (r >= 0)
                r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
            if (r >= 0)
                r = appendEntry(m, "handle_token", "s", token.c_str());
            if (r >= 0)
                r = appendEntry(m, "types", "u", types != 0 ? types : kScreenCastMonitor);
            if (r >= 0)
                r = appendEntry(m, "multiple", "b", 0);
            if (r >= 0 && cursorMode != 0)
                r = appendEntry(m, "cursor_mode", "u", cursorMode);
            // Version 4 keeps a choice across sessions; older portals do not know the keys.
            if (r >= 0 && version_ >= 4) {
                r = appendEntry(m, "persist_mode", "u", kPersistUntilRevoked);
                if (r >= 0 && choice.restoreToken && !choice.restoreToken->empty())
                    r = appendEntry(m, "restore_token", "s", choice.restoreToken->c_str());
            }
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            return r;
        },
        selected, false);
    if (!status) {
        close();
        return status.error();
    }

    // Start: the picker shows here, unless the portal restores the earlier choice.
    ScreenCastGrant grant;
    grant.cursorMode = cursorMode != 0 ? cursorMode : kScreenCastCursorEmbedded;
    PendingRequest started;
    started.readResults = [&grant](sd_bus_message* m) {
        readVardict(m, [&grant](const std::string& key, sd_bus_message* mm) {
            if (key == "streams")
                return readStreams(mm, grant.streams) > 0;
            if (key == "restore_token") {
                const char* value = nullptr;
                if (!readVariant(mm, "s", &value))
                    return false;
                grant.restoreToken = value;
                return true;
            }
            return false;
        });
    };
    status = request(
        "Start",
        [&](sd_bus_message* m, const std::string& token) {
            return sd_bus_message_append(m, "osa{sv}", session_.c_str(), "", 1, "handle_token", "s", token.c_str());
        },
        started, true);
    if (!status) {
        close();
        return status.error();
    }
    if (grant.streams.empty()) {
        close();
        return problem(ScreenCastProblem::refused, "The desktop shared no screen.");
    }
    return grant;
}

Result<int> ScreenCastPortal::openPipeWireRemote() {
    if (session_.empty() || sessionClosed())
        return problem(ScreenCastProblem::closed, "Screen sharing has ended.");
    BusError error;
    MessageRef reply;
    MessageRef call;
    int r = sd_bus_message_new_method_call(bus_->bus, &call.message, kPortalService, kPortalPath, kScreenCast,
                                           "OpenPipeWireRemote");
    if (r >= 0)
        r = sd_bus_message_append(call.message, "oa{sv}", session_.c_str(), 0);
    if (r >= 0)
        r = sd_bus_call(bus_->bus, call.message, kCallTimeoutUs, &error.error, &reply.message);
    if (r < 0)
        return problem(ScreenCastProblem::failed, "The screen cast portal gave no stream: " + error.text(r));
    int fd = -1;
    r = sd_bus_message_read(reply.message, "h", &fd);
    if (r < 0 || fd < 0)
        return problem(ScreenCastProblem::failed, "The screen cast portal gave no stream connection.");
    const int owned = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (owned < 0)
        return problem(ScreenCastProblem::failed,
                       std::string("Cannot keep the stream connection: ") + std::strerror(errno));
    return owned;
}

bool ScreenCastPortal::sessionClosed() {
    if (!closed_.load() && bus_->bus != nullptr) {
        while (sd_bus_process(bus_->bus, nullptr) > 0) {
        }
    }
    return closed_.load();
}

void ScreenCastPortal::close() {
    if (session_.empty())
        return;
    if (!closed_.load()) {
        BusError error;
        sd_bus_call_method(bus_->bus, kPortalService, session_.c_str(), kSession, "Close", &error.error, nullptr, "");
    }
    sd_bus_slot_unref(bus_->closedSlot);
    bus_->closedSlot = nullptr;
    session_.clear();
}

}  // namespace glimra::capture
