#include "Glimra/remote_camera/camera_link_connection.h"

#include <utility>

namespace glimra::remote_camera {

CameraLinkConnection::CameraLinkConnection(std::shared_ptr<net::Connection> connection)
    : connection_(std::move(connection)), observers_(std::make_shared<Observers>()) {}

void CameraLinkConnection::observeClose(CloseObserver observer) {
    std::lock_guard lock(observers_->mutex);
    observers_->observer = std::move(observer);
}

bool CameraLinkConnection::start(net::Connection::DataHandler onData, net::Connection::CloseHandler onClosed) {
    {
        std::lock_guard lock(observers_->mutex);
        if (observers_->started)
            return false;
        observers_->started = true;
    }
    connection_->start(std::move(onData),
                       [observers = observers_, onClosed = std::move(onClosed)](std::error_code reason) {
                           if (onClosed)
                               onClosed(reason);
                           CloseObserver observer;
                           {
                               std::lock_guard lock(observers->mutex);
                               observer = std::move(observers->observer);
                               observers->observer = nullptr;
                           }
                           if (observer)
                               observer(reason);
                       });
    return true;
}

void CameraLinkConnection::cancel() {
    connection_->close();
    // A connection that was never started reports its close once it is started; start it with no
    // handlers of its own so the observer hears of it.
    (void)start({}, {});
}

std::string CameraLinkConnection::endpoint() const {
    return connection_->remoteAddress() + ":" + std::to_string(connection_->remotePort());
}

}  // namespace glimra::remote_camera
