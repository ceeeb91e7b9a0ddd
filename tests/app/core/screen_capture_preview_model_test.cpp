/*
 * Tests when the preview model asks for a still of the selected screen source and which answers it
 * accepts. The model watches the manager's source and the recording flag; its capture function is
 * replaced by one that stores the request, so a test answers by calling `done` when and in the
 * order it likes. Requests are followed only between appear() and disappear(), and stills are told
 * apart by their width.
 */
#include <gtest/gtest.h>

#include "Glimra/app/core/screen_capture_preview_model.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/app/no_screens_platform.h"

namespace glimra::app {
namespace {

using capture::ScreenCaptureSource;

ScreenCaptureSource display(uint32_t id) {
    capture::DisplayInfo info;
    info.displayID = id;
    info.width = 1920;
    info.height = 1080;
    return ScreenCaptureSource::display(info);
}

// A still of `width` pixels, so the tests can tell which request it answers.
graphics::Frame stillOfWidth(int width) {
    return graphics::Frame::allocate(width, 10);
}

class ScreenCapturePreviewModelTest : public ::testing::Test {
protected:
    struct Request {
        ScreenCaptureSource source;
        bool cursor;
        ScreenCapturePreviewModel::StillDone done;
    };

    // The members, the model among them, are already built when this body runs. The model has not
    // appeared yet, so setting the source asks for nothing.
    ScreenCapturePreviewModelTest() { manager_.selectedSource.set(display(1)); }

    int stillWidth() const { return model_->previewImage().value().width(); }

    dispatch::ManualDispatcher dispatcher_;
    capture::ScreenCaptureManager manager_{dispatcher_, std::make_shared<testing::NoScreensPlatform>()};
    dispatch::Published<bool> recording_{false};
    std::vector<Request> requests_;
    // Declared last because it is built from the manager and the recording flag and its callback
    // fills requests_: it is created after them and destroyed before them.
    std::unique_ptr<ScreenCapturePreviewModel> model_ = std::make_unique<ScreenCapturePreviewModel>(
        manager_, recording_,
        [this](const ScreenCaptureSource& source, bool cursor, ScreenCapturePreviewModel::StillDone done) {
            requests_.push_back({source, cursor, std::move(done)});
        });
};

TEST_F(ScreenCapturePreviewModelTest, AppearingTakesOneStillWithTheCursorFlagOfThatMoment) {
    // Set before appearing, so the first request must carry this value.
    manager_.showCursor.set(false);
    model_->appear();
    ASSERT_EQ(requests_.size(), 1u);  // the source present on appearing is not a change
    EXPECT_EQ(requests_[0].source, display(1));
    EXPECT_FALSE(requests_[0].cursor);
    EXPECT_TRUE(model_->isCapturing());
    requests_[0].done(stillOfWidth(480));
    EXPECT_EQ(stillWidth(), 480);
    EXPECT_FALSE(model_->isCapturing());
    // The cursor flag alone takes no still; the next one uses it.
    manager_.showCursor.set(true);
    EXPECT_EQ(requests_.size(), 1u);
    manager_.selectedSource.set(display(2));
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_TRUE(requests_[1].cursor);
}

TEST_F(ScreenCapturePreviewModelTest, TheOldStillStaysUntilTheNewOneAndTheLastOfTwoSwitchesWins) {
    model_->appear();
    requests_[0].done(stillOfWidth(100));
    manager_.selectedSource.set(display(2));
    manager_.selectedSource.set(display(3));
    ASSERT_EQ(requests_.size(), 3u);
    // Two newer requests are open, yet the picture does not go blank in between.
    EXPECT_EQ(stillWidth(), 100);
    requests_[2].done(stillOfWidth(300));
    // The answer for display 2 arrives after the one for display 3 and is dropped, so the width
    // stays 300 and does not become 200.
    requests_[1].done(stillOfWidth(200));  // the first switch finishes last
    EXPECT_EQ(stillWidth(), 300);
}

TEST_F(ScreenCapturePreviewModelTest, FailuresRecordingAndDisappearingTakeOrKeepNothing) {
    model_->appear();
    requests_[0].done(Error{"The window is closed or hidden.", {}});
    EXPECT_FALSE(model_->previewImage().value());  // still "Loading preview..."

    recording_.set(true);
    manager_.selectedSource.set(display(2));
    // The source changed, but no second request was made during the recording.
    EXPECT_EQ(requests_.size(), 1u);
    recording_.set(false);

    model_->refreshScreenPreview();
    ASSERT_EQ(requests_.size(), 2u);
    model_->disappear();
    requests_[1].done(stillOfWidth(480));  // late: dropped
    EXPECT_FALSE(model_->previewImage().value());
    manager_.selectedSource.set(display(3));
    // After disappear() a change of source is no longer followed, so the count stays at 2.
    EXPECT_EQ(requests_.size(), 2u);

    // A still that comes back after the model is gone changes nothing.
    model_->appear();
    ASSERT_EQ(requests_.size(), 3u);
    auto done = requests_[2].done;
    // The model goes while its request is open, so the callback kept above is called with no model
    // behind it.
    model_.reset();
    done(stillOfWidth(480));
}

TEST_F(ScreenCapturePreviewModelTest, NoSourceNoStill) {
    manager_.selectedSource.set(std::nullopt);
    model_->appear();
    EXPECT_TRUE(requests_.empty());
    EXPECT_FALSE(model_->isCapturing());
}

}  // namespace
}  // namespace glimra::app
