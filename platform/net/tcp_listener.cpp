#include "platform/net/tcp_listener.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/log.h"
#include "platform/net/network_core.h"
#include "platform/net/tcp_connection.h"

namespace glimra::net {

using detail::callSafely;

class TcpListener::State final : public detail::Closable, public std::enable_shared_from_this<State> {
public:
    State(std::shared_ptr<detail::NetworkCore> core, ListenerOptions options, AcceptHandler onAccept)
        : core_(std::move(core)),
          acceptor_(core_->io()),
          retryTimer_(core_->io()),
          options_(std::move(options)),
          onAccept_(std::move(onAccept)) {}

    ~State() override {
        if (registration_ != 0)
            core_->unregisterClosable(registration_);
    }

    Status open(asio::ip::tcp::endpoint endpoint) {
        std::error_code error = openCloseOnExec(endpoint.protocol());
        // accept4 below must never wait: a connection announced may be gone by the time it runs.
        if (!error)
            acceptor_.non_blocking(true, error);
        if (!error)
            acceptor_.set_option(asio::socket_base::reuse_address(true), error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            return Error{"cannot listen on " + endpoint.address().to_string() + " port " +
                             std::to_string(endpoint.port()) + ": " + error.message(),
                         error};
        }
        local_ = acceptor_.local_endpoint(error);
        registration_ = core_->registerClosable(weak_from_this());
        if (registration_ == 0) {
            acceptor_.close(error);
            return Error{"the network context has stopped", asio::error::operation_aborted};
        }
        return {};
    }

    asio::ip::tcp::endpoint localEndpoint() const { return local_; }

    void acceptNext() {
        // Waits for a connection and takes it with accept4, so that its descriptor is close-on-exec
        // from the start: asio's own accept leaves it open across exec, to be inherited by any
        // program this process starts meanwhile.
        acceptor_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](std::error_code error) {
            if (self->closed_)
                return;
            asio::ip::tcp::socket socket(self->core_->io());
            // The peer's address comes with the accept: asking the socket later fails once the peer
            // has gone, and a connection must still be named then.
            asio::ip::tcp::endpoint peer;
            if (!error)
                error = self->acceptOne(socket, peer);
            if (isWorthAnotherTry(error)) {
                self->acceptNext();
                return;
            }
            if (error) {
                self->acceptFailed(error);
                return;
            }
            auto connection = detail::TcpConnection::adopt(
                self->core_, std::move(socket), {self->options_.readChunkSize, self->options_.writeQueueLimit}, peer);
            // A copy: the handler may stop the listener, which lets go of it. Checked again here: stop()
            // from another thread only queues closeNow(), maybe behind this accept.
            if (connection && self->onAccept_ && !self->stopRequested_) {
                AcceptHandler onAccept = self->onAccept_;
                callSafely("accept handler", [&] { onAccept(std::move(connection)); });
            }
            if (!self->closed_)
                self->acceptNext();
        });
    }

    void closeForStop() override { closeNow(); }

    void closeNow() {
        if (closed_)
            return;
        closed_ = true;
        std::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
        onAccept_ = nullptr;
        if (registration_ != 0) {
            core_->unregisterClosable(registration_);
            registration_ = 0;
        }
    }

    const std::shared_ptr<detail::NetworkCore>& core() const { return core_; }

    // Any thread: whoever asks first queues the close.
    bool requestStop() { return !stopRequested_.exchange(true); }

private:
    static std::error_code lastError() { return {errno, asio::error::get_system_category()}; }

    // The listening socket, made close-on-exec as it is made (asio's open() would leave it open
    // across exec).
    std::error_code openCloseOnExec(const asio::ip::tcp& protocol) {
        const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
        if (fd < 0)
            return lastError();
        std::error_code error;
        acceptor_.assign(protocol, fd, error);
        if (error)
            ::close(fd);
        return error;
    }

    // Network thread. Takes one waiting connection into `socket`, close-on-exec.
    std::error_code acceptOne(asio::ip::tcp::socket& socket, asio::ip::tcp::endpoint& peer) {
        socklen_t length = static_cast<socklen_t>(peer.capacity());
        const int fd = ::accept4(acceptor_.native_handle(), peer.data(), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return lastError();
        std::error_code error;
        if (length <= peer.capacity())
            peer.resize(length);
        socket.assign(local_.protocol(), fd, error);
        if (error)
            ::close(fd);
        return error;
    }

    // Nothing waiting after all (taken, or gone before it was accepted), or an error of the new
    // connection that Linux reports through accept: the next one is waited for as usual.
    static bool isWorthAnotherTry(std::error_code error) {
        return error == asio::error::would_block || error == asio::error::try_again ||
               error == asio::error::interrupted || error == asio::error::connection_aborted ||
               error == std::error_code(EPROTO, asio::error::get_system_category());
    }

    // Out of descriptors and the like: say so once per failure (or let the owner count it) and try
    // again shortly rather than spinning.
    void acceptFailed(std::error_code error) {
        if (options_.onAcceptFailed) {
            const auto onAcceptFailed = options_.onAcceptFailed;
            callSafely("accept failure handler", [&] { onAcceptFailed(error.message()); });
        } else {
            logMessage(LogCategory::network, "Accepting a connection failed: " + error.message());
        }
        retryTimer_.expires_after(std::chrono::milliseconds(200));
        retryTimer_.async_wait([self = shared_from_this()](std::error_code waitError) {
            if (!waitError && !self->closed_)
                self->acceptNext();
        });
    }

    std::shared_ptr<detail::NetworkCore> core_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retryTimer_;
    ListenerOptions options_;
    AcceptHandler onAccept_;
    asio::ip::tcp::endpoint local_;
    std::uint64_t registration_ = 0;
    bool closed_ = false;
    std::atomic<bool> stopRequested_{false};
};

Result<std::unique_ptr<TcpListener>> TcpListener::start(NetworkContext& context, ListenerOptions options,
                                                        AcceptHandler onAccept) {
    std::error_code error;
    const auto address = asio::ip::make_address(options.bindAddress, error);
    if (error) {
        return Error{"\"" + options.bindAddress + "\" is not an IP address", asio::error::invalid_argument};
    }
    const asio::ip::tcp::endpoint endpoint(address, options.port);
    auto state = std::make_shared<State>(context.core(), std::move(options), std::move(onAccept));
    if (Status opened = state->open(endpoint); !opened)
        return opened.error();
    const auto local = state->localEndpoint();
    state->core()->dispatch([state] { state->acceptNext(); });
    return std::unique_ptr<TcpListener>(new TcpListener(state, local.address().to_string(), local.port()));
}

TcpListener::TcpListener(std::shared_ptr<State> state, std::string address, std::uint16_t port)
    : state_(std::move(state)), address_(std::move(address)), port_(port) {}

TcpListener::~TcpListener() {
    stop();
}

void TcpListener::stop() {
    if (!state_->requestStop())
        return;
    state_->core()->dispatch([state = state_] { state->closeNow(); });
}

}  // namespace glimra::net
