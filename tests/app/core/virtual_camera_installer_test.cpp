/*
 * Runs VirtualCameraInstaller against shell scripts in a temporary folder, so processes really
 * start but no kernel module is loaded. A test writes the scripts, builds an installer on the
 * fixture's seams, calls installVirtualCamera() and then drains or advances the manual dispatcher
 * to let the work and the waiting happen. The outcome is read from installState, and what was run
 * from the argument files the scripts leave behind. The last test uses the machine's own seams and
 * goes on only where the device is already there.
 */
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Glimra/app/core/virtual_camera_installer.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/support/test_environment.h"

namespace glimra::app {
namespace {

using namespace std::chrono_literals;
using Kind = InstallState::Kind;

// Stand-ins for pkexec and modinfo in a throwaway folder: each records its arguments, one per
// line, and exits with the status the test chose (pkexec also writes the chosen error text and
// can make the device appear).
class VirtualCameraInstallerTest : public ::testing::Test {
protected:
    // The default is a machine where modinfo finds the module but pkexec is absent: a test that
    // needs pkexec calls writePkexec() first. The modprobe path is only handed to the pkexec
    // script as an argument, so it is not run.
    void SetUp() override {
        folder_ = testing::makeTempFolder("installer");
        seams_.pkexec = folder_ / "pkexec";
        seams_.modprobe = "/usr/sbin/modprobe";
        seams_.modinfo = folder_ / "modinfo";
        seams_.loadedModuleFolder = folder_ / "sys-module-v4l2loopback";
        // Looks at the disk on each call, so a file made later, by the pkexec script or by the
        // test, counts as the device arriving.
        seams_.deviceExists = [this] { return std::filesystem::exists(folder_ / "device"); };
        writeModinfo(0);
    }

    void writeScript(const std::filesystem::path& path, const std::string& body) {
        // The temporary stream closes at the end of this statement, so the script is whole on disk
        // before it is made executable and run. Each run overwrites the argument file, which
        // therefore holds the last run only.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << path.string() << ".args\"\n"
                            << body;
        ::chmod(path.c_str(), 0755);
    }
    void writeModinfo(int status) { writeScript(seams_.modinfo, "exit " + std::to_string(status) + "\n"); }
    // The error text goes between single quotes in the script, so it must not hold one itself.
    // Passing it through '%s' keeps its line breaks and percent signs as they are.
    void writePkexec(int status, const std::string& error = "", bool makesDevice = false) {
        std::string body;
        if (!error.empty())
            body += "printf '%s' '" + error + "' >&2\n";
        if (makesDevice)
            body += "touch \"" + (folder_ / "device").string() + "\"\n";
        writeScript(seams_.pkexec, body + "exit " + std::to_string(status) + "\n");
    }
    // Gives an empty string when the program has not run, since its argument file is then missing.
    std::string recorded(const std::filesystem::path& program) {
        std::ifstream in(program.string() + ".args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    VirtualCameraInstaller::Seams seams_;
    dispatch::ManualDispatcher dispatcher_;
};

TEST_F(VirtualCameraInstallerTest, ApprovedLoadWithDeviceActivatesWithTheFixedArguments) {
    writePkexec(0, "", true);
    VirtualCameraInstaller installer(dispatcher_, seams_);
    std::vector<Kind> seen;
    auto watch = installer.installState.subscribe([&](const InstallState& s) { seen.push_back(s.kind); });
    installer.installVirtualCamera();
    dispatcher_.drain();
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activated});
    // Idle is the value delivered on subscribing; the other two come from the install.
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::idle, Kind::activating, Kind::activated}));
    EXPECT_EQ(recorded(seams_.pkexec), "/usr/sbin/modprobe\nv4l2loopback\ncard_label=GlimraCam\nexclusive_caps=1\n");
    EXPECT_EQ(recorded(seams_.modinfo), "v4l2loopback\n");
}

TEST_F(VirtualCameraInstallerTest, ExistingDeviceActivatesWithoutRunningAnything) {
    std::ofstream(folder_ / "device") << "";
    writePkexec(0);
    VirtualCameraInstaller installer(dispatcher_, seams_);
    installer.installVirtualCamera();
    // Checked before the drain: a device that is already there is found within the call itself.
    // The drain below then gives any wrongly queued process its chance to leave an argument file.
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activated});
    dispatcher_.drain();
    EXPECT_FALSE(std::filesystem::exists(seams_.pkexec.string() + ".args"));
    EXPECT_FALSE(std::filesystem::exists(seams_.modinfo.string() + ".args"));
}

