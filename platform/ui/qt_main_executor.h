#pragma once

#include <QObject>
#include <QPointer>

#include "platform/dispatch/dispatcher.h"

namespace glimra::ui {

// The main queue on Qt's event loop: tasks posted from any thread run on the thread of the context
// object (the GUI thread), in the order they were posted, between other events.
class QtMainExecutor final : public dispatch::MainExecutor {
public:
    // Construct on the GUI thread after the QApplication exists; the context defaults to it.
    explicit QtMainExecutor(QObject* context = nullptr);

    // Tasks posted once the context object is gone are dropped.
    void post(dispatch::Task task) override;
    bool isCurrentThread() const override;

private:
    QPointer<QObject> context_;
};

}  // namespace glimra::ui
