#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/capture/screen_stream.h"
#include "platform/capture/shareable_content.h"
#include "platform/foundation/result.h"

// What the screen capture service needs of the system: the access check, the lists of displays and
// windows, the main screen's scale and capture streams. The X11 implementation serves the app; tests
// hand the service a stand-in.
//
// Thread: preflightAccess, accessProblem, mainScreenScale and bundleDescription on the main thread;
// requestAccess (it may wait for the user), shareableContent and the streams' start and stop on the
// service's worker queue (they block).
namespace glimra::capture {

class ScreenCapturePlatform {
public:
    virtual ~ScreenCapturePlatform() = default;

    // Whether capturing is allowed now; never asks the user.
    virtual bool preflightAccess() = 0;
    // Asks for access where the system requires it; returns whether it is granted now.
    virtual bool requestAccess() = 0;
    virtual Result<ShareableContent> shareableContent() = 0;
    // Pixels per point of the main screen; none when there is no screen.
    virtual std::optional<double> mainScreenScale() = 0;
    // A stream that starts only when asked to; null when none can be made.
    virtual std::unique_ptr<ScreenStream> makeStream(const ScreenCaptureFilter& filter,
                                                     const ScreenStreamConfiguration& configuration) = 0;
    // "<application identifier> at <program folder>", for logs.
    virtual std::string bundleDescription() = 0;

    // What to tell the user while access is missing, where the system says why (the picker was
    // cancelled, sharing ended); none for the service's own wording.
    virtual std::optional<std::string> accessProblem() { return std::nullopt; }
    // Whether the user chooses the screen or window in the system's own picker (requestAccess
    // opens it), rather than from the lists of shareableContent.
    virtual bool choosesInSystemPicker() const { return false; }
    // Which kind of source the next requestAccess asks the picker for.
    virtual void preferSourceKind(ScreenCaptureFilter::Kind kind) { (void)kind; }
    // Forgets the current choice, so the next requestAccess shows the picker again.
    virtual void forgetChoice() {}
    // Whether the clicks, keys and scrolls of other programs can be listened to during a take.
    virtual bool recordsClicksAndKeys() const { return true; }
    // What a take cannot do here, for the user beside the "Cursor" and "Audio" options (clicks and
    // keys that are not recorded, a pointer that cannot be left out); none when nothing is missing.
    // Never waits for the user.
    virtual std::optional<std::string> optionsNote() { return std::nullopt; }
};

// "<application identifier> at <program folder>", for logs.
std::string programDescription();

// X11 needs no grant: access is there whenever the display can be opened, and asking changes
// nothing. One point is one pixel.
std::shared_ptr<ScreenCapturePlatform> makeX11ScreenCapturePlatform();

}  // namespace glimra::capture