TEST_F(VirtualCameraInstallerTest, OutcomesOfTheChecksAndOfPkexec) {
    const std::string longLine(300, 'e');
    // Each row sets up the machine and names the state it must end in. A loaded module gets as far
    // as pkexec although modinfo would fail with 1. From the error text the first line that is not
    // empty is kept, so the leading line break and "more" are dropped; 300 letters are cut to 200,
    // and with no text at all the message gives the exit status.
    struct Case {
        const char* name;
        int modinfoStatus;
        bool moduleLoaded;
        bool hasPkexec;
        int pkexecStatus;
        std::string pkexecError;
        InstallState expected;
    } const cases[] = {
        {"module missing", 1, false, true, 0, "", InstallState::failed(VirtualCameraInstaller::kModuleMissingMessage)},
        {"loaded module needs no modinfo", 1, true, true, 126, "", {Kind::needsApproval}},
        {"no pkexec", 0, false, false, 0, "", InstallState::failed("pkexec is not installed.")},
        {"dialog dismissed", 0, false, true, 126, "", {Kind::needsApproval}},
        {"refused", 0, false, true, 127, "\nError executing command as another user: Not authorized\nmore\n",
         InstallState::failed("Error executing command as another user: Not authorized")},
        {"long error cut", 0, false, true, 1, longLine, InstallState::failed(std::string(200, 'e'))},
        {"silent failure", 0, false, true, 1, "", InstallState::failed("pkexec ended with status 1.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so what the row before left must go first; otherwise "no
        // pkexec" would find the script of an earlier row. Removing something that is not there is
        // no error.
        std::filesystem::remove(seams_.pkexec);
        std::filesystem::remove(seams_.loadedModuleFolder);
        writeModinfo(c.modinfoStatus);
        if (c.moduleLoaded)
            std::filesystem::create_directory(seams_.loadedModuleFolder);
        if (c.hasPkexec)
            writePkexec(c.pkexecStatus, c.pkexecError);
        VirtualCameraInstaller installer(dispatcher_, seams_);
        installer.installVirtualCamera();
        dispatcher_.drain();
        EXPECT_EQ(installer.installState.value(), c.expected);
    }
}

TEST_F(VirtualCameraInstallerTest, NoDeviceWithinThreeSecondsFails) {
    writePkexec(0);
    VirtualCameraInstaller installer(dispatcher_, seams_);
    installer.installVirtualCamera();
    dispatcher_.drain();
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activating});
    installer.installVirtualCamera();  // still activating: does nothing
    dispatcher_.drain();
    // 2900 ms is just inside the three seconds, and the 200 ms further on make 3100 ms, just past
    // them.
    dispatcher_.advance(2900ms);
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activating});
    dispatcher_.advance(200ms);
    EXPECT_EQ(installer.installState.value(), InstallState::failed("No GlimraCam device appeared."));
}

TEST_F(VirtualCameraInstallerTest, DeviceAppearingLateStillActivates) {
    writePkexec(0);
    VirtualCameraInstaller installer(dispatcher_, seams_);
    installer.installVirtualCamera();
    dispatcher_.drain();
    dispatcher_.advance(1s);
    std::ofstream(folder_ / "device") << "";
    // The installer has to look for the device repeatedly while it waits: one look at the start or
    // at the three-second limit would leave it activating here.
    dispatcher_.advance(150ms);
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activated});
}

TEST(VirtualCameraInstallerSystemTest, DeviceLookupOnThisMachine) {
    // Only the read-only lookup runs here; nothing is loaded or installed.
    const auto seams = VirtualCameraInstaller::systemSeams();
    EXPECT_EQ(seams.pkexec, "/usr/bin/pkexec");
    EXPECT_EQ(seams.modprobe, "/usr/sbin/modprobe");
    // The skip has to come before the install call: without a device that call would go on to the
    // real pkexec.
    if (!seams.deviceExists())
        GTEST_SKIP()
            << "No GlimraCam loopback device on this machine (load v4l2loopback with card_label=GlimraCam to run).";
    dispatch::ManualDispatcher dispatcher;
    VirtualCameraInstaller installer(dispatcher, seams);
    installer.installVirtualCamera();
    EXPECT_EQ(installer.installState.value(), InstallState{Kind::activated});
}

}  // namespace
}  // namespace glimra::app
