#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/net/connection.h"

namespace glimra::remote_camera {

class SenderConnection;

// A phone's accepted connection, shared by the listener that accepted it and the receiver that
// reads it. A connection takes its handlers once, so this handle starts it when a receiver adopts
// it and gives the close reason both to that receiver and to the listener's close observer.
//
// Thread: any. The observer and the handlers run on the network thread; a connection cancelled
// before it was started reports its close (operation_aborted) there too.
class CameraLinkConnection {
public:
    using CloseObserver = std::function<void(std::error_code reason)>;
    // The bytes read, handed over.
    using OwnedDataHandler = std::function<void(std::vector<std::byte> bytes)>;

    explicit CameraLinkConnection(std::shared_ptr<net::Connection> connection);
    // A sender connection hands what it read over without a copy (see startOwned).
    explicit CameraLinkConnection(std::shared_ptr<SenderConnection> connection);
    CameraLinkConnection(const CameraLinkConnection&) = delete;
    CameraLinkConnection& operator=(const CameraLinkConnection&) = delete;

    // The listener's observer; set it before the connection can be started.
    void observeClose(CloseObserver observer);
    // Starts reading with the receiver's handlers. Only the first call (of start and cancel) counts;
    // false when the connection was already started or cancelled.
    bool start(net::Connection::DataHandler onData, net::Connection::CloseHandler onClosed);
    // start(), with the bytes handed over: as a sender connection passes them on, or copied from
    // another connection's reads.
    bool startOwned(OwnedDataHandler onData, net::Connection::CloseHandler onClosed);
    // Closes the connection; the close is reported once, whether or not it was started.
    void cancel();

    net::Connection& connection() const { return *connection_; }
    // "address:port" of the phone.
    std::string endpoint() const;

private:
    struct Observers {
        std::mutex mutex;
        CloseObserver observer;
        bool started = false;
    };

    // True for the first start (or cancel) only.
    bool claimStart();
    // The close handler followed by the observer.
    net::Connection::CloseHandler observed(net::Connection::CloseHandler onClosed) const;

    std::shared_ptr<net::Connection> connection_;
    std::shared_ptr<SenderConnection> sender_;  // the same connection, when it is a sender connection
    std::shared_ptr<Observers> observers_;
};

}  // namespace glimra::remote_camera
