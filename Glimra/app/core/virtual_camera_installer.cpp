/*
 * Loads the loopback video module through pkexec and waits for its device to appear. A request
 * starts on the main queue, runs the blocking programs on a serial queue and posts a Check back,
 * from which finishChecks sets the outcome or starts the polling in waitForDevice. busy_ is set
 * along that whole path and used on the main queue only, so it needs no lock.
 */
#include "Glimra/app/core/virtual_camera_installer.h"

#include <chrono>
#include <utility>

#include "platform/camera_extension/loopback_device_lookup.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_runner.h"

namespace glimra::app {
namespace {

using namespace std::chrono_literals;

constexpr dispatch::Duration kDeviceWait = 3s;
constexpr dispatch::Duration kDevicePollInterval = 100ms;

}  // namespace

// What the install queue found out, handed back to the main queue.
struct VirtualCameraInstaller::Check {
    bool moduleAvailable = false;
    bool pkexecAvailable = false;
    // False both when pkexec could not start and when it was not tried, so the two availability
    // flags must be tested first.
    bool ran = false;
    int exitStatus = 0;
    std::string failure;  // the program could not start, or its first error line
};

VirtualCameraInstaller::Seams VirtualCameraInstaller::systemSeams() {
    Seams seams;
    seams.deviceExists = [] { return camera_extension::findGlimraCamDevice().has_value(); };
    return seams;
}

VirtualCameraInstaller::VirtualCameraInstaller(dispatch::Dispatcher& dispatcher, Seams seams)
    : installState(InstallState{}, dispatch::mainThreadCheck(dispatcher)),
      dispatcher_(dispatcher),
      seams_(std::move(seams)),
      requestQueue_(dispatcher.makeSerialQueue("com.tervox.glimra.virtual-camera.install")) {}

VirtualCameraInstaller::~VirtualCameraInstaller() = default;

void VirtualCameraInstaller::installVirtualCamera() {
    if (busy_)
        return;
    if (seams_.deviceExists()) {
        installState.set({InstallState::Kind::activated});
        return;
    }
    busy_ = true;
    // This token expires with the installer; the tasks posted back to the main queue test it
    // before they use a member.
    std::weak_ptr<bool> alive = alive_;
    // The queue's work touches nothing of the installer, which may go while a program runs.
    dispatch::Queue& main = dispatcher_.mainQueue();
    requestQueue_->async([this, alive, &main, seams = seams_] {
        Check check;
        std::error_code error;
        // With an error_code a failed lookup gives false instead of throwing, and modinfo is asked
        // next.
        check.moduleAvailable = std::filesystem::exists(seams.loadedModuleFolder, error);
        if (!check.moduleAvailable) {
            const auto found = runProcess({seams.modinfo, {"v4l2loopback"}});
            check.moduleAvailable = found.ok() && found->exitStatus == 0;
        }
        check.pkexecAvailable = isExecutableFile(seams.pkexec);
        if (check.moduleAvailable && check.pkexecAvailable) {
            // Posted before the blocking run, so the state can change while the approval dialog is
            // still open.
            main.async([this, alive] {
                if (!alive.expired())
                    installState.set({InstallState::Kind::activating});
            });
            const auto outcome = runProcess(
                {seams.pkexec, {seams.modprobe.string(), "v4l2loopback", "card_label=GlimraCam", "exclusive_caps=1"}});
            check.ran = outcome.ok();
            if (outcome.ok()) {
                check.exitStatus = outcome->exitStatus;
                check.failure = firstMeaningfulLine(outcome->standardError, kMaxMessageCharacters);
                // A silent failure still needs a text: status 1 without error output gives "pkexec
                // ended with status 1."
                if (check.failure.empty())
                    check.failure = "pkexec ended with status " + std::to_string(outcome->exitStatus) + ".";
            } else {
                check.failure = firstMeaningfulLine(outcome.error().message, kMaxMessageCharacters);
            }
        }
        main.async([this, alive, check = std::move(check)] {
            if (!alive.expired())
                finishChecks(check);
        });
    });
}

void VirtualCameraInstaller::finishChecks(const Check& check) {
    // Cleared up front, so each branch that ends the request lets a new one start; only the
    // success branch sets it again.
    busy_ = false;
    if (!check.moduleAvailable) {
        installState.set(InstallState::failed(kModuleMissingMessage));
    } else if (!check.pkexecAvailable) {
        installState.set(InstallState::failed(kNoPkexecMessage));
    } else if (!check.ran) {
        installState.set(InstallState::failed(check.failure));
    } else if (check.exitStatus == kDismissedExitStatus) {
        installState.set({InstallState::Kind::needsApproval});
    } else if (check.exitStatus != 0) {
        logMessage(LogCategory::error, "Virtual camera module did not load: " + check.failure);
        installState.set(InstallState::failed(check.failure));
    } else {
        busy_ = true;  // still activating until the device shows up
        waitForDevice(dispatch::Duration::zero());
    }
}

// Looks for the device, then schedules itself again with the sum of the intervals so far: 0 ms,
// 100 ms, and so on to 3000 ms, which makes at most 31 looks. The sum counts intervals and not
// clock time, so slow lookups or late timers stretch the real wait beyond 3 s.
void VirtualCameraInstaller::waitForDevice(dispatch::Duration waited) {
    if (seams_.deviceExists()) {
        busy_ = false;
        installState.set({InstallState::Kind::activated});
        return;
    }
    if (waited >= kDeviceWait) {
        busy_ = false;
        installState.set(InstallState::failed(kNoDeviceMessage));
        return;
    }
    deviceTimer_ = dispatcher_.scheduleOnce(kDevicePollInterval, dispatcher_.mainQueue(),
                                            [this, waited] { waitForDevice(waited + kDevicePollInterval); });
}

}  // namespace glimra::app
