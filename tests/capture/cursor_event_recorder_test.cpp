/*
 * Tests that clicks, keys and scrolls turn into cursor events whose positions run from 0 to 1
 * across the recorded rectangle. Two tests hand events straight to handleTapEvent with a tap that
 * cannot be created, so they need no display; the fixture at the end uses a real tap, with xdotool
 * producing the input. Events count only between startRecording and stopRecording, and a further
 * stopRecording returns the same list until the next start clears it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "Glimra/capture/cursor_event_recorder.h"
#include "tests/capture/captured_log.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
using input::TapEvent;
using input::TapEventType;
using Type = model::CursorEvent::EventType;

// The failure is logged, yet the recorder still counts as started and accepts events through
// handleTapEvent, which is what lets these tests run without a display.
CursorEventRecorder::TapFactory noTap() {
    return [](uint64_t, input::EventTap::Callback) -> Result<std::unique_ptr<input::EventTap>> {
        return Error{"no display here", {}};
    };
}

TEST(CursorEventRecorderTest, NormalisesEventsInsideTheRectangleAndDropsTheRest) {
    struct Case {
        const char* name;
        TapEvent event;
        std::optional<model::CursorEvent> expected;  // timestamp not compared
    };
    // Positions are divided by the rectangle's size: 480 of 1920 and 270 of 1080 give 0.25 each.
    // Both edges belong to the rectangle, so x 1920 gives 1 while 1921 is dropped. A click count
    // of 2 or more is a double click and 0 is still a click; a key press is placed, or dropped, by
    // the pointer position it carries.
    const Case cases[] = {
        {"centre", {TapEventType::leftMouseDown, 960, 540, 1}, model::CursorEvent{0, {0.5, 0.5}, Type::click}},
        {"top-left corner", {TapEventType::leftMouseDown, 0, 0, 1}, model::CursorEvent{0, {0, 0}, Type::click}},
        {"bottom-right corner",
         {TapEventType::leftMouseDown, 1920, 1080, 1},
         model::CursorEvent{0, {1, 1}, Type::click}},
        {"one pixel right", {TapEventType::leftMouseDown, 1921, 540, 1}, std::nullopt},
        {"one pixel above", {TapEventType::leftMouseDown, 960, -1, 1}, std::nullopt},
        {"second press",
         {TapEventType::leftMouseDown, 480, 270, 2},
         model::CursorEvent{0, {0.25, 0.25}, Type::doubleClick}},
        {"third press",
         {TapEventType::rightMouseDown, 480, 270, 3},
         model::CursorEvent{0, {0.25, 0.25}, Type::doubleClick}},
        {"right button", {TapEventType::rightMouseDown, 480, 810, 1}, model::CursorEvent{0, {0.25, 0.75}, Type::click}},
        {"click count 0", {TapEventType::leftMouseDown, 480, 810, 0}, model::CursorEvent{0, {0.25, 0.75}, Type::click}},
        {"key", {TapEventType::keyDown, 1440, 270, 0}, model::CursorEvent{0, {0.75, 0.25}, Type::keypress}},
        {"key outside", {TapEventType::keyDown, 2000, 270, 0}, std::nullopt},
        {"scroll", {TapEventType::scrollWheel, 0, 1080, 0}, model::CursorEvent{0, {0, 1}, Type::scroll}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorEventRecorder recorder(noTap());
        recorder.startRecording({{0, 0}, {1920, 1080}});
        recorder.handleTapEvent(c.event);
        const auto events = recorder.stopRecording();
        if (!c.expected) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].position, c.expected->position);
        EXPECT_EQ(events[0].type, c.expected->type);
        // The time comes from a running clock, so only its sign can be checked.
        EXPECT_GE(events[0].timestamp, 0);
    }
}

TEST(CursorEventRecorderTest, EmptyRectanglesAndStoppedRecordersKeepNothing) {
    CursorEventRecorder recorder(noTap());
    recorder.handleTapEvent({TapEventType::leftMouseDown, 10, 10, 1});  // before any start
    EXPECT_TRUE(recorder.stopRecording().empty());

    // No width to divide by: even a press exactly on the rectangle's left edge is dropped.
    recorder.startRecording({{0, 0}, {0, 1080}});
    recorder.handleTapEvent({TapEventType::leftMouseDown, 0, 10, 1});
    EXPECT_TRUE(recorder.stopRecording().empty());

    recorder.startRecording({{100, 50}, {200, 100}});
    recorder.handleTapEvent({TapEventType::leftMouseDown, 150, 75, 1});
    const auto first = recorder.stopRecording();
    recorder.handleTapEvent({TapEventType::leftMouseDown, 150, 75, 1});  // after the stop
    ASSERT_EQ(first.size(), 1u);
    // The origin is subtracted before dividing: (150 - 100) / 200 and (75 - 50) / 100 are both
    // 0.25.
    EXPECT_EQ(first[0].position, (model::Point{0.25, 0.25}));
    // The press sent after the stop was not added, and stopping twice does not lose the list.
    EXPECT_EQ(recorder.stopRecording(), first);

    recorder.startRecording({{100, 50}, {200, 100}});  // a new start clears the list
    EXPECT_TRUE(recorder.stopRecording().empty());
}

TEST(CursorEventRecorderTest, WithoutATapLogsOnceAndRecordsNothing) {
    struct Case {
        const char* name;
        // A function and not a ready recorder, so that each one is built while the log is already
        // being captured.
        std::function<std::unique_ptr<CursorEventRecorder>()> make;
        const char* line;
    };
    const Case cases[] = {
        {"the tap fails", [] { return std::make_unique<CursorEventRecorder>(noTap()); },
         "CursorEventRecorder: Failed to create event tap (no display here)"},
        // A session without a way to listen (Wayland) says so in place of a tap's failure.
        {"no input in this session", [] { return CursorEventRecorder::withoutInput("nothing to listen to"); },
         "CursorEventRecorder: nothing to listen to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedLog log;
        const auto recorder = c.make();
        recorder->startRecording({{0, 0}, {100, 100}});
        EXPECT_TRUE(recorder->stopRecording().empty());
        // Comparing the whole list shows that building, starting and stopping together log exactly
        // one line.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

// The real tap on the test display, driven by xdotool.
class CursorEventRecorderOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no tap is created without a
        // display.
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
    }

    // A recorder whose tap also counts what it delivers, so a test can wait for the events it caused.
    CursorEventRecorder makeRecorder() {
        // The callback holds the fixture, so the recorder must not outlive it.
        return CursorEventRecorder([this](uint64_t mask, input::EventTap::Callback callback) {
            return input::EventTap::create(mask, [this, callback](const TapEvent& event) {
                // The recorder handles the event before it is counted. Once a wait sees the count,
                // that event is already in the recorder's list.
                callback(event);
                const std::lock_guard guard(mutex_);
                ++delivered_;
                changed_.notify_all();
            });
        });
    }
    bool waitForDeliveries(int count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock, so deliveries made before the wait began count
        // too. After ten seconds without enough of them the result is false.
        return changed_.wait_for(lock, 10s, [&] { return delivered_ >= count; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int delivered_ = 0;
};

TEST_F(CursorEventRecorderOnDisplayTest, RecordsWhatHappensInsideTheRectangle) {
    CursorEventRecorder recorder = makeRecorder();
    // The rectangle spans x 100 to 1100 and y 100 to 600, so the pointer at 600, 350 is (500 /
    // 1000, 250 / 500), the centre.
    recorder.startRecording({{100, 100}, {1000, 500}});
    const std::vector<std::vector<std::string>> steps = {
        {"mousemove", "600", "350", "click", "1"},                                    // centre
        {"mousemove", "100", "100", "click", "1"},                                    // top-left corner
        {"mousemove", "1100", "600", "click", "1"},                                   // bottom-right corner
        {"mousemove", "1101", "600", "click", "1"},                                   // one pixel outside
        {"mousemove", "350", "225", "click", "--repeat", "2", "--delay", "80", "1"},  // double click
        {"mousemove", "850", "475", "click", "--repeat", "3", "--delay", "80", "1"},  // triple click
        {"mousemove", "600", "600", "click", "3"},                                    // right button
        {"mousemove", "350", "475", "key", "a"},                                      // key inside
        {"mousemove", "50", "50", "key", "b"},                                        // key outside
        {"mousemove", "850", "225", "click", "5"},                                    // scroll
    };
    for (const auto& step : steps)
        ASSERT_TRUE(testing::xdotool(step));
    // One delivery per press, key or scroll, the two outside the rectangle included: 4 single
    // clicks, 2, 3, then 4 more steps of one each. Waiting before the stop matters, since events
    // arriving after it are dropped.
    ASSERT_TRUE(waitForDeliveries(13));
    const auto events = recorder.stopRecording();

    // Eleven of the 13 deliveries remain. Each press is an event of its own: a double click gives
    // a click and then a doubleClick, and the third press of a triple click gives another
    // doubleClick.
    const std::vector<std::pair<model::Point, Type>> expected = {
        {{0.5, 0.5}, Type::click},
        {{0, 0}, Type::click},
        {{1, 1}, Type::click},
        {{0.25, 0.25}, Type::click},
        {{0.25, 0.25}, Type::doubleClick},
        {{0.75, 0.75}, Type::click},
        {{0.75, 0.75}, Type::doubleClick},
        {{0.75, 0.75}, Type::doubleClick},
        {{0.5, 1}, Type::click},
        {{0.25, 0.75}, Type::keypress},
        {{0.75, 0.25}, Type::scroll},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].position, expected[i].first);
        EXPECT_EQ(events[i].type, expected[i].second);
        if (i > 0) {
            EXPECT_GE(events[i].timestamp, events[i - 1].timestamp);
        }
    }
    EXPECT_EQ(recorder.stopRecording(), events);
}

}  // namespace
}  // namespace glimra::capture
