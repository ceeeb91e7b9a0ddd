/*
 * Runs a whole GlimraApp over fake services and checks its main window: size, quitting, the
 * version text, and the recent-projects, update and audio menus. The fixture owns the store,
 * device list, defaults and notification center and gives them to each app it makes, so a test
 * changes a fake, then reads menu titles or triggers actions and looks for the effect in the fakes
 * or in AppState. AppState is shared by the process and outlives an app, so makeApp clears the
 * chosen project first. The Open Recent menu is filled when it is about to show, so that signal
 * must come between a change of the store and reading the titles.
 */
#include <cstdio>

#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "Glimra/app/check_for_updates_button.h"
#include "Glimra/app/glimra_app.h"
#include "Glimra/app/glimra_version.h"
#include "Glimra/app/main_window.h"
#include "tests/app/app_test_support.h"

namespace glimra::app {
namespace {

// Keeps its state in public fields, so a test can set up a recent list or a waiting save and see
// afterwards what the app did with it.
class FakeStore final : public SavedProjectStore {
public:
    std::vector<RecentProject> recentProjects() const override { return recent; }
    void clearRecentProjects() override {
        recent.clear();
        // Counts clears only; finishing a pending save leaves it alone.
        ++writes;
    }
    Status finishPendingSave() override {
        // The exchange empties `pending` as it fills `written`, so a second call finds nothing
        // waiting and keeps the first result.
        if (pending)
            written = std::exchange(pending, std::nullopt);
        return Status::success();
    }

    std::vector<RecentProject> recent;
    int writes = 0;
    std::optional<std::string> pending, written;
};

class FakeUpdater final : public UpdaterBackend {
public:
    std::string name() const override { return "fake"; }
    void start(int) override {}
    dispatch::Subscription observeCanCheck(std::function<void(bool)> changed) override {
        // Answers during the subscription itself, so the controls are enabled without an event
        // loop turning. Nothing is reported later, which is why an empty subscription will do.
        changed(true);
        return {};
    }
    void checkForUpdates() override { ++*checks; }
    // Shared, because the updater is moved into the app: a test keeps its own copy of this pointer
    // to read the count afterwards.
    std::shared_ptr<int> checks = std::make_shared<int>(0);
};

class MainWindowTest : public QtAppTest {
protected:
    std::unique_ptr<GlimraApp> makeApp(std::unique_ptr<UpdaterBackend> updater = std::make_unique<NoUpdaterBackend>()) {
        AppState::shared().projectIdToOpen.set(std::nullopt);
        return std::make_unique<GlimraApp>(
            app_, GlimraApp::Services{store_,
                                      devices_,
                                      {[] { return std::nullopt; }, [](std::optional<std::string>) {}},
                                      defaults_,
                                      center_,
                                      std::move(updater)});
    }

