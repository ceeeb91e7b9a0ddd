#pragma once

#include <memory>

#include <QApplication>
#include <QSize>

#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/preview/audio_fx_meter_bridge.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/inspectors/fake_audio_rack_ports.h"

namespace glimra::inspectors::testing {

// The audio rack on a fake editor and preview, with a real meter model on a manual clock. A
// QApplication must exist before open().
struct RackHarness {
    void open(FakeProject project, QSize size) {
        editor_ = std::make_unique<FakeRackEditor>(std::move(project));
        controller_ = std::make_unique<AudioRackController>(*editor_, preview_, dispatcher_.mainQueue());
        meters_ = std::make_unique<preview::AudioFXMeterViewModel>(dispatcher_, bridge_);
        panel_ = std::make_unique<AudioRackPanel>(*controller_, meters_->levels());
        panel_->resize(size);
        panel_->show();
        QApplication::processEvents();
    }

    dispatch::ManualDispatcher dispatcher_;
    preview::AudioFXMeterBridge bridge_{dispatcher_.clock()};
    FakeRackPreview preview_;
    std::unique_ptr<FakeRackEditor> editor_;
    std::unique_ptr<AudioRackController> controller_;
    std::unique_ptr<preview::AudioFXMeterViewModel> meters_;
    std::unique_ptr<AudioRackPanel> panel_;
};

}  // namespace glimra::inspectors::testing
