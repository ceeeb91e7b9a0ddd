/*
 * Shows the main preview card and, when the plan has one, a second card beside it, and keeps both
 * in step with the recording engine. Each change it follows ends in rebuild(): inputs() takes a
 * snapshot, planPreviewArea() turns it into a height and a choice of cards, and the two place
 * methods carry that out. A card that still fits the plan is kept, so that a rebuild need not tear
 * down a preview. Subscriptions to the engine last as long as the area; those to its camera source
 * and screen manager are renewed, as these can come and go.
 */
#include "Glimra/app/preview_area.h"

#include <QHBoxLayout>

#include "Glimra/app/core/recording_manager_engine.h"
#include "Glimra/app/glimra_preview_card.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/remote_camera_preview_card.h"
#include "Glimra/app/screen_capture_preview_card.h"

namespace glimra::app {
namespace {

// No device stays no name, which differs from a device whose name is empty.
std::optional<std::string> deviceName(const std::optional<capture::CaptureDevice>& device) {
    if (!device)
        return std::nullopt;
    return device->localizedName;
}

}  // namespace

PreviewArea::PreviewArea(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    capture::RecordingManager& engine = services_.engine;
    // Generic, so that one handler serves flags, devices and the source mode alike. The value is
    // ignored because rebuild() reads everything again.
    const auto changed = [this](const auto&) { rebuild(); };
    // The engine's services may have been replaced, so they are followed anew first and then the
    // cards are rebuilt from them.
    subscriptions_.push_back(engine.changeCount().subscribe([this](uint64_t) {
        followServices();
        rebuild();
    }));
    subscriptions_.push_back(engine.useRemoteCamera().subscribe(changed));
    subscriptions_.push_back(engine.isRecording().subscribe(changed));
    subscriptions_.push_back(engine.primaryVideoDevice().subscribe(changed));
    subscriptions_.push_back(engine.secondaryVideoDevice().subscribe(changed));
    subscriptions_.push_back(engine.hasPrimaryVideo().subscribe(changed));
    subscriptions_.push_back(engine.hasSecondaryVideo().subscribe(changed));
    subscriptions_.push_back(services_.secondSourceMode.subscribe(changed));
}

PreviewArea::~PreviewArea() {
    // The handlers hold this object, so they go first, while the other members are still whole. A
    // change that came during the members' destruction would otherwise rebuild a half-destroyed
    // area.
    subscriptions_.clear();
    serviceSubscriptions_.clear();
}

void PreviewArea::followServices() {
    // Without this, each engine change would add another set of subscriptions: after three of
    // them, one change of resolution would rebuild three times.
    serviceSubscriptions_.clear();
    const auto changed = [this](const auto&) { rebuild(); };
    if (const auto source = services_.engine.remoteCameraSource()) {
        serviceSubscriptions_.push_back(source->isActive().subscribe(changed));
        serviceSubscriptions_.push_back(source->resolution().subscribe(changed));
    }
    if (capture::ScreenCaptureManager* screen = services_.engine.screenCaptureManager()) {
        serviceSubscriptions_.push_back(screen->hasPermission.subscribe(changed));
        // Only whether a source is chosen matters here; the card follows the choice itself.
        serviceSubscriptions_.push_back(screen->selectedSource.subscribe(changed));
    }
}

// A service that is absent leaves its fields at their defaults, and its "has" flag is what tells
// the plan so.
PreviewAreaInputs PreviewArea::inputs() const {
    const capture::RecordingManager& engine = services_.engine;
    PreviewAreaInputs in;
    in.useRemoteCamera = engine.useRemoteCamera().value();
    if (const auto source = engine.remoteCameraSource()) {
        in.hasRemoteCameraSource = true;
        in.remoteCameraIsActive = source->isActive().value();
        in.remoteWidth = source->resolution().value().width;
        in.remoteHeight = source->resolution().value().height;
    }
    in.primaryDeviceName = deviceName(engine.primaryVideoDevice().value());
    in.hasPrimaryVideo = engine.hasPrimaryVideo().value();
    in.secondaryDeviceName = deviceName(engine.secondaryVideoDevice().value());
    in.hasSecondaryVideo = engine.hasSecondaryVideo().value();
    in.secondSourceMode = services_.secondSourceMode.value();
    if (const capture::ScreenCaptureManager* screen = engine.screenCaptureManager()) {
        in.hasScreenCaptureManager = true;
        in.screenHasPermission = screen->hasPermission.value();
        in.screenSourceSelected = screen->selectedSource.value().has_value();
    }
    in.isRecording = engine.isRecording().value();
    return in;
}

void PreviewArea::rebuild() {
    // The plan comes first, as both place methods read plan_ and not the engine's flags.
    plan_ = planPreviewArea(inputs());
    setFixedHeight(plan_.height);
    placeMainCard();
    placeSecondCard();
}

// Gives back the existing card with new content when it is a camera card; otherwise, also when the
// slot is empty, a new card without a parent, which the caller must put into the row.
GlimraPreviewCard* PreviewArea::cameraCard(QWidget* existing, const CameraCardContent& content,
                                           std::shared_ptr<capture::CaptureSession> session, bool primary) {
    GlimraPreviewCard::Content card{QString::fromStdString(content.title),
                                    content.icon,
                                    std::move(session),
                                    content.hasVideo,
                                    content.isActive,
                                    content.isRecording,
                                    {},
                                    {}};
    if (primary) {
        // Only the primary card hands its layer to the engine. The handler keeps the engine's
        // address and not this area, so the engine has to outlive the card.
        card.onPreviewLayerReady = [engine = &services_.engine](const std::shared_ptr<capture::PreviewLayer>& layer) {
            engine->attachPrimaryPreviewLayer(layer);
        };
    }
    if (auto* camera = qobject_cast<GlimraPreviewCard*>(existing)) {
        camera->setContent(std::move(card));
        return camera;
    }
    return new GlimraPreviewCard(services_.dispatcher.mainQueue(), std::move(card));
}

void PreviewArea::placeMainCard() {
    QWidget* next = nullptr;
    if (plan_.main == MainPreviewCard::remoteCamera) {
        const auto source = services_.engine.remoteCameraSource();
        auto* phone = qobject_cast<RemoteCameraPreviewCard*>(main_.data());
        // A phone card is tied to the source it was made with, so it is kept only while that
        // source is the same one; a new source gets a new card.
        next = phone && remoteSource_ == source
                   ? phone
                   : new RemoteCameraPreviewCard(services_.dispatcher, RemoteCameraPreviewSource::of(source),
                                                 services_.engine.isRecording());
        remoteSource_ = source;
    } else {
        // Relies on the plan filling mainCamera whenever the main card is not the phone.
        next = cameraCard(main_, *plan_.mainCamera, services_.engine.captureSetup().primarySession(), true);
    }
    // The card in place was kept and is already up to date; going on would delete the very card
    // that is to be shown.
    if (next == main_)
        return;
    delete main_.data();
    main_ = next;
    // Position 0 keeps the main card at the left even when the second card is already in the row.
    row_->insertWidget(0, next, 1);
}

void PreviewArea::placeSecondCard() {
    // Stays null when the plan wants no second card; the old one is then deleted below and nothing
    // takes its place.
    QWidget* next = nullptr;
    if (plan_.second == SecondPreviewCard::screen) {
        capture::ScreenCaptureManager* manager = services_.engine.screenCaptureManager();
        auto* screen = qobject_cast<ScreenCapturePreviewCard*>(second_.data());
        // As with the phone, the card is kept only for the same manager. A new one dereferences
        // the manager, so the plan may choose this card only while the engine has one.
        next = screen && screenManager_ == manager
                   ? screen
                   : new ScreenCapturePreviewCard(services_.dispatcher, *manager, services_.engine.isRecording(),
                                                  services_.stillCapturer);
        screenManager_ = manager;
    } else if (plan_.second == SecondPreviewCard::camera) {
        next = cameraCard(second_, *plan_.secondCamera, services_.engine.captureSetup().secondarySession(), false);
    }
    if (next == second_)
        return;
    delete second_.data();
    second_ = next;
    // Added at the end, to the right of the main card, with the same stretch of 1, so that neither
    // is favoured when the width is shared.
    if (next)
        row_->addWidget(next, 1);
}

void installPreviewArea(RecorderScreen& screen, ContentView& view) {
    // Only this kind of recorder gives access to the recording manager that the cards need; with
    // another kind the screen is left as it is.
    auto* engine = dynamic_cast<RecordingManagerEngine*>(&view.recorder());
    if (!engine)
        return;
    auto* area = new PreviewArea({view.dispatcher(), engine->engine(), view.secondSourceMode,
                                  makeScreenStillCapturer(view.dispatcher(), engine->engine())});
    // The height passed is that of the present plan; later changes are made by the area itself in
    // rebuild().
    screen.setPreviewRow(area, area->plan().height);
}

}  // namespace glimra::app
