#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui/file_reveal.h"
#include "tests/platform/ui/qt_application_test.h"
#include "tests/support/test_environment.h"

namespace glimra::ui {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's handler of file URLs.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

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

class FileRevealTest : public QtApplicationTest {
protected:
    void SetUp() override { QDesktopServices::setUrlHandler("file", &recorder_, "open"); }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    QUrl url(const fs::path& path) const { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    const fs::path folder_ = glimra::testing::makeTempFolder("reveal");
    UrlRecorder recorder_;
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
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder_.opened.empty()) << "the file manager answered, nothing else opens";

        // Without a file manager on the bus the folder opens instead; for a file, the folder it is in.
        service.unregisterService("org.freedesktop.FileManager1");
        revealFolder(folder_, caller);
        revealFile(folder_ / "movie.mp4", caller);
        ASSERT_TRUE(waitFor([&] { return recorder_.opened.size() == 2; }));
        EXPECT_EQ(recorder_.opened, (std::vector<QUrl>{url(folder_), url(folder_)}));
        EXPECT_EQ(fileManager.calls.size(), 2u);
    }
    QDBusConnection::disconnectFromBus("reveal-service");
    QDBusConnection::disconnectFromBus("reveal-caller");
}

TEST_F(FileRevealTest, WithoutABusTheFolderOpensAtOnce) {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/glimra-bus", "reveal-none");
    ASSERT_FALSE(none.isConnected());
    revealFile(folder_ / "clips" / "take.mp4", none);
    EXPECT_EQ(recorder_.opened, (std::vector<QUrl>{url(folder_ / "clips")}));
    QDBusConnection::disconnectFromBus("reveal-none");

    // A session without a bus address or socket (the runtime folder is the test's own).
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    revealFolder(folder_);
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_EQ(recorder_.opened, (std::vector<QUrl>{url(folder_ / "clips"), url(folder_)}));
}

// The caller learns whether anything could show the file: the folder's handler took it, or there
// was no file manager and no handler at all (then the window says so).
TEST_F(FileRevealTest, TheCallerLearnsWhetherAnythingCouldShowTheFile) {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/glimra-bus", "reveal-answer");
    std::vector<bool> answers;
    revealFile(folder_ / "movie.mp4", none, [&](bool shown) { answers.push_back(shown); });
    EXPECT_EQ(answers, std::vector<bool>{true});
    QDesktopServices::unsetUrlHandler("file");
    if (!QStandardPaths::findExecutable("xdg-open").isEmpty()) {
        QDBusConnection::disconnectFromBus("reveal-answer");
        GTEST_SKIP() << "this machine has a desktop handler for folders";
    }
    revealFile(folder_ / "movie.mp4", none, [&](bool shown) { answers.push_back(shown); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    QDBusConnection::disconnectFromBus("reveal-answer");
}

}  // namespace
}  // namespace glimra::ui

#include "file_reveal_test.moc"
