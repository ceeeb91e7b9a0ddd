#include "platform/ui/qt_main_executor.h"

#include <memory>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace glimra::ui {

QtMainExecutor::QtMainExecutor(QObject* context) : context_(context ? context : QCoreApplication::instance()) {}

void QtMainExecutor::post(dispatch::Task task) {
    QObject* context = context_.data();
    if (!context)
        return;
#if defined(__SANITIZE_THREAD__)
    // Qt hands posted events to the GUI thread through its own futex-based locks, which
    // ThreadSanitizer cannot see; tell it that what the task captured is ordered before it runs.
    auto posted = std::make_shared<dispatch::Task>(std::move(task));
    __tsan_release(posted.get());
    task = [posted = std::move(posted)] {  // the only owner: it goes where the task ran
        __tsan_acquire(posted.get());
        (*posted)();
    };
#endif
    // Queued invocations are delivered as posted events, in posting order.
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

bool QtMainExecutor::isCurrentThread() const {
    QObject* context = context_.data();
    return context && QThread::currentThread() == context->thread();
}

}  // namespace glimra::ui
