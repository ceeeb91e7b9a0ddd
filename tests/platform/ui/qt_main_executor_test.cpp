/*
 * Runs a real Qt event loop to check that work posted from other threads arrives on the GUI
 * thread. Each test queues its work, enters exec, and leaves when the last expected callback calls
 * quit; a ten-second timer exits with 1 instead, so a lost task fails the test rather than hanging
 * it.
 */
#include <chrono>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/dispatch/real_dispatcher.h"
#include "platform/ui/qt_main_executor.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

using QtMainExecutorTest = QtApplicationTest;

TEST_F(QtMainExecutorTest, TasksFromOtherThreadsRunOnTheGuiThreadInOrder) {
    QtMainExecutor executor;
    EXPECT_TRUE(executor.isCurrentThread());
    std::vector<int> order;
    bool allOnMain = true;
    std::thread poster([&] {
        EXPECT_FALSE(executor.isCurrentThread());
        for (int i = 0; i < 100; ++i)
            executor.post([&, i] {
                allOnMain = allOnMain && executor.isCurrentThread();
                order.push_back(i);
                if (i == 99)
                    QApplication::quit();
            });
    });
    // All hundred tasks are posted before the loop starts. They must wait for exec, since a quit
    // made before the loop runs would have no effect.
    poster.join();
    QTimer::singleShot(std::chrono::seconds(10), &app_, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST_F(QtMainExecutorTest, DispatcherTimersAndSerialQueuesReachTheEventLoop) {
    QtMainExecutor executor;
    dispatch::RealDispatcher dispatcher(executor);
    auto queue = dispatcher.makeSerialQueue("test.worker");
    int ticks = 0;
    // Declared outside the callbacks because the tick cancels it through this reference after the
    // callback that created it has returned.
    dispatch::TimerHandle timer;
    queue->async([&] {
        dispatcher.mainQueue().async([&] {
            EXPECT_TRUE(dispatcher.isMainThread());
            timer = dispatcher.scheduleRepeating(std::chrono::milliseconds(5), dispatcher.mainQueue(), [&] {
                // Cancelling on the third tick, before quitting, keeps the count at exactly 3.
                if (++ticks == 3) {
                    timer.cancel();
                    QApplication::quit();
                }
            });
        });
    });
    QTimer::singleShot(std::chrono::seconds(10), &app_, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace glimra::ui