    static QStringList titles(QMenu* menu) {
        QStringList list;
        // Separators keep a place in the list, so an index into the titles is also the index into
        // `menu->actions()`.
        for (QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return list;
    }

    // Opens the menu (which rebuilds it), saves its picture and closes it again.
    void showMenu(QMenu* menu, const std::string& name) {
        // `popup` returns at once, where `exec` would block until the menu closed and no picture
        // could be taken.
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        saveScreenshot(*menu, name);
        menu->close();
    }

    FakeStore store_;
    audio::FixedAudioDeviceList devices_;
    InMemoryUserDefaults defaults_;
    NotificationCenter center_;
};

TEST_F(MainWindowTest, OpensAtStartSizeAndQuitWaitsForThePendingSave) {
    auto app = makeApp();
    MainWindow& window = app->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Glimra");
    EXPECT_EQ(window.size(), QSize(480, 780));
    saveScreenshot(window, "window");

    store_.pending = "Demo";
    // The zero timer fires once the event loop turns, so the quit comes from inside `exec()`. Qt
    // ignores a quit asked for before its loop runs.
    QTimer::singleShot(0, &window, [&] { window.quitAction()->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(store_.written, "Demo") << "the waiting project is written before the event loop ends";
    EXPECT_EQ(window.quitAction()->shortcut(), QKeySequence(QKeySequence::Quit));
}

// The About box, the Settings card's version row and `glimra --version` read the build's version.
TEST_F(MainWindowTest, TheAboutBoxAndTheProgramShowTheBuildsVersion) {
    auto app = makeApp();
    const std::string version = glimraVersionText();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the project version and an opening bracket.
    EXPECT_EQ(version.rfind(GLIMRA_PROJECT_VERSION " (", 0), 0u) << version;
    EXPECT_EQ(app->window().makeAboutBox()->informativeText().toStdString(), "Version " + version);

    FILE* program = ::popen(GLIMRA_PROGRAM_PATH " --version", "r");
    ASSERT_NE(program, nullptr);
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, program))
        printed += buffer;
    // `pclose` gives the wait status, and 0 there means a normal exit with status 0.
    EXPECT_EQ(::pclose(program), 0);
    EXPECT_EQ(printed, "Glimra " + version + "\n");
}

TEST_F(MainWindowTest, OpenRecentShowsTheStoreAsItIsWhenOpened) {
    auto app = makeApp();
    QMenu* menu = app->window().openRecentMenu();
    EXPECT_EQ(titles(menu), QStringList{"No Recent Projects"});
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    showMenu(menu, "menu-open-recent-empty");

    // A project whose file is away is listed as not available, with the reason, and can be chosen.
    const RecentProject first{Uuid::random(), "Demo"}, second{Uuid::random(), "Demo", "The project file is missing."};
    store_.recent = {first, second};
    // The fake store announces no changes, so the menu learns of the new list only through this
    // signal, as it would on being opened.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(titles(menu), (QStringList{"Demo", "Demo (Not Available)", "---", "Clear Recent"}));
    EXPECT_EQ(menu->actions()[1]->toolTip(), "The project file is missing.");
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    showMenu(menu, "menu-open-recent");
    // Both projects are called "Demo", so only the id can show that each entry opens its own
    // project.
    menu->actions()[1]->trigger();
    EXPECT_EQ(AppState::shared().projectIdToOpen.value(), second.id);
    menu->actions()[0]->trigger();
    EXPECT_EQ(AppState::shared().projectIdToOpen.value(), first.id);

    // Index 3 is Clear Recent, as the separator before it counts as an action.
    menu->actions()[3]->trigger();
    EXPECT_TRUE(store_.recent.empty());
    EXPECT_EQ(store_.writes, 1);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(titles(menu), QStringList{"No Recent Projects"});
}

TEST_F(MainWindowTest, UpdateControlsFollowTheUpdater) {
    auto app = makeApp();
    QAction* check = app->window().checkForUpdatesAction();
    EXPECT_EQ(check->text(), "Check for Updates...");
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->toolTip(), "No updater is configured");
    CheckForUpdatesButton button(app->updaterManager());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), "No updater is configured");
    showMenu(app->window().menuBar()->actions().back()->menu(), "menu-help");

    auto fake = std::make_unique<FakeUpdater>();
    // Taken before the move below, after which `fake` is empty.
    std::shared_ptr<int> checks = fake->checks;
    auto enabled = makeApp(std::move(fake));
    EXPECT_TRUE(enabled->window().checkForUpdatesAction()->isEnabled());
    enabled->window().checkForUpdatesAction()->trigger();
    CheckForUpdatesButton footer(enabled->updaterManager());
    EXPECT_TRUE(footer.isEnabled());
    footer.click();
    // One check came from the menu action and one from the footer button.
    EXPECT_EQ(*checks, 2);
}

TEST_F(MainWindowTest, AudioMenuFollowsTheDevicesAndChoices) {
    devices_.setDevices({{"mic.a", "Built-in Microphone", 2}, {"mic.b", "USB Headset", 1}}, {{"out.a", "Speakers", 2}},
                        false);
    auto app = makeApp();
    QMenu* menu = app->window().audioMenu();
    // The chosen entry has an icon and a shorter indent; the others have no icon and a deeper one.
    // The indent in these titles therefore tells which device is chosen.
    EXPECT_EQ(titles(menu), (QStringList{"Input", " Built-in Microphone", "    USB Headset", "---", "Output",
                                         " System Default", "---", "    Speakers", "---", "Refresh Devices"}));
    EXPECT_FALSE(menu->actions()[1]->icon().isNull()) << "the chosen microphone carries the check mark";
    EXPECT_TRUE(menu->actions()[2]->icon().isNull());
    showMenu(menu, "menu-audio");

    // Index 7 is Speakers: headings and separators count too, with Output at 4 and System Default
    // at 5.
    menu->actions()[7]->trigger();
    EXPECT_EQ(defaults_.stringValue(kAudioOutputDeviceDefaultsKey), "out.a");
    // Read without opening the menu again: this menu follows a choice, and the device change
    // below, by itself.
    EXPECT_EQ(titles(menu)[7], " Speakers");
    // The chosen output goes away with the others, so the mark is expected back on System Default.
    devices_.setDevices({}, {});
    EXPECT_EQ(titles(menu), (QStringList{"Input", "No audio input devices", "---", "Output", " System Default", "---",
                                         "No audio output devices", "---", "Refresh Devices"}));
    showMenu(menu, "menu-audio-empty");
}

}  // namespace
}  // namespace glimra::app
