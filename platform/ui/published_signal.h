#pragma once

#include <functional>
#include <utility>

#include <QObject>

#include "platform/dispatch/published.h"

namespace glimra::ui {

// Turns a model's Published<T> into a Qt signal: changed() is emitted with every new value, on the
// main thread, for as long as this object lives (it unsubscribes when it goes, e.g. with its Qt
// parent). The first value, delivered when subscribing, is not emitted.
// Thread: GUI (the model's main thread).
class PublishedSignal final : public QObject {
    Q_OBJECT

public:
    template <typename T>
    PublishedSignal(dispatch::Published<T>& published, QObject* parent) : QObject(parent) {
        bool first = true;
        subscription_ = published.subscribe([this, first](const T&) mutable {
            if (!std::exchange(first, false))
                Q_EMIT changed();
        });
    }

Q_SIGNALS:
    void changed();

private:
    dispatch::Subscription subscription_;
};

// Calls `apply` with the current value at once and then with every change, while `context` lives.
template <typename T>
void bindPublished(dispatch::Published<T>& published, QObject* context, std::function<void(const T&)> apply) {
    apply(published.value());
    auto* signal = new PublishedSignal(published, context);
    QObject::connect(signal, &PublishedSignal::changed, context,
                     [&published, apply = std::move(apply)] { apply(published.value()); });
}

}  // namespace glimra::ui
