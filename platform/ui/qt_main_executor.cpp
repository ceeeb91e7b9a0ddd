#include "platform/ui/qt_main_executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace glimra::ui {

QtMainExecutor::QtMainExecutor(QObject* context)
    : context_(context ? context : QCoreApplication::instance()) {}

void QtMainExecutor::post(dispatch::Task task) {
  QObject* context = context_.data();
  if (!context) return;
  // Queued invocations are delivered as posted events, in posting order.
  QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

bool QtMainExecutor::isCurrentThread() const {
  QObject* context = context_.data();
  return context && QThread::currentThread() == context->thread();
}

}  // namespace glimra::ui
