#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui/file_reveal.h"
#include "tests/platform/net/listener_with_a_peer.h"
#include "tests/platform/ui/qt_application_test.h"
#include "tests/support/child_signal_report.h"
#include "tests/support/test_environment.h"

namespace glimra::ui {
namespace {

namespace fs = std::filesystem;

// A file manager on the test's bus: records each call as "method uri" and answers it.
class FakeFileManager : public QDBusVirtualObject {
public:
    std::vector<std::string> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QStringList uris = message.arguments().value(0).toStringList();
        calls.push_back(message.member().toStdString() + " " + uris.join(",").toStdString());
        connection.send(message.createReply());
        return true;
    }
};

// A private message bus with no services to activate, stopped when the test ends. It listens on an
// abstract socket named after this process: a socket file in the test's folder would fail to bind
// where the checkout's path is long (a socket path holds at most 107 bytes).
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) {
        const fs::path config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:abstract=glimra-test-reveal-"
                              << ::getpid()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
        daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()), "--nofork",
                                      "--nopidfile", "--print-address=1"});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The desktop's handler for folders is a stand-in xdg-open, first in PATH, that reports what it was
// given and its signal state.
class FileRevealTest : public QtApplicationTest {
protected:
    QUrl url(const fs::path& path) const { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    // What the handler for folders was started with, once it has run (the event loop turns meanwhile,
    // for the fallbacks that follow a bus call); nothing when it was not started.
    std::optional<glimra::testing::ChildSignalReport> opened() {
        const fs::path report = glimra::testing::reportOf(opener_);
        if (!waitFor([&] { return fs::exists(report); }))
            return std::nullopt;
        return glimra::testing::takeSignalReport(report);
    }
    bool openedNothing() const {
        QCoreApplication::processEvents();
        return !fs::exists(glimra::testing::reportOf(opener_));
    }

    const fs::path folder_ = glimra::testing::makeTempFolder("reveal");
    const fs::path opener_ = glimra::testing::writeSignalReporter(glimra::testing::makeTempFolder("bin"), "xdg-open");
    const glimra::testing::FirstInPath path_{opener_.parent_path()};
};

TEST_F(FileRevealTest, TheFileManagerOnTheBusShowsFoldersAndSelectsFiles) {
    PrivateBus bus(folder_);
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "reveal-service");
        QDBusConnection caller = QDBusConnection::connectToBus(bus.address(), "reveal-caller");
        ASSERT_TRUE(service.isConnected() && caller.isConnected());
        FakeFileManager fileManager;
        ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

        revealFolder(folder_ / "exports" / ".." / "exports", caller);
        revealFile(folder_ / "movie.mp4", caller);
        ASSERT_TRUE(waitFor([&] { return fileManager.calls.size() == 2; }));
        EXPECT_EQ(fileManager.calls[0], "ShowFolders " + url(folder_ / "exports").toString().toStdString());
        EXPECT_EQ(fileManager.calls[1], "ShowItems " + url(folder_ / "movie.mp4").toString().toStdString());
        EXPECT_TRUE(openedNothing()) << "the file manager answered, nothing else opens";

        // Without a file manager on the bus the folder opens instead; for a file, the folder it is in.
        service.unregisterService("org.freedesktop.FileManager1");
        revealFolder(folder_ / "exports", caller);
        auto report = opened();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->arguments, std::vector<std::string>{(folder_ / "exports").string()});
        revealFile(folder_ / "movie.mp4", caller);
        report = opened();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->arguments, std::vector<std::string>{folder_.string()});
        EXPECT_EQ(fileManager.calls.size(), 2u);
    }
    QDBusConnection::disconnectFromBus("reveal-service");
    QDBusConnection::disconnectFromBus("reveal-caller");
}

// Every way to the handler for folders, from a thread with the programs' signal state, while we
// hold a listening socket and a connection: it gets the folder's absolute path as one argument,
// starts with no signal blocked or ignored, so that a logout or `kill` ends it, and holds its
// standard streams and no descriptor of ours, so that a file manager it starts, which may outlive
// us, keeps no phone's connection open.
TEST_F(FileRevealTest, TheFolderOpensWithNoSignalBlockedOrIgnoredAndNoDescriptorOfOurs) {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/glimra-bus", "reveal-none");
    ASSERT_FALSE(none.isConnected());
    const net::testing::ListenerWithAPeer network;
    ASSERT_TRUE(network.accepted());
    const fs::path odd = folder_ / "two words $HOME; x";
    fs::create_directories(odd);
    struct Case {
        const char* name;
        std::function<void()> reveal;
        fs::path opened;
    };
    const Case cases[] = {
        {"open a folder", [&] { EXPECT_TRUE(openFolder(odd)); }, odd},
        {"a folder, no bus", [&] { revealFolder(odd, none); }, odd},
        {"a file, no bus", [&] { revealFile(folder_ / "clips" / "take.mp4", none); }, folder_ / "clips"},
        {"a relative folder", [&] { EXPECT_TRUE(openFolder(fs::relative(odd))); }, odd},
        // A session without a bus address or socket (the runtime folder is the test's own).
        {"no session bus",
         [&] {
             const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
             qunsetenv("DBUS_SESSION_BUS_ADDRESS");
             revealFolder(folder_);
             if (!address.isEmpty())
                 qputenv("DBUS_SESSION_BUS_ADDRESS", address);
         },
         folder_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glimra::testing::SignalsAsInThePrograms programs;
        c.reveal();
        const auto report = opened();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(*report, (glimra::testing::ChildSignalReport{{c.opened.string()}, 0, 0}));
    }
    QDBusConnection::disconnectFromBus("reveal-none");
}

// The caller learns whether anything could show the file: the folder's handler was started, or
// there was no file manager and no handler at all (then the window says so).
TEST_F(FileRevealTest, TheCallerLearnsWhetherAnythingCouldShowTheFile) {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/glimra-bus", "reveal-answer");
    std::vector<bool> answers;
    revealFile(folder_ / "movie.mp4", none, [&](bool shown) { answers.push_back(shown); });
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(opened().has_value());

    ::setenv("PATH", glimra::testing::makeTempFolder("empty").c_str(), 1);
    revealFile(folder_ / "movie.mp4", none, [&](bool shown) { answers.push_back(shown); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_FALSE(openFolder(folder_));
    QDBusConnection::disconnectFromBus("reveal-answer");
}

}  // namespace
}  // namespace glimra::ui
