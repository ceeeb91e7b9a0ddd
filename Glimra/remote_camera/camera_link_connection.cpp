/*
 * Wraps one network connection so that it is started at most once and its close reaches two
 * listeners. Either start call, or cancel, first claims the started flag; the winner hands the
 * connection a close handler that runs the receiver's handler and then the observer. The flag and
 * the observer sit in a shared block under one mutex, which the close handler keeps alive even
 * after this object is gone.
 */
#include "Glimra/remote_camera/camera_link_connection.h"

#include <utility>

#include "Glimra/remote_camera/sender_connection.h"

namespace glimra::remote_camera {

CameraLinkConnection::CameraLinkConnection(std::shared_ptr<net::Connection> connection)
    : connection_(std::move(connection)), observers_(std::make_shared<Observers>()) {}

CameraLinkConnection::CameraLinkConnection(std::shared_ptr<SenderConnection> connection)
    : connection_(connection), sender_(std::move(connection)), observers_(std::make_shared<Observers>()) {}

void CameraLinkConnection::observeClose(CloseObserver observer) {
    std::lock_guard lock(observers_->mutex);
    observers_->observer = std::move(observer);
}

bool CameraLinkConnection::claimStart() {
    std::lock_guard lock(observers_->mutex);
    return !std::exchange(observers_->started, true);
}

net::Connection::CloseHandler CameraLinkConnection::observed(net::Connection::CloseHandler onClosed) const {
    return [observers = observers_, onClosed = std::move(onClosed)](std::error_code reason) {
        if (onClosed)
            onClosed(reason);
        CloseObserver observer;
        {
            std::lock_guard lock(observers->mutex);
            // Taken out under the lock but called after it, so the observer runs at most once and
            // may use this object without deadlock.
            observer = std::move(observers->observer);
            observers->observer = nullptr;
        }
        if (observer)
            observer(reason);
    };
}

bool CameraLinkConnection::start(net::Connection::DataHandler onData, net::Connection::CloseHandler onClosed) {
    if (!claimStart())
        return false;
    connection_->start(std::move(onData), observed(std::move(onClosed)));
    return true;
}

bool CameraLinkConnection::startOwned(OwnedDataHandler onData, net::Connection::CloseHandler onClosed) {
    if (!claimStart())
        return false;
    if (sender_) {
        sender_->startOwned(std::move(onData), observed(std::move(onClosed)));
    } else {
        connection_->start(
            [onData = std::move(onData)](std::span<const std::byte> bytes) {
                // The span is only borrowed from the connection, so its bytes are copied into a
                // vector the handler can keep.
                if (onData)
                    onData(std::vector<std::byte>(bytes.begin(), bytes.end()));
            },
            observed(std::move(onClosed)));
    }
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
