#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Stand-ins for what a Wayland desktop gives a screen recorder: a private session bus and a
// PipeWire daemon (both real, started here and stopped by their process ids), a small screen cast
// portal on that bus, and a producer of known pictures in that daemon.
namespace glimra::testing {

// A dbus-daemon and a pipewire daemon of their own, in a folder of the throwaway root. While it
// lives, DBUS_SESSION_BUS_ADDRESS, PIPEWIRE_RUNTIME_DIR and XDG_RUNTIME_DIR point at them.
class ScreenCastServices {
public:
    // Null with `why` set when a daemon is missing or does not start.
    static std::unique_ptr<ScreenCastServices> start(std::string& why);
    ~ScreenCastServices();
    ScreenCastServices(const ScreenCastServices&) = delete;
    ScreenCastServices& operator=(const ScreenCastServices&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& busAddress() const { return busAddress_; }
    // A new connection to the PipeWire daemon (a descriptor the caller owns), -1 when it fails.
    int connectPipeWire() const;

private:
    ScreenCastServices() = default;
    std::filesystem::path folder_;
    std::string busAddress_;
    std::vector<int> pids_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// The picture of frame `index` of the producer: every pixel 0xFF55GGBB, where GGBB is the index.
uint32_t testScreenPixel(uint32_t index);
// The index a pixel of the producer stands for.
uint32_t testScreenIndex(uint32_t pixel);

// A video source in the test daemon that sends BGRx pictures of `width` x `height` at about `fps`
// frames a second (testScreenPixel of 0, 1, 2, ...), and links itself to every stream that asks
// for its node (what the desktop's session manager does).
class TestScreenProducer {
public:
    static std::unique_ptr<TestScreenProducer> start(int width, int height, int fps, std::string& why);
    ~TestScreenProducer();
    TestScreenProducer(const TestScreenProducer&) = delete;
    TestScreenProducer& operator=(const TestScreenProducer&) = delete;

    uint32_t nodeID() const;
    uint32_t framesSent() const;
    // Removes the source's node: streams reading it end.
    void remove();

    struct Impl;

private:
    explicit TestScreenProducer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The desktop's screen cast portal on the private bus: answers CreateSession, SelectSources,
// Start and OpenPipeWireRemote the way the real one does, with the answer a test chose.
class FakeScreenCastPortal {
public:
    enum class Answer { share, cancel, refuse };
    struct Behaviour {
        Answer answer = Answer::share;
        uint32_t nodeID = 0;
        int width = 0;
        int height = 0;
        uint32_t sourceType = 1;
        std::string restoreTokenToGive = "token-1";
        uint32_t cursorModes = 1 | 2;
    };

    // Null with `why` set when the bus cannot be reached or the portal's name is taken.
    static std::unique_ptr<FakeScreenCastPortal> start(const ScreenCastServices& services, Behaviour behaviour,
                                                       std::string& why);
    ~FakeScreenCastPortal();
    FakeScreenCastPortal(const FakeScreenCastPortal&) = delete;
    FakeScreenCastPortal& operator=(const FakeScreenCastPortal&) = delete;

    void setBehaviour(const Behaviour& behaviour);
    // The restore token each SelectSources carried ("" when none), in order.
    std::vector<std::string> restoreTokensReceived() const;
    // The cursor mode and source types of the last SelectSources.
    uint32_t lastCursorMode() const;
    uint32_t lastSourceTypes() const;
    int startCalls() const;
    // Closes the open session from the portal's side (sharing stopped by the user).
    void closeSession();

    struct Impl;

private:
    explicit FakeScreenCastPortal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::testing
